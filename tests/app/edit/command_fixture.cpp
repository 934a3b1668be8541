/*
 * Fills the global document, engine and app state with one fixed small project, and turns the
 * document into a single string so that two states can be compared. BuildCommandDocument appends
 * to what the globals already hold, so callers reset them first. Events are added before layers
 * and voices, which refer to them by index and, for the intensity curve, by pointer.
 * DescribeDocument only reads, and leaves out the selection and the voices, so tests compare those
 * separately.
 */
#include "app/edit/command_fixture.h"

#include "app/edit/event_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"

namespace qvtest {

namespace {

// The name is the part after the last slash. Without a slash, npos + 1 wraps to 0 and the whole
// path becomes the name.
void AddLayer(int eventIdx, const std::string& path) {
    Layer layer;
    layer.eventIdx = eventIdx;
    layer.filepath = path;
    layer.name = path.substr(path.find_last_of('/') + 1);
    layer.duration = 1.0f;
    gDoc.layers.push_back(layer);
}

void AddScene(const char* name, float in, float out, const char* keywords) {
    Scene scene;
    CopyFixedText(scene.name, name);
    scene.inTime = in;
    scene.outTime = out;
    CopyFixedText(scene.keywords, keywords);
    gDoc.scenes.push_back(scene);
}

}  // namespace

void BuildCommandDocument() {
    AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    AddEvent(gDoc, 5.0f, kShapeBloom, 0.5f);
    AddEvent(gDoc, 10.0f, kShapeBed, 0.5f);
    CopyFixedText(gDoc.events[0].keywords, "door slam");
    AddLayer(0, "/lib/a.wav");
    AddLayer(1, "/lib/b.wav");
    AddLayer(1, "/lib/b.wav");
    AddLayer(2, "/lib/c.wav");
    gDoc.built = true;
    AddScene("Intro", 0.0f, 4.0f, "wind");
    AddScene("Chase", 4.0f, 12.0f, "");
    // The times differ per index, 0.01 and 0.1 for layer 0 up to 0.04 and 0.4 for layer 3, so a
    // test can tell which entries survived a deletion.
    for (int i = 0; i < static_cast<int>(gDoc.layers.size()); ++i) {
        gEngine.voices.push_back(MakeVoiceForLayer(i));
        gEngine.attackTimes.push_back(0.01f * static_cast<float>(i + 1));
        gEngine.releaseTimes.push_back(0.1f * static_cast<float>(i + 1));
    }
    // The count is kept apart from the vector, so it has to be stored once the voices are in.
    gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
    gApp.selectedEvents = {1, 2};
    gApp.selectedEvent = 2;
}

Voice MakeVoiceForLayer(int layerIndex) {
    const Layer& layer = gDoc.layers[layerIndex];
    Voice voice;
    voice.layerIndex = layerIndex;
    voice.layerId = layer.id;
    voice.eventIdx = layer.eventIdx;
    // This points into the event's own curve. Growing or erasing from gDoc.events can move that
    // curve, after which the voice has to be linked again.
    voice.eventIntensity = gDoc.events[layer.eventIdx].intensity;
    voice.eventIntensityCount = kCurvePoints;
    return voice;
}

std::string DescribeDocument() {
    std::string text;
    for (const Event& e : gDoc.events) {
        text += "E" + std::to_string(e.time) + "/" + std::to_string(e.shape) + "/" +
                std::to_string(e.duration) + (e.locked ? "L" : "") + (e.pinned ? "P" : "") + "[" +
                std::string(FixedTextView(e.keywords)) + "|" + std::string(FixedTextView(e.folder)) +
                "|" + std::string(FixedTextView(e.pinnedFile)) + "|" + e.pinnedFileId + "]";
        for (size_t i = 0; i < e.pinnedFiles.size(); ++i) {
            // The id list may be shorter than the file list. The "?" keeps a missing id distinct
            // from an empty one.
            text += "p" + e.pinnedFiles[i] + "=" +
                    (i < e.pinnedFileIds.size() ? e.pinnedFileIds[i] : std::string("?"));
        }
        text += "s" + std::to_string(e.sceneLink) + (e.sceneFill ? "F" : "") + ";";
    }
    for (const Layer& l : gDoc.layers) {
        text += "L" + std::to_string(l.id) + ":" + std::to_string(l.eventIdx) + l.name +
                (l.muted ? "M" : "") + ";";
    }
    // Both ban lists are read with one index, so they must have the same length.
    for (size_t i = 0; i < gDoc.bannedFiles.size(); ++i) {
        text += "B" + gDoc.bannedFiles[i] + "=" + gDoc.bannedFileIds[i] + ";";
    }
    for (const Scene& s : gDoc.scenes) text += "S" + std::string(FixedTextView(s.name)) + ";";
    text += gDoc.built ? "built" : "unbuilt";
    return text;
}

}  // namespace qvtest
