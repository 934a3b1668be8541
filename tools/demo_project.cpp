/*
 * Builds a short scene in a ProjectDocument and writes it out as project JSON. WriteDemoProject
 * starts from the document's defaults, adds the table's events, then hands one JsonWriter to
 * WriteSettings, WriteEvents and WriteExportAndMix, which append their members to the same
 * top-level object. The writer carries its depth and pending comma from one to the next, so the
 * members come out in call order. The document has to be complete before the first of them runs,
 * and the file is written last, from the finished string.
 */
#include "demo_project.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "app/edit/event_commands.h"
#include "audio/dsp/reverb.h"
#include "foundation/app_version.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/json_member_writers.h"
#include "foundation/json_writer.h"
#include "project/event_json.h"
#include "project/project_document.h"

namespace {

// One row of the scene. The times run from 0.5 to 8.0, inside the total duration of 10.0 that
// WriteDemoProject sets; a later event needs a longer duration there.
struct DemoEvent {
    float time;
    int shape;
    float weightCenter;
    const char* keywords;
    int fillLayers;  // 0 automatic
};

// The library has one air sound, and a Fill wants a sound of its own per layer: the air asks for one
// layer, so that the first build finds a sound for every layer.
constexpr DemoEvent kDemoEvents[] = {
    {0.5f, kShapeFill, 0.3f, "air blow gust", 1},
    {1.5f, kShapeSpot, 0.7f, "door slam", 0},
    {3.0f, kShapeContour, 0.4f, "door creak", 0},
    {5.0f, kShapeBloom, 0.8f, "glass break shatter", 0},
    {6.5f, kShapeSpot, 0.6f, "snap splinter", 0},
    {8.0f, kShapeSpot, 0.5f, "knock tonal", 0},
};

// An empty string list in the file's flat form.
void WriteEmptyFlatList(JsonWriter& w, std::string_view key) {
    w.WriteKey(key);
    w.out << "[\n]";
    // The brackets went straight to the stream, past the writer's own bookkeeping, so the flag is
    // set by hand to have a comma put before the next member.
    w.needComma = true;
}

void WriteTrackLayout(JsonWriter& w, const TrackLayout& layout) {
    w.WriteKey("trackLayout");
    w.BeginObject();
    w.WriteInt("busCount", layout.busCount);
    w.WriteInt("nextBusId", layout.nextBusId);
    // Just the busCount entries in use are written, while shapeHome below goes out in full
    // whatever the number of busses. Both are copied to float vectors for the number array writer.
    std::vector<float> busOrder(layout.busOrder, layout.busOrder + layout.busCount);
    WriteJsonNumberArray(w, "busOrder", busOrder);
    std::vector<float> shapeHome(std::begin(layout.shapeHome), std::end(layout.shapeHome));
    WriteJsonNumberArray(w, "shapeHome", shapeHome);
    for (int i = 0; i < layout.busCount; ++i) {
        const Bus& bus = layout.buses[i];
        // The key carries the bus's position in the layout, and busId inside carries its identity.
        // WriteSettings numbers its gains by the same position, so group2 and groupGain2 belong to
        // the same bus.
        w.WriteKey("group" + std::to_string(i));
        w.BeginObject();
        WriteJsonTextMember(w, "name", FixedTextView(bus.name));
        w.WriteInt("busId", bus.busId);
        w.WriteInt("colorIdx", bus.colorIdx);
        w.WriteNumber("targetLUFS", bus.targetLUFS);
        w.WriteKey("slots");
        w.BeginArray();
        w.EndArray();
        w.EndObject();
    }
    w.EndObject();
}

// Mixes constants with values read from the document: what InitProjectDocument or WriteDemoProject
// sets is taken from doc, the rest is fixed here.
void WriteSettings(JsonWriter& w, const ProjectDocument& doc) {
    WriteJsonTextMember(w, "format", "Quorvane");
    w.WriteInt("version", 9);
    w.WriteInt("minReaderVersion", 1);
    WriteJsonTextMember(w, "savedBy", AppVersion);
    WriteJsonTextMember(w, "videoPath", "");
    w.WriteNumber("videoStartTime", 0.0f);
    w.WriteNumber("totalDuration", doc.totalDuration);
    w.WriteNumber("fps", doc.fps);
    w.WriteInt("projectSampleRate", 48000);
    w.WriteNumber("startTC", doc.startTC);
    w.WriteNumber("masterGain", 1.0f);
    w.WriteNumber("refGain", 1.0f);
    // One gain per bus of the layout: three busses give groupGain0 to groupGain2.
    for (int i = 0; i < doc.trackLayout.busCount; ++i) w.WriteNumber("groupGain" + std::to_string(i), 1.0f);
    WriteJsonTextMember(w, "projectDescription", "A short door scene: six events whose keywords name sounds of the demo library.");
    w.WriteNumber("maxEventDuration", doc.maxEventDuration);
    w.WriteInt("scaleType", doc.scaleType);
    w.WriteInt("scaleRoot", doc.scaleRoot);
    w.WriteInt("pitchShiftProb", doc.pitchShiftProb);
    w.WriteInt("freqShiftIntensity", doc.freqShiftIntensity);
    w.WriteInt("reverseProb", doc.reverseProb);
    w.WriteBool("normalizeLUFS", doc.normalizeLUFS);
    w.WriteInt("alloyAlgorithm", doc.alloyAlgorithm);
    w.WriteNumber("alloyTransferDepth", doc.alloyTransferDepth);
    w.WriteNumber("alloyAttackGraft", doc.alloyAttackGraft);
    w.WriteNumber("alloyMicroPitch", doc.alloyMicroPitch);
    w.WriteInt("alloyFilterBands", doc.alloyFilterBands);
    WriteEmptyFlatList(w, "libraryPaths");
    WriteTrackLayout(w, doc.trackLayout);
    WriteEmptyFlatList(w, "bannedFiles");
}

void WriteEvents(JsonWriter& w, const ProjectDocument& doc) {
    w.WriteKey("userShapes");
    w.BeginArray();
    w.EndArray();
    w.WriteKey("events");
    w.BeginArray();
    // The event writer takes a map of collected audio; this project has collected none, so every
    // event gets the same empty map.
    const CollectedPathMap noCollectedAudio;
    for (const Event& event : doc.events) {
        w.BeginObject();
        WriteProjectEventJson(w, event, noCollectedAudio);
        w.EndObject();
    }
    w.EndArray();
    // The results stay empty because the scene is not yet built.
    w.WriteKey("results");
    w.BeginArray();
    w.EndArray();
}

void WriteExportAndMix(JsonWriter& w) {
    // The reverb members below come from a default-constructed ReverbSettings, so a change to
    // those defaults changes the demo project too.
    const ReverbSettings reverb;
    w.WriteBool("exportWithHandles", true);
    w.WriteNumber("handleDuration", 1.0f);
    w.WriteBool("handleFullSource", true);
    w.WriteNumber("fadeInDuration", 0.01f);
    w.WriteNumber("fadeOutDuration", 0.05f);
    w.WriteBool("snapToFrames", false);
    w.WriteBool("exportAAFMarkers", false);
    w.WriteBool("exportAAFVolAuto", true);
    w.WriteBool("exportFillVirtual", true);
    w.WriteBool("exportFormatAAF", true);
    w.WriteBool("exportFormatWAV", false);
    w.WriteBool("exportWavMixdown", true);
    w.WriteBool("exportWavStems", false);
    w.WriteBool("exportWavTracks", false);
    w.WriteBool("exportWavClips", false);
    w.WriteBool("exportReverbStem", true);
    w.WriteBool("exportAAFSourceChannels", false);
    w.WriteNumber("workAreaIn", -1.0f);
    w.WriteNumber("workAreaOut", -1.0f);
    w.WriteKey("scenes");
    w.BeginArray();
    w.EndArray();
    w.WriteKey("reverb");
    w.BeginObject();
    w.WriteBool("enabled", reverb.enabled);
    w.WriteNumber("size", reverb.size);
    w.WriteNumber("decay", reverb.decay);
    w.WriteNumber("damping", reverb.damping);
    w.WriteNumber("preDelay", reverb.preDelay);
    w.WriteNumber("diffusion", reverb.diffusion);
    w.WriteNumber("modulation", reverb.modulation);
    const std::array<float, 16> sends = ReverbSendValues(reverb);
    // The helper returns sixteen sends and the span keeps the first three, a count fixed here and
    // not read from the track layout.
    WriteJsonNumberArray(w, "groupSends", std::span<const float>(sends.data(), 3));
    w.EndObject();
}

}  // namespace

bool WriteDemoProject(const std::string& path) {
    ProjectDocument doc;
    InitProjectDocument(doc);
    doc.totalDuration = 10.0f;
    for (const DemoEvent& demo : kDemoEvents) {
        // AddEvent returns the new event's place in doc.events; the fields it takes no argument
        // for are filled in through that index.
        const int index = AddEvent(doc, demo.time, demo.shape, demo.weightCenter);
        CopyFixedText(doc.events[index].keywords, demo.keywords);
        doc.events[index].fillLayers = demo.fillLayers;
    }

    JsonWriter w;
    w.out << "{";
    // The outer brace is written by hand, so the depth is set by hand as well: 1 while the members
    // are written, back to 0 before the closing brace.
    w.depth = 1;
    WriteSettings(w, doc);
    WriteEvents(w, doc);
    WriteExportAndMix(w);
    w.depth = 0;
    w.out << "\n}";
    // The whole text exists in memory before the path is touched, so nothing above this line can
    // leave a half-written project behind.
    if (!WriteFileAtomic(path, w.out.str())) {
        std::fprintf(stderr, "Could not write %s\n", path.c_str());
        return false;
    }
    return true;
}
