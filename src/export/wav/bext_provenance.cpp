/*
 * Prepares the bext record of a WAV file before libsndfile writes it and repairs the chunk on disk
 * afterwards. FillBextRecord composes the record from the caller's description and start time,
 * plus the provenance that SetBextProvenance left pending on the same thread. FinishBextChunk
 * later takes that record and patches the closed file. The pending provenance is read only while
 * the record is filled, so it must be set before then, and the finishing pass no longer depends on
 * it.
 */
#include "export/wav/bext_provenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "export/wav/riff_chunks.h"
#include "project/sounding_time.h"
#include "provenance/record/print_identity.h"

thread_local PendingBextProvenance pendingBextProvenance;
thread_local const std::string* pendingClipIXML = nullptr;

namespace {

// Offsets in the body of a bext chunk.
constexpr uint64_t kBextVersionOffset = 346;
// The fields before the version take 256 + 32 + 32 + 10 + 8 + 8 = 346 bytes; the version and the
// fixed fields after it take 2 + 254 more, giving 602.
constexpr uint64_t kBextCodingHistoryOffset = 602;
// Where a WAVE_FORMAT_EXTENSIBLE "fmt " body keeps its speaker mask.

// Copies `text` into a fixed field only when it fills the field exactly (no terminator).
template <size_t N>
void CopyExact(char (&field)[N], const char* text) {
    // A five-digit year would format to 11 characters, and the 10-byte date then keeps its old
    // content rather than a cut date.
    if (std::strlen(text) == N) std::memcpy(field, text, N);
}

}  // namespace

const char* CodingHistoryMode(int channels) {
    if (channels < 2) return "mono";
    return channels == 2 ? "stereo" : "multichannel";
}

std::string CodingHistoryRow(const PrintIdentity& identity, const char* operation, const char* appVersion,
                             int sampleRate, int channels, int bitDepth) {
    // Room for the row's CR LF within the 255 characters.
    char row[254];
    // At most 253 characters survive here. The token stands last, so an overlong version or
    // operation cuts it first.
    std::snprintf(row, sizeof(row), "A=PCM,F=%d,W=%d,M=%s,T=Quorvane %s %s %s", sampleRate, bitDepth,
                  CodingHistoryMode(channels), appVersion ? appVersion : "",
                  operation && operation[0] ? operation : "export", identity.printToken.c_str());
    return std::string(row) + "\r\n";
}

void SetBextProvenance(const PrintIdentity& identity, const char* operation, const char* appVersion, int sampleRate,
                       int channels, int bitDepth) {
    pendingBextProvenance.originatorReference = identity.printRef;
    pendingBextProvenance.codingHistory =
        CodingHistoryRow(identity, operation, appVersion, sampleRate, channels, bitDepth);
    pendingBextProvenance.valid = identity.printId.size() == 32;
}

void ClearBextProvenance() {
    pendingBextProvenance.originatorReference.clear();
    pendingBextProvenance.codingHistory.clear();
    pendingBextProvenance.valid = false;
}

void FillBextProvenance(SF_BROADCAST_INFO& info) {
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    if (gmtime_r(&now, &utc) != nullptr) {
        char date[32] = {};
        char time[32] = {};
        std::strftime(date, sizeof(date), "%Y-%m-%d", &utc);
        std::strftime(time, sizeof(time), "%H:%M:%S", &utc);
        CopyExact(info.origination_date, date);
        CopyExact(info.origination_time, time);
    }
    if (!pendingBextProvenance.valid) return;
    const std::string& reference = pendingBextProvenance.originatorReference;
    // A reference of 32 bytes or more leaves no terminator; a shorter one relies on the zeroing in
    // FillBextRecord for the rest.
    std::memcpy(info.originator_reference, reference.data(),
                std::min(reference.size(), sizeof(info.originator_reference)));
    std::snprintf(info.coding_history, sizeof(info.coding_history), "%s", pendingBextProvenance.codingHistory.c_str());
    // Measured after the copy, so the size never counts characters that were cut.
    info.coding_history_size = static_cast<uint32_t>(std::strlen(info.coding_history));
}

uint64_t BextTimeReference(double startSeconds, int sampleRate) {
    if (sampleRate <= 0) return 0;
    const double samples = std::round(startSeconds * sampleRate);
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(samples > 0.0)) return 0;
    // Within any session's reach the one rounding rule of sounding times; beyond it, saturated.
    if (samples < 9.0e15) return static_cast<uint64_t>(SecondsToNearestSample(startSeconds, sampleRate));
    // This is 2^64. Casting a double that large to uint64_t would be undefined.
    if (samples >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(samples);
}

void FillBextRecord(SF_BROADCAST_INFO& info, const char* description, double startSeconds, int sampleRate) {
    std::memset(&info, 0, sizeof(info));
    const char* text = description && description[0] ? description : "Quorvane export";
    std::snprintf(info.description, sizeof(info.description), "%s", text);
    std::snprintf(info.originator, sizeof(info.originator), "%s", "Quorvane");
    const uint64_t reference = BextTimeReference(startSeconds, sampleRate);
    // For example, 90000 s at 48000 Hz is 4320000000 samples: high word 1, low word 25032704.
    info.time_reference_low = static_cast<uint32_t>(reference & 0xFFFFFFFFu);
    info.time_reference_high = static_cast<uint32_t>(reference >> 32);
    info.version = 1;
    FillBextProvenance(info);
}

bool FinishBextChunk(const std::string& path, const SF_BROADCAST_INFO& info, const uint32_t* extensibleMask) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    uint64_t length = 0, body = 0;
    uint32_t size = 0;
    bool ok = HasRiffWaveHeader(fd) && FileLengthOf(fd, length) && FindRiffChunk(fd, length, "bext", body, size) &&
              size >= kBextCodingHistoryOffset;
    // Where the rewritten chunk starts and how large it becomes; the mask's place, if any.
    uint64_t start = body - 8;
    uint32_t newSize = size;
    uint64_t maskAt = 0;
    if (ok && extensibleMask) {
        uint64_t at = 0;
        uint32_t chunkSize = 0;
        if (FindRiffChunk(fd, length, "fmt ", at, chunkSize) && chunkSize >= kExtensibleFmtSize) {
            maskAt = at + kExtensibleMaskOffset;
        }
        if (FindRiffChunk(fd, length, "fact", at, chunkSize)) {
            const uint64_t even = uint64_t{chunkSize} + (chunkSize & 1u);
            // With a 4-byte "fact" body, `start` moves back 12 bytes and the size grows by 12, so
            // the end of the chunk stays put. The sum is checked in 64 bits before it is narrowed.
            ok = at + even == start && uint64_t{size} + 8 + even <= 0xFFFFFFFFull;
            start = at - 8;
            newSize = static_cast<uint32_t>(size + 8 + even);
        }
    }
    std::vector<unsigned char> chunk;
    if (ok) {
        // The zero fill is what erases the history line libsndfile added, since only the head and
        // our own history are copied in.
        chunk.assign(8 + size_t{newSize}, 0);
        std::memcpy(chunk.data(), "bext", 4);
        StoreLE32(chunk.data() + 4, newSize);
        // Everything before the coding history as libsndfile wrote it, with our version.
        ok = ReadFileAt(fd, chunk.data() + 8, kBextCodingHistoryOffset, body);
        chunk[8 + kBextVersionOffset] = static_cast<unsigned char>(info.version & 0xFF);
        chunk[8 + kBextVersionOffset + 1] = static_cast<unsigned char>((info.version >> 8) & 0xFF);
        const size_t ours = std::min<size_t>({info.coding_history_size, sizeof(info.coding_history),
                                              newSize - kBextCodingHistoryOffset});
        std::memcpy(chunk.data() + 8 + kBextCodingHistoryOffset, info.coding_history, ours);
    }
    // Nothing has been written up to here, so FinishHeader can retry without a mask after a
    // refused layout.
    if (ok && maskAt != 0) {
        unsigned char mask[4];
        StoreLE32(mask, *extensibleMask);
        ok = WriteFileAt(fd, mask, sizeof(mask), maskAt);
    }
    if (ok) ok = WriteFileAt(fd, chunk.data(), chunk.size(), start);
    // A write error may surface only at close, so that counts as failure too.
    if (::close(fd) != 0) ok = false;
    return ok;
}
