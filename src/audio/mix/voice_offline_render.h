#pragma once
// One voice rendered offline into planar output buffers, for the exporters and the bounce: a
// stereo pair with the live mix's equal-power pan, or a 5.1, 7.1 or 7.1.4 layout through the
// voice's spatial gain matrix. The gain, fades and curves follow the same law as the live mix.
// Any thread; the caller keeps the voice and the engine's fade tables still (engine mutex, or a
// private engine).

#include <cstdint>

struct MixEngine;
struct Voice;

// The two spatial settings of a layout render, as SpatialiseVoice takes them.
struct SpatialRenderArgs {
    float spatialAmount = 0.0f;  // scales the placement of voices that are not hand-placed
    float lfeSend = 0.0f;        // share of the voice sent to the layout's LFE channel
};

// Adds voice `voiceIndex` into `outputCount` buffers of `length` samples (never cleared) at `rate`,
// the render starting at `startTime` seconds, its gain times `gainScale`. Two outputs: the stereo
// pan at the voice's placement (scaled by the global spatialAmount unless hand-placed). Three or
// more: 7.1.4 from 12 outputs, 7.1 from 8, 5.1 below 8; fewer outputs than the layout has channels
// (3 to 5) render nothing. `attackOut` and `releaseOut` (may be null) receive the fade times in
// frames as computed, before `noFadeIn` and `noFadeOut` drop them; `flatCurves` leaves the
// intensity curves out. Nothing for fewer than two outputs, a muted or silent voice.
void RenderVoiceToBuffers(const Voice& voice, int voiceIndex, const MixEngine& engine, float* const* outputs,
                          int outputCount, int64_t length, int rate, float gainScale, double startTime,
                          const SpatialRenderArgs& spatialArgs, bool noFadeIn, bool noFadeOut, int* attackOut,
                          int* releaseOut, bool flatCurves);

// The two-output form with the global spatialAmount and every flag off.
void RenderVoiceStereo(const Voice& voice, int voiceIndex, const MixEngine& engine, float* left, float* right,
                       int64_t length, int rate, float gainScale, double startTime);

// The voice's mono signal, unpanned, added into `out` (never cleared) with the gain, fades and curves
// of the stereo render. The stereo render pans by the equal-power (sine/cosine) law, -3.01 dB a side
// at the centre; this is that render's centre sum (L + R) / sqrt 2 for a centred mono voice, so a
// mono delivery carries the voice at the level its clip and its AAF region have whatever its pan.
// A stereo voice is folded the same way: (L + R) / sqrt 2.
void RenderVoiceMono(const Voice& voice, int voiceIndex, const MixEngine& engine, float* out, int64_t length, int rate,
                     float gainScale, double startTime);

// One window of that mono render: frames [windowFirst, windowFirst + windowLength) added into `out`
// (windowLength samples, never cleared), sample for sample as RenderVoiceMono puts them there.
void RenderVoiceMonoWindow(const Voice& voice, int voiceIndex, const MixEngine& engine, float* out,
                           int64_t windowFirst, int64_t windowLength, int rate, float gainScale, double startTime);

// One window of that render: adds frames [windowFirst, windowFirst + windowLength) of the stereo
// render that starts at `startTime` into `left` and `right` (windowLength samples each, never
// cleared), sample for sample as RenderVoiceStereo would put them there, so that a long render can
// be made block by block.
void RenderVoiceStereoWindow(const Voice& voice, int voiceIndex, const MixEngine& engine, float* left, float* right,
                             int64_t windowFirst, int64_t windowLength, int rate, float gainScale, double startTime);

// The window of any render RenderVoiceToBuffers makes with every flag off: frames [windowFirst,
// windowFirst + windowLength) of it added into `outputs` (windowLength samples each, never cleared),
// sample for sample as the whole render would put them there.
void RenderVoiceWindow(const Voice& voice, int voiceIndex, const MixEngine& engine, float* const* outputs,
                       int outputCount, int64_t windowFirst, int64_t windowLength, int rate, float gainScale,
                       double startTime, const SpatialRenderArgs& spatialArgs);
