#include "picture/video/reference_audio_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "foundation/file_helpers.h"

namespace {

constexpr int kRingSlots = 16;                    // about 11 s at 48 kHz in 2 MiB
constexpr int64_t kStreamFrameBytes = 4;          // 16-bit stereo
constexpr size_t kWriteBufferBytes = 1u << 20;
constexpr auto kReadAheadPoll = std::chrono::milliseconds(4);
constexpr uint64_t kSpaceCheckBytes = uint64_t{32} << 20;  // written between two looks at the free space
// How far before the stream's first frame the mix asks for its first blocks, so that playing across
// into the stream finds them read.
constexpr int64_t kLeadFrames = kStreamedBlockFrames * (kRingSlots / 2);

}  // namespace

// Not file-local: ReferenceAudioStream, a record of the header, holds them.
struct ReferenceAudioRingSlot {
    std::atomic<int64_t> block{-1};     // the block the frames hold; -1 while empty or being filled
    std::unique_ptr<int16_t[]> frames;  // kStreamedBlockFrames stereo frames
};

struct ReferenceAudioStream {
    std::FILE* file = nullptr;       // written by the load thread, then only read by the worker
    std::atomic<int64_t> frames{0};  // set by the load thread once written, before the worker starts
    bool full = false;               // load thread: the file took no more
    uint64_t reserveBytes = 0;       // the free space the file leaves its disk
    uint64_t sinceSpaceCheck = kSpaceCheckBytes;  // load thread: bytes appended since the last look
    std::array<ReferenceAudioRingSlot, kRingSlots> ring;
    std::atomic<int64_t> wantedBlock{0};  // the first block the reader wants
    std::atomic<int> readers{0};          // mix blocks reading the ring now
    std::atomic<bool> stopping{false};
    std::atomic<bool> readFailed{false};
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::thread worker;
};

namespace {

std::string ScratchFolder(const std::string& folder) {
    if (!folder.empty()) return folder;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

// Whether the scratch file's disk keeps the stream's reserve free past the next `coming` bytes. A disk
// that cannot be asked is taken to have room: its writes fail when it is full.
bool ScratchDiskHasRoom(const ReferenceAudioStream& stream, uint64_t coming) {
    struct statvfs info {};
    if (::fstatvfs(::fileno(stream.file), &info) != 0) return true;
    const uint64_t available = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return available > stream.reserveBytes && available - stream.reserveBytes > coming;
}

bool RingHolds(const ReferenceAudioStream& stream, int64_t block) {
    for (const ReferenceAudioRingSlot& slot : stream.ring) {
        if (slot.block.load(std::memory_order_relaxed) == block) return true;
    }
    return false;
}

// Reads block `block` into a slot that holds none of the blocks in [first, end), an empty one if
// there is one: a block behind the reader stays for a jump back while the ring has room. False when
// there is no such slot, the worker is stopping or the file cannot be read.
bool ReadBlockIntoRing(ReferenceAudioStream& stream, int64_t block, int64_t first, int64_t end) {
    ReferenceAudioRingSlot* victim = nullptr;
    for (ReferenceAudioRingSlot& slot : stream.ring) {
        const int64_t held = slot.block.load(std::memory_order_relaxed);
        if (held < 0) {
            victim = &slot;
            break;
        }
        if (!victim && (held < first || held >= end)) victim = &slot;
    }
    if (!victim) return false;
    // Empty first, then wait for no read under way: a read that began before the mark may still be
    // reading the old frames; one that begins after it finds the slot empty.
    victim->block.store(-1, std::memory_order_seq_cst);
    while (stream.readers.load(std::memory_order_seq_cst) != 0) {
        if (stream.stopping.load(std::memory_order_relaxed)) return false;
        std::this_thread::yield();
    }
    const int64_t total = stream.frames.load(std::memory_order_relaxed);
    const int64_t frames = std::min(kStreamedBlockFrames, total - block * kStreamedBlockFrames);
    const size_t bytes = static_cast<size_t>(frames * kStreamFrameBytes);
    const uint64_t offset = static_cast<uint64_t>(block * kStreamedBlockFrames * kStreamFrameBytes);
    if (ReadFileAt(::fileno(stream.file), reinterpret_cast<char*>(victim->frames.get()), bytes, offset) != bytes) {
        if (!stream.readFailed.exchange(true)) std::printf("[Video] reference audio scratch file cannot be read\n");
        return false;
    }
    victim->block.store(block, std::memory_order_release);
    return true;
}

// Brings the blocks from the wanted one on into the ring, as many as it holds.
void FillRing(ReferenceAudioStream& stream) {
    const int64_t total = stream.frames.load(std::memory_order_relaxed);
    if (total <= 0) return;
    const int64_t lastBlock = (total - 1) / kStreamedBlockFrames;
    const int64_t wanted = stream.wantedBlock.load(std::memory_order_acquire);
    const int64_t first = std::clamp<int64_t>(wanted, 0, lastBlock);
    const int64_t end = std::min<int64_t>(first + kRingSlots, lastBlock + 1);
    for (int64_t block = first; block < end; ++block) {
        if (stream.stopping.load(std::memory_order_relaxed)) return;
        // A move of the reader is served from its new place at once.
        if (stream.wantedBlock.load(std::memory_order_relaxed) != wanted) return;
        if (RingHolds(stream, block)) continue;
        if (!ReadBlockIntoRing(stream, block, first, end)) return;
    }
}

void RunReadAhead(ReferenceAudioStream* stream) {
    std::unique_lock<std::mutex> lock(stream->wakeMutex);
    while (!stream->stopping.load(std::memory_order_relaxed)) {
        lock.unlock();
        FillRing(*stream);
        lock.lock();
        stream->wake.wait_for(lock, kReadAheadPoll, [stream] { return stream->stopping.load(); });
    }
}

}  // namespace

void ReferenceAudioStreamFree::operator()(ReferenceAudioStream* stream) const {
    if (!stream) return;
    {
        std::lock_guard<std::mutex> lock(stream->wakeMutex);
        stream->stopping.store(true);
    }
    stream->wake.notify_all();
    if (stream->worker.joinable()) stream->worker.join();
    if (stream->file) std::fclose(stream->file);  // the file has no name: its space goes back now
    delete stream;
}

ReferenceAudioStreamPtr CreateReferenceAudioStream(const std::string& folder, uint64_t reserveBytes) {
    std::string name = ScratchFolder(folder) + "/qv-reference-audio-XXXXXX";
    // mkostemp creates exclusively, so a planted name or link is never opened; the name goes at once.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        std::printf("[Video] no scratch file for the reference audio in %s: %s\n", ScratchFolder(folder).c_str(),
                    std::strerror(errno));
        return nullptr;
    }
    ::unlink(name.c_str());
    std::FILE* file = ::fdopen(fd, "w+b");
    ReferenceAudioStreamPtr stream(file ? new (std::nothrow) ReferenceAudioStream : nullptr);
    if (!stream) {
        if (file) {
            std::fclose(file);
        } else {
            ::close(fd);
        }
        return nullptr;
    }
    stream->file = file;
    stream->reserveBytes = reserveBytes;
    std::setvbuf(file, nullptr, _IOFBF, kWriteBufferBytes);
    return stream;
}

bool AppendStreamedFrames(ReferenceAudioStream& stream, const int16_t* stereo, int64_t frames) {
    if (stream.full) return false;
    if (frames <= 0) return true;
    const size_t count = static_cast<size_t>(frames);
    if (stream.sinceSpaceCheck >= kSpaceCheckBytes) {
        stream.sinceSpaceCheck = 0;
        if (!ScratchDiskHasRoom(stream, kSpaceCheckBytes)) {
            std::printf("[Video] reference audio stops here: its scratch file would leave the disk under %.0f MiB free\n",
                        static_cast<double>(stream.reserveBytes) / (1 << 20));
            stream.full = true;
            return false;
        }
    }
    stream.sinceSpaceCheck += count * static_cast<size_t>(kStreamFrameBytes);
    if (std::fwrite(stereo, static_cast<size_t>(kStreamFrameBytes), count, stream.file) == count) return true;
    std::printf("[Video] reference audio scratch file full: the sound ends where it stopped\n");
    stream.full = true;
    return false;
}

bool StartStreamedReadAhead(ReferenceAudioStream& stream) {
    const bool written = std::fflush(stream.file) == 0 && !stream.full;
    if (!written && !stream.full) std::printf("[Video] reference audio scratch file full: the sound ends where it stopped\n");
    // What reached the file plays, however much of the rest did not.
    struct stat info {};
    const int64_t bytes = ::fstat(::fileno(stream.file), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    stream.frames.store(bytes / kStreamFrameBytes, std::memory_order_relaxed);
    for (ReferenceAudioRingSlot& slot : stream.ring) {
        slot.frames.reset(new (std::nothrow) int16_t[static_cast<size_t>(kStreamedBlockFrames) * 2]);
        if (!slot.frames) return false;
    }
    try {
        stream.worker = std::thread(RunReadAhead, &stream);
    } catch (const std::system_error&) {
        std::printf("[Video] reference audio read-ahead could not start: the sound stops where memory ends\n");
        return false;
    }
    return written;
}

int64_t StreamedFrames(const ReferenceAudioStream& stream) { return stream.frames.load(std::memory_order_relaxed); }

void BeginStreamedRead(ReferenceAudioStream& stream, int64_t frame) {
    stream.readers.fetch_add(1, std::memory_order_seq_cst);
    if (frame <= -kLeadFrames) return;
    const int64_t block = std::max<int64_t>(frame, 0) / kStreamedBlockFrames;
    if (stream.wantedBlock.load(std::memory_order_relaxed) != block) {
        stream.wantedBlock.store(block, std::memory_order_release);
    }
}

void EndStreamedRead(ReferenceAudioStream& stream) { stream.readers.fetch_sub(1, std::memory_order_seq_cst); }

const int16_t* StreamedBlock(const ReferenceAudioStream& stream, int64_t block) {
    for (const ReferenceAudioRingSlot& slot : stream.ring) {
        if (slot.block.load(std::memory_order_seq_cst) == block) return slot.frames.get();
    }
    return nullptr;
}
