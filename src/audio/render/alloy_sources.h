#pragma once
// What every alloy algorithm shares: the four sources fitted to the layer length, looping, the
// layer's 32-point curves, loudness matching to the sources and the layer envelope.
//
// Source slots: 0 the layer's own region (the primary), 1 alloyMid, 2 alloyHigh, 3 alloyEnv (the
// envelope source). A slot that did not load holds zeros, so every buffer is exactly T long.

#include <initializer_list>
#include <string>
#include <vector>

struct Layer;
struct Voice;

constexpr int kAlloyPrimary = 0;
constexpr int kAlloyMid = 1;
constexpr int kAlloyHigh = 2;
constexpr int kAlloyEnvelope = 3;
constexpr int kAlloySlots = 4;

struct AlloySources {
    std::vector<float> left[kAlloySlots];
    std::vector<float> right[kAlloySlots];  // filled only for a stereo render
    bool loaded[kAlloySlots] = {};
    // Stereo only: the right buffer was made as a copy of the left (a mono or missing source), so
    // whatever a channel derives from the slot alone is the same in both.
    bool sameInBoth[kAlloySlots] = {};
    int length = 0;                         // T, samples of every buffer
    bool stereo = false;
};

// The calling thread's sources record. Renders reuse it so that its buffers keep their memory:
// fresh multi-megabyte buffers on every render cost more in page faults than the copying itself.
// The memory stays with the thread, sized by the longest layer it rendered since.
AlloySources& ThreadAlloySources();

// One channel of the fitted sources, as the algorithm cores read it.
struct AlloyChannel {
    const float* buffer[kAlloySlots] = {};
    bool loaded[kAlloySlots] = {};
    int length = 0;
};
AlloyChannel AlloyChannelOf(const AlloySources& sources, bool rightChannel);

// The channels a core renders in one pass: the left alone for a mono render, else left and right,
// with the slots whose right buffer holds the left's samples. A stereo core works out once what
// such a slot gives both channels.
struct AlloyChannels {
    AlloyChannel channel[2];
    int count = 1;
    bool sameInBoth[kAlloySlots] = {};
};
AlloyChannels AlloyChannelsOf(const AlloySources& sources);
// One channel's sources as the channels of a mono render.
AlloyChannels MonoAlloyChannels(const AlloyChannel& sources);

// True when every slot named in `slots` holds the same samples in both channels (trivially so for
// a mono render): whatever a core makes of those slots alone is then the same in both.
bool AlloySlotsAlike(const AlloyChannels& channels, std::initializer_list<int> slots);

// The layer's alloyMorph limited to 0..1 (0 when not a number).
float AlloyMorph(const Layer& layer);

// A 32-point alloy curve read at x in 0..1 by linear interpolation between its points.
float AlloyCurveAt(const float* curve, float x);

// The layer's alloy weight curve read at every one of `length` samples into `curve`; 0.5 throughout
// when the layer has no alloy curves.
void AlloyWeightCurve(const Layer& layer, int length, std::vector<float>& curve);

// Loads the four sources of the layer at the rate and brings each to T = int(rate x duration)
// samples. False when T is not positive or none of primary, mid and high loaded. Buffers of
// `sources` are overwritten in place.
bool FitAlloySources(const Layer& layer, int sampleRate, bool wantStereo, AlloySources& sources);

// One region through the source cache, looped or cut to `targetLength`; non-finite samples become 0.
// `right` comes back looped too when stereo was asked for and the file gave two channels, else empty.
// False for an empty path or when nothing could be read.
bool FitAudioToLength(int sampleRate, int targetLength, const std::string& path, float offset, float duration,
                      std::vector<float>& left, std::vector<float>& right, bool wantStereo);

// Cuts a longer buffer to the target; repeats a shorter one, each repeat fading in over the end of
// the previous pass. An empty buffer stays empty.
void LoopToLength(std::vector<float>& buffer, int targetLength, int sampleRate);

// RMS of the left buffers of the loaded primary, mid and high sources over their first `length`
// samples, all taken together; 0.1 when none loaded.
float AlloyReferenceRms(const AlloySources& sources, int length);

// Scales the voice (left, and right when stereo) to the RMS of the sources, by at most 10 and never
// past a peak of 0.98.
void MatchAlloyLoudness(const AlloySources& sources, Voice& voice, int length, bool stereo);

// Raised-cosine fades of min(length/4, rate/100) samples at both ends, times the square root of the
// layer's intensity curve when it has one.
void ApplyLayerEnvelope(const Layer& layer, int sampleRate, Voice& voice, int length, bool stereo);

// The closing steps every algorithm shares once its core has filled the voice's left (and, for a
// stereo render, right) buffer: loudness, envelope, any non-finite sample to 0, stereo flag and
// frame count.
void FinishAlloyVoice(const Layer& layer, int sampleRate, const AlloySources& sources, Voice& voice);

