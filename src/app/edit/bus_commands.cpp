#include "app/edit/bus_commands.h"

#include <mutex>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_maps.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/reverb_settings.h"
#include "project/track_packing.h"

void RepackTracksAndRemapVoices() {
    RepackAllTracks(gDoc);
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    if (gDoc.layers.empty()) return;
    // Render workers read these copies without the engine mutex.
    gEngine.normalizeLUFS.store(gDoc.normalizeLUFS);
    const int live = LiveBusCount(gDoc.trackLayout);
    for (int b = 0; b < live && b < kEngineBusses; ++b) {
        gEngine.busTargetLUFS[b].store(gDoc.trackLayout.buses[b].targetLUFS);
    }
    RemapVoicesAfterRepack(gEngine, gDoc.layers);
}

int PickFreeBusColor() {
    return PickFreeBusColor(gDoc.trackLayout);
}

namespace {

// Moves the engine's per-bus values of busses deleted+1..last down one index and gives the freed
// index `last` the values of a new bus, so no bus added later inherits them; voices follow.
void ShiftEngineBusses(MixEngine& engine, int deleted, int last) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    for (int b = deleted; b < last && b + 1 < kEngineBusses; ++b) {
        engine.groupGain[b].store(engine.groupGain[b + 1].load());
        engine.busMute[b].store(engine.busMute[b + 1].load());
        engine.busSolo[b].store(engine.busSolo[b + 1].load());
        engine.busTargetLUFS[b].store(engine.busTargetLUFS[b + 1].load());
        engine.reverbSettings.groupSends[b] = engine.reverbSettings.groupSends[b + 1];
    }
    if (last >= 0 && last < kEngineBusses) {
        engine.groupGain[last].store(1.0f);
        engine.busMute[last].store(false);
        engine.busSolo[last].store(false);
        engine.busTargetLUFS[last].store(kBlankBusTargetLUFS);
        engine.reverbSettings.groupSends[last] = ReverbSettings{}.groupSends[last];
        engine.busPeakLeft[last].store(0.0f);
        engine.busPeakRight[last].store(0.0f);
    }
    // Voices of the deleted bus keep its index until the remap gives them their new bus.
    for (std::vector<Voice>* list : {&engine.voices, &engine.previewVoices}) {
        for (Voice& voice : *list) {
            if (voice.group > deleted && voice.group <= last) --voice.group;
        }
    }
}

}  // namespace

void DeleteBus(int i) {
    if (!CanDeleteBus(gDoc.trackLayout, i)) return;
    PushUndoSnapshot("Delete Bus");
    const int last = LiveBusCount(gDoc.trackLayout) - 1;
    if (!DeleteBusFromDocument(gDoc, i)) return;
    ShiftEngineBusses(gEngine, i, last);
    for (int b = i; b < last; ++b) gApp.busVisible[b] = gApp.busVisible[b + 1];
    gApp.busVisible[last] = true;
    RepackTracksAndRemapVoices();
    gApp.projectDirty = true;
}
