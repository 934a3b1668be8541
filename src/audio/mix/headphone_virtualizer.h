#pragma once
// The binaural monitor's two stages after the speaker-layout bed: the virtual speakers, each
// turned into a near-ear and a far-ear signal (interaural delay of the far ear's low band, head
// shadow low-passes, an equaliser for the height speakers), and stereo early reflections.
//
// The set-up runs on the UI thread with the engine mutex held (or before the stream exists); the
// processing runs on the stream thread with the engine mutex held. All state is fixed-size.

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/monitor_records.h"

// Configures one virtual speaker per role of the layout (at most 12) for the sample rate (48000
// when below 1) and remembers both, so that SetupHeadphoneVirtualizerRate can follow a new rate.
void SetupHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer, SpeakerLayout layout, int sampleRate);

// Clears every speaker's ring, ring position, filter and equaliser states; coefficients stay.
void ResetHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer);

// Clears both rings and the position, and computes the taps and the smoothing for the sample rate.
void SetupEarlyReflections(EarlyReflections& reflections, int sampleRate);

// When the virtualiser or the reflections were set up for another rate, sets them up again for
// this one with cleared state. Nothing when they were never set up.
void FollowHeadphoneSampleRate(HeadphoneVirtualizer& virtualizer, EarlyReflections& reflections, int sampleRate);

// Writes (does not add) `frames` samples of each ear from `frames` interleaved frames of
// `channels` floats; channel j feeds virtual speaker j.
void ProcessVirtualizer(HeadphoneVirtualizer& virtualizer, const float* interleaved, int channels, int frames,
                        float* left, float* right);

// Adds the early reflections of the two ears into them.
void ProcessEarlyReflections(EarlyReflections& reflections, float* left, float* right, int frames);
