#pragma once
// The mix engine as far as the program entry needs it: its rate, its transport flag and the stereo
// and multichannel renders that the output device calls on the stream thread.

#include <atomic>

struct Reverb {
    int sampleRate = 0;
};

struct MixEngine {
    int sampleRate = 48000;
    std::atomic<bool> playing{false};
    Reverb reverb;
};

extern MixEngine gEngine;

// The picture's reference audio, added by the stereo mix: (left, right, frames, playback time, rate).
using MixVideoRefAudioHook = void (*)(float* left, float* right, int frames, double time, int rate);
extern MixVideoRefAudioHook mixVideoRefAudio;

// Prepares the reverb for a sample rate.
void SetReverbSampleRate(Reverb& reverb, int sampleRate);

// Prepares the decorrelators of the multichannel monitor.
void InitChannelDecorrelators(MixEngine& engine);

// Fills two planar blocks at the project rate with the stereo mix.
void MixStereoBlock(MixEngine& engine, float* left, float* right, int frames);

// Fills an interleaved block with the monitor output.
void RenderEngineOutput(MixEngine& engine, float* output, int channels, int frames);
