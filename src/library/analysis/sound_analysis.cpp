// Sound analysis of one file into a library row. Sections, in order:
//   Constants and window   block, bins, envelope step, band edges, the Hann window
//   Metadata words         the words a file's own chunks carry
//   Samples                non-finite samples, the mono mix of the counted channels, zero crossings
//   Sums in lanes          sums over lanes and over the positive bins of a spectrum
//   Peaks and rises        the largest magnitude, the median rise time of the onsets
//   Features               the running sums of one call and the features made from them
//   Format and channels    the row's format and identity, the channels counted in the mix
//   Levels and envelope    a block's level sums and the envelope steps
//   Spectra and flux       the spectral work of a file, a block's spectrum, flux and band sums
//   Entry points           the functions of the header

#include "library/analysis/sound_analysis.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "audio/dsp/cpu_features.h"
#include "audio/dsp/pitch_estimation.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/source/channel_roles.h"
#include "audio/source/ixml_chunk_reader.h"
#include "audio/source/pcm_float_read.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sample_format.h"
#include "audio/source/sndfile_open.h"
#include "foundation/file_helpers.h"
#include "foundation/file_identity.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_helpers.h"
#include "library/records/multi_mono_groups.h"
#include "library/words/ucs_classifier.h"

namespace {

// ---- Constants and window ----

constexpr int kBlock = 2048;
constexpr int kBins = kBlock / 2;
constexpr int kEnvelopeStep = 256;
constexpr int kChunkSamples = 65536;  // read at a time, across all channels
constexpr double kPi = 3.14159265358979323846;
constexpr double kBandEdges[6] = {20.0, 150.0, 750.0, 2000.0, 6000.0, 16000.0};

void FillHannWindow(std::vector<float>& window) {
    if (static_cast<int>(window.size()) == kBlock) return;
    window.resize(kBlock);
    for (int j = 0; j < kBlock; ++j) {
        window[j] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * kPi * j / kBlock)));
    }
}

// ---- Metadata words ----

void ReadMetadataWords(SNDFILE* file, LibraryFile& row) {
    SF_BROADCAST_INFO bext{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof(bext)) == SF_TRUE) {
        row.description.assign(bext.description, strnlen(bext.description, sizeof(bext.description)));
    }
    auto text = [&](int which) {
        const char* value = sf_get_string(file, which);
        return std::string(value ? value : "");
    };
    AppendWordUnlessPresent(row.description, text(SF_STR_COMMENT));
    const std::string title = text(SF_STR_TITLE);
    if (row.description.empty()) row.description = title;
    AppendWordUnlessPresent(row.tags, title);
    for (int which : {SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_GENRE}) AppendWordUnlessPresent(row.tags, text(which));

    const std::string ixml = ReadIXMLChunk(file);
    if (!ixml.empty()) {
        for (const char* element : {"Description", "Notes"}) {
            AppendWordUnlessPresent(row.description, GetXmlElementText(ixml, element));
        }
        for (const char* element : {"Keywords", "Category", "SubCategory", "CatID"}) {
            AppendWordUnlessPresent(row.tags, GetXmlElementText(ixml, element));
        }
    }

    const std::string prefix = row.name.substr(0, row.name.find_first_of(" -._"));
    const UcsCategory* ucs = FindUcsCategory(prefix);
    if (ucs && ucs->CatShort != "DSGN") {
        AppendWordUnlessPresent(row.tags, ucs->Category);
        AppendWordUnlessPresent(row.tags, ucs->SubCategory);
        std::string synonyms(ucs->synonyms);
        std::replace(synonyms.begin(), synonyms.end(), '|', ' ');
        AppendWordUnlessPresent(row.tags, synonyms);
    }
}

// ---- Samples ----

// True for sample formats whose decoded floats can be NaN or Inf (float, double and lossy codecs).
bool FormatMayHoldNonFinite(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return false;
        default:
            return true;
    }
}

// Replaces NaN and Inf by 0. A test of the exponent bits, so that the loop runs in vector lanes.
void ZeroNonFinite(float* samples, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        samples[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : samples[i];
    }
}

// The mean of the counted channels of len frames (their plain value for one channel). The adds run
// in channel order from 0, as the general loop does, so every layout gives the same sums.
QV_CLONE_INLINE void MixCountedBody(const float* frames, int channels, const std::vector<int>& counted, float scale,
                                    int len, float* mono) {
    if (counted.size() == 1) {
        const int c = counted[0];
        for (int j = 0; j < len; ++j) mono[j] = (0.0f + frames[j * channels + c]) * scale;
    } else if (counted.size() == 2 && channels == 2) {
        // A fixed stride the compiler can load in vectors.
        const float* first = frames + counted[0];
        const float* second = frames + counted[1];
        for (int j = 0; j < len; ++j) mono[j] = ((0.0f + first[2 * j]) + second[2 * j]) * scale;
    } else if (counted.size() == 2) {
        const int a = counted[0];
        const int b = counted[1];
        for (int j = 0; j < len; ++j) mono[j] = ((0.0f + frames[j * channels + a]) + frames[j * channels + b]) * scale;
    } else {
        for (int j = 0; j < len; ++j) {
            float d = 0.0f;
            for (int c : counted) d += frames[j * channels + c];
            mono[j] = d * scale;
        }
    }
}

// The sign changes between neighbouring samples of n.
QV_CLONE_INLINE int CountCrossingsBody(const float* mono, int n) {
    int crossings = 0;
    for (int j = 1; j < n; ++j) crossings += (mono[j] >= 0.0f) != (mono[j - 1] >= 0.0f) ? 1 : 0;
    return crossings;
}

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void MixCountedAvx2(const float* frames, int channels, const std::vector<int>& counted,
                                             float scale, int len, float* mono) {
    MixCountedBody(frames, channels, counted, scale, len, mono);
}
[[gnu::target("avx2")]] int CountCrossingsAvx2(const float* mono, int n) { return CountCrossingsBody(mono, n); }
#endif

void MixCounted(const float* frames, int channels, const std::vector<int>& counted, float scale, int len,
                float* mono) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        MixCountedAvx2(frames, channels, counted, scale, len, mono);
        return;
    }
#endif
    MixCountedBody(frames, channels, counted, scale, len, mono);
}

int CountCrossings(const float* mono, int n) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) return CountCrossingsAvx2(mono, n);
#endif
    return CountCrossingsBody(mono, n);
}

// ---- Sums in lanes ----

// The sum of n values in four interleaved lanes, so that the adds of one lane do not wait on the
// others and the compiler can pair lanes in one register.
double SumInLanes(const double* values, int n) {
    double lanes[4] = {};
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        for (int l = 0; l < 4; ++l) lanes[l] += values[j + l];
    }
    double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; j < n; ++j) total += values[j];
    return total;
}

// The sum of k x values[k] for k in [from, to), in lanes as above.
double IndexWeightedSum(const double* values, int from, int to) {
    double lanes[4] = {};
    int k = from;
    for (; k + 4 <= to; k += 4) {
        for (int l = 0; l < 4; ++l) lanes[l] += static_cast<double>(k + l) * values[k + l];
    }
    double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k < to; ++k) total += static_cast<double>(k) * values[k];
    return total;
}

// Sums over the bins above 1e-12: their natural logs, their values and their count. Each such bin is
// a normal float m x 2^e with m in [0.5, 1), so the sum of logs is the log of the product of the
// mantissas plus (sum of e) x ln 2. The four lane products each take at most a quarter of a
// spectrum's mantissas and stay far above double's smallest value, so no log is taken per bin.
struct PositiveBinSums {
    double logSum = 0.0;
    double linearSum = 0.0;
    int count = 0;
};
PositiveBinSums SumPositiveBins(const float* spectrum, const double* wide, int from, int to) {
    static_assert(kBins / 4 < 1000, "each lane's product must stay above 2^-1000");
    double products[4] = {1.0, 1.0, 1.0, 1.0};
    double linear[4] = {};
    int exponents[4] = {};
    int counts[4] = {};
    auto add = [&](int lane, int k) {
        std::uint32_t bits;
        std::memcpy(&bits, &spectrum[k], sizeof bits);
        const bool counted = spectrum[k] > 1e-12f;
        const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f000000u;
        float mantissa;
        std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
        products[lane] *= counted ? static_cast<double>(mantissa) : 1.0;
        exponents[lane] += counted ? static_cast<int>((bits >> 23) & 0xffu) - 126 : 0;
        linear[lane] += counted ? wide[k] : 0.0;
        counts[lane] += counted ? 1 : 0;
    };
    int k = from;
    for (; k + 4 <= to; k += 4) {
        for (int l = 0; l < 4; ++l) add(l, k + l);
    }
    for (int l = 0; k < to; ++k, ++l) add(l, k);
    PositiveBinSums sums;
    for (int l = 0; l < 4; ++l) {
        sums.logSum += std::log(products[l]) + exponents[l] * 0.69314718055994530942;
        sums.linearSum += linear[l];
        sums.count += counts[l];
    }
    return sums;
}

// ---- Peaks and rises ----

// The largest |x| of n samples. An infinity counts, as in WholeBlockLevelsAvx2: a mono mix of two
// very large finite samples can overflow, and a block's peak must not depend on which path read it.
float LargestMagnitude(const float* samples, int n) {
    int j = 0;
    float largest = 0.0f;
#if defined(__SSE2__)
    const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 lanes = _mm_setzero_ps();
    for (; j + 4 <= n; j += 4) lanes = _mm_max_ps(lanes, _mm_and_ps(_mm_loadu_ps(samples + j), signless));
    alignas(16) float four[4];
    _mm_store_ps(four, lanes);
    largest = std::max(std::max(four[0], four[1]), std::max(four[2], four[3]));
#endif
    for (; j < n; ++j) largest = std::max(largest, std::fabs(samples[j]));
    return largest;
}

// Median 10%-90% rise time of the onsets in the envelope (one value per 256 samples), seconds.
float MedianRiseTime(const std::vector<float>& e, float largest, double rate) {
    std::vector<double> rises;
    bool armed = true;
    std::size_t q = 1;
    while (q < e.size()) {
        if (!armed) {
            if (e[q] < 0.05f * largest) armed = true;
            ++q;
            continue;
        }
        if (!(e[q] > 0.15f * largest && e[q] > e[q - 1])) {
            ++q;
            continue;
        }
        std::size_t p = q;
        while (p + 1 < e.size() && e[p + 1] >= e[p]) ++p;
        armed = false;
        const double a = e[q - 1];
        const double b = e[p];
        if (a + 1e-6 < b) {
            const double low = a + 0.1 * (b - a);
            const double high = a + 0.9 * (b - a);
            std::size_t r = q - 1;
            for (std::size_t k = p; k > q - 1; --k) {
                if (e[k] <= low) {
                    r = k;
                    break;
                }
            }
            std::size_t s = p;
            for (std::size_t k = p; k > r; --k) {
                if (e[k] <= high) {
                    s = k + 1;
                    break;
                }
            }
            if (s >= r) rises.push_back(static_cast<double>(s - r) * kEnvelopeStep / rate);
        }
        q = p + 1;
    }
    if (rises.empty()) return 0.0f;
    std::sort(rises.begin(), rises.end());
    return static_cast<float>(rises[rises.size() / 2]);
}

// ---- Features ----

// The running sums of one call.
struct AnalysisSums {
    double energy = 0.0;
    float peak = 0.0f;
    std::int64_t peakPos = 0;
    std::int64_t crossings = 0;
    double timeMoment = 0.0;
    double timeWeight = 0.0;
    std::int64_t samples = 0;
    bool previousNonNegative = true;
    double envelopeSquares = 0.0;
    int envelopeCount = 0;
    std::vector<float> envelope;
    std::vector<float> blockRms;
    float largestBlockRms = 0.0f;
    std::vector<double> spectrumSum = std::vector<double>(kBins, 0.0);
    double bandSums[5] = {};
    double centroidMoment = 0.0;
    double centroidWeight = 0.0;
    double highSum = 0.0;
    double spectrumTotal = 0.0;
    std::vector<float> previousNormalised = std::vector<float>(kBins);
    bool hasPreviousNormalised = false;
    double fluxSum = 0.0;
    int fluxCount = 0;
    double flatnessLogSum = 0.0;
    double flatnessMeanSum = 0.0;
    int flatnessFrames = 0;
    std::vector<float> pitchBlock;
    int completeBlocks = 0;
};

void FillFeatures(const AnalysisSums& s, double rate, double binWidth, std::int64_t analysedFrames,
                  LibraryFile& row) {
    const double n = static_cast<double>(s.samples);
    const double m = static_cast<double>(analysedFrames);
    const double rms = std::sqrt(s.energy / n);
    row.rmsDb = rms > 0.0 ? static_cast<float>(20.0 * std::log10(rms)) : -100.0f;
    row.crestDb = rms > 0.0 ? static_cast<float>(20.0 * std::log10(s.peak / rms)) : 0.0f;
    row.peakToRmsDb = row.crestDb;
    row.peakPos = m > 0.0 ? static_cast<float>(static_cast<double>(s.peakPos) / m) : 0.0f;
    row.zeroCrossRate = static_cast<float>(std::clamp(static_cast<double>(s.crossings) / n * 4.0, 0.0, 1.0));
    if (s.timeWeight > 0.0 && m > 0.0) {
        row.temporalCentroid = static_cast<float>(std::clamp(s.timeMoment / s.timeWeight / m, 0.0, 1.0));
    }
    const double largestBand = *std::max_element(std::begin(s.bandSums), std::end(s.bandSums));
    if (largestBand > 0.0) {
        for (int k = 0; k < 5; ++k) row.bandEnergy[k] = static_cast<float>(s.bandSums[k] / largestBand);
    }
    const double bandTotal = row.bandEnergy[0] + row.bandEnergy[1] + row.bandEnergy[2] + row.bandEnergy[3] +
                             row.bandEnergy[4];
    if (bandTotal > 0.0) {
        row.bandCentre = static_cast<float>((0.1 * row.bandEnergy[0] + 0.3 * row.bandEnergy[1] +
                                             0.5 * row.bandEnergy[2] + 0.7 * row.bandEnergy[3] +
                                             0.9 * row.bandEnergy[4]) /
                                            bandTotal);
    }
    if (s.centroidWeight > 0.0) {
        const double centroid = s.centroidMoment / s.centroidWeight;
        const double w = (std::log10(std::max(centroid, 100.0)) - 2.0) / (std::log10(8000.0) - 2.0);
        row.weight = static_cast<float>(std::clamp(w, 0.0, 1.0));
    }
    row.highRatio = s.spectrumTotal > 0.0 ? static_cast<float>(s.highSum / s.spectrumTotal) : 0.0f;
    if (s.fluxCount > 0) {
        row.spectralFlux = static_cast<float>(std::clamp(s.fluxSum / s.fluxCount / 1.4142135, 0.0, 1.0));
    }
    if (s.flatnessFrames > 0 && s.flatnessMeanSum / s.flatnessFrames > 1e-12) {
        const double flat =
            std::exp(s.flatnessLogSum / s.flatnessFrames) / (s.flatnessMeanSum / s.flatnessFrames);
        row.flatness = static_cast<float>(std::clamp(flat, 0.0, 1.0));
    }

    float pitch = 0.0f;
    if (!s.pitchBlock.empty()) {
        float confidence = 0.0f;
        const float f = AutocorrelatePitch(s.pitchBlock.data(), kBlock, static_cast<float>(rate), confidence, 8192);
        row.pitchConfidence = confidence;
        if (f > 20.0f && f < 10000.0f && confidence > 0.3f) {
            pitch = f;
            row.pitchHz = f;
            FrequencyToMidiNote(f, row.midiNote, row.pitchCents);
        }
    }

    // Harmonics on the mean spectrum.
    std::vector<double> mean(kBins);
    double total = 0.0;
    for (int k = 0; k < kBins; ++k) {
        mean[k] = s.spectrumSum[k] / s.completeBlocks;
        if (k >= 1) total += mean[k];
    }
    if (total > 1e-12) {
        double f0 = pitch;
        if (f0 <= 0.0) {
            const int from = std::clamp(static_cast<int>(std::floor(50.0 / binWidth)), 0, kBins - 1);
            int best = from;
            for (int k = from + 1; k < kBins; ++k) {
                if (mean[k] > mean[best]) best = k;
            }
            f0 = binWidth * best;
        }
        double harmonicSum = 0.0;
        double deviationSum = 0.0;
        double deviationWeight = 0.0;
        if (f0 > 1e-6) {
            for (int h = 1; h <= 8; ++h) {
                const double fh = h * f0;
                const long c = std::lround(fh / binWidth);
                if (c < 1 || c > kBins - 1) break;
                const long w = std::max(2L, std::lround(0.03 * fh / binWidth));
                const int lo = static_cast<int>(std::max(c - w, 1L));
                const int hi = static_cast<int>(std::min(c + w, static_cast<long>(kBins - 1)));
                int r = lo;
                for (int k = lo; k <= hi; ++k) {
                    harmonicSum += mean[k];
                    if (mean[k] > mean[r]) r = k;
                }
                const double peak = mean[r];
                if (peak <= 1e-12) continue;
                double refined = r;
                if (r > 0 && r < kBins - 1) {
                    const double l1 = std::log(std::max(mean[r - 1], 1e-20));
                    const double l2 = std::log(std::max(mean[r], 1e-20));
                    const double l3 = std::log(std::max(mean[r + 1], 1e-20));
                    const double denominator = l1 - 2.0 * l2 + l3;
                    if (std::fabs(denominator) > 1e-12) {
                        const double delta = 0.5 * (l1 - l3) / denominator;
                        if (delta > -1.0 && delta < 1.0) refined = r + delta;
                    }
                }
                deviationSum += std::fabs(binWidth * refined - fh) * peak / fh;
                deviationWeight += peak;
            }
        }
        row.harmonicRatio = static_cast<float>(std::clamp(harmonicSum / total, 0.0, 1.0));
        row.inharmonicity =
            pitch > 0.0f && deviationWeight > 1e-12 ? static_cast<float>(std::min(deviationSum / deviationWeight, 1.0))
                                                    : 0.0f;
    }

    if (s.blockRms.size() >= 3) {
        const float largest = *std::max_element(s.blockRms.begin(), s.blockRms.end());
        std::size_t j = 0;
        for (std::size_t k = 0; k < s.blockRms.size(); ++k) {
            if (s.blockRms[k] > 0.15f * largest) {
                j = k;
                break;
            }
        }
        row.onsetPos = static_cast<float>(static_cast<double>(j) / static_cast<double>(s.blockRms.size()));
    }
    if (s.envelope.size() >= 5) {
        const float largest = *std::max_element(s.envelope.begin(), s.envelope.end());
        if (largest > 1e-6f) row.riseTime = MedianRiseTime(s.envelope, largest, rate);
    }
}

// ---- Format and channels ----

// The first fields an analysis fills: the row's format and identity from the open file and its path;
// the signature is taken here unless the caller took it.
void DescribeFormatAndIdentity(const std::string& path, const SF_INFO& info, const FileSignature* signature,
                               LibraryFile& row) {
    const double rate = info.samplerate;
    row.path = path;
    row.name = PathStem(path);
    row.sampleRate = static_cast<float>(rate);
    row.channels = info.channels;
    row.bits = BitsPerSample(info.format);
    row.duration = static_cast<float>(static_cast<double>(info.frames) / rate);
    row.mtime = GetFileModifiedTime(path);
    FileSignature own;
    if (!signature) {
        own.ok = QuickFileHash(path, own.hash, own.size);
        signature = &own;
    }
    if (signature->ok) {
        row.hash = signature->hash;
        row.size = signature->size;
        row.fileId = GetOrCreateFileId(path, signature->hash, signature->size).id;
    }
}

// The channels that go into the mono mix and the spectra: all, but the LFE of a known layout
// (unless it holds nothing else).
std::vector<int> CountedChannels(const ChannelRoles& roles, int channels) {
    std::vector<char> counted(channels, 1);
    if (roles.hasLayout && channels > 1 && static_cast<int>(roles.roles.size()) == channels) {
        bool any = false;
        for (int c = 0; c < channels; ++c) {
            counted[c] = roles.roles[c] != kRoleLFE;
            any = any || counted[c];
        }
        if (!any) std::fill(counted.begin(), counted.end(), 1);
    }
    std::vector<int> countedList;
    for (int c = 0; c < channels; ++c) {
        if (counted[c]) countedList.push_back(c);
    }
    return countedList;
}

// ---- Levels and envelope ----

// The level sums of one block of the mono mix (len samples from frame `consumed` on); returns the
// block's RMS. Each sum runs in independent lanes over a block-sized array, so that no add waits on
// the one before it and the compiler can pair lanes in registers.
#ifdef QV_AVX2_CLONES
// The four lanes of a sum joined as SumInLanes joins them.
[[gnu::target("avx2")]] inline double JoinLanes(const __m256d& lanes) {
    alignas(32) double l[4];
    _mm256_store_pd(l, lanes);
    return (l[0] + l[1]) + (l[2] + l[3]);
}

// The level sums of one whole block whose envelope step starts with it, in one pass: the sum of the
// squares, their index-weighted sum, the square sums of its envelope steps and its largest
// magnitude. Every sum keeps the four lanes and the order of SumInLanes and IndexWeightedSum; the
// sums run side by side so that their adds overlap.
[[gnu::target("avx2")]] void WholeBlockLevelsAvx2(const float* mono, double& squares, double& moment,
                                                   double (&steps)[kBlock / kEnvelopeStep], float& largest) {
    __m256d total = _mm256_setzero_pd();
    __m256d weighted = _mm256_setzero_pd();
    __m256d index = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d four = _mm256_set1_pd(4.0);
    const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 magnitude = _mm_setzero_ps();
    for (int step = 0; step < kBlock / kEnvelopeStep; ++step) {
        __m256d envelope = _mm256_setzero_pd();
        for (int j = step * kEnvelopeStep; j < (step + 1) * kEnvelopeStep; j += 4) {
            const __m128 samples = _mm_loadu_ps(mono + j);
            const __m256d wide = _mm256_cvtps_pd(samples);
            const __m256d square = _mm256_mul_pd(wide, wide);
            total = _mm256_add_pd(total, square);
            weighted = _mm256_add_pd(weighted, _mm256_mul_pd(index, square));
            envelope = _mm256_add_pd(envelope, square);
            index = _mm256_add_pd(index, four);
            magnitude = _mm_max_ps(magnitude, _mm_and_ps(samples, signless));
        }
        steps[step] = JoinLanes(envelope);
    }
    squares = JoinLanes(total);
    moment = JoinLanes(weighted);
    alignas(16) float m[4];
    _mm_store_ps(m, magnitude);
    largest = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}
#endif

// Adds the square sum of n samples to the envelope step in progress, closing the step when full.
void AddEnvelopeSquares(AnalysisSums& s, double squares, int n) {
    s.envelopeSquares += squares;
    s.envelopeCount += n;
    if (s.envelopeCount == kEnvelopeStep) {
        s.envelope.push_back(static_cast<float>(std::sqrt(s.envelopeSquares / kEnvelopeStep)));
        s.envelopeSquares = 0.0;
        s.envelopeCount = 0;
    }
}

// The level sums of one block of the mono mix (len samples from frame `consumed` on); returns the
// block's RMS. Each sum runs in independent lanes over a block-sized array, so that no add waits on
// the one before it and the compiler can pair lanes in registers.
float AddLevelSums(AnalysisSums& s, const std::vector<float>& mono, int len, std::int64_t consumed,
                   std::vector<double>& squares) {
    double blockSquares = 0.0;
    double timeMoment = 0.0;
    float blockPeak = 0.0f;
#ifdef QV_AVX2_CLONES
    const bool wholeBlock = len == kBlock && s.envelopeCount == 0 && CpuHasAvx2();
#else
    const bool wholeBlock = false;
#endif
    if (wholeBlock) {
#ifdef QV_AVX2_CLONES
        double steps[kBlock / kEnvelopeStep];
        WholeBlockLevelsAvx2(mono.data(), blockSquares, timeMoment, steps, blockPeak);
        for (const double step : steps) AddEnvelopeSquares(s, step, kEnvelopeStep);
#endif
    } else {
        for (int j = 0; j < len; ++j) squares[j] = static_cast<double>(mono[j]) * mono[j];
        blockSquares = SumInLanes(squares.data(), len);
        timeMoment = IndexWeightedSum(squares.data(), 0, len);
        for (int j = 0; j < len;) {
            const int n = std::min(kEnvelopeStep - s.envelopeCount, len - j);
            AddEnvelopeSquares(s, SumInLanes(squares.data() + j, n), n);
            j += n;
        }
        blockPeak = LargestMagnitude(mono.data(), len);
    }
    // The peak is the first sample of the largest magnitude, as a running strict comparison finds.
    if (blockPeak > s.peak) {
        int at = 0;
        while (std::fabs(mono[at]) != blockPeak) ++at;
        s.peak = blockPeak;
        s.peakPos = consumed + at;
    }
    int blockCrossings = consumed != 0 && (mono[0] >= 0.0f) != s.previousNonNegative ? 1 : 0;
    blockCrossings += CountCrossings(mono.data(), len);
    s.crossings += blockCrossings;
    s.previousNonNegative = mono[len - 1] >= 0.0f;
    s.energy += blockSquares;
    s.timeWeight += blockSquares;
    // Sum of (consumed + j) d^2, split so that the per-sample moment stays small.
    s.timeMoment += static_cast<double>(consumed) * blockSquares + timeMoment;
    s.samples += len;
    const float blockRms = static_cast<float>(std::sqrt(blockSquares / len));
    s.blockRms.push_back(blockRms);
    s.largestBlockRms = std::max(s.largestBlockRms, blockRms);
    return blockRms;
}

// ---- Spectra and flux ----

// The spectral work of one file: its band edges as bins and the buffers of one block.
struct SpectrumWork {
    double binWidth = 0.0;
    int bandBin[6] = {};
    int highBin = 0;
    std::vector<float> windowed = std::vector<float>(kBlock);
    std::vector<float> magnitudes = std::vector<float>(kBins + 1);
    std::vector<float> spectrum = std::vector<float>(kBins);
    std::vector<float> normalised = std::vector<float>(kBins);
    std::vector<double> wide = std::vector<double>(kBins);

    explicit SpectrumWork(double rate) : binWidth(rate / kBlock) {
        for (int k = 0; k < 6; ++k) {
            bandBin[k] = std::clamp(static_cast<int>(std::floor(kBandEdges[k] / binWidth)), 0, kBins - 1);
        }
        highBin = bandBin[3];
    }
};

// Whether channels a and b of the block's kBlock frames hold the same bits.
bool SameChannelSamples(const float* frames, int channels, int a, int b) {
    for (int j = 0; j < kBlock; ++j) {
        std::uint32_t first;
        std::uint32_t second;
        std::memcpy(&first, &frames[j * channels + a], sizeof first);
        std::memcpy(&second, &frames[j * channels + b], sizeof second);
        if (first != second) return false;
    }
    return true;
}

// The windowed transforms of the counted channels of one complete block, their magnitudes added
// into w.spectrum and, for a mix, scaled by mixScale.
QV_CLONE_INLINE void MixedSpectrumBody(SpectrumWork& w, FftScratch& fft, const float* frames, int channels,
                                       const std::vector<int>& countedList, float mixScale) {
    std::fill(w.spectrum.begin(), w.spectrum.end(), 0.0f);
    int transformed = -1;  // the channel whose magnitudes w.magnitudes holds
    for (int c : countedList) {
        // A channel that repeats the last one transformed, bit for bit (dual mono), has its transform.
        if (transformed < 0 || !SameChannelSamples(frames, channels, transformed, c)) {
            const float* window = fft.window.data();
            float* windowed = w.windowed.data();
            if (channels == 1) {
                for (int j = 0; j < kBlock; ++j) windowed[j] = frames[j] * window[j];
            } else if (channels == 2) {
                const float* from = frames + c;  // a fixed stride the compiler can load in vectors
                for (int j = 0; j < kBlock; ++j) windowed[j] = from[2 * j] * window[j];
            } else {
                for (int j = 0; j < kBlock; ++j) windowed[j] = frames[j * channels + c] * window[j];
            }
            ForwardRealMagnitudes(fft.plan, windowed, w.magnitudes.data());
            transformed = c;
        }
        for (int k = 0; k < kBins; ++k) w.spectrum[k] += w.magnitudes[k];
    }
    if (countedList.size() >= 2) {
        for (float& v : w.spectrum) v *= mixScale;
    }
    for (int k = 0; k < kBins; ++k) w.wide[k] = w.spectrum[k];
}

void MixedSpectrumPortable(SpectrumWork& w, FftScratch& fft, const float* frames, int channels,
                           const std::vector<int>& countedList, float mixScale) {
    MixedSpectrumBody(w, fft, frames, channels, countedList, mixScale);
}

// The spectral sums of one block from its spectrum (w.spectrum, and as doubles in w.wide): mean
// spectrum, centroid, band, flux and flatness sums. Returns the spectrum's sum.
void AddSpectrumFeaturesPortable(AnalysisSums& s, SpectrumWork& w) {
    for (int k = 0; k < kBins; ++k) s.spectrumSum[k] += w.wide[k];
    const double sum = SumInLanes(w.wide.data(), kBins);
    s.centroidMoment += w.binWidth * IndexWeightedSum(w.wide.data(), 1, kBins);
    s.centroidWeight += SumInLanes(w.wide.data() + 1, kBins - 1);
    s.highSum += SumInLanes(w.wide.data() + w.highBin, kBins - w.highBin);
    s.spectrumTotal += sum;
    for (int band = 0; band < 5; ++band) {
        s.bandSums[band] += SumInLanes(w.wide.data() + w.bandBin[band], w.bandBin[band + 1] - w.bandBin[band]);
    }
    if (sum > 1e-12) {
        const double inverse = 1.0 / sum;
        for (int k = 0; k < kBins; ++k) w.normalised[k] = static_cast<float>(w.wide[k] * inverse);
        if (s.hasPreviousNormalised) {
            double lanes[4] = {};
            for (int k = 0; k < kBins; k += 4) {
                for (int l = 0; l < 4; ++l) {
                    const double diff = w.normalised[k + l] - s.previousNormalised[k + l];
                    lanes[l] += diff * diff;
                }
            }
            s.fluxSum += std::sqrt((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
            ++s.fluxCount;
        }
        s.previousNormalised.swap(w.normalised);
        s.hasPreviousNormalised = true;
    }
    const PositiveBinSums positiveBins = SumPositiveBins(w.spectrum.data(), w.wide.data(), 1, kBins);
    if (positiveBins.count > 0 && positiveBins.linearSum > 0.0) {
        s.flatnessLogSum += positiveBins.logSum / positiveBins.count;
        s.flatnessMeanSum += positiveBins.linearSum / positiveBins.count;
        ++s.flatnessFrames;
    }
}

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void MixedSpectrumAvx2(SpectrumWork& w, FftScratch& fft, const float* frames,
                                                int channels, const std::vector<int>& countedList, float mixScale) {
    MixedSpectrumBody(w, fft, frames, channels, countedList, mixScale);
}

// One block's normalised spectrum, its flux lanes, and the lanes of up to two ranges of bins.
struct FluxPass {
    const double* wide = nullptr;
    __m256d inverse{};
    float* normalised = nullptr;
    const float* previous = nullptr;  // the last block's normalised spectrum
    const double* first = nullptr;    // the first bins of the two ranges
    const double* second = nullptr;
    __m256d fluxLanes{};
    __m256d firstLanes{};
    __m256d secondLanes{};
};
constexpr int kRangesAlone = 0;       // a silent block: no normalised spectrum
constexpr int kRangesNormalised = 1;  // the first block that has one: no flux yet
constexpr int kRangesWithFlux = 2;

// Groups [begin, end) of the pass, with the first kTaken ranges.
template <int kMode, int kTaken>
[[gnu::target("avx2"), gnu::always_inline]] inline void FluxGroups(FluxPass& p, int begin, int end) {
    __m256d flux = p.fluxLanes;
    __m256d first = p.firstLanes;
    __m256d second = p.secondLanes;
    for (int g = begin; g < end; ++g) {
        if constexpr (kTaken >= 1) first = _mm256_add_pd(first, _mm256_loadu_pd(p.first + 4 * g));
        if constexpr (kTaken >= 2) second = _mm256_add_pd(second, _mm256_loadu_pd(p.second + 4 * g));
        if constexpr (kMode != kRangesAlone) {
            const __m128 normalised = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(p.wide + 4 * g), p.inverse));
            _mm_storeu_ps(p.normalised + 4 * g, normalised);
            if constexpr (kMode == kRangesWithFlux) {
                const __m256d diff = _mm256_cvtps_pd(_mm_sub_ps(normalised, _mm_loadu_ps(p.previous + 4 * g)));
                flux = _mm256_add_pd(flux, _mm256_mul_pd(diff, diff));
            }
        }
    }
    p.fluxLanes = flux;
    p.firstLanes = first;
    p.secondLanes = second;
}

template <int kTaken>
[[gnu::target("avx2")]] void RunFluxPass(int mode, FluxPass& p, int begin, int end) {
    if (mode == kRangesWithFlux) {
        FluxGroups<kRangesWithFlux, kTaken>(p, begin, end);
    } else if (mode == kRangesNormalised) {
        FluxGroups<kRangesNormalised, kTaken>(p, begin, end);
    } else {
        FluxGroups<kRangesAlone, kTaken>(p, begin, end);
    }
}

// What AddSpectrumFeaturesPortable adds, with the same lanes and the same order in every sum, but
// with the sums that cover the same bins run side by side in one pass, so that their adds overlap.
[[gnu::target("avx2")]] void AddSpectrumFeaturesAvx2(AnalysisSums& s, SpectrumWork& w) {
    static_assert(kBins % 4 == 0 && kBins >= 8);
    const double* wide = w.wide.data();
    // Bins 0 .. kBins - 1 for the mean spectrum and the sum.
    double* spectrumSum = s.spectrumSum.data();
    __m256d total = _mm256_setzero_pd();
    for (int k = 0; k < kBins; k += 4) {
        const __m256d values = _mm256_loadu_pd(wide + k);
        total = _mm256_add_pd(total, values);
        _mm256_storeu_pd(spectrumSum + k, _mm256_add_pd(_mm256_loadu_pd(spectrumSum + k), values));
    }

    // Bins 1 .. kBins - 1 for the centroid and the flatness, whose lanes start at bin 1 and whose
    // last three bins come after the groups of four.
    constexpr int kGroupsFromOne = (kBins - 1) / 4;
    __m256d moment = _mm256_setzero_pd();
    __m256d weight = _mm256_setzero_pd();
    __m256d products = _mm256_set1_pd(1.0);
    __m256d linear = _mm256_setzero_pd();
    __m128i exponents = _mm_setzero_si128();
    __m128i counts = _mm_setzero_si128();
    __m256d index = _mm256_set_pd(4.0, 3.0, 2.0, 1.0);
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128 smallest = _mm_set1_ps(1e-12f);
    const __m128i mantissaMask = _mm_set1_epi32(0x007fffff);
    const __m128i half = _mm_set1_epi32(0x3f000000);
    const __m128i exponentBias = _mm_set1_epi32(126);
    const __m128i exponentMask = _mm_set1_epi32(0xff);
    for (int g = 0; g < kGroupsFromOne; ++g) {
        const int k = 1 + 4 * g;
        const __m256d values = _mm256_loadu_pd(wide + k);
        moment = _mm256_add_pd(moment, _mm256_mul_pd(index, values));
        index = _mm256_add_pd(index, four);
        weight = _mm256_add_pd(weight, values);
        const __m128 bins = _mm_loadu_ps(w.spectrum.data() + k);
        const __m128 counted = _mm_cmpgt_ps(bins, smallest);
        const __m128i countedBits = _mm_castps_si128(counted);
        const __m256d countedWide = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(countedBits));
        const __m128i bits = _mm_castps_si128(bins);
        const __m128 mantissa = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissaMask), half));
        products = _mm256_mul_pd(products, _mm256_blendv_pd(one, _mm256_cvtps_pd(mantissa), countedWide));
        const __m128i exponent = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), exponentMask), exponentBias);
        exponents = _mm_add_epi32(exponents, _mm_and_si128(exponent, countedBits));
        linear = _mm256_add_pd(linear, _mm256_and_pd(values, countedWide));
        counts = _mm_sub_epi32(counts, countedBits);
    }
    const double sum = JoinLanes(total);
    double momentSum = JoinLanes(moment);
    double weightSum = JoinLanes(weight);
    alignas(32) double productLanes[4];
    alignas(32) double linearLanes[4];
    alignas(16) int exponentLanes[4];
    alignas(16) int countLanes[4];
    _mm256_store_pd(productLanes, products);
    _mm256_store_pd(linearLanes, linear);
    _mm_store_si128(reinterpret_cast<__m128i*>(exponentLanes), exponents);
    _mm_store_si128(reinterpret_cast<__m128i*>(countLanes), counts);
    for (int k = 1 + 4 * kGroupsFromOne, l = 0; k < kBins; ++k, ++l) {
        momentSum += static_cast<double>(k) * wide[k];
        weightSum += wide[k];
        std::uint32_t bits;
        std::memcpy(&bits, &w.spectrum[k], sizeof bits);
        if (w.spectrum[k] > 1e-12f) {
            const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f000000u;
            float mantissa;
            std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
            productLanes[l] *= static_cast<double>(mantissa);
            exponentLanes[l] += static_cast<int>((bits >> 23) & 0xffu) - 126;
            linearLanes[l] += wide[k];
            countLanes[l] += 1;
        }
    }
    s.centroidMoment += w.binWidth * momentSum;
    s.centroidWeight += weightSum;
    s.spectrumTotal += sum;

    // The high share, the bands and the flux: range r covers bins from[r] on. The two ranges of the
    // most groups run beside the flux, whose adds wait on each other; the others after it.
    constexpr int kRanges = 6;
    int from[kRanges] = {w.highBin};
    int count[kRanges] = {kBins - w.highBin};
    for (int band = 0; band < 5; ++band) {
        from[band + 1] = w.bandBin[band];
        count[band + 1] = w.bandBin[band + 1] - w.bandBin[band];
    }
    int order[kRanges] = {0, 1, 2, 3, 4, 5};
    std::stable_sort(std::begin(order), std::end(order), [&](int a, int b) { return count[a] > count[b]; });
    const bool normalise = sum > 1e-12;
    const int mode = !normalise ? kRangesAlone : s.hasPreviousNormalised ? kRangesWithFlux : kRangesNormalised;
    FluxPass pass;
    pass.wide = wide;
    pass.inverse = _mm256_set1_pd(normalise ? 1.0 / sum : 0.0);
    pass.normalised = w.normalised.data();
    pass.previous = s.previousNormalised.data();
    pass.first = wide + from[order[0]];
    pass.second = wide + from[order[1]];
    const int firstGroups = count[order[0]] / 4;
    const int secondGroups = count[order[1]] / 4;
    RunFluxPass<2>(mode, pass, 0, secondGroups);
    RunFluxPass<1>(mode, pass, secondGroups, firstGroups);
    RunFluxPass<0>(mode, pass, firstGroups, kBins / 4);
    __m256d ranges[kRanges];
    ranges[order[0]] = pass.firstLanes;
    ranges[order[1]] = pass.secondLanes;
    for (int i = 2; i < kRanges; ++i) {
        const int r = order[i];
        const double* at = wide + from[r];
        __m256d lanes = _mm256_setzero_pd();
        for (int g = 0; g < count[r] / 4; ++g) lanes = _mm256_add_pd(lanes, _mm256_loadu_pd(at + 4 * g));
        ranges[r] = lanes;
    }
    const bool flux = mode == kRangesWithFlux;
    const __m256d fluxLanes = pass.fluxLanes;
    double rangeSums[kRanges];
    for (int r = 0; r < kRanges; ++r) {
        rangeSums[r] = JoinLanes(ranges[r]);
        for (int j = count[r] & ~3; j < count[r]; ++j) rangeSums[r] += wide[from[r] + j];
    }
    s.highSum += rangeSums[0];
    for (int band = 0; band < 5; ++band) s.bandSums[band] += rangeSums[band + 1];
    if (normalise) {
        if (flux) {
            s.fluxSum += std::sqrt(JoinLanes(fluxLanes));
            ++s.fluxCount;
        }
        s.previousNormalised.swap(w.normalised);
        s.hasPreviousNormalised = true;
    }

    double logSum = 0.0;
    double linearSum = 0.0;
    int positiveCount = 0;
    for (int l = 0; l < 4; ++l) {
        logSum += std::log(productLanes[l]) + exponentLanes[l] * 0.69314718055994530942;
        linearSum += linearLanes[l];
        positiveCount += countLanes[l];
    }
    if (positiveCount > 0 && linearSum > 0.0) {
        s.flatnessLogSum += logSum / positiveCount;
        s.flatnessMeanSum += linearSum / positiveCount;
        ++s.flatnessFrames;
    }
}
#endif

// The spectral sums of one complete block: the counted channels' magnitude spectra, mixed, then
// the centroid, band, flux and flatness sums; the block becomes the pitch block when it is the first
// loud one after the start.
void AddSpectrumSums(AnalysisSums& s, SpectrumWork& w, FftScratch& fft, const float* frames, int channels,
                     const std::vector<int>& countedList, float mixScale, const std::vector<float>& mono,
                     float blockRms) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        MixedSpectrumAvx2(w, fft, frames, channels, countedList, mixScale);
        AddSpectrumFeaturesAvx2(s, w);
    } else {
        MixedSpectrumPortable(w, fft, frames, channels, countedList, mixScale);
        AddSpectrumFeaturesPortable(s, w);
    }
#else
    MixedSpectrumPortable(w, fft, frames, channels, countedList, mixScale);
    AddSpectrumFeaturesPortable(s, w);
#endif
    if (s.pitchBlock.empty() && s.blockRms.size() >= 2 && blockRms > 0.5f * s.largestBlockRms && blockRms > 0.01f) {
        s.pitchBlock = mono;
    }
    ++s.completeBlocks;
}

}  // namespace

// ---- Entry points ----

bool AnalyseAudioFile(const std::string& path, LibraryFile& result, FftScratch* scratch) {
    return AnalyseAudioFile(path, result, scratch, nullptr);
}

bool AnalyseAudioFile(const std::string& path, LibraryFile& result, FftScratch* scratch,
                      const FileSignature* signature) {
    return AnalyseAudioFile(path, result, scratch, signature, nullptr);
}

bool AnalyseAudioFile(const std::string& path, LibraryFile& result, FftScratch* scratch,
                      const FileSignature* signature, const SignatureBytes* bytes) {
    SF_INFO info{};
    HeldBytesReader held;
    SNDFILE* file = nullptr;
    FftScratch ownScratch;
    FftScratch& fft = scratch ? *scratch : ownScratch;
    if (bytes && bytes->whole && signature) {
        held.bytes = CopyWholeSignatureBytes(*bytes, fft.fileBytes);
        file = OpenHeldBytesForRead(held, info);
    }
    if (!file) file = OpenSndFileForRead(path, info);
    if (!file) return false;
    if (info.frames <= 0 || info.samplerate <= 0 || info.channels <= 0) {
        sf_close(file);
        return false;
    }
    const int channels = info.channels;
    const double rate = info.samplerate;
    LibraryFile row = result;  // the caller's row changes only on success
    DescribeFormatAndIdentity(path, info, signature, row);
    const ChannelRoles roles = ResolveChannelRoles(file, channels, channelOrderFallback.load(), 0);
    row.layoutClass = roles.fromFileMap ? ChannelLayoutClass(channels, roles) : kLayoutUndetermined;
    ReadMetadataWords(file, row);

    const std::int64_t stretch = std::min<std::int64_t>(info.frames, static_cast<std::int64_t>(std::floor(rate * 30.0)));
    const bool mayHoldNonFinite = FormatMayHoldNonFinite(info.format);
    const PcmReadKind readKind = PcmReadKindOf(info.format);
    // Whole blocks, and no more than the stretch needs: a short file does not clear a large buffer.
    // A chunk's integers and floats stay in the core's own cache between the read and the sums.
    const std::int64_t stretchBlocks = (stretch + kBlock - 1) / kBlock;
    const int chunk = static_cast<int>(
        std::min<std::int64_t>(std::max(kBlock, kChunkSamples / channels / kBlock * kBlock), stretchBlocks * kBlock));
    const std::vector<int> countedList = CountedChannels(roles, channels);
    const int countedChannels = static_cast<int>(countedList.size());
    const float mixScale = countedChannels >= 2 ? 1.0f / countedChannels : 1.0f;

    if (fft.plan.size != kBlock && !MakeForwardRealFft(kBlock, fft.plan)) {
        sf_close(file);
        return false;
    }
    FillHannWindow(fft.window);

    AnalysisSums s;
    SpectrumWork work(rate);
    // Kept between files: a fresh buffer of a few hundred kilobytes per file is mapped, cleared and
    // unmapped each time.
    std::vector<float>& buffer = fft.samples;
    buffer.resize(static_cast<std::size_t>(chunk) * channels);
    std::vector<float> mono(kBlock);
    std::vector<double> squares(kBlock);
    std::int64_t consumed = 0;
    std::int64_t bufferFrames = 0;
    std::int64_t bufferPos = 0;
    while (consumed < stretch) {
        if (bufferPos >= bufferFrames) {
            const sf_count_t got = ReadFloatFrames(file, readKind, channels, buffer.data(),
                                                   std::min<std::int64_t>(stretch - consumed, chunk), fft.raw);
            if (got < 1) break;
            bufferFrames = got;
            bufferPos = 0;
            // A damaged file's NaN or Inf samples would poison every sum; integer PCM cannot hold any.
            if (mayHoldNonFinite) ZeroNonFinite(buffer.data(), got * channels);
        }
        const int len = static_cast<int>(std::min<std::int64_t>({stretch - consumed, kBlock, bufferFrames - bufferPos}));
        const float* frames = buffer.data() + bufferPos * channels;

        MixCounted(frames, channels, countedList, mixScale, len, mono.data());
        std::fill(mono.begin() + len, mono.end(), 0.0f);
        const float blockRms = AddLevelSums(s, mono, len, consumed, squares);
        if (len == kBlock) AddSpectrumSums(s, work, fft, frames, channels, countedList, mixScale, mono, blockRms);
        consumed += len;
        bufferPos += len;
    }
    sf_close(file);

    if (s.samples == 0 || s.completeBlocks == 0) return false;
    FillFeatures(s, rate, work.binWidth, std::min(stretch, consumed), row);
    result = std::move(row);
    return true;
}
