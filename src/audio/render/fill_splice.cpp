/*
 * Rebuilds fill audio from recorded chunks instead of choosing segments again, and stores the join
 * markers. One routine replays a layer's chunks into a voice's buffers and copies them into the
 * voice's own list. The other reads that list and replays it into each channel of a resampled
 * source, so the voice must have been filled first. When they load audio themselves, both start at
 * the layer's sourceOffset, which keeps chunk starts valid.
 */
#include "audio/render/fill_splice.h"

#include <algorithm>
#include <cstddef>

#include "audio/render/render_limits.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "audio/source/source_file.h"
#include "audio/source/source_loaders.h"

void RecordFillSplice(Voice& voice, int64_t centre, int64_t width, int64_t total) {
    if (voice.spliceCount >= kMaxSplices || total <= 0) return;
    const double position = static_cast<double>(centre) / static_cast<double>(total);
    // A centre at exactly 0 or 1 is dropped. Centre 24000 and width 4800 of 96000 frames are
    // stored as 0.25 and 0.05.
    if (!(position > 0.0 && position < 1.0)) return;
    voice.splicePos[voice.spliceCount] = static_cast<float>(position);
    voice.spliceFade[voice.spliceCount] = static_cast<float>(static_cast<double>(width) / static_cast<double>(total));
    ++voice.spliceCount;
}

bool RenderFillChunks(const Layer& layer, int rate, Voice& voice, const std::vector<float>* sourceLeft,
                      const std::vector<float>* sourceRight, bool sourceStereo, float lengthSeconds) {
    std::vector<float> loadedLeft, loadedRight;
    if (sourceLeft == nullptr) {
        int loadedRate = 0;
        const SourceRegionRequest region = CurrentSourceRegionRequest(
            layer.filepath, layer.sourceOffset, static_cast<float>(kSourceMaxSeconds), rate, layer.fmt != kFormatMono);
        if (!LoadSourceCached(layer.filepath, region, loadedLeft, loadedRight, loadedRate, sourceStereo)) {
            return false;
        }
        // The locals own the loaded samples and live until the replay is done.
        sourceLeft = &loadedLeft;
        sourceRight = &loadedRight;
    }
    // Gives the reference below something to bind to when there is no right channel, instead of
    // dereferencing null.
    static const std::vector<float> kNoSource;
    const std::vector<float>& right = sourceStereo && sourceRight != nullptr ? *sourceRight : kNoSource;

    const int n = RenderFrames(rate, lengthSeconds > 0.0f ? lengthSeconds : layer.duration);
    std::vector<float> outLeft(static_cast<std::size_t>(n), 0.0f);
    std::vector<float> outRight(sourceStereo ? static_cast<std::size_t>(n) : 0u, 0.0f);
    voice.spliceCount = 0;
    voice.fillChunkCount = 0;
    // Output frame where the audio so far ends; the next chunk's crossfade finishes here. Lengths
    // of 48000 with crossfades 0 and 9600 move it from 0 to 48000, then 86400, with the marker
    // centred at 43200.
    int64_t w = 0;
    for (const FillChunk& chunk : layer.fillChunks) {
        ReplayFillChunk(chunk, w, *sourceLeft, outLeft);
        if (sourceStereo) ReplayFillChunk(chunk, w, right, outRight);
        if (chunk.crossfade > 0) RecordFillSplice(voice, w - chunk.crossfade / 2, chunk.crossfade, n);
        // Chunks past the cap are still replayed into the output, just not recorded.
        if (voice.fillChunkCount < kMaxVoiceFillChunks) voice.fillChunks[voice.fillChunkCount++] = chunk;
        w += int64_t{chunk.length} - chunk.crossfade;
    }
    voice.left = std::move(outLeft);
    voice.right = std::move(outRight);
    voice.stereo = sourceStereo;
    voice.frameCount = n;
    return true;
}

bool SpliceSourceSegments(MixEngine& /*engine*/, const Layer& layer, const Voice& voice, int rate,
                          std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles) {
    if (voice.fillChunkCount < 1 || rate < 1) return false;
    const double ratio = PitchShiftRatio(layer.pitchShift);
    // A voice of 48000 frames and a ratio of 1.5 needs 72000 frames here.
    const double unshifted = std::floor(static_cast<double>(voice.frameCount) * ratio + 0.5);
    // Clamping while still a double keeps at least one frame and a length that fits an int.
    const int64_t length = std::clamp<double>(unshifted, 1.0, static_cast<double>(INT_MAX));
    const std::span<const FillChunk> chunks(voice.fillChunks, static_cast<std::size_t>(voice.fillChunkCount));
    // Only as far into the source as the chunks reach, with room for the resampler's taps, so a long
    // multichannel bed is not decoded whole for every render.
    const double reach = static_cast<double>(FillChunkSourceFramesUsed(chunks, length) + 64) / rate + 0.01;
    // If the chunks reach 480000 frames at 48000 Hz, about 10.011 s are loaded.
    const float seconds = static_cast<float>(std::min(reach, static_cast<double>(kSourceMaxSeconds)));
    std::vector<std::vector<float>> source;
    std::vector<int> roles;
    const SourceRegionRequest region = CurrentSourceRegionRequest(layer.filepath, layer.sourceOffset, seconds, rate);
    if (!LoadSourceResampled(layer.filepath, region, source, roles, nullptr)) return false;
    // Also true when there are no channels at all. Both outputs are assigned only after this last
    // check, so a failure leaves them unchanged.
    if (std::none_of(source.begin(), source.end(), [](const std::vector<float>& c) { return !c.empty(); })) {
        return false;
    }
    // Equal lengths and one shared chunk list put every join at the same frame in all channels.
    outChannels.assign(source.size(), std::vector<float>(static_cast<std::size_t>(length), 0.0f));
    for (std::size_t c = 0; c < source.size(); ++c) ReplayFillChunks(chunks, source[c], outChannels[c]);
    outRoles = std::move(roles);
    return true;
}
