#include "aaf/reconform/aaf_essence_extract.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "audio/source/sndfile_open.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxEssenceBytes = 1ull << 40;
constexpr std::size_t kPieceBytes = 1 << 20;
constexpr std::size_t kMaxStemBytes = 200;
constexpr int kMaxNameTries = 10000;

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t Clamp32(std::uint64_t value) { return value > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(value); }

bool IsA(const AafStoredFile& file, const AafObject& object, const AafAuid& ancestor) {
    return AafClassIsA(AafClassIndex(file, object.classId), FindAafClass(ancestor));
}

// Whether nothing at all (not even a dangling link) takes the name.
bool NameIsFree(const std::string& path) {
    FileStamp stamp;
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

WavePlan PlanWave(const AafStoredFile& file, const AafObject* descriptor, const std::vector<std::uint8_t>& first) {
    WavePlan plan;
    if (first.size() >= 12 && std::memcmp(first.data(), "RIFF", 4) == 0 && std::memcmp(first.data() + 8, "WAVE", 4) == 0) {
        plan.kind = WavePlan::AsIs;
        return plan;
    }
    if (descriptor && IsA(file, *descriptor, kClassWAVEDescriptor)) {
        const AafProperty* summary = FindAafProperty(*descriptor, kPidWAVEDescriptorSummary);
        if (summary && summary->form == kAafFormData && summary->data.size() > 12 &&
            std::memcmp(summary->data.data(), "RIFF", 4) == 0) {
            plan.kind = WavePlan::Summary;
            plan.head = summary->data;
            plan.riffSizeAt = 4;
            const std::size_t tail = plan.head.size() - 8;
            plan.patchData = std::memcmp(plan.head.data() + tail, "data", 4) == 0;
            plan.dataSizeAt = tail + 4;
            return plan;
        }
    }
    std::uint32_t channels = 2, bits = 24, rate = 48000;
    if (descriptor && IsA(file, *descriptor, kClassSoundDescriptor)) {
        std::uint64_t value = 0;
        if (GetAafUInt(*descriptor, kPidSoundDescriptorChannels, value)) channels = Clamp32(value);
        if (GetAafUInt(*descriptor, kPidSoundDescriptorQuantizationBits, value)) bits = Clamp32(value);
        std::int32_t numerator = 0, denominator = 0;
        if (GetAafRational(*descriptor, kPidSoundDescriptorAudioSamplingRate, numerator, denominator))
            rate = denominator != 0 ? static_cast<std::uint32_t>(numerator / denominator) : 48000;
    }
    const std::uint32_t blockAlign = channels * (bits / 8);
    plan.kind = WavePlan::RawPcm;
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

void PatchSizes(WavePlan& plan, std::uint64_t dataBytes) {
    if (plan.kind == WavePlan::AsIs) return;
    Put32(plan.head.data() + plan.riffSizeAt, Clamp32(plan.head.size() + dataBytes - 8));
    if (plan.patchData) Put32(plan.head.data() + plan.dataSizeAt, Clamp32(dataBytes));
}

}  // namespace

std::string EmbeddedEssenceFileStem(const std::string& name, const AafMobId& mobId) {
    std::string stem = name;
    if (stem.empty()) stem = MobIdToHex(mobId).substr(0, 16);
    for (char& c : stem) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == ':' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
    }
    if (stem.size() > kMaxStemBytes) {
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
    const std::uint64_t size = stream && stream->form == kAafFormDataStream ? AafDataStreamSize(file, *stream) : 0;
    if (size < 1 || size > kMaxEssenceBytes) {
        note("embedded essence stream for " + quoted + " has an invalid size - skipped");
        return {};
    }

    if (context.mediaFolder.empty()) return {};
    CreateFolders(context.mediaFolder);
    const std::string stem = EmbeddedEssenceFileStem(name, id);
    std::string temporary;
    int fd = CreateUniqueTempFile(JoinPath(context.mediaFolder, "extract"), temporary);
    if (fd < 0) return {};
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
    CopyAafDataStream(file, *stream, kPieceBytes, [&](const std::uint8_t* data, std::size_t n) {
        if (!planned) {
            first.assign(data, data + std::min<std::size_t>(n, 12));
            plan = PlanWave(file, descriptor, first);
            planned = true;
            ok = WriteAll(out, plan.head.data(), plan.head.size());
        }
        ok = ok && WriteAll(out, data, n);
        written += n;
        return ok;
    });
    if (ok && written > 0 && plan.kind != WavePlan::AsIs) {
        PatchSizes(plan, written);
        ok = std::fseek(out, 0, SEEK_SET) == 0 && WriteAll(out, plan.head.data(), plan.head.size());
    }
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
    if (!IsAudioFile(temporary)) {
        unlink(temporary.c_str());
        note("embedded essence for " + quoted + " does not read as sound - skipped");
        return {};
    }
    const bool hasWav = PathExtension(stem) == ".wav";
    const std::string base = hasWav ? stem.substr(0, stem.size() - 4) : stem;
    std::string target = JoinPath(context.mediaFolder, hasWav ? stem : stem + ".wav");
    for (int n = 1; n <= kMaxNameTries && !NameIsFree(target); ++n)
        target = JoinPath(context.mediaFolder, base + "_" + std::to_string(n) + ".wav");
    int code = 0;
    if (!NameIsFree(target) || !CommitTempFileNoReplace(temporary, target, code)) {
        unlink(temporary.c_str());
        return {};
    }
    if (plan.kind == WavePlan::RawPcm)
        note("embedded " + quoted + ": no RIFF summary - wrapped raw PCM from the sound descriptor");
    return target;
}
