/*
 * Saves a project by building its whole JSON text in memory and then handing it to an atomic file
 * write. The order of a save matters: the records are estimated first, then the audio is
 * collected, which yields the map of stored paths that the text needs, and only then is the text
 * built, measured and written. Both size limits are tested before the target file is touched, so
 * an oversized project leaves the earlier file as it was. The document is read under its layers
 * mutex while records are counted and again while the text is built; the helpers that write single
 * sections rely on the caller for that lock.
 */
#include "project/project_file_writer.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/app_version.h"
#include "foundation/clamp.h"
#include "foundation/file_helpers.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/json_member_writers.h"
#include "foundation/path_parts.h"
#include "foundation/record_budget.h"
#include "foundation/stored_path.h"
#include "project/event_json.h"
#include "project/layer_json.h"
#include "project/project_file_format.h"
#include "project/project_optical_json.h"
#include "project/reverb_json.h"
#include "project/track_layout_json.h"

namespace {

// The string lists of the top level keep an older flat layout: each string on a line indented by
// two spaces whatever the depth, and the closing bracket at the start of its line. Paths keep
// their bytes (foundation/stored_path.h).
template <class Texts>
void WriteFlatTextList(JsonWriter& writer, const char* key, const Texts& texts, bool paths = false) {
    // The brackets and line breaks go straight to the stream, past the writer's own array calls,
    // because those would indent by depth. An empty list comes out as an opening bracket, a line
    // break and the closing bracket.
    writer.WriteKey(key);
    writer.out.put('[');
    bool first = true;
    for (const std::string& text : texts) {
        writer.out << (first ? "\n  " : ",\n  ");
        // Paths go out as bytes, since a file name need not be valid text; other strings take the
        // writer's ordinary string form.
        if (paths) {
            writer.WriteByteString(text);
        } else {
            writer.WriteString(text);
        }
        first = false;
    }
    writer.out << "\n]";
    // Set by hand, as no array call of the writer has closed this list; the next member depends on
    // it for its separating comma.
    writer.needComma = true;
}

// A picture inside the project folder is stored relative to it, so the folder can move.
std::string StoredVideoPath(const std::string& videoPath, const std::string& projectFolder) {
    // An empty path means there is no picture and is stored as it is.
    if (videoPath.empty()) return videoPath;
    std::string below = PathBelowFolderPrefix(videoPath, CanonicalFolderPrefix(projectFolder));
    // An empty remainder means the picture lies outside the project folder, so its path is kept
    // unchanged. With the project in /work/film, /work/film/cut.mov is stored as cut.mov, while
    // /media/cut.mov stays whole.
    return below.empty() ? videoPath : below;
}

// Draws on two sources: sample rate, gains and description come from the save context, the rest
// from the document. The caller must hold the document's layers mutex.
void WriteDocumentSettings(JsonWriter& writer, const ProjectSaveContext& context, const ProjectDocument& document) {
    writer.WriteNumber("totalDuration", document.totalDuration);
    writer.WriteNumber("fps", document.fps);
    writer.WriteInt("projectSampleRate", context.projectSampleRate);
    writer.WriteNumber("startTC", document.startTC);
    writer.WriteNumber("masterGain", context.masterGain);
    writer.WriteNumber("refGain", context.refGain);
    // Clamped because the count is used as an index limit for groupGains: 3 busses write
    // groupGain0 to groupGain2, and a negative count writes none.
    const int busCount = ClampInt(document.trackLayout.busCount, 0, kMaxBusses);
    for (int i = 0; i < busCount; ++i) {
        // Large enough for any int: 9 letters, at most 11 characters of number and the closing
        // zero make 21.
        char key[24];
        std::snprintf(key, sizeof key, "groupGain%d", i);
        writer.WriteNumber(key, context.groupGains[i]);
    }
    // Left out when empty, unlike the settings around it, which are written whatever their value.
    if (!context.projectDescription.empty()) WriteJsonTextMember(writer, "projectDescription", context.projectDescription);
    writer.WriteNumber("maxEventDuration", document.maxEventDuration);
    writer.WriteInt("scaleType", document.scaleType);
    writer.WriteInt("scaleRoot", document.scaleRoot);
    writer.WriteInt("pitchShiftProb", document.pitchShiftProb);
    writer.WriteInt("freqShiftIntensity", document.freqShiftIntensity);
    writer.WriteInt("reverseProb", document.reverseProb);
    writer.WriteBool("normalizeLUFS", document.normalizeLUFS);
    writer.WriteInt("alloyAlgorithm", document.alloyAlgorithm);
    writer.WriteNumber("alloyTransferDepth", document.alloyTransferDepth);
    writer.WriteNumber("alloyAttackGraft", document.alloyAttackGraft);
    writer.WriteNumber("alloyMicroPitch", document.alloyMicroPitch);
    writer.WriteInt("alloyFilterBands", document.alloyFilterBands);
}

// The key is written even when there are no shapes, which leaves an empty array.
void WriteUserShapes(JsonWriter& writer, const std::vector<UserShape>& shapes) {
    writer.WriteKey("userShapes");
    writer.BeginArray();
    for (const UserShape& shape : shapes) {
        writer.BeginObject();
        WriteJsonTextMember(writer, "name", FixedTextView(shape.name));
        WriteJsonTextMember(writer, "keywords", FixedTextView(shape.keywords));
        writer.WriteNumber("defaultDuration", shape.defaultDuration);
        writer.WriteNumber("spread", shape.spread);
        writer.WriteNumber("weightCenter", shape.weightCenter);
        writer.WriteNumber("intensityScale", shape.intensityScale);
        writer.WriteNumber("weightOffset", shape.weightOffset);
        writer.WriteNumber("syncOffset", shape.syncOffset);
        writer.WriteCurve256("weight", shape.weight);
        writer.WriteCurve256("intensity", shape.intensity);
        writer.EndObject();
    }
    writer.EndArray();
}

// Events and layers get the same collectMap as the fileRefs section, so that the sections agree on
// where a collected file is stored. The layers are written under the key "results", which is also
// the key the reader counts them by.
void WriteEventsAndLayers(JsonWriter& writer, const ProjectDocument& document, const CollectedPathMap& collectMap) {
    writer.WriteKey("events");
    writer.BeginArray();
    for (const Event& event : document.events) {
        writer.BeginObject();
        WriteProjectEventJson(writer, event, collectMap);
        writer.EndObject();
    }
    writer.EndArray();
    writer.WriteKey("results");
    writer.BeginArray();
    for (const Layer& layer : document.layers) {
        writer.BeginObject();
        WriteProjectLayerJson(writer, layer, collectMap);
        writer.EndObject();
    }
    writer.EndArray();
}

void WriteExportSettings(JsonWriter& writer, const ProjectSaveContext& context) {
    // The table pairs each key with a pointer to a member of ExportSwitches, either bool or float,
    // so a new switch of these types needs only a table entry. A third type would have to be
    // handled here: std::get throws when the entry holds anything but a float member.
    for (const ExportSwitchKey& key : GetExportSwitchKeys()) {
        if (const auto* flag = std::get_if<bool ExportSwitches::*>(&key.field)) {
            writer.WriteBool(key.key, context.exportSwitches.*(*flag));
        } else {
            writer.WriteNumber(key.key, context.exportSwitches.*std::get<float ExportSwitches::*>(key.field));
        }
    }
    writer.WriteNumber("workAreaIn", context.workAreaIn);
    writer.WriteNumber("workAreaOut", context.workAreaOut);
}

void WriteScenes(JsonWriter& writer, const std::vector<Scene>& scenes) {
    writer.WriteKey("scenes");
    writer.BeginArray();
    for (const Scene& scene : scenes) {
        writer.BeginObject();
        WriteJsonTextMember(writer, "name", FixedTextView(scene.name));
        writer.WriteNumber("inTime", scene.inTime);
        writer.WriteNumber("outTime", scene.outTime);
        WriteJsonTextMember(writer, "keywords", FixedTextView(scene.keywords));
        writer.EndObject();
    }
    writer.EndArray();
}

// Counts the way CountStoredEvents does on the parsed file, so that saving and opening weigh the
// same events: two events, one with three plain bounce sources, give 2 + 3 = 5.
std::size_t CountEventRecords(const std::vector<Event>& events) {
    std::size_t count = events.size();
    for (const Event& event : events) count += CountEventRecords(event.bounceSource);
    return count;
}

}  // namespace

// Requires context.document to be set; WriteProjectFile tests this first. The lock ends with the
// call, so the counts describe the document at that moment only.
ProjectRecordCounts CountProjectRecords(const ProjectSaveContext& context) {
    ProjectDocument& document = *context.document;
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    ProjectRecordCounts counts;
    counts.events = CountEventRecords(document.events);
    counts.layers = document.layers.size();
    counts.userShapes = document.userShapes.size();
    counts.texts = context.libraryPaths.size() + document.bannedFiles.size() + document.bannedFileIds.size();
    counts.linkedGroups = context.linkedGroups.size();
    // The same condition decides in BuildProjectFileText whether the optical section is written;
    // the two must change together, or the estimate would no longer fit the text.
    if (context.trace && context.trace->valid && !context.trace->frames.empty()) {
        counts.traceFrames = context.trace->frames.size();
        counts.traceEvents = context.trace->events.size();
    }
    return counts;
}

namespace {

// Counts entries of the map whose stored path starts with "Audio/": "Audio/hit.wav" counts,
// "/lib/hit.wav" does not. A path shorter than six characters simply compares unequal.
std::size_t CountCollectedFiles(const CollectedPathMap& collectMap) {
    std::size_t count = 0;
    for (const auto& [source, stored] : collectMap)
        if (stored.compare(0, 6, "Audio/") == 0) ++count;
    return count;
}

}  // namespace

std::string BuildProjectFileText(const ProjectSaveContext& context, const std::string& projectFolder,
                                 const CollectedPathMap& collectMap, FileIdRegistry& registry) {
    // The document must not be null here. The lock below stays held until the text is complete, so
    // events, layers and the file identities gathered from them belong to the same state.
    ProjectDocument& document = *context.document;
    // Build workers replace the layers under this lock.
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    JsonWriter writer;
    // The outer object is opened by hand, so depth is set by hand as well; it returns to 0 before
    // the closing brace at the end.
    writer.out.put('{');
    writer.depth = 1;
    WriteJsonTextMember(writer, "format", kProjectFormatName);
    writer.WriteInt("version", kProjectFormatVersion);
    writer.WriteInt("minReaderVersion", kProjectMinReaderVersion);
    WriteJsonTextMember(writer, "savedBy", AppVersion);
    WriteJsonPathMember(writer, "videoPath", StoredVideoPath(context.videoPath, projectFolder));
    writer.WriteNumber("videoStartTime", context.videoStartTime);
    WriteDocumentSettings(writer, context, document);
    WriteFlatTextList(writer, "libraryPaths", context.libraryPaths, true);
    WriteProjectTrackLayoutJson(writer, document.trackLayout);
    WriteFlatTextList(writer, "bannedFiles", document.bannedFiles, true);
    // Written only when there are ids, whereas bannedFiles just above is written even when empty.
    if (!document.bannedFileIds.empty()) WriteFlatTextList(writer, "bannedFileIds", document.bannedFileIds);
    // Takes in the identities used by layers and events as well as the banned ones, so an id named
    // in any of those places can get its entry here.
    WriteProjectFileRefsJson(writer, "fileRefs",
                             CollectReferencedFileIds(document.layers, document.events, document.bannedFileIds),
                             collectMap, registry);
    if (!context.linkedGroups.empty()) WriteFlatTextList(writer, "linkedGroups", context.linkedGroups);
    WriteUserShapes(writer, document.userShapes);
    WriteEventsAndLayers(writer, document, collectMap);
    WriteExportSettings(writer, context);
    WriteScenes(writer, context.scenes);
    WriteReverbMember(writer, context.reverb, false);
    // A picture reading that is invalid or has no frames leaves no optical member in the file at
    // all.
    if (context.trace && context.trace->valid && !context.trace->frames.empty()) {
        // Filled by position, so these four values must stay in the order OpticalSettings expects.
        const OpticalSettings optical{context.opticalDetail, context.traceKeepAbove, context.spatialAmount,
                                      context.spatialDiffuse};
        WriteProjectOpticalJson(writer, *context.trace, optical);
    }
    writer.depth = 0;
    writer.out << "\n}";
    // The writer is not used again, so its stream can give up its contents instead of having them
    // copied, where the library supports that.
    return std::move(writer.out).str();
}

// Returns true only once the file has been written. After a failure the report tells the cause in
// different places: a text in error when the project is too large, a number in code when writing
// fails, and neither when there is no document.
bool WriteProjectFile(const std::string& path, const ProjectSaveContext& context, FileIdRegistry& registry,
                      ProjectWriteReport* report) {
    ProjectWriteReport unused;
    ProjectWriteReport& out = report ? *report : unused;
    // Clears what an earlier save may have left in the caller's report, so its fields speak of
    // this save alone.
    out = ProjectWriteReport{};
    if (!context.document) return false;
    // A project the readers would refuse is not written over one they can open.
    if (EstimateProjectRecordBytes(CountProjectRecords(context)) > kMaxFileRecordBytes) {
        out.error = "Project too large to save";
        std::printf("[Project] Not saved %s: the project would be too large to open again\n", path.c_str());
        return false;
    }
    const std::string folder = ProjectFolderOf(path);
    CreateFolders(folder);  // a failure shows up when the file is written
    const CollectedPathMap collectMap =
        CollectProjectAudio(*context.document, folder, registry, context.isAudioFile, &out.collect);
    // Runs after the audio is collected and before the text is built, at a point where this
    // function does not hold the layers mutex.
    if (context.afterAudioCollected) context.afterAudioCollected();
    const std::string text = BuildProjectFileText(context, folder, collectMap, registry);
    // The earlier estimate weighs the records in memory, not the length of their text, so the
    // finished text is measured too. Exactly 268,435,456 bytes still passes.
    if (text.size() > kMaxProjectFileBytes) {
        out.error = "Project too large to save";
        std::printf("[Project] Not saved %s: the file would be over 256 MiB\n", path.c_str());
        return false;
    }

    AtomicWriteError error;
    // Only a failure in the commit step is printed; a failure in another step reaches the caller
    // through code alone.
    if (!WriteFileAtomic(path, text, &error)) {
        if (error.step == AtomicWriteStep::Commit) std::printf("[Project] Rename failed: %s\n", std::strerror(error.code));
        out.code = error.code;
        return false;
    }
    // Gathered from the finished text rather than from the document, and only after a successful
    // write, so the list matches what the saved file names.
    AddNamedPaths(text, folder, out.named);
    std::printf("[Project] Saved %s - %d audio files collected\n", path.c_str(), int(CountCollectedFiles(collectMap)));
    return true;
}
