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
#include "audio/source/sndfile_open.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/ixml_chunk.h"

namespace {

constexpr int kVariationWriteFrames = 8192;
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

struct SndCloser {
    SNDFILE* file;
    ~SndCloser() {
        if (file != nullptr) sf_close(file);
    }
};

}  // namespace

double VariationReverbTailSeconds(float decay) { return (static_cast<double>(decay) * 9.7 + 0.3) * 1.1 + 0.1; }

std::string CutVariationDescription(const std::string& text) {
    if (text.size() <= 255) return text;
    const std::size_t limit = text.size() == 256 ? 256 : 257;
    const std::size_t comma = text.rfind(", ", limit - 2);
    if (comma != std::string::npos && comma >= 33) return text.substr(0, comma);
    return text.substr(0, 255);
}

bool WriteVariationWav(const MixEngine& engine, const std::set<int>& selected, const std::string& path, int channels,
                       int bitDepth, bool reverbTail, const ReverbSettings& reverb, float peakDb, bool normalise,
                       const std::string* description, const std::string* ixml) {
    double start = 0.0, end = 0.0;
    if (!VariationSpan(engine, selected, start, end)) return false;
    const int rate = engine.sampleRate.load();
    if (rate < 1) return false;
    const bool withTail = reverbTail && reverb.enabled;
    const double tail = withTail ? VariationReverbTailSeconds(reverb.decay) : 0.0;
    const double spanFramesExact = std::ceil(rate * (end - start)) + 1.0;
    const double framesExact = std::ceil(rate * (tail + end - start)) + 1.0;
    if (!(framesExact > 0.0) || framesExact > static_cast<double>(rate) * 3600.0) return false;
    const int64_t spanFrames = static_cast<int64_t>(spanFramesExact);
    int64_t frames = static_cast<int64_t>(framesExact);

    std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
    for (size_t v = 0; v < engine.voices.size(); ++v) {
        const Voice& voice = engine.voices[v];
        if (selected.count(voice.eventIdx) == 0) continue;
        const float busGain = engine.groupGain[std::clamp(voice.group, 0, kEngineBusses - 1)].load();
        RenderVoiceStereo(voice, static_cast<int>(v), engine, left.data(), right.data(), frames, rate, busGain,
                          static_cast<float>(start));
    }
    if (withTail) {
        std::vector<float> wetL, wetR;
        if (RenderReverbOffline(engine, reverb, rate, tail + (end - start), start, wetL, wetR, nullptr)) {
            const size_t n = std::min({left.size(), wetL.size(), wetR.size()});
            for (size_t i = 0; i < n; ++i) {
                left[i] += wetL[i];
                right[i] += wetR[i];
            }
        }
    }

    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i) {
        if (!std::isfinite(left[i])) left[i] = 0.0f;
        if (!std::isfinite(right[i])) right[i] = 0.0f;
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const float target = std::pow(10.0f, peakDb / 20.0f);
    if (peak > 1e-6f) {
        float gain = target / peak;
        if (!normalise) gain = std::min(1.0f, gain);
        if (gain != 1.0f) {
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] *= gain;
                right[i] *= gain;
            }
        }
    }
    if (withTail) {
        while (frames > spanFrames && std::fabs(left[static_cast<size_t>(frames - 1)]) < kTailFloor &&
               std::fabs(right[static_cast<size_t>(frames - 1)]) < kTailFloor) {
            --frames;
        }
    }

    const int fileChannels = channels == 1 ? 1 : 2;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = fileChannels;
    info.format = SF_FORMAT_WAV | (bitDepth == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    int error = 0;
    SndCloser file{OpenSndFileForWrite(path, info, error)};
    if (file.file == nullptr) return false;
    sf_command(file.file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    const bool withBext = description != nullptr && !description->empty();
    SF_BROADCAST_INFO bext{};
    if (withBext) {
        FillBextRecord(bext, CutVariationDescription(*description).c_str(), 0.0, rate);
        sf_command(file.file, SFC_SET_BROADCAST_INFO, &bext, sizeof(bext));
    }
    const bool deferred = SetIXMLChunk(file.file, ixml);

    const float fullScale = bitDepth == 16 ? 32768.0f : 8388608.0f;
    const float limit = std::fabs(target);
    std::vector<float> block(static_cast<size_t>(kVariationWriteFrames) * fileChannels);
    int64_t written = 0;
    while (written < frames) {
        const int n = static_cast<int>(std::min<int64_t>(kVariationWriteFrames, frames - written));
        for (int i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(written + i);
            if (fileChannels == 1) {
                block[static_cast<size_t>(i)] = ToCode(std::clamp((left[at] + right[at]) * 0.5f, -limit, limit), fullScale);
            } else {
                block[2 * static_cast<size_t>(i)] = ToCode(std::clamp(left[at], -limit, limit), fullScale);
                block[2 * static_cast<size_t>(i) + 1] = ToCode(std::clamp(right[at], -limit, limit), fullScale);
            }
        }
        const sf_count_t put = sf_writef_float(file.file, block.data(), n);
        if (put > 0) written += put;
        if (put != n) break;
    }
    const bool closed = sf_close(file.file) == 0;
    file.file = nullptr;
    if (written != frames || !closed) {
        // A cut-short file would pass for a whole take in a sound library.
        std::printf("[ExportWAV] variation written short - deleting %s\n", path.c_str());
        ::unlink(path.c_str());
        return false;
    }
    if (withBext && !FinishBextChunk(path, bext)) {
        std::printf("[ExportWAV] variation bext finalize failed - %s\n", path.c_str());
    }
    if (deferred) AppendIXMLChunk(path, ixml->data(), ixml->size());
    return true;
}
