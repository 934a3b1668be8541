/*
 * Renders the audio lying just outside a comp, before its start and after its end, by mixing the
 * source files of the layers folded into it. Layers that reach neither edge of the comp are passed
 * over; the others are read with extra material on both sides, pitched, placed and summed at a
 * constant gain taken at their edge frame. Both buffers start at the full handle length and are
 * filled against the comp, so that trimming silence from the far ends at the close leaves the
 * inner ends adjoining the comp.
 */
#include "aaf/write/aaf_comp_handles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/dsp/resample_ratio.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_pan.h"
#include "audio/render/spatial_placement.h"
#include "audio/render/voice_gain.h"
#include "audio/source/render_preferences.h"
#include "audio/source/source_region_readers.h"
#include "export/render/output_format_info.h"
#include "project/bus_layout.h"

namespace {

// Keeps a centred source at its level in a mono handle: 0.5 panned at 0.7071 to both sides gives
// 0.3536 twice, and their sum of 0.7071 times this gain is 0.5 again.
constexpr float kMonoFoldGain = 0.70710677f;

// Voices without frames are passed over, so a layer whose voices are all empty gives -1, like a
// layer with no voice.
int FirstRenderedVoice(const MixEngine& engine, int layerIndex) {
    for (std::size_t v = 0; v < engine.voices.size(); ++v) {
        const Voice& voice = engine.voices[v];
        if (voice.layerIndex == layerIndex && voice.frameCount > 0) return static_cast<int>(v);
    }
    return -1;
}

// Drops leading (or trailing) columns that are silent in every channel.
void TrimHandle(std::vector<std::vector<float>>& channels, int& length, bool leading) {
    // A column counts as silent only when it is exactly zero in all channels, so the channels stay
    // aligned and equally long. With the columns 0, 0, 0.2, 0, 0, found is 2: a leading trim keeps
    // columns 2 to 4, a trailing one columns 0 to 2. Silence on the inner side stays, as it holds
    // the distance to the comp.
    int found = -1;
    if (leading) {
        for (int c = 0; c < length && found < 0; ++c) {
            for (const std::vector<float>& channel : channels) {
                if (channel[static_cast<std::size_t>(c)] != 0.0f) {
                    found = c;
                    break;
                }
            }
        }
    } else {
        for (int c = length - 1; c >= 0 && found < 0; --c) {
            for (const std::vector<float>& channel : channels) {
                if (channel[static_cast<std::size_t>(c)] != 0.0f) {
                    found = c;
                    break;
                }
            }
        }
    }
    // Wholly silent, or of no length: the channel list itself is emptied, so callers must not
    // index a channel when the length is 0.
    if (found < 0) {
        length = 0;
        channels.clear();
        return;
    }
    if (leading && found > 0) {
        for (std::vector<float>& channel : channels) channel.erase(channel.begin(), channel.begin() + found);
        length -= found;
    } else if (!leading && found + 1 < length) {
        for (std::vector<float>& channel : channels) channel.resize(static_cast<std::size_t>(found + 1));
        length = found + 1;
    }
}

}  // namespace

// Discrete channel data decides first: 8 or more channels give 7.1, 6 or 7 give 5.1. Ambisonic
// data and smaller sets fall back to the voice's stereo flag.
int VoiceChannelFormat(const Voice& voice) {
    if (voice.hasChannelData && !voice.channelsAmbix) {
        if (voice.channelData.size() >= 8) return kFormat71;
        if (voice.channelData.size() >= 6) return kFormat51;
    }
    return voice.stereo ? kFormatStereo : kFormatMono;
}

// Adds one source frame to a column, so that several members can overlap in the same handle. The
// column must lie inside the channel buffers, since it is not checked here. For a mono source the
// right value is ignored.
void AccumulateAafSample(std::vector<std::vector<float>>& channels, int column, float left, float right, float gain,
                         const AafHandlePlacement& placement) {
    const std::size_t col = static_cast<std::size_t>(column);
    if (placement.multichannel) {
        // One matrix row per source channel; an empty matrix adds nothing.
        const std::size_t rows = std::min<std::size_t>(placement.stereoSource ? 2 : 1, placement.spatial.size());
        for (std::size_t r = 0; r < rows; ++r) {
            const float input = (r == 0 ? left : right) * gain;
            const std::vector<float>& row = placement.spatial[r];
            for (std::size_t j = 0; j < row.size() && j < channels.size(); ++j) {
                if (row[j] != 0.0f) channels[j][col] += row[j] * input;
            }
        }
        return;
    }
    float toLeft = left * gain * placement.gLL;
    float toRight = left * gain * placement.gLR;
    if (placement.stereoSource) {
        toLeft += right * gain * placement.gRL;
        toRight += right * gain * placement.gRR;
    }
    if (channels.size() >= 2) {
        channels[0][col] += toLeft;
        channels[1][col] += toRight;
    } else if (!channels.empty()) {
        channels[0][col] += (toLeft + toRight) * kMonoFoldGain;
    }
}

// Returns an empty result for a bad rate, index or empty comp. A negative handleSeconds selects 10
// seconds, while 0 asks for no handles.
CompHandles RenderCompHandles(const std::vector<Layer>& layers, int compIndex, const Voice& comp,
                              const MixEngine& engine, int sampleRate, float handleSeconds, float lfeGain) {
    CompHandles result;
    if (sampleRate <= 0 || comp.frameCount < 1 || compIndex < 0 || compIndex >= static_cast<int>(layers.size())) {
        return result;
    }
    if (handleSeconds < 0.0f) handleSeconds = 10.0f;
    if (handleSeconds == 0.0f) return result;
    const int handle = static_cast<int>(static_cast<double>(handleSeconds) * sampleRate + 0.5);
    if (handle <= 0) return result;

    const int format = std::clamp(VoiceChannelFormat(comp), 0, 3);
    const int width = GetChannelFormatWidth(format);
    int channelCount = width;
    OutputFormatInfo info;
    const bool multichannel = width > 2;
    if (multichannel) {
        // The buses are laid out by the output format, whose channel count replaces the width:
        // below 8 channels takes 5.1, 8 to 11 takes 7.1.
        info = GetOutputFormatInfo(width < 8 ? kOutput51 : (width < 12 ? kOutput71 : kOutput714));
        channelCount = info.channelCount();
    }
    const std::size_t count = static_cast<std::size_t>(format == kFormatMono ? 1 : channelCount);
    result.preChannels.assign(count, std::vector<float>(static_cast<std::size_t>(handle), 0.0f));
    result.postChannels.assign(count, std::vector<float>(static_cast<std::size_t>(handle), 0.0f));
    result.preLength = handle;
    result.postLength = handle;

    const double compStart = comp.start;
    const int compFrames = comp.frameCount;
    // Loaded once, so that a change during the render cannot place two members with different
    // amounts.
    const float amount = spatialAmount.load(std::memory_order_relaxed);
    // Two samples of tolerance in seconds, about 42 microseconds at 48000, so rounding of start
    // times does not make a member miss the comp's edge.
    const double edge = 2.0 / sampleRate;
    const bool compCarriesCurve = layers[static_cast<std::size_t>(compIndex)].hasIntGain;

    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Layer& layer = layers[l];
        if (layer.foldState != kFoldFolded || layer.foldIndex != compIndex) continue;
        if (layer.procMode == kProcFill || layer.procMode == kProcAlloy || layer.filepath.empty()) continue;
        const int voiceIndex = FirstRenderedVoice(engine, static_cast<int>(l));
        if (voiceIndex < 0) continue;
        const Voice& member = engine.voices[static_cast<std::size_t>(voiceIndex)];
        const int n = member.frameCount;
        const double memberStart = member.start;
        const bool atStart = memberStart <= compStart + edge;
        const bool atEnd =
            compStart + static_cast<double>(compFrames) / sampleRate - edge <= memberStart + static_cast<double>(n) / sampleRate;
        // A member inside the comp has its extra material under the comp's own span, so it adds to
        // neither handle. One that spans the comp adds to both.
        if (!atStart && !atEnd) continue;

        VoiceFadeParams fades =
            ComputeVoiceFadeTimes(member, voiceIndex, engine, 1.0f, sampleRate, compStart);
        if (!fades.valid) continue;
        // One gain scales a whole handle, so the fades are removed before the edge frames are
        // sampled; otherwise a fade's edge value would set the level of all the material beyond
        // it.
        fades.attack = 0.0f;
        fades.release = 0.0f;
        if (compCarriesCurve) fades.flat = true;
        const float startGain = VoiceGainAt(member, fades, 0);
        const float endGain = VoiceGainAt(member, fades, n < 2 ? 0 : n - 1);

        const bool stereo = member.stereo && static_cast<int>(member.right.size()) >= n;
        SourceRegionRequest request = CurrentSourceRegionRequest(layer.filepath, layer.sourceOffset,
                                                                 layer.sourceDuration, sampleRate, stereo);
        request.preHandle = handleSeconds;
        request.postHandle = handleSeconds;
        std::vector<float> left;
        std::vector<float> right;
        int pre = 0;
        bool read = false;
        if (stereo) {
            bool fileStereo = false;
            read = ReadSourceRegionStereo(layer.filepath, request, left, right, pre, fileStereo);
            // Left stands in for a right channel of another length, so both can be read with the
            // same index.
            if (read && right.size() != left.size()) right = left;
        } else {
            read = ReadSourceRegionMono(layer.filepath, request, left, pre);
        }
        if (!read || left.empty()) continue;

        if (std::fabs(layer.pitchShift) > 0.01f) {
            const double ratio = std::pow(2.0, static_cast<double>(layer.pitchShift) / 12.0);
            if (ratio != 1.0) {
                ResampleBufferByRatio(left, ratio);
                if (stereo) ResampleBufferByRatio(right, ratio);
                // The count of lead samples must follow the resampling, or the body would be cut
                // at the wrong place: 12 semitones up is a ratio of 2, so 48000 lead samples
                // become 24000.
                pre = static_cast<int>(pre / ratio + 0.5);
            }
        }
        const int total = static_cast<int>(left.size());
        if (stereo && static_cast<int>(right.size()) < total) right.resize(left.size(), 0.0f);
        // Splits the buffer into lead, body and tail. With 1000 samples, a lead of 200 and 700
        // rendered frames, the tail is 100; with only 800 samples the body shrinks to 600 and
        // there is no tail.
        const int before = std::clamp(pre, 0, total);
        const int body = std::min(total - before, n);
        const int after = total - before - body;

        AafHandlePlacement placement;
        placement.multichannel = multichannel;
        placement.stereoSource = stereo;
        if (multichannel) {
            SpatialiseVoice(placement.spatial, member, stereo, info.layout(), amount, lfeGain);
        } else {
            // As every offline render places a voice: its amount scaled unless it was placed by hand.
            const float panAmount = member.manualPlacement ? member.placementAmount : member.placementAmount * amount;
            ComputeStereoPan(member.azimuth, member.spread, stereo, panAmount, placement.gLL, placement.gLR,
                             placement.gRL, placement.gRR);
        }

        if (atStart && before > 0) {
            // A short lead is aligned to the end of the buffer: 1000 samples in a handle of 480000
            // fill columns 479000 to 479999, so the last one meets the body. A longer lead gives
            // up its earliest samples.
            const int m = std::min(handle, before);
            for (int j = 0; j < m; ++j) {
                const std::size_t s = static_cast<std::size_t>(before - m + j);
                AccumulateAafSample(result.preChannels, handle - m + j, left[s], stereo ? right[s] : 0.0f, startGain,
                                    placement);
            }
        }
        if (atEnd && after > 0) {
            // The tail is aligned the other way, from column 0, and loses its latest samples when
            // it exceeds the handle.
            const int m = std::min(handle, after);
            for (int j = 0; j < m; ++j) {
                const std::size_t s = static_cast<std::size_t>(before + body + j);
                AccumulateAafSample(result.postChannels, j, left[s], stereo ? right[s] : 0.0f, endGain, placement);
            }
        }
    }
    // Trimmed only after all members are summed, since another member may reach further out than
    // the one before.
    TrimHandle(result.preChannels, result.preLength, true);
    TrimHandle(result.postChannels, result.postLength, false);
    return result;
}
