/*
 * Mixes the voices of the chosen events offline and writes them as one WAV file. The span of the
 * voices and the optional reverb tail fix the frame count; a first pass over the mix finds the
 * peak, and a second identical pass applies the gain and writes. Both passes start a fresh
 * VariationMix and ask for its blocks in order from frame 0, because the reverb carries its state
 * from block to block. The bext record is set before any audio and completed after the close, when
 * an iXML chunk that had to wait is also appended.
 */
#include "export/wav/variation_wav.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/mix/reverb_offline.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/render/voice.h"
#include "audio/source/sndfile_open.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/ixml_chunk.h"

namespace {

constexpr int kVariationWriteFrames = 8192;
constexpr int kVariationBlockFrames = 65536;
// About -70 dBFS, compared with samples after the gain.
constexpr float kTailFloor = 3e-4f;

// The span of the voices that sound: the earliest start to the latest end.
bool VariationSpan(const MixEngine& engine, const std::set<int>& selected, double& start, double& end) {
    start = 1e30;
    end = -1e30;
    for (const Voice& voice : engine.voices) {
        if (voice.muted || voice.frameCount <= 0 || selected.count(voice.eventIdx) == 0) continue;
        start = std::min(start, static_cast<double>(voice.start));
        end = std::max(end, static_cast<double>(voice.start) + voice.duration);
    }
    return end > start;
}

// Scales to integer codes of the file's depth (full scale 2^15 or 2^23, as readers divide by it),
// the top code kept.
float ToCode(float sample, float fullScale) { return std::clamp(sample * fullScale, -fullScale, fullScale - 1.0f); }

// Closes the file on an early return. Code that closes it itself must set `file` to null, or it
// would be closed twice.
struct SndCloser {
    SNDFILE* file;
    ~SndCloser() {
        if (file != nullptr) sf_close(file);
    }
};

}  // namespace

// A decay of 1 gives (9.7 + 0.3) x 1.1 + 0.1 = 11.1 seconds.
double VariationReverbTailSeconds(float decay) { return (static_cast<double>(decay) * 9.7 + 0.3) * 1.1 + 0.1; }

std::string CutVariationDescription(const std::string& text) {
    if (text.size() <= 255) return text;
    const std::size_t limit = text.size() == 256 ? 256 : 257;
    // rfind takes the last position at which a match may start. For 300 characters the limit is
    // 257, so the comma lies at 255 at the latest and the text before it never exceeds 255
    // characters.
    const std::size_t comma = text.rfind(", ", limit - 2);
    if (comma != std::string::npos && comma >= 33) return text.substr(0, comma);
    return text.substr(0, 255);
}

namespace {

// The variation's mix made block by block: the voices of the chosen events at their bus gains, the
// reverb's return added, non-finite samples made silent.
struct VariationMix {
    // The engine and the selection are borrowed, so both must outlive the mix.
    const MixEngine* engine = nullptr;
    const std::set<int>* selected = nullptr;
    int rate = 0;
    double start = 0.0;
    bool withTail = false;
    OfflineReverb reverb;
    std::vector<float> wetLeft, wetRight;
};

void StartVariationMix(VariationMix& mix, const MixEngine& engine, const std::set<int>& selected, int rate,
                       double start, double seconds, bool withTail, const ReverbSettings& reverb) {
    mix.engine = &engine;
    mix.selected = &selected;
    mix.rate = rate;
    mix.start = start;
    // The tail is mixed in only when the reverb could be started; otherwise the mix goes on dry,
    // though the frame count chosen by the caller stays the same.
    mix.withTail = withTail && StartOfflineReverb(mix.reverb, engine, reverb, rate, seconds, start, false);
    if (mix.withTail) {
        mix.wetLeft.resize(kVariationBlockFrames);
        mix.wetRight.resize(kVariationBlockFrames);
    }
}

// Frames [first, first + n) into `left` and `right` (zeroed).
void RenderVariationBlock(VariationMix& mix, int64_t first, int n, float* left, float* right) {
    const MixEngine& engine = *mix.engine;
    float* outputs[2] = {left, right};
    for (size_t v = 0; v < engine.voices.size(); ++v) {
        const Voice& voice = engine.voices[v];
        if (mix.selected->count(voice.eventIdx) == 0) continue;
        // The clamp keeps a group number outside the busses from indexing past the gain array.
        const float busGain = engine.groupGain[std::clamp(voice.group, 0, kEngineBusses - 1)].load();
        RenderVoiceWindow(voice, static_cast<int>(v), engine, outputs, 2, first, n, mix.rate, busGain,
                          static_cast<float>(mix.start), SpatialRenderArgs{});
    }
    // The reverb has a length of its own. In the block where it ends only the remaining frames are
    // asked for, and later blocks stay dry.
    if (mix.withTail && first < mix.reverb.frames) {
        const int wet = static_cast<int>(std::min<int64_t>(n, mix.reverb.frames - first));
        RenderOfflineReverbBlock(mix.reverb, wet, mix.wetLeft.data(), mix.wetRight.data(), nullptr);
        for (int i = 0; i < wet; ++i) {
            left[i] += mix.wetLeft[static_cast<size_t>(i)];
            right[i] += mix.wetRight[static_cast<size_t>(i)];
        }
    }
    // An infinite sample would otherwise make the peak infinite and the gain zero, silencing the
    // whole file.
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(left[i])) left[i] = 0.0f;
        if (!std::isfinite(right[i])) right[i] = 0.0f;
    }
}

}  // namespace

bool WriteVariationWav(const MixEngine& engine, const std::set<int>& selected, const std::string& path, int channels,
                       int bitDepth, bool reverbTail, const ReverbSettings& reverb, float peakDb, bool normalise,
                       const std::string* description, const std::string* ixml) {
    double start = 0.0, end = 0.0;
    if (!VariationSpan(engine, selected, start, end)) return false;
    const int rate = engine.sampleRate.load();
    if (rate < 1) return false;
    const bool withTail = reverbTail && reverb.enabled;
    const double tail = withTail ? VariationReverbTailSeconds(reverb.decay) : 0.0;
    // At 48000 Hz a span of 0.5 seconds gives 24000 + 1 = 24001 frames. Frames from this number on
    // belong to the tail and may be cut.
    const double spanFramesExact = std::ceil(rate * (end - start)) + 1.0;
    const double framesExact = std::ceil(rate * (tail + end - start)) + 1.0;
    // Tested as doubles, before the conversion to integers, and phrased with a negation so that a
    // NaN is refused too. At 48000 Hz the limit is 172,800,000 frames.
    if (!(framesExact > 0.0) || framesExact > static_cast<double>(rate) * 3600.0) return false;
    const int64_t spanFrames = static_cast<int64_t>(spanFramesExact);
    const int64_t frames = static_cast<int64_t>(framesExact);
    const double seconds = tail + (end - start);

    // The take is made twice, block by block: once for its peak, once to be written at its gain.
    std::vector<float> left(kVariationBlockFrames), right(kVariationBlockFrames);
    float peak = 0.0f;
    {
        // The block scope releases the first pass's reverb before the second pass builds its own.
        VariationMix mix;
        StartVariationMix(mix, engine, selected, rate, start, seconds, withTail, reverb);
        for (int64_t first = 0; first < frames; first += kVariationBlockFrames) {
            const int n = static_cast<int>(std::min<int64_t>(kVariationBlockFrames, frames - first));
            std::fill_n(left.begin(), n, 0.0f);
            std::fill_n(right.begin(), n, 0.0f);
            RenderVariationBlock(mix, first, n, left.data(), right.data());
            // The peak is taken over both channels even for a mono file; their average can never
            // exceed the louder of them.
            for (int i = 0; i < n; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
    }
    const float target = std::pow(10.0f, peakDb / 20.0f);
    float gain = 1.0f;
    // A nearly silent take keeps gain 1, which avoids dividing by zero or raising noise. Otherwise
    // a peak of 0.25 with a target of 0.5 gives gain 2 when normalising and 1 when not.
    if (peak > 1e-6f) {
        gain = target / peak;
        if (!normalise) gain = std::min(1.0f, gain);
    }

    const int fileChannels = channels == 1 ? 1 : 2;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = fileChannels;
    info.format = SF_FORMAT_WAV | (bitDepth == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    int error = 0;
    SndCloser file{OpenSndFileForWrite(path, info, error)};
    if (file.file == nullptr) return false;
    // libsndfile would otherwise take floats as -1 to 1 and scale them itself; the samples handed
    // over here are already integer codes.
    sf_command(file.file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    const bool withBext = description != nullptr && !description->empty();
    SF_BROADCAST_INFO bext{};
    if (withBext) {
        FillBextRecord(bext, CutVariationDescription(*description).c_str(), 0.0, rate);
        // libsndfile accepts the broadcast record only before the first audio is written.
        sf_command(file.file, SFC_SET_BROADCAST_INFO, &bext, sizeof(bext));
    }
    const bool deferred = SetIXMLChunk(file.file, ixml);

    // At 16 bits a sample of 1.0 becomes 32768 and is held at 32767, while -1.0 becomes -32768
    // exactly.
    const float fullScale = bitDepth == 16 ? 32768.0f : 8388608.0f;
    // Rounding in the gain could carry a sample slightly past the target, so samples are clamped
    // to it before conversion.
    const float limit = std::fabs(target);
    // The tail ends at its last frame that either channel holds at kTailFloor or above: its quiet
    // frames wait in `codes` until a louder one comes after them; those still waiting at the end are
    // never written. They are at most the tail's frames.
    std::vector<float> codes;
    int64_t quiet = 0;    // the frames at the end of `codes` that may yet be cut
    int64_t written = 0;  // frames put in the file
    bool full = true;
    // Writes the first `count` frames of `codes` in pieces and then empties the whole buffer, so
    // callers must leave nothing behind them that is still needed. A short write clears `full`,
    // which stops this loop and the rendering.
    const auto put = [&](int64_t count) {
        const int64_t samples = count * fileChannels;
        const int64_t step = int64_t{kVariationWriteFrames} * fileChannels;
        for (int64_t at = 0; full && at < samples; at += step) {
            const sf_count_t n = static_cast<sf_count_t>(std::min(step, samples - at) / fileChannels);
            const sf_count_t done = sf_writef_float(file.file, codes.data() + at, n);
            if (done > 0) written += done;
            if (done != n) full = false;
        }
        codes.clear();
    };
    VariationMix mix;
    StartVariationMix(mix, engine, selected, rate, start, seconds, withTail, reverb);
    for (int64_t first = 0; full && first < frames; first += kVariationBlockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(kVariationBlockFrames, frames - first));
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        RenderVariationBlock(mix, first, n, left.data(), right.data());
        for (int i = 0; i < n; ++i) {
            float l = left[static_cast<size_t>(i)];
            float r = right[static_cast<size_t>(i)];
            if (gain != 1.0f) {
                l *= gain;
                r *= gain;
            }
            if (fileChannels == 1) {
                codes.push_back(ToCode(std::clamp((l + r) * 0.5f, -limit, limit), fullScale));
            } else {
                codes.push_back(ToCode(std::clamp(l, -limit, limit), fullScale));
                codes.push_back(ToCode(std::clamp(r, -limit, limit), fullScale));
            }
            // Silence inside the span always stays; only frames past it can be cut. Both channels
            // are tested after the gain and before the mono average, so opposite signals that
            // cancel in mono still count as sound.
            const bool cuttable = withTail && first + i >= spanFrames && std::fabs(l) < kTailFloor &&
                                  std::fabs(r) < kTailFloor;
            quiet = cuttable ? quiet + 1 : 0;
            // A frame that stays confirms every one before it: once a write block of them is there,
            // they go out.
            const int64_t pending = static_cast<int64_t>(codes.size()) / fileChannels;
            // The buffer is emptied only while `quiet` is 0, so `quiet` never exceeds the frames
            // held in it.
            if (quiet == 0 && pending >= kVariationWriteFrames) put(pending);
        }
    }
    if (full) {
        const int64_t pending = static_cast<int64_t>(codes.size()) / fileChannels;
        // With 10000 frames waiting and the last 3000 quiet, 7000 are written.
        codes.resize(static_cast<size_t>((pending - quiet) * fileChannels));
        put(pending - quiet);
    }
    // The close result counts as part of writing. The handle is then cleared so that SndCloser
    // does not close it again.
    const bool closed = sf_close(file.file) == 0;
    file.file = nullptr;
    if (!full || !closed) {
        // A cut-short file would pass for a whole take in a sound library.
        std::printf("[ExportWAV] variation written short - deleting %s\n", path.c_str());
        ::unlink(path.c_str());
        return false;
    }
    // These steps reopen the file by its path, so they must come after the close. A bext failure
    // is only reported: the audio is complete and the call still succeeds.
    if (withBext && !FinishBextChunk(path, bext)) {
        std::printf("[ExportWAV] variation bext finalize failed - %s\n", path.c_str());
    }
    // `deferred` is what SetIXMLChunk returned, and `ixml` is read here only when it is true.
    if (deferred) AppendIXMLChunk(path, ixml->data(), ixml->size());
    return true;
}
