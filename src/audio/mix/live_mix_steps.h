#pragma once
// The steps that every live mix (stereo, multichannel, binaural) shares around its voices, on the
// stream thread. They sit apart from the mixes so that each mix calls them without calling another.
//
// The stream thread never waits for the engine mutex: it tries it once and then a few more times a
// short pause apart (thousands of tries back to back would only burn the block's time and the bus
// the holder needs).

#include <bit>
#include <cstdint>

#include "audio/dsp/cpu_features.h"
#include "audio/mix/mix_engine.h"

// The picture's reference audio, added by the stereo, speaker-layout and headphone mixes: (left,
// right, frames, playback time, rate). Null when not installed; called with the engine mutex held (a
// block that cannot have it plays without the picture's sound).
using MixVideoRefAudioHook = void (*)(float* left, float* right, int frames, double time, int rate);
extern MixVideoRefAudioHook mixVideoRefAudio;

inline constexpr int kAudioLockRetries = 8;

// The transport gain at or below which a stopped transport's ramp has ended: the block is silent.
inline constexpr float kSilentTransportGain = 0.0001f;
// Frames of one voice whose gains the mixes work out at once.
inline constexpr int kGainChunk = 512;

// The bits of |x|, which order like the magnitudes themselves (NaN above infinity).
QV_CLONE_INLINE std::int32_t MagnitudeBits(float x) { return std::bit_cast<std::int32_t>(x) & 0x7FFFFFFF; }

// A pause of a few dozen cycles that tells the processor this thread is waiting.
inline void PauseForAudioLock() {
#if defined(__x86_64__) || defined(__i386__)
    for (int i = 0; i < 16; ++i) __builtin_ia32_pause();
#elif defined(__aarch64__)
    for (int i = 0; i < 16; ++i) asm volatile("yield");
#endif
}

// The stream thread's try of a mutex: one attempt, then kAudioLockRetries more a pause apart.
template <class Mutex>
bool TryLockForAudio(Mutex& mutex) {
    if (mutex.try_lock()) return true;
    for (int retry = 0; retry < kAudioLockRetries; ++retry) {
        PauseForAudioLock();
        if (mutex.try_lock()) return true;
    }
    return false;
}

// TryLockForAudio of the engine mutex.
bool TryLockEngineForAudio(MixEngine& engine);

// TryLockEngineForAudio for one block; a block that cannot have the mutex counts in blocksDropped.
bool TryLockEngineForBlock(MixEngine& engine);

// Moves the playhead from `from` on by `frames` unless a seek replaced it meanwhile: the seek wins.
void AdvancePlayheadAfterBlock(MixEngine& engine, int64_t from, int frames);

// Output, bus peaks and gain reduction read 0 (an idle block).
void ClearMixMeters(MixEngine& engine);

bool AnyBusSolo(const MixEngine& engine);

// The 6 ms transport ramp toward `playing`, the 6 ms dip around the deconfliction A/B switch (which
// takes effect at the bottom of the dip) and the monitor trim, on planar channels. Engine mutex held.
void ApplyRampDipAndTrim(MixEngine& engine, float* const* channels, int channelCount, int frames, bool playing);
