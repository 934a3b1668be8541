#include "app/edit/bus_template_commands.h"

#include <mutex>

#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "project/bus_layout.h"
#include "project/project_document.h"

namespace {

constexpr float kAppliedBusReverbSend = 0.2f;

// The engine's values of the applied busses as a new bus has them. The audio thread reads gain,
// mute, solo and the loudness copy as atomics and the sends under the engine mutex, which this
// holds for the whole reset, so no block mixes half-reset busses.
void ResetAppliedEngineBusses(MixEngine& engine, const TrackLayout& layout, int busCount) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    for (int b = 0; b < busCount && b < kEngineBusses; ++b) {
        engine.groupGain[b].store(1.0f);
        engine.busMute[b].store(false);
        engine.busSolo[b].store(false);
        engine.reverbSettings.groupSends[b] = kAppliedBusReverbSend;
        engine.busTargetLUFS[b].store(layout.buses[b].targetLUFS);
    }
}

}  // namespace

void SaveBusesAsTemplate(std::string_view name) {
    if (name.empty()) return;
    BusTemplate busTemplate;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        busTemplate = MakeBusTemplate(gDoc.trackLayout, name);
    }
    StoreBusTemplate(gApp.busTemplates, std::move(busTemplate));
    SaveBusTemplates(GetAppDataDir(), gApp.busTemplates);
}

int ApplyBusTemplate(const BusTemplate& busTemplate) {
    const int reflowed = ApplyBusTemplateToDocument(gDoc, busTemplate);
    const int busCount = LiveBusCount(gDoc.trackLayout);
    ResetAppliedEngineBusses(gEngine, gDoc.trackLayout, busCount);
    for (int b = 0; b < busCount && b < kMaxBusses; ++b) gApp.busVisible[b] = true;
    gApp.projectDirty = true;
    return reflowed;
}
