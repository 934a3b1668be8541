// Arbitrary bytes as a project file through both readers: they must never crash, hang or throw; a
// refused file must leave the document as it was; an accepted one must hold only values the rest of
// the program can take; and what the writer makes of it must read back and write the same again.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "project/bus_layout.h"
#include "project/pref_ranges.h"
#include "project/project_file_format.h"
#include "project/project_file_reader.h"
#include "project/project_file_writer.h"
#include "project/project_limits.h"
#include "project/project_settings_reader.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("project_reader", (condition), __LINE__)

// One folder per process for the file under test.
const std::string& ProjectPath() {
    static const std::string path = MakeFuzzScratchPath("project", "Film.qvproj");
    return path;
}

void CheckDocument(const ProjectDocument& d, const ProjectLoadResult& r) {
    Check(Within(d.totalDuration, kMinProjectSeconds, kMaxProjectSeconds));
    Check(Within(d.fps, kMinProjectFps, kMaxProjectFps));
    Check(Within(d.startTC, -kMaxStartTimecodeSeconds, kMaxStartTimecodeSeconds));
    Check(IsSampleRateChoice(r.projectSampleRate));
    const TrackLayout& layout = d.trackLayout;
    Check(layout.busCount >= 1 && layout.busCount <= kMaxBusses);
    for (int i = 0; i < layout.busCount; ++i) {
        Check(layout.busOrder[i] >= 0 && layout.busOrder[i] < kMaxBusses);
        Check(layout.buses[i].slotCount >= 0 && layout.buses[i].slotCount <= kMaxBusSlots);
    }
    for (const Layer& layer : d.layers) Check(layer.eventIdx >= 0 && layer.eventIdx < int(d.events.size()));
    Check(d.built == !d.layers.empty());
    Check(d.bannedFileIds.size() == d.bannedFiles.size());
    Check(r.trace.numFrames >= 0 && std::size_t(r.trace.numFrames) <= r.trace.frames.size());
    Check(r.trace.valid == !r.trace.frames.empty());
    for (const TraceEvent& event : r.trace.events) {
        Check(event.type >= 0 && event.type <= 2);
        Check(event.suggestedShape >= 0 && event.suggestedShape < kEventShapeCount);
    }
    Check(Within(r.opticalDetail, 0.0f, 1.0f));
    Check(Within(r.spatialAmount, -1.0f, 1.0f) && Within(r.spatialDiffuse, -1.0f, 1.0f));
}

void CheckSettings(const ProjectFileSettings& s) {
    Check(Within(s.exportSwitches.handleDuration, kHandleDurationRange.lo, kHandleDurationRange.hi));
    Check(Within(s.exportSwitches.fadeInDuration, kFadeInDurationRange.lo, kFadeInDurationRange.hi));
    Check(Within(s.exportSwitches.fadeOutDuration, kFadeOutDurationRange.lo, kFadeOutDurationRange.hi));
    Check(Within(s.reverb.size, 0.0f, 1.0f) && Within(s.reverb.preDelay, 0.0f, kReverbPreDelayRange.hi));
    for (float send : s.reverb.groupSends) Check(Within(send, 0.0f, 1.0f));
    Check(Within(s.masterGain, 0.0f, 100.0f) && Within(s.refGain, 0.0f, 100.0f));
    for (float gain : s.groupGains) Check(Within(gain, 0.0f, 100.0f));
    Check(s.scenes.size() <= std::size_t(kMaxProjectScenes));
    for (const Scene& scene : s.scenes) Check(scene.outTime > scene.inTime);
}

// A plain write: the file is rewritten for every input, so it is not synced.
// Reads the file at the project path in a fresh session and writes the text it would save (the
// audio is not collected: nothing is copied).
std::string ReadAndWrite(const std::string& path, bool& ok) {
    FileIdRegistry registry;
    ProjectDocument document;
    const ProjectLoadResult result = ReadProjectFile(path, document, registry);
    ok = result.ok;
    if (!ok) return {};
    CheckDocument(document, result);
    const ProjectFileSettings settings = ReadProjectSettings(path);
    CheckSettings(settings);

    ProjectSaveContext context;
    context.document = &document;
    context.videoPath = result.videoPath;
    context.libraryPaths = result.libraryPaths;
    context.projectDescription = result.projectDescription;
    context.projectSampleRate = result.projectSampleRate;
    context.exportSwitches = settings.exportSwitches;
    context.reverb = settings.reverb;
    context.scenes = settings.scenes;
    context.trace = &result.trace;
    context.spatialAmount = result.spatialAmount;
    context.spatialDiffuse = result.spatialDiffuse;
    context.linkedGroups = result.linkedGroups;
    for (int i = 0; i < kMaxBusses; ++i) context.groupGains[i] = settings.groupGains[i];
    return BuildProjectFileText(context, ProjectFolderOf(path), {}, registry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ProjectPath();
    if (!PutFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

    // A refused file leaves the document as it was.
    {
        FileIdRegistry registry;
        ProjectDocument document;
        document.totalDuration = 77.0f;
        document.events.resize(1);
        document.trackLayout.busCount = 5;
        const ProjectLoadResult result = ReadProjectFile(path, document, registry);
        Check(result.ok == result.error.empty());
        if (!result.ok) {
            Check(document.totalDuration == 77.0f && document.events.size() == 1 && document.trackLayout.busCount == 5);
            CheckSettings(ReadProjectSettings(path));
            return 0;
        }
    }

    // What the writer makes of an accepted file reads back, and from then on a read and a write
    // give the same text.
    Check(WriteBackSettles(path, [](const std::string& file) {
        bool ok = false;
        std::string text = ReadAndWrite(file, ok);
        Check(ok);
        return text;
    }));
    return 0;
}
