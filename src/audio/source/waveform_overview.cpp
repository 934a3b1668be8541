/*
 * Reduces a sound file to a short list of peak and RMS values and keeps the result in a
 * process-wide map keyed by path. LoadWaveformOverview does the slow reading and stores the
 * finished overview; FindWaveformOverview just looks in the map, so a load has to come first. The
 * map is reached through Cache() and touched under its mutex, while file reading happens with the
 * mutex free.
 */
#include "audio/source/waveform_overview.h"
#include "audio/source/sndfile_open.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

constexpr double kPointsPerSecond = 200.0;
constexpr int64_t kMinPoints = 64;
// The upper limit takes over beyond 80 seconds (16000 / 200); from there the points spread further
// apart.
constexpr int64_t kMaxPoints = 16000;

struct OverviewCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const WaveformOverview>> entries;
};

OverviewCache& Cache() {
    static OverviewCache cache;
    return cache;
}

// Counts NaN and infinity as silence, since one such sample would otherwise spoil the RMS of its
// whole point.
float Magnitude(float x) { return std::isfinite(x) ? std::fabs(x) : 0.0f; }

bool IsCached(const std::string& path) {
    OverviewCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.entries.count(path) != 0;
}

}  // namespace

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

    // Ten seconds give 2000 points; 0.1 seconds would give 20 and is raised to 64.
    const int64_t points = std::clamp(static_cast<int64_t>(seconds * kPointsPerSecond), kMinPoints, kMaxPoints);
    // Ten seconds at 48000 make 480000 / 2000 = 240 frames per point. A file with fewer frames
    // than points uses one frame each, and the points left over stay 0.
    const int64_t perPoint = std::max<int64_t>(1, frames / points);
    auto overview = std::make_shared<WaveformOverview>();
    overview->peak.assign(static_cast<size_t>(points), 0.0f);
    overview->rms.assign(static_cast<size_t>(points), 0.0f);
    overview->duration = static_cast<float>(seconds);
    overview->sampleRate = rate;
    std::vector<float> buffer(static_cast<size_t>(perPoint * channels));
    for (int64_t i = 0; i < points; ++i) {
        const int64_t want = std::min(perPoint, frames - i * perPoint);
        if (want < 1) break;
        const int64_t got = sf_readf_float(file.get(), buffer.data(), want);
        if (got < 1) break;
        float peak = 0.0f;
        double sum = 0.0;
        for (int64_t s = 0; s < got * channels; ++s) {
            const float m = Magnitude(buffer[s]);
            peak = std::max(peak, m);
            sum += static_cast<double>(m) * m;
        }
        overview->peak[i] = peak;
        overview->largestPeak = std::max(overview->largestPeak, peak);
        // Divides by the samples really read, over all channels, so a short last block is not
        // diluted.
        overview->rms[i] = static_cast<float>(std::sqrt(sum / static_cast<double>(got * channels)));
    }
    // Closes the file before the lock is taken, so readers of the cache do not wait for it.
    file.reset();

    OverviewCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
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
    // Drops the map's references; an overview still held by a caller lives on until that caller
    // lets go.
    cache.entries.clear();
}
