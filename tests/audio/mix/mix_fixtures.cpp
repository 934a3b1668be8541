/*
 * Sets up the inputs of a mix test in memory and collects the mix's output. A test takes an
 * engine, hands voices over through AddVoice, then calls MixBlock or MixBlocks. Both mix on the
 * engine itself, so each call carries on from the state the last one left, and a comparison of two
 * runs needs two engines.
 */
#include "mix_fixtures.h"

#include <algorithm>

#include "audio/dsp/reverb.h"
#include "audio/mix/stereo_mix.h"

namespace qvtest {

std::unique_ptr<MixEngine> MakePlayingEngine() {
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, kMixRate);
    engine->reverbSettings.enabled = false;
    engine->voicesReady.store(true);
    engine->playing.store(true);
    engine->transportGain = 1.0f;
    return engine;
}

Voice MakeVoice(double start, int frames, const std::function<float(int)>& sample) {
    Voice voice;
    voice.start = static_cast<float>(start);
    voice.placedStart = voice.start;
    voice.frameCount = frames;
    voice.duration = static_cast<float>(frames) / kMixRate;
    voice.left.resize(frames);
    for (int i = 0; i < frames; ++i) voice.left[i] = sample(i);
    voice.manualPlacement = true;
    voice.placementAmount = 0.0f;
    voice.reverbSend = 0.0f;
    return voice;
}

Voice MakeStereoVoice(double start, int frames, const std::function<float(int)>& left,
                      const std::function<float(int)>& right) {
    Voice voice = MakeVoice(start, frames, left);
    voice.stereo = true;
    voice.right.resize(frames);
    for (int i = 0; i < frames; ++i) voice.right[i] = right(i);
    return voice;
}

void AddVoice(MixEngine& engine, Voice voice, float attack, float release) {
    // The three vectors run in parallel: a voice's index is also the index of its fade times, so
    // they have to grow together.
    engine.voices.push_back(std::move(voice));
    engine.attackTimes.push_back(attack);
    engine.releaseTimes.push_back(release);
}

StereoBlock MixBlock(MixEngine& engine, int frames) {
    StereoBlock block;
    // The -7 fill makes a sample that the mix leaves unwritten stand out from silence.
    block.left.assign(frames, -7.0f);
    block.right.assign(frames, -7.0f);
    MixStereoBlock(engine, block.left.data(), block.right.data(), frames);
    return block;
}

StereoBlock MixBlocks(MixEngine& engine, int total, int blockFrames) {
    StereoBlock all;
    // The last call takes what is left: 1000 frames in blocks of 512 are mixed as 512 and 488.
    // blockFrames must be above 0, or the loop never ends.
    for (int done = 0; done < total; done += blockFrames) {
        const StereoBlock part = MixBlock(engine, std::min(blockFrames, total - done));
        all.left.insert(all.left.end(), part.left.begin(), part.left.end());
        all.right.insert(all.right.end(), part.right.begin(), part.right.end());
    }
    return all;
}

}  // namespace qvtest
