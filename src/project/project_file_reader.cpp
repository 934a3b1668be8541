/*
 * Opens a project file in two stages: the text is parsed, checked and turned into a separate set
 * of fields, and only then are those fields moved into the document. The checks run in a fixed
 * order (load status, JSON type, format name, estimated memory), and the first that fails sets the
 * error and ends the read. The document's mutex is taken only for the second stage, which a
 * refused file does not reach. Damage alone is no refusal: a file that passes the checks is
 * accepted with its damaged flag set.
 */
#include "project/project_file_reader.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/record_budget.h"
#include "project/project_document_reader.h"
#include "project/project_file_format.h"
#include "project/project_optical_json.h"
#include "project/project_settings_reader.h"

// Recursive, since a bounce source is itself an array of events that may hold further ones. Two
// events, one of them with a bounce source of three plain events, give (1 + 3) + 1 = 5; an empty
// array gives 0 and ends the recursion.
std::size_t CountStoredEvents(const JsonValue& events) {
    std::size_t count = 0;
    for (const JsonValue& event : events.elements()) count += 1 + CountStoredEvents(event.GetMember("bounceSource"));
    return count;
}

namespace {

// What one stored file identity takes in the registry: its entry, map nodes, texts and index item.
constexpr std::size_t kStoredFileRefBytes = 256;

// What the records read from root would take, roughly: a file whose text is small for what it
// asks for is refused before anything is made of it.
std::size_t EstimateRecordBytes(const JsonValue& root) {
    // File identities are added here because ProjectRecordCounts has no field for them: 1,000
    // entries in fileRefs add 256,000 bytes.
    return EstimateProjectRecordBytes(CountStoredProjectRecords(root)) +
           root.GetMember("fileRefs").elements().size() * kStoredFileRefBytes;
}

// A savedBy of "2.4" gives "Newer version project (saved by v2.4) - some data may be lost if you
// save"; when savedBy is empty the bracketed part is left out.
std::string NewerVersionWarning(const JsonValue& root) {
    std::string warning = "Newer version project";
    const std::string_view savedBy = ReadJsonText(root, "savedBy");
    if (!savedBy.empty()) warning.append(" (saved by v").append(savedBy).append(")");
    warning += " - some data may be lost if you save";
    return warning;
}

}  // namespace

void CommitProjectFileRead(ProjectDocument& document, ProjectFileRead& read) {
    ProjectDocumentFields& fields = read.fields;
    // Held until the last field is in place, so a thread that takes the same mutex sees either the
    // old project or the new one, not a mixture. The lists are moved rather than copied, which
    // keeps the hold short but means that a read can be committed only once.
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    document.totalDuration = fields.totalDuration;
    document.fps = fields.fps;
    document.startTC = fields.startTC;
    document.maxEventDuration = fields.maxEventDuration;
    document.scaleType = fields.scaleType;
    document.scaleRoot = fields.scaleRoot;
    document.pitchShiftProb = fields.pitchShiftProb;
    document.freqShiftIntensity = fields.freqShiftIntensity;
    document.reverseProb = fields.reverseProb;
    document.normalizeLUFS = fields.normalizeLUFS;
    document.alloyAlgorithm = fields.alloyAlgorithm;
    document.alloyTransferDepth = fields.alloyTransferDepth;
    document.alloyAttackGraft = fields.alloyAttackGraft;
    document.alloyMicroPitch = fields.alloyMicroPitch;
    document.alloyFilterBands = fields.alloyFilterBands;
    document.events = std::move(fields.events);
    document.layers = std::move(fields.layers);
    document.built = fields.built;
    document.userShapes = std::move(fields.userShapes);
    document.trackLayout = fields.trackLayout;
    document.bannedFiles = std::move(fields.bannedFiles);
    document.bannedFileIds = std::move(fields.bannedFileIds);
    // Raised after the new lists are in place and still under the lock, so a generation number
    // remembered from the previous project no longer matches.
    document.layersEditGeneration.fetch_add(1);
    document.eventsEditGeneration.fetch_add(1);
}

namespace {

ProjectLoadResult ReadLoadedProject(const std::string& path, ProjectTextStatus status, bool damaged,
                                    const JsonValue& root, std::size_t textBytes, ProjectDocumentFields& fields,
                                    FileIdRegistry& registry) {
    ProjectLoadResult result;
    // Set ahead of the checks, so that a refused file reports its damage too.
    result.damaged = damaged;
    switch (status) {
    case ProjectTextStatus::CannotOpen: result.error = "Could not open file: " + path; return result;
    case ProjectTextStatus::TooLarge: result.error = "Project file too large (over 256 MiB)"; return result;
    case ProjectTextStatus::Empty: result.error = "Empty file"; return result;
    case ProjectTextStatus::Ok: break;
    }
    // A text that was cut short can still pass here, provided that what was parsed from it is an
    // object.
    if (root.type() != JsonType::Object) {
        result.error = "Invalid JSON";
        return result;
    }
    if (ReadJsonText(root, "format") != kProjectFormatName) {
        result.error = "Not a Quorvane project file";
        return result;
    }
    // The allowance follows from the length of the text. The test has to stand before
    // ReadProjectDocumentJson, which makes the records being estimated.
    if (EstimateRecordBytes(root) > FileRecordBudget(textBytes)) {
        result.error = "Project too large to open";
        return result;
    }

    const int version = ReadJsonInt(root, "version", 1);
    // Only minReaderVersion decides on the warning, not version: with format version 9, a file of
    // version 12 that asks for reader 9 opens silently, while one that asks for reader 10 gets the
    // warning. Either way the file is read.
    if (HasJsonNumber(root, "minReaderVersion") && ReadJsonInt(root, "minReaderVersion", 0) > kProjectFormatVersion)
        result.warning = NewerVersionWarning(root);

    ReadProjectDocumentJson(fields, result, root, ProjectFolderOf(path), version, registry);
    result.ok = true;
    return result;
}

}  // namespace

// Works on the parsed tree alone and makes no records, so it can run before the file is accepted.
ProjectRecordCounts CountStoredProjectRecords(const JsonValue& root) {
    auto count = [&](const char* key) { return root.GetMember(key).elements().size(); };
    ProjectRecordCounts counts;
    counts.events = CountStoredEvents(root.GetMember("events"));
    counts.layers = count("results");
    counts.userShapes = count("userShapes");
    counts.texts = count("libraryPaths") + count("bannedFiles") + count("bannedFileIds");
    counts.linkedGroups = count("linkedGroups");
    const JsonValue& optical = root.GetMember("optical");
    // Frames are stored as one flat array with kStoredFrameStride elements to a frame, hence the
    // division; an incomplete frame at the end is not counted. The optical events are one element
    // each.
    counts.traceFrames = optical.GetMember("frames").elements().size() / kStoredFrameStride;
    counts.traceEvents = optical.GetMember("events").elements().size();
    return counts;
}

ProjectFileRead ReadProjectFileApart(const std::string& path, const TrackLayout& currentLayout,
                                     ProjectFileSettings* settings, FileIdRegistry& registry) {
    ProjectFileRead read;
    read.fields.trackLayout = currentLayout;  // what the file does not name stays as it is
    JsonValue root;
    bool damaged = false;
    std::size_t textBytes = 0;
    // Has to exist before the settings and the document are read, because FoundRefused is asked
    // about both further down.
    const JsonTypeCheck typeCheck;  // a value of the wrong type damages the file as bad text does
    const ProjectTextStatus status = LoadProjectJson(path, root, &damaged, &textBytes);
    // Read whether or not the caller wants them, so that a mistyped setting damages every read alike.
    ProjectFileSettings fileSettings =
        status == ProjectTextStatus::Ok ? ReadProjectSettingsJson(root) : ProjectFileSettings{};
    // Handed over before the file is judged, so a refused project still yields its settings; if
    // the text could not be loaded, the caller gets default ones.
    if (settings) *settings = std::move(fileSettings);
    read.result = ReadLoadedProject(path, status, damaged, root, textBytes, read.fields, registry);
    // Adds to the damage found by the parser and does not clear it. A refused read keeps the
    // parser's verdict alone.
    if (read.result.ok && typeCheck.FoundRefused()) read.result.damaged = true;
    return read;
}

namespace {

ProjectLoadResult ReadIntoDocument(const std::string& path, ProjectDocument& document,
                                   ProjectFileSettings* settings, FileIdRegistry& registry) {
    ProjectFileRead read = ReadProjectFileApart(path, document.trackLayout, settings, registry);
    if (read.result.ok) CommitProjectFileRead(document, read);
    // The move is needed because result is a member of a local object, and returning a member
    // would otherwise copy it.
    return std::move(read.result);
}

}  // namespace

ProjectLoadResult ReadProjectFile(const std::string& path, ProjectDocument& document, FileIdRegistry& registry) {
    return ReadIntoDocument(path, document, nullptr, registry);
}

ProjectLoadResult ReadProjectFileAndSettings(const std::string& path, ProjectDocument& document,
                                             ProjectFileSettings& settings, FileIdRegistry& registry) {
    return ReadIntoDocument(path, document, &settings, registry);
}
