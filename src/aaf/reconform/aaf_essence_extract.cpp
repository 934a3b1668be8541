/*
 * Copies the sound embedded in an AAF file into the media folder as a WAV file and returns its
 * path, or an empty string when there is none to use. ExtractEmbeddedEssence works out what file
 * the stream would become, hashes the stream, and reuses an earlier extraction with the same
 * content before it writes anything. A new extraction must fit the import's byte limit and the
 * free disk space, then goes to a temporary file that gets its final name only after it is
 * complete and reads as sound. The import context carries the known contents and the running byte
 * total from one call to the next.
 */
#include "aaf/reconform/aaf_essence_extract.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/read/aaf_stored_reader.h"
#include "audio/source/sndfile_open.h"
#include "export/wav/export_failure.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxEssenceBytes = 1ull << 40;
// The piece size for copying and hashing, and the size of the comparison buffer in
// FileHoldsExtraction, so memory use does not grow with the essence.
constexpr std::size_t kPieceBytes = 1 << 20;
// Leaves room in a file name for the longest ending nameAt adds, "_10000.wav" of 10 bytes.
constexpr std::size_t kMaxStemBytes = 200;
constexpr int kMaxNameTries = 10000;

// Writes the low byte first whatever the host, as RIFF sizes need: 0x01020304 becomes 04 03 02 01.
void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Saturates instead of wrapping: a length past the 32-bit field is stored as 0xffffffff and not as
// a small, plausible number.
std::uint32_t Clamp32(std::uint64_t value) { return value > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(value); }

// Whether nothing at all (not even a dangling link) takes the name.
bool NameIsFree(const std::string& path) {
    FileStamp stamp;
    // Only ENOENT counts as free. Another error, such as a folder that cannot be searched, makes
    // the name count as taken, so it is not chosen. errno must be read before any other call can
    // change it.
    return !ReadFileStamp(path, stamp, false) && errno == ENOENT;
}

bool WriteAll(std::FILE* out, const std::uint8_t* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, out) == size;
}

// How the essence becomes a WAV file: as it is, behind the descriptor's RIFF summary, or behind a
// PCM header built from the sound descriptor.
struct WavePlan {
    enum Kind { AsIs, Summary, RawPcm } kind = RawPcm;
    std::vector<std::uint8_t> head;  // written before the data; its sizes are patched at the end
    std::size_t riffSizeAt = 0, dataSizeAt = 0;
    bool patchData = false;
};

// The plan depends only on the arguments, so the call that predicts the file and the call made
// during the copy agree when the stream begins with the same bytes. The cases go from most to
// least informed: a stream that is already WAV, a stored header, then a header built from
// descriptor fields.
WavePlan PlanWave(const AafStoredFile& file, const AafObject* descriptor, const std::vector<std::uint8_t>& first) {
    WavePlan plan;
    if (first.size() >= 12 && std::memcmp(first.data(), "RIFF", 4) == 0 && std::memcmp(first.data() + 8, "WAVE", 4) == 0) {
        plan.kind = WavePlan::AsIs;
        return plan;
    }
    if (descriptor && AafObjectIsA(file, *descriptor, FindAafClass(kClassWAVEDescriptor))) {
        const AafProperty* summary = FindAafProperty(*descriptor, kPidWAVEDescriptorSummary);
        if (summary && summary->form == kAafFormData && summary->data.size() > 12 &&
            std::memcmp(summary->data.data(), "RIFF", 4) == 0) {
            plan.kind = WavePlan::Summary;
            plan.head = summary->data;
            plan.riffSizeAt = 4;
            // When the summary ends in a chunk header, its last 8 bytes are "data" and a size. A
            // 44-byte summary has the tail at 36 and the size at 40. If the tail is something
            // else, only the RIFF size is patched. The size test above keeps the tail from going
            // below zero.
            const std::size_t tail = plan.head.size() - 8;
            plan.patchData = std::memcmp(plan.head.data() + tail, "data", 4) == 0;
            plan.dataSizeAt = tail + 4;
            return plan;
        }
    }
    // Stand for whatever the descriptor does not give, or for all three when there is no sound
    // descriptor.
    std::uint32_t channels = 2, bits = 24, rate = 48000;
    if (descriptor && AafObjectIsA(file, *descriptor, FindAafClass(kClassSoundDescriptor))) {
        std::uint64_t value = 0;
        if (GetAafUInt(*descriptor, kPidSoundDescriptorChannels, value)) channels = Clamp32(value);
        if (GetAafUInt(*descriptor, kPidSoundDescriptorQuantizationBits, value)) bits = Clamp32(value);
        std::int32_t numerator = 0, denominator = 0;
        // The rate is stored as a fraction and cut to a whole number: 48000/1 gives 48000. A zero
        // denominator falls back to the default instead of dividing.
        if (GetAafRational(*descriptor, kPidSoundDescriptorAudioSamplingRate, numerator, denominator))
            rate = denominator != 0 ? static_cast<std::uint32_t>(numerator / denominator) : 48000;
    }
    // Bytes in one frame over all channels: 2 channels of 24 bits give 6, and at 48000 Hz the byte
    // rate below is 288000.
    const std::uint32_t blockAlign = channels * (bits / 8);
    plan.kind = WavePlan::RawPcm;
    // The plain 44-byte PCM header: RIFF and WAVE up to byte 12, a "fmt " chunk whose 16-byte body
    // starts at 20, and "data" at 36 with its size at 40. Both sizes stay zero until PatchSizes
    // fills them.
    plan.head.assign(44, 0);
    std::uint8_t* h = plan.head.data();
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, static_cast<std::uint16_t>(channels));
    Put32(h + 24, rate);
    Put32(h + 28, rate * blockAlign);
    Put16(h + 32, static_cast<std::uint16_t>(blockAlign));
    Put16(h + 34, static_cast<std::uint16_t>(bits));
    std::memcpy(h + 36, "data", 4);
    plan.riffSizeAt = 4;
    plan.dataSizeAt = 40;
    plan.patchData = true;
    return plan;
}

// The RIFF size leaves out its own 8-byte chunk header: a 44-byte head with 1000 bytes of data
// gets 1036 there and 1000 in the data chunk. The head keeps its length, so it can be rewritten in
// place.
void PatchSizes(WavePlan& plan, std::uint64_t dataBytes) {
    if (plan.kind == WavePlan::AsIs) return;
    Put32(plan.head.data() + plan.riffSizeAt, Clamp32(plan.head.size() + dataBytes - 8));
    if (plan.patchData) Put32(plan.head.data() + plan.dataSizeAt, Clamp32(dataBytes));
}

// A 64-bit hash of a byte run that comes in pieces, the same whatever the pieces: eight bytes at a
// time, the last short word padded with zeros and the length folded in at the end. It tells
// extracted essence apart, nothing stored.
class ContentHash {
public:
    void Add(const std::uint8_t* data, std::size_t size) {
        length_ += size;
        while (size > 0) {
            // Fills the pending word from wherever the last call stopped, which is why the split
            // into pieces does not affect the result.
            const std::size_t take = std::min(size, sizeof word_ - filled_);
            std::memcpy(word_ + filled_, data, take);
            filled_ += take;
            data += take;
            size -= take;
            if (filled_ == sizeof word_) Fold();
        }
    }
    // Meant to be called once, after the last Add, as it folds the padded remainder into the
    // state. The length tells apart runs that differ only in trailing zeros: "ab" and "ab" plus a
    // zero byte pad to the same word but have lengths 2 and 3.
    std::uint64_t Value() {
        if (filled_ > 0) {
            std::memset(word_ + filled_, 0, sizeof word_ - filled_);
            Fold();
        }
        std::uint64_t h = hash_ ^ length_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

private:
    void Fold() {
        std::uint64_t value = 0;
        // The word is taken in the host's byte order, which does no harm because hashes are
        // compared only within one run.
        std::memcpy(&value, word_, sizeof value);
        hash_ = (hash_ ^ value) * 0x100000001b3ULL;
        hash_ ^= hash_ >> 29;
        filled_ = 0;
    }
    std::uint64_t hash_ = 0x14650fb0739d0383ULL;
    std::uint64_t length_ = 0;
    std::uint8_t word_[8] = {};
    std::size_t filled_ = 0;
};

// `read` receives the number of bytes that went into the hash, so the caller can tell a full pass
// from one that broke off.
std::uint64_t HashStream(const AafStoredFile& file, const AafProperty& stream, std::uint64_t& read) {
    ContentHash hash;
    read = CopyAafDataStream(file, stream, kPieceBytes, [&](const std::uint8_t* data, std::size_t n) {
        hash.Add(data, n);
        return true;
    });
    return hash.Value();
}

// The first bytes of the stream (at most 12), which decide how it is wrapped.
std::vector<std::uint8_t> FirstBytes(const AafStoredFile& file, const AafProperty& stream) {
    std::vector<std::uint8_t> first;
    CopyAafDataStream(file, stream, kPieceBytes, [&](const std::uint8_t* data, std::size_t n) {
        first.assign(data, data + std::min<std::size_t>(n, 12));
        // Refusing further data stops the copy after the first piece. An unreadable stream leaves
        // the result empty.
        return false;
    });
    return first;
}

// Whether the file at `path` holds exactly `head` followed by `dataBytes` bytes of content `dataHash`.
bool FileHoldsExtraction(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t dataBytes,
                         std::uint64_t dataHash) {
    int fd = -1;
    std::uint64_t size = 0;
    if (OpenFileToRead(path, UINT64_MAX, fd, size) != FileReadStatus::Ok) return false;
    // The cheap tests come first: the length, then the head, and only then a pass over all the
    // data.
    bool same = size == head.size() + dataBytes;
    std::vector<char> piece(kPieceBytes);
    if (same && !head.empty()) {
        // The head must fit the 1 MiB buffer. It does, being empty, 44 bytes, or a summary whose
        // length the property stream stores in 16 bits.
        same = ReadFileAt(fd, piece.data(), head.size(), 0) == head.size() &&
               std::memcmp(piece.data(), head.data(), head.size()) == 0;
    }
    ContentHash hash;
    for (std::uint64_t at = head.size(); same && at < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        const std::size_t got = ReadFileAt(fd, piece.data(), want, at);
        // No bytes before the expected end means a failed read or a file that shrank; without this
        // the loop would not end.
        if (got == 0) same = false;
        hash.Add(reinterpret_cast<const std::uint8_t*>(piece.data()), got);
        at += got;
    }
    close(fd);
    return same && hash.Value() == dataHash;
}

// What a media folder keeps free after an extraction.
constexpr std::uint64_t kMinFreeAfterExtraction = std::uint64_t(64) << 20;

}  // namespace

std::string EmbeddedEssenceFileStem(const std::string& name, const AafMobId& mobId) {
    std::string stem = name;
    // An unnamed mob gets the first 16 hex digits of its id as its name.
    if (stem.empty()) stem = MobIdToHex(mobId).substr(0, 16);
    for (char& c : stem) {
        unsigned char u = static_cast<unsigned char>(c);
        // With separators and control characters replaced, the name stays a single path component:
        // "Drums/Room:1" becomes "Drums_Room_1".
        if (c == '/' || c == ':' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
    }
    if (stem.size() > kMaxStemBytes) {
        // Steps back over UTF-8 continuation bytes so that no character is split. If a 3-byte
        // character occupies bytes 199 to 201, the cut moves from 200 to 199 and the whole
        // character goes.
        std::size_t cut = kMaxStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80) --cut;
        stem.resize(cut);
    }
    // "." and ".." would name folders once ".wav" is left off the numbered names.
    if (stem == "." || stem == "..") stem = "_";
    return stem;
}

std::string ExtractEmbeddedEssence(AafImportContext& context, const AafObject& fileMob, const AafObject* descriptor,
                                   const std::string& name) {
    const AafStoredFile& file = *context.file;
    AafMobId id{};
    if (!GetAafMobId(fileMob, kPidMobMobID, id)) return {};
    const std::string quoted = "\"" + name + "\"";
    auto note = [&](const std::string& text) { context.session->messages.push_back(text); };
    auto found = context.essenceById.find(id);
    if (found == context.essenceById.end()) {
        note("no essence data for embedded mob " + quoted);
        return {};
    }
    const AafProperty* stream = FindAafProperty(*found->second, kPidEssenceDataData);
    // A missing property or one of another form counts as size 0, so it is reported by the same
    // check as an empty stream.
    const std::uint64_t size = stream && stream->form == kAafFormDataStream ? AafDataStreamSize(file, *stream) : 0;
    if (size < 1 || size > kMaxEssenceBytes) {
        note("embedded essence stream for " + quoted + " has an invalid size - skipped");
        return {};
    }

    if (context.mediaFolder.empty()) return {};
    const std::string stem = EmbeddedEssenceFileStem(name, id);
    const bool hasWav = PathExtension(stem) == ".wav";
    // Numbered names put the number before the extension: "Kick" and "Kick.wav" both lead to
    // Kick.wav, Kick_1.wav, Kick_2.wav and so on.
    const std::string base = hasWav ? stem.substr(0, stem.size() - 4) : stem;
    const auto nameAt = [&](int n) {
        return JoinPath(context.mediaFolder, n == 0 ? (hasWav ? stem : stem + ".wav")
                                                    : base + "_" + std::to_string(n) + ".wav");
    };

    // The file this stream would become: the head its first bytes choose, then the stream.
    WavePlan expected = PlanWave(file, descriptor, FirstBytes(file, *stream));
    PatchSizes(expected, size);
    const std::uint64_t expectedBytes = expected.head.size() + size;
    // Essence met before, in this import or in an earlier one of the same file, is not written again.
    std::uint64_t hashedBytes = 0;
    const std::uint64_t contentHash = HashStream(file, *stream, hashedBytes);
    // After a short read the hash covers only part of the stream and could not identify it, so
    // reuse is skipped.
    if (hashedBytes == size) {
        const auto known = context.extractedByContent.find({size, contentHash});
        if (known != context.extractedByContent.end()) return known->second;
        for (int n = 0; n <= kMaxNameTries; ++n) {
            const std::string earlier = nameAt(n);
            // New files take the first free number, so the search for an earlier extraction ends
            // at the first gap. If files were removed and left a gap, the worst outcome is a
            // second copy.
            if (NameIsFree(earlier)) break;
            if (FileHoldsExtraction(earlier, expected.head, size, contentHash)) {
                context.extractedByContent[{size, contentHash}] = earlier;
                return earlier;
            }
        }
    }
    // The second comparison catches a sum that wrapped around 64 bits. Reused files have returned
    // by now and cost nothing against the limit.
    if (context.extractedBytes + expectedBytes > context.extractLimit ||
        context.extractedBytes + expectedBytes < context.extractedBytes) {
        note("embedded essence for " + quoted + " not extracted: the import would write more than the AAF file holds (" +
             std::to_string(context.extractLimit >> 20) + " MB)");
        return {};
    }
    CreateFolders(context.mediaFolder);
    std::uint64_t available = 0;
    // The reserve is compared first, because the subtraction would wrap if less than that were
    // free. With 100 MiB available, 36 MiB may be written. If the free space cannot be learned,
    // the extraction goes ahead.
    if (QueryAvailableBytes(context.mediaFolder, available) &&
        (available < kMinFreeAfterExtraction || available - kMinFreeAfterExtraction < expectedBytes)) {
        note("embedded essence for " + quoted + " not extracted: " + std::to_string(expectedBytes >> 20) +
             " MB would not fit the " + std::to_string(available >> 20) + " MB free for the reconform media");
        return {};
    }
    std::string temporary;
    // The temporary file sits in the target's own folder, so the commit need not cross file
    // systems, and an unfinished file does not show up under a name that a later import would
    // examine.
    int fd = CreateUniqueTempFile(JoinPath(context.mediaFolder, "extract"), temporary);
    if (fd < 0) return {};
    // Once fdopen succeeds, fclose also closes the descriptor; when it fails the descriptor is
    // still ours, hence the explicit close.
    std::FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(temporary.c_str());
        return {};
    }
    // The data is streamed behind a head whose sizes are written again once the data's length is known.
    std::vector<std::uint8_t> first;
    WavePlan plan;
    bool planned = false, ok = true;
    std::uint64_t written = 0;
    ContentHash writtenHash;
    CopyAafDataStream(file, *stream, kPieceBytes, [&](const std::uint8_t* data, std::size_t n) {
        // The head must precede the data, but the plan needs the data's first bytes, so both are
        // settled when the first piece arrives. Its sizes are still unpatched at this point.
        if (!planned) {
            first.assign(data, data + std::min<std::size_t>(n, 12));
            plan = PlanWave(file, descriptor, first);
            planned = true;
            ok = WriteAll(out, plan.head.data(), plan.head.size());
        }
        ok = ok && WriteAll(out, data, n);
        writtenHash.Add(data, n);
        written += n;
        // A failed write stops the copy here, and the cleared flag later discards the temporary
        // file.
        return ok;
    });
    // The sizes now come from the bytes that were copied, not from the directory. The head goes
    // over the old one at offset 0 and has the same length, so no sound data is overwritten.
    if (ok && written > 0 && plan.kind != WavePlan::AsIs) {
        PatchSizes(plan, written);
        ok = std::fseek(out, 0, SEEK_SET) == 0 && WriteAll(out, plan.head.data(), plan.head.size());
    }
    // The call stands before `&& ok` so that it runs even after a failure. The flush must come
    // before fsync, which sees only what has left the stdio buffer.
    ok = std::fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    std::fclose(out);
    if (written == 0) {
        unlink(temporary.c_str());
        note("embedded essence for " + quoted + " read empty");
        return {};
    }
    if (!ok) {
        unlink(temporary.c_str());
        return {};
    }
    // Checked while the file still has its temporary name, so bytes that do not read as sound
    // never take a name in the numbered series.
    if (!IsAudioFile(temporary)) {
        unlink(temporary.c_str());
        note("embedded essence for " + quoted + " does not read as sound - skipped");
        return {};
    }
    std::string target = nameAt(0);
    for (int n = 1; n <= kMaxNameTries && !NameIsFree(target); ++n) target = nameAt(n);
    int code = 0;
    // The loop also ends when every number is taken, so the name is tested once more before the
    // commit.
    if (!NameIsFree(target) || !CommitTempFileNoReplace(temporary, target, code)) {
        unlink(temporary.c_str());
        return {};
    }
    // Counted and remembered only after the commit, so a failed attempt uses up none of the limit.
    // The key is built from the bytes written, in the same form as the lookup above, so the next
    // stream with this content gets this path back.
    context.extractedBytes += plan.head.size() + written;
    context.extractedByContent[{written, writtenHash.Value()}] = target;
    if (plan.kind == WavePlan::RawPcm)
        note("embedded " + quoted + ": no RIFF summary - wrapped raw PCM from the sound descriptor");
    return target;
}
