/*
 * Fills the document and the engine by hand, so that delivery code finds a built session with
 * rendered voices without a build having run. Both builders set up the document first and the
 * voices second, since a voice copies the id of its layer. The document is changed under
 * layersMutex, the engine under its own mutex. The folding session starts from reset document
 * globals, while the mixdown session replaces only what it names.
 */
#include "support/delivery_session.h"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "app/engine/delivery_preview_plan.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "export/plan/delivery_plan.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "support/document_globals.h"

namespace qvtest {

void BuildFoldingSessionInGlobals() {
    ResetDocumentGlobals();
    // The plan, its valid flag and the preview hash live outside the document, so they are cleared
    // on their own.
    gCurrentDeliveryPlan = DeliveryPlan{};
    gDeliveryPlanValid = false;
    gDeliveryPreviewHash = -1;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        TrackLayout& layout = gDoc.trackLayout;
        CopyFixedText(layout.buses[0].name, "Hits");
        layout.buses[0].slotCount = 1;
        layout.buses[0].slots[0].trackCount = 1;
        layout.buses[0].slots[0].fmt = kFormatMono;
        Event event;
        // Ties the event to the bus by the bus's id, not by its index.
        event.groupOverride = layout.buses[0].busId;
        gDoc.events.push_back(event);
        // With a duration of 2 s each, the layers cover 0 to 2 and 1 to 3, so they overlap from 1
        // to 2 while the bus declares a single track.
        const float starts[2] = {0.0f, 1.0f};
        for (int i = 0; i < 2; ++i) {
            Layer layer;
            layer.name = i == 0 ? "Hit A" : "Hit B";
            layer.filepath = i == 0 ? "/sounds/a.wav" : "/sounds/b.wav";
            layer.eventIdx = 0;
            layer.startTime = starts[i];
            layer.duration = 2.0f;
            layer.fmt = kFormatMono;
            gDoc.layers.push_back(layer);
        }
        gDoc.built = true;
    }
    // Has to run after the layers are added and before the voices are made, as these copy each
    // layer's group.
    RepackAllTracks(gDoc);
    std::vector<Voice> voices(2);
    for (int i = 0; i < 2; ++i) {
        Voice& voice = voices[static_cast<std::size_t>(i)];
        InitVoice(voice);
        const Layer& layer = gDoc.layers[static_cast<std::size_t>(i)];
        voice.layerIndex = i;
        voice.layerId = layer.id;
        voice.eventIdx = 0;
        voice.group = layer.group;
        voice.start = layer.startTime;
        voice.placedStart = layer.startTime;
        voice.duration = layer.duration;
        // Two seconds at 48 kHz, matching the layer's duration. Only the left channel is filled,
        // as the layers are mono.
        voice.frameCount = 96000;
        voice.left.resize(96000);
        for (int k = 0; k < 96000; ++k) voice.left[static_cast<std::size_t>(k)] = 0.2f * std::sin(0.01f * static_cast<float>(k));
    }
    // The samples are made before the lock is taken, so it is held just for the move and the small
    // lists.
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    gEngine.voices = std::move(voices);
    // One attack and one release time per voice, in the order of the voices.
    gEngine.attackTimes.assign(2, 0.01f);
    gEngine.releaseTimes.assign(2, 0.02f);
    gEngine.voiceCount.store(2);
    // Set last, when the voices, their times and their count are in place, so that whoever sees
    // the flag finds them complete.
    gEngine.voicesReady.store(true);
}

void BuildMixdownSessionInGlobals() {
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.totalDuration = 1.0f;
        // assign drops whatever events were there before; the layers and voices are replaced the
        // same way.
        gDoc.events.assign(1, Event());
        InitEvent(gDoc.events[0]);
        Layer layer;
        layer.name = "Hit";
        layer.eventIdx = 0;
        layer.duration = 0.5f;
        gDoc.layers.assign(1, layer);
        gDoc.built = true;
    }
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.voices.assign(1, Voice());
        Voice& voice = gEngine.voices[0];
        InitVoice(voice);
        voice.layerIndex = 0;
        voice.layerId = gDoc.layers[0].id;
        voice.duration = 0.5f;
        // 0.5 s at the project rate of 48000 set below.
        voice.frameCount = 24000;
        voice.left.assign(24000, 0.25f);
        gEngine.attackTimes.assign(1, 0.01f);
        gEngine.releaseTimes.assign(1, 0.02f);
        gEngine.voiceCount.store(1);
        gEngine.voicesReady.store(true);
    }
    // These switches outlive a session, so the unwanted forms are turned off explicitly as well.
    gApp.exportSwitches.exportFormatAAF = false;
    gApp.exportSwitches.exportFormatWAV = true;
    gApp.exportSwitches.exportWavMixdown = true;
    gApp.exportSwitches.exportWavStems = gApp.exportSwitches.exportWavTracks = false;
    gApp.exportSwitches.exportWavClips = gApp.exportSwitches.exportReverbStem = false;
    gApp.embedPrintToken = false;
    gApp.projectSampleRate = 48000;
}

}  // namespace qvtest
