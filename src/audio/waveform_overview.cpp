/*
 * Makes peak and RMS overviews in two ways: from the samples a voice holds in memory, written into
 * the voice's own fixed arrays, and from a file on disk, stored in a map shared by the whole
 * process. The voice path uses no lock and no cache. The file path checks the map, reads with the
 * mutex free, then locks again to store, after which FindWaveformOverview can hand the result out.
 */
#include "audio/waveform_overview.h"
#include "audio/sndfile_open.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "audio/voice.h"

namespace {

// Between 0.32 s (64 points) and 80 s (16000 points) this density holds; outside that range the
// limits below decide.
constexpr double kPointsPerSecond = 200.0;
constexpr int64_t kMinPoints = 64;
constexpr int64_t kMaxPoints = 16000;

struct OverviewCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const WaveformOverview>> entries;
};

OverviewCache& Cache() {
    // Built on first use, which C++ makes thread-safe, so no start-up order has to be kept.
    static OverviewCache cache;
    return cache;
}

// A NaN or infinite sample becomes 0, because it would carry through the sum into the RMS.
float Magnitude(float x) { return std::isfinite(x) ? std::fabs(x) : 0.0f; }

// The lock ends with the return, so the answer may be out of date by the time it is used; the
// emplace in LoadWaveformOverview copes with that by keeping an entry that is already there.
bool IsCached(const std::string& path) {
    OverviewCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.entries.count(path) != 0;
}

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

void BuildWaveformOverview(Voice& voice) {
    // Cleared before the early return, so a voice without frames does not show an earlier
    // overview.
    std::fill(std::begin(voice.peakOverview), std::end(voice.peakOverview), 0.0f);
    std::fill(std::begin(voice.rmsOverview), std::end(voice.rmsOverview), 0.0f);
    if (voice.frameCount < 1) return;
    // Only frames that exist are read: an evicted voice keeps its frame count without samples.
    const int64_t leftFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    // Taken from the full frame count, so the time scale stays the same when fewer samples are
    // present; points without samples come out as 0.
    const float step = static_cast<float>(voice.frameCount) / kOverviewPoints;
    for (int i = 0; i < kOverviewPoints; ++i) {
        const int64_t first = static_cast<int64_t>(i * step);
        // Ends where the next point begins, so no frame is lost or counted twice between points: a
        // step of 2.5 gives frames 0..1, 2..4, 5..6. A step below 1 leaves some points without a
        // frame.
        const int64_t end = std::min<int64_t>(leftFrames, static_cast<int64_t>((i + 1) * step));
        float peak = 0.0f;
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t k = first; k < end; ++k) {
            float m = Magnitude(voice.left[k]);
            // The louder channel stands for the frame, so the RMS here follows that maximum, while
            // the file overview averages over all channels.
            if (k < rightFrames) m = std::max(m, Magnitude(voice.right[k]));
            peak = std::max(peak, m);
            sum += static_cast<double>(m) * m;
            ++count;
        }
        voice.peakOverview[i] = peak;
        // The count guards against dividing by zero in a point that had no frames.
        voice.rmsOverview[i] = count > 0 ? static_cast<float>(std::sqrt(sum / count)) : 0.0f;
    }
}

void LoadWaveformOverview(const std::string& path) {
    if (path.empty() || IsCached(path)) return;
    // The file is read outside the lock; two threads asking for the same new path may both read
    // it, and the first to finish stores its result.
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
    if (!file) return;
    const int64_t frames = info.frames;
    const int rate = info.samplerate;
    const int channels = info.channels;
    if (rate < 1 || frames < 1 || channels < 1) return;
    const double seconds = static_cast<double>(frames) / rate;
    if (!(seconds > 0.0)) return;

    const int64_t points = std::clamp(static_cast<int64_t>(seconds * kPointsPerSecond), kMinPoints, kMaxPoints);
    // A 100-second file at 48000 is held to 16000 points, so each covers 4800000 / 16000 = 300
    // frames.
    const int64_t perPoint = std::max<int64_t>(1, frames / points);
    auto overview = std::make_shared<WaveformOverview>();
    overview->peak.assign(static_cast<size_t>(points), 0.0f);
    overview->rms.assign(static_cast<size_t>(points), 0.0f);
    overview->duration = static_cast<float>(seconds);
    overview->sampleRate = rate;
    std::vector<float> buffer(static_cast<size_t>(perPoint * channels));
    for (int64_t i = 0; i < points; ++i) {
        // Runs out before the last point when there are fewer frames than points; the remaining
        // points keep their 0.
        const int64_t want = std::min(perPoint, frames - i * perPoint);
        if (want < 1) break;
        const int64_t got = sf_readf_float(file.get(), buffer.data(), want);
        // A read that fails midway ends the loop, and what was gathered so far is still cached.
        if (got < 1) break;
        float peak = 0.0f;
        double sum = 0.0;
        for (int64_t s = 0; s < got * channels; ++s) {
            const float m = Magnitude(buffer[s]);
            peak = std::max(peak, m);
            sum += static_cast<double>(m) * m;
        }
        overview->peak[i] = peak;
        // `got` counts frames, so it is multiplied by the channels to match the number of squares
        // summed.
        overview->rms[i] = static_cast<float>(std::sqrt(sum / static_cast<double>(got * channels)));
    }
    file.reset();

    OverviewCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // From here on other threads may hold the overview, so nothing may write to it after this
    // point.
    cache.entries.emplace(path, std::move(overview));
}

std::shared_ptr<const WaveformOverview> FindWaveformOverview(const std::string& path) {
    OverviewCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.entries.find(path);
    return it == cache.entries.end() ? nullptr : it->second;
}

void ClearWaveformOverviews() {
    OverviewCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Callers that still hold a shared pointer keep their overview; the map just gives up its own
    // share.
    cache.entries.clear();
}
