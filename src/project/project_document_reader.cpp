#include "project/project_document_reader.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/file_identity.h"
#include "foundation/file_ref_json.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/huge_pages.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/path_parts.h"
#include "foundation/stored_path.h"
#include "project/event_curves.h"
#include "project/event_json.h"
#include "project/layer_json.h"
#include "project/pref_ranges.h"
#include "project/project_document.h"
#include "project/project_load_result.h"
#include "project/project_limits.h"
#include "project/project_optical_json.h"
#include "project/project_settings_reader.h"
#include "project/track_layout_json.h"

namespace {

// The document's timeline, generation and alloy settings.
void ReadDocumentSettings(ProjectDocumentFields& fields, const JsonValue& root) {
    // A timeline needs a positive length and rate; its length is held to the longest a project takes.
    const float total = ReadJsonFloat(root, "totalDuration", 30.0f);
    fields.totalDuration = total > 0.0f ? std::clamp(total, kMinProjectSeconds, kMaxProjectSeconds) : 30.0f;
    const float fps = ReadJsonFloat(root, "fps", 24.0f);
    fields.fps = fps > 0.0f ? std::clamp(fps, kMinProjectFps, kMaxProjectFps) : 24.0f;
    fields.startTC = ReadJsonFloatClamped(root, "startTC", 0.0f, -kMaxStartTimecodeSeconds, kMaxStartTimecodeSeconds);
    fields.maxEventDuration =
        ReadJsonFloatClamped(root, "maxEventDuration", 30.0f, kMaxEventDurationRange.lo, kMaxEventDurationRange.hi);
    fields.scaleType = ReadJsonIntClamped(root, "scaleType", 0, kScaleTypeRange.lo, kScaleTypeRange.hi);
    fields.scaleRoot = ReadJsonIntClamped(root, "scaleRoot", 0, kScaleRootRange.lo, kScaleRootRange.hi);
    fields.pitchShiftProb = ReadJsonIntClamped(root, "pitchShiftProb", 0, kPercentRange.lo, kPercentRange.hi);
    fields.freqShiftIntensity = ReadJsonIntClamped(root, "freqShiftIntensity", 0, kPercentRange.lo, kPercentRange.hi);
    fields.reverseProb = ReadJsonIntClamped(root, "reverseProb", 0, kPercentRange.lo, kPercentRange.hi);
    fields.normalizeLUFS = ReadJsonBool(root, "normalizeLUFS", true);
    fields.alloyAlgorithm = ReadJsonIntClamped(root, "alloyAlgorithm", 2, 0, 3);
    fields.alloyTransferDepth = ReadJsonFloatClamped(root, "alloyTransferDepth", 0.2f, 0.0f, 1.0f);
    fields.alloyAttackGraft = ReadJsonFloatClamped(root, "alloyAttackGraft", 0.03f, 0.0f, 0.2f);
    fields.alloyMicroPitch = ReadJsonFloatClamped(root, "alloyMicroPitch", 0.03f, 0.0f, 0.15f);
    fields.alloyFilterBands = ReadJsonIntClamped(root, "alloyFilterBands", 10, 4, 24);
}

// What one read learns of the files the project names, each of which it names many times: whether
// one is there is asked of the file system once, and its id is taken from its content once.
class SourceFiles {
public:
    explicit SourceFiles(FileIdRegistry& registry) : registry_(registry) {}

    // The file's id ("" when it cannot be hashed), or none when it cannot be read.
    const std::optional<std::string>& ContentId(const std::string& path) {
        auto found = contentIds_.find(path);
        if (found == contentIds_.end()) {
            std::optional<std::string> id;
            if (IsFileReadable(path)) id = GetFileId(path, registry_).id;
            found = contentIds_.emplace(path, std::move(id)).first;
        }
        return found->second;
    }

    // True when path names a regular file.
    bool IsRegularFile(const std::string& path) {
        auto found = regularFiles_.find(path);
        if (found == regularFiles_.end()) found = regularFiles_.emplace(path, IsRegularFilePath(path)).first;
        return found->second;
    }

private:
    FileIdRegistry& registry_;
    std::unordered_map<std::string, std::optional<std::string>> contentIds_;
    std::unordered_map<std::string, bool> regularFiles_;
};

// Banned files keep a parallel list of ids; ids the file lacks are taken from the files' content.
void ReadBannedFiles(ProjectDocumentFields& fields, const JsonValue& root, SourceFiles& files) {
    for (const JsonValue& item : root.GetMember("bannedFiles").elements())
        if (!item.text().empty()) fields.bannedFiles.push_back(JsonPathOf(item));
    for (const JsonValue& item : root.GetMember("bannedFileIds").elements()) {
        if (fields.bannedFileIds.size() >= fields.bannedFiles.size()) break;  // the rest would be cut
        fields.bannedFileIds.emplace_back(item.text());
    }
    while (fields.bannedFileIds.size() < fields.bannedFiles.size())
        fields.bannedFileIds.push_back(files.ContentId(fields.bannedFiles[fields.bannedFileIds.size()]).value_or(""));
}

UserShape ReadUserShape(const JsonValue& stored) {
    UserShape shape;
    CopyFixedText(shape.name, ReadJsonText(stored, "name"));
    CopyFixedText(shape.keywords, ReadJsonText(stored, "keywords"));
    shape.defaultDuration = ReadJsonFloat(stored, "defaultDuration", 2.0f);
    shape.spread = ReadJsonFloat(stored, "spread", 0.3f);
    shape.weightCenter = ReadJsonFloat(stored, "weightCenter", 0.3f);
    shape.intensityScale = ReadJsonFloat(stored, "intensityScale", 1.0f);
    shape.weightOffset = ReadJsonFloat(stored, "weightOffset", 0.0f);
    shape.syncOffset = ReadJsonFloat(stored, "syncOffset", 0.0f);
    ReadCurve256(stored.GetMember("weight"), shape.weight);
    ReadCurve256(stored.GetMember("intensity"), shape.intensity);
    return shape;
}

// Finds a layer's file again: at its stored path while a file is there, else through its id when it
// has one, else by hashing the stored path.
void LocateLayerSource(Layer& layer, std::vector<std::string>& missingFiles, SourceFiles& files,
                       FileIdRegistry& registry) {
    if (!layer.fileId.empty()) {
        {
            // Registered in place: a reference made of the layer's texts would copy both.
            std::lock_guard<std::mutex> lock(registry.mutex);
            RegisterFileRefLocked(registry, layer.fileId, layer.filepath, 0, 0);
        }
        if (files.IsRegularFile(layer.filepath)) return;
        std::string found = ResolveFileIdPath(layer.fileId, registry);
        if (found.empty()) {
            missingFiles.push_back(layer.filepath);
        } else {
            layer.filepath = std::move(found);
        }
    } else if (!layer.filepath.empty()) {
        const std::optional<std::string>& id = files.ContentId(layer.filepath);
        if (id) {
            layer.fileId = *id;
        } else {
            missingFiles.push_back(layer.filepath);
        }
    }
}

void ReadLayers(ProjectDocumentFields& fields, const JsonValue& root, const std::string& folder, int version,
                std::vector<std::string>& missingFiles, SourceFiles& files, FileIdRegistry& registry) {
    const int eventCount = int(fields.events.size());
    if (eventCount == 0) return;  // a layer belongs to an event: without events none is read
    const auto results = root.GetMember("results").elements();
    fields.layers.reserve(results.size());  // the count was checked against the budget
    AdviseHugePages(fields.layers.data(), fields.layers.capacity() * sizeof(Layer));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const JsonValue& stored = results[i];
        // The next layer's members are fetched from memory while this one is read.
        if (i + 1 < results.size() && results[i + 1].type() == JsonType::Object && !results[i + 1].members().empty()) {
            const char* next = reinterpret_cast<const char*>(results[i + 1].members().data());
            for (int line = 0; line < 16; ++line) __builtin_prefetch(next + line * 64);
        }
        // Filled in place: a layer is large.
        Layer& layer = fields.layers.emplace_back();
        ParseProjectLayerJson(layer, stored, folder, registry);
        if (layer.eventIdx < 0 || layer.eventIdx >= eventCount) layer.eventIdx = 0;
        LocateLayerSource(layer, missingFiles, files, registry);
        // Before version 7 a layer off every track was muted for it; that mute is not the user's.
        if (version <= 6 && layer.muted && layer.groupTrack < 0) layer.muted = false;
    }
}

}  // namespace

void ReadProjectDocumentJson(ProjectDocumentFields& fields, ProjectLoadResult& result, const JsonValue& root,
                             const std::string& folder, int version, FileIdRegistry& registry) {
    const RelativePathMemo memo;  // the file names each source many times
    SourceFiles files(registry);
    ReadDocumentSettings(fields, root);
    const int sampleRate = ReadJsonInt(root, "projectSampleRate", 48000);
    result.projectSampleRate = IsSampleRateChoice(sampleRate) ? sampleRate : 48000;

    result.videoPath = ResolveRelativePath(ReadJsonPath(root, "videoPath"), folder);
    result.videoStartTime = ReadJsonFloatClamped(root, "videoStartTime", 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    result.projectDescription = ReadJsonText(root, "projectDescription");
    for (const JsonValue& item : root.GetMember("libraryPaths").elements()) result.libraryPaths.push_back(JsonPathOf(item));

    if (!ParseProjectTrackLayoutJson(fields.trackLayout, root.GetMember("trackLayout"), version)) {
        std::printf("[Project] the stored bus order was damaged; each bus is kept once\n");
        result.damaged = true;
    }
    RegisterStoredFileRefs(root.GetMember("fileRefs"), folder, registry);
    ReadBannedFiles(fields, root, files);
    for (const JsonValue& item : root.GetMember("linkedGroups").elements())
        if (!item.text().empty()) result.linkedGroups.emplace(item.text());

    const auto shapes = root.GetMember("userShapes").elements();
    fields.userShapes.reserve(shapes.size());
    for (const JsonValue& stored : shapes) fields.userShapes.push_back(ReadUserShape(stored));
    const int userShapeCount = int(fields.userShapes.size());
    const auto events = root.GetMember("events").elements();
    fields.events.reserve(events.size());
    AdviseHugePages(fields.events.data(), fields.events.capacity() * sizeof(Event));
    for (const JsonValue& stored : events) {
        fields.events.emplace_back();
        ParseProjectEventJson(fields.events.back(), stored, folder, version < 2, userShapeCount, registry);
    }
    // Scene links name the scenes of the same file, which the settings reader hands over.
    ClampEventSceneLinks(fields.events, int(ReadProjectScenes(root).size()));

    ReadLayers(fields, root, folder, version, result.missingFiles, files, registry);
    fields.built = !fields.layers.empty();
    if (!result.videoPath.empty() && !IsFileReadable(result.videoPath)) result.missingFiles.push_back(result.videoPath);

    OpticalSettings optical;
    ParseProjectOpticalJson(result.trace, optical, root.GetMember("optical"));
    result.opticalDetail = optical.opticalDetail;
    result.traceKeepAbove = optical.traceKeepAbove;
    result.spatialAmount = optical.spatialAmount;
    result.spatialDiffuse = optical.spatialDiffuse;
}

