/*
 * Answers two questions about a path, each from its own process-wide table under its own mutex:
 * how its channels are to be read, and how many it has. The first is a plain lookup; the second
 * fills its table by opening the file on a miss. Neither lookup holds both mutexes.
 */
#include "audio/source/channel_interpret_map.h"

#include <sndfile.h>

#include "audio/source/sndfile_open.h"

ChannelInterpretMap& GetChannelInterpretMap() {
    static ChannelInterpretMap map;
    return map;
}

int GetFileChannelInterpret(const std::string& path) {
    if (path.empty()) return kInterpretAuto;
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    if (map.entries.empty()) return kInterpretAuto;
    const auto it = map.entries.find(path);
    return it == map.entries.end() ? kInterpretAuto : it->second;
}

namespace {

struct ChannelCountCache {
    std::mutex mutex;
    std::unordered_map<std::string, int> counts;
};

ChannelCountCache& GetChannelCountCache() {
    static ChannelCountCache cache;
    return cache;
}

}  // namespace

int GetCachedChannelCount(const std::string& path) {
    if (path.empty()) return 0;
    ChannelCountCache& cache = GetChannelCountCache();
    {
        // The scope ends the lock before the file is opened, so slow disk access does not hold up
        // other readers.
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.counts.find(path);
        if (it != cache.counts.end()) return it->second;
    }
    SF_INFO info{};
    SNDFILE* file = OpenSndFileForRead(path, info);
    if (!file) return 0;
    sf_close(file);
    const int channels = info.channels > 0 ? info.channels : 0;
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A stored count stays: later calls return it without opening the file again.
    cache.counts[path] = channels;
    return channels;
}
