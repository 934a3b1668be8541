// The Mixer tab's edits made on the UI thread while the stream thread mixes blocks: fader gains,
// mutes, solos, sends, the reverb's power, macro and knobs, the deconfliction switch and the
// placement amount are written without the engine mutex, and the meters read the block peaks the
// same way. Built under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/engine/mixer_meters.h"
#include "app/engine/mixer_strips.h"
#include "app/engine/reverb_controls.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "concurrency/engine_stream_thread.h"
#include "project/bus_layout.h"

namespace {

Voice BusVoice(int bus, int frames) {
    Voice voice;
    voice.frameCount = frames;
    voice.duration = frames / 48000.0f;
    voice.left.resize(frames);
    for (int i = 0; i < frames; ++i) voice.left[i] = 0.2f * std::sin(i * 0.05f);
    voice.layerIndex = bus;
    voice.group = bus;
    return voice;
}

TEST(MixerControlsThreads, TheMixerWritesItsValuesWhileTheEngineMixes) {
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, 48000);
    for (int b = 0; b < 4; ++b) engine->voices.push_back(BusVoice(b, 48000));
    engine->reverbSettings.enabled = true;
    engine->voicesReady.store(true);
    engine->playing.store(true);
    TrackLayout layout;
    layout.busCount = 4;

    EngineStreamThread stream(*engine, 512, std::chrono::microseconds(100));
    MixerMeterState meters;
    PlacementBypassMemory placement;
    float shown = 0.0f;
    for (int round = 0; round < 400; ++round) {
        const std::vector<MixerStrip> strips = BuildMixerStrips(layout, *engine, meters, false);
        const MixerStrip& bus = strips[static_cast<std::size_t>(round % 4)];
        SetMixerStripGain(bus, 0.005f * static_cast<float>(round % 300));
        SetMixerStripGain(strips.back(), round % 2 ? 0.7f : 1.2f);
        SetMixerStripSend(bus, *engine, (round % 10) / 10.0f);
        if (round % 7 == 0) ToggleMixerStripMute(bus);
        if (round % 11 == 0) ToggleMixerStripSolo(bus);
        if (round % 13 == 0) ToggleMixerStripMute(strips.back());
        if (round % 50 == 0) engine->reverbSettings.enabled = !engine->reverbSettings.enabled;
        DragReverbMacro(engine->reverbSettings, (round % 9) - 4.0f, 100.0f);
        DragReverbKnob(engine->reverbSettings, kReverbKnobs[round % kReverbKnobCount], (round % 5) - 2.0f);
        if (round % 17 == 0) engine->deconBypassRequested.store(!engine->deconBypassRequested.load());
        if (round % 23 == 0) TogglePlacementBypass(placement);
        AdvanceMixerMeters(meters, ReadMixerMeterInput(*engine), layout.busCount, 1.0f / 60);
        shown += meters.levelL[kMixerMasterMeter] + meters.holdR[round % 4];
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stream.Stop();
    EXPECT_GT(stream.Blocks(), 10);
    EXPECT_TRUE(std::isfinite(shown));
    spatialAmount.store(0.0f);
    spatialDiffuse.store(0.0f);
}

}  // namespace
