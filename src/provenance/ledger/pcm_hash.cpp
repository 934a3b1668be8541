#include "provenance/ledger/pcm_hash.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_encoding.h"
#include "provenance/ledger/pcm_hash_wide.h"

namespace {

// Samples decoded per read: a few buffers of this many stay in the processor's caches while one is
// decoded into and the others hashed.
constexpr sf_count_t kChunkSamples = 65536;

inline std::uint64_t FoldLittleEndian(std::uint64_t hash, std::uint64_t value, int byteCount) {
    for (int b = 0; b < byteCount; ++b) {
        hash = (hash ^ ((value >> (8 * b)) & 0xffu)) * kQuickHashPrime;
    }
    return hash;
}

// Decodes the whole file on this thread while a thread of its own hashes what was decoded, through
// a ring of kRingChunks buffers. `hash` and `total` are carried on over every frame read. False,
// with nothing read, when no thread can be started.
//
// The ring: chunks `consumed` .. `produced` - 1 are decoded and wait to be hashed, in the buffers
// of their number modulo kRingChunks. Chunks are hashed one at a time and in order by whichever
// thread holds the turn (`hashing`): the hasher, or the reader itself when two chunks wait and the
// hasher has not taken them (a busy machine has not run it), so that the reader never waits on a
// thread that is not running. The reader fills a buffer only while fewer than kRingChunks wait, so
// it never writes one being hashed. Counts, frame counts and the turn are under the mutex; a buffer
// and the running hash change hands only through them.
bool HashBesideDecode(SNDFILE* file, int channels, sf_count_t chunkFrames, std::uint64_t& hash, std::int64_t& total) {
    constexpr int kRingChunks = 4;
    constexpr int kWaitingBeforeHelp = 2;
    std::vector<int> buffers[kRingChunks];
    for (std::vector<int>& buffer : buffers) buffer.resize(std::size_t(chunkFrames) * std::size_t(channels));
    sf_count_t frames[kRingChunks] = {};
    std::mutex mutex;
    std::condition_variable changed;
    int produced = 0;
    int consumed = 0;
    bool hashing = false;
    bool ended = false;
    std::uint64_t folded = hash;
    // Hashes the oldest waiting chunk; the lock is held on entry and on return, the turn is free.
    const auto hashOldest = [&](std::unique_lock<std::mutex>& lock) {
        hashing = true;
        const int slot = consumed % kRingChunks;
        const std::size_t count = std::size_t(frames[slot]) * std::size_t(channels);
        lock.unlock();
        folded = FoldPcmSamples(folded, buffers[slot].data(), count);
        lock.lock();
        hashing = false;
        ++consumed;
        changed.notify_all();
    };
    std::thread hasher;
    try {
        hasher = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (true) {
                changed.wait(lock, [&] { return (!hashing && consumed < produced) || (ended && consumed == produced); });
                if (consumed == produced) return;
                hashOldest(lock);
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        while (produced - consumed >= kWaitingBeforeHelp) {
            if (!hashing) {
                hashOldest(lock);
            } else if (produced - consumed >= kRingChunks) {
                changed.wait(lock);
            } else {
                break;
            }
        }
        const int slot = produced % kRingChunks;
        lock.unlock();
        const sf_count_t read = sf_readf_int(file, buffers[slot].data(), chunkFrames);
        lock.lock();
        if (read <= 0) break;
        total += read;
        frames[slot] = read;
        ++produced;
        changed.notify_all();
    }
    ended = true;
    changed.notify_all();
    lock.unlock();
    hasher.join();
    hash = folded;
    return true;
}

}  // namespace

std::uint64_t FoldPcmSamples(std::uint64_t hash, const int* samples, std::size_t count) {
    // The samples' bytes in memory are the hash's bytes in its order only on a little-endian machine.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wide fold reads samples as bytes");
    const std::size_t wideBytes = FoldPcmBytesWide(hash, reinterpret_cast<const unsigned char*>(samples), count * 4);
    for (std::size_t i = wideBytes / 4; i < count; ++i) {
        hash = FoldLittleEndian(hash, static_cast<std::uint32_t>(samples[i]), 4);
    }
    return hash;
}

std::uint64_t HashPcm(const std::string& path) {
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenRegularSndFileForRead(path, info));
    if (!file) return 0;
    const int channels = info.channels;
    if (channels <= 0 || info.frames <= 0) return 0;

    const sf_count_t chunkFrames = kChunkSamples / channels + 1;
    const std::size_t chunkSamples = std::size_t(chunkFrames) * std::size_t(channels);
    std::uint64_t hash = kQuickHashBasis;
    std::int64_t total = 0;
    if (info.frames <= chunkFrames || !HashBesideDecode(file.get(), channels, chunkFrames, hash, total)) {
        std::vector<int> buffer(chunkSamples);
        while (true) {
            const sf_count_t frames = sf_readf_int(file.get(), buffer.data(), chunkFrames);
            if (frames <= 0) break;
            hash = FoldPcmSamples(hash, buffer.data(), std::size_t(frames) * std::size_t(channels));
            total += frames;
        }
    }
    file.reset();
    if (total == 0) return 0;
    hash = FoldLittleEndian(hash, static_cast<std::uint64_t>(total), 8);
    hash = FoldLittleEndian(hash, static_cast<std::uint32_t>(channels), 4);
    return hash == 0 ? 1 : hash;
}

std::string FormatPcmHash(std::uint64_t hash) { return hash == 0 ? std::string() : FormatHex64(hash); }
