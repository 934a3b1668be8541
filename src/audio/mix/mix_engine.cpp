#include "audio/mix/mix_engine.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/dsp/decorrelator.h"
#include "audio/mix/headphone_virtualizer.h"
#include "project/project_document.h"

MixEngine gEngine;

namespace {

void RelinkVoices(std::vector<Voice>& voices, const std::vector<Event>& events) {
    const int eventCount = static_cast<int>(events.size());
    for (Voice& voice : voices) {
        if (!voice.eventIntensity) continue;
        if (voice.eventIdx >= 0 && voice.eventIdx < eventCount) {
            voice.eventIntensity = events[voice.eventIdx].intensity;
        } else {
            // The old pointer may lie in freed memory once the events moved; the voice falls
            // back to its own curves until a remap links it again.
            voice.eventIntensity = nullptr;
        }
    }
}

void UnlinkVoices(std::vector<Voice>& voices) {
    for (Voice& voice : voices) voice.eventIntensity = nullptr;
}

}  // namespace

MixEngine::MixEngine() {
    for (int i = 0; i < kEngineBusses; ++i) {
        groupGain[i].store(1.0f, std::memory_order_relaxed);
        busMute[i].store(false, std::memory_order_relaxed);
        busSolo[i].store(false, std::memory_order_relaxed);
        busPeakLeft[i].store(0.0f, std::memory_order_relaxed);
        busPeakRight[i].store(0.0f, std::memory_order_relaxed);
    }
    // The limiter works before the first render pass sets the coefficients for its rate.
    SetEngineSampleRate(*this, sampleRate.load());
    ReserveSpatialScratch(*this);
}

void ReserveSpatialScratch(MixEngine& engine) {
    SpatialCurveScratch& scratch = engine.spatialScratch;
    for (std::vector<float>* v : {&scratch.natural[0], &scratch.natural[1], &scratch.natural[2], &scratch.placed,
                                  &scratch.tilt, &engine.spatialGains[0], &engine.spatialGains[1]}) {
        v->reserve(kMonitorChannels);
    }
    engine.decodeTable.reserve(4 * kMonitorChannels);
}

void InitChannelDecorrelators(MixEngine& engine) {
    uint32_t seedA = 12345u;
    uint32_t seedB = 0x9E3779B1u;
    for (int c = 0; c < kMonitorChannels; ++c) {
        engine.channelMap[c] = c;
        SetupDecorrelator(engine.decorrelatorsA[c], seedA);
        SetupDecorrelator(engine.decorrelatorsB[c], seedB);
        seedA += 0x9E3779B1u;
        seedB += 0x85EBCA77u;
    }
    ReserveSpatialScratch(engine);
    engine.multichannelBuffer.assign(static_cast<size_t>(kMonitorChannels) * kMixBlockFrames, 0.0f);
    engine.monitorPrepared = true;
}

void SetEngineSampleRate(MixEngine& engine, int sampleRate) {
    engine.sampleRate = sampleRate;
    // A rate below 1 mixes silence; the coefficients then only have to stay finite.
    const double rate = sampleRate > 0 ? sampleRate : 48000.0;
    engine.limiterAttack = static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.002)));
    engine.limiterRelease = static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.2)));
    // Delays and filters computed for the old rate would place the virtual speakers wrongly.
    FollowHeadphoneSampleRate(engine.virtualizer, engine.reflections, sampleRate);
}

void InitMixEngine(MixEngine& engine) {
    // The mutex and the atomics make the engine non-copyable: rebuild it in place.
    std::destroy_at(&engine);
    std::construct_at(&engine);
}

void RelinkVoiceEvents(MixEngine& engine, const std::vector<Event>& events) {
    RelinkVoices(engine.voices, events);
    RelinkVoices(engine.previewVoices, events);
}

void ClearVoiceEventLinks(MixEngine& engine) {
    UnlinkVoices(engine.voices);
    UnlinkVoices(engine.previewVoices);
}

void LockEngine() {
    gEngine.mutex.lock();
}

void UnlockEngine() {
    RelinkVoiceEvents(gEngine, gDoc.events);
    gEngine.mutex.unlock();
}

void ResetEngine(MixEngine& engine, int sampleRate, int expectedVoices) {
    engine.voicesReady.store(false);
    engine.voiceCount.store(0);
    engine.voicesRendered.store(0);

    std::lock_guard<std::mutex> lock(engine.mutex);
    ClearPreviewVoices(engine);
    SetEngineSampleRate(engine, sampleRate);
    engine.limiterEnvelope = 0.0f;
    engine.voices.clear();
    engine.voices.reserve(expectedVoices < 1 ? kDefaultReservedVoices
                                             : static_cast<size_t>(expectedVoices));
    engine.attackTimes.clear();
    engine.releaseTimes.clear();
    engine.missingSources.clear();
    ResetMixBuffers(engine);
}

void ResetMixBuffers(MixEngine& engine) {
    // The stereo scratch and the multichannel buffer are the stream thread's own output buffers:
    // it writes them whole before it reads them, partly outside the engine mutex, so they are left
    // to it.
    for (std::vector<float>* buffer :
         {&engine.reverbSendL, &engine.reverbSendR, &engine.reverbReturnL, &engine.reverbReturnR, &engine.reverbOutputs,
          &engine.speakerBuffers}) {
        std::fill(buffer->begin(), buffer->end(), 0.0f);
    }
}

void ClearPreviewVoices(MixEngine& engine) {
    engine.previewActive = false;
    engine.previewVoices.clear();
    engine.previewAttackTimes.clear();
    engine.previewReleaseTimes.clear();
    engine.hiddenByPreview.clear();
}

void EvictVoiceAudio(MixEngine&, Voice& voice) {
    std::vector<float>().swap(voice.left);
    std::vector<float>().swap(voice.right);
    voice.channelData.clear();
    voice.channelData.shrink_to_fit();
    voice.hasChannelData = false;
    voice.evicted = true;
}

LimiterSettings EngineLimiterSettings(const MixEngine& engine) {
    return LimiterSettings{engine.limiterThreshold, engine.limiterAttack, engine.limiterRelease};
}

void SoftLimitStereo(const MixEngine& engine, std::span<float> left, std::span<float> right, int count) {
    SoftLimitStereo(EngineLimiterSettings(engine), left, right, count);
}

void SoftLimitChannels(const MixEngine& engine, std::vector<std::vector<float>>& channels, int count) {
    SoftLimitChannels(EngineLimiterSettings(engine), channels, count);
}
