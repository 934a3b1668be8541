/*
 * Builds inputs that are small for the work they ask of a reader, and measures what reading them
 * costs. The flooded iXML texts take their record count from the program's own budget functions,
 * so they stay over the limit if those figures change. The AAF writer goes through the program's
 * AAF model to make a file with many entries of equal essence. FolderBytes and MemoryPeak then
 * give a test the disk and memory used, which it can hold against a bound.
 */
#include "support/hostile_inputs.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "aaf/file/aaf_file_writer.h"
#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/write/aaf_source_essence.h"
#include "foundation/record_budget.h"
#include "foundation/text_encoding.h"
#include "project/project_file_format.h"
#include "provenance/embed/manifest_block.h"

namespace qvtest {

namespace {

std::string EmptyObjects(std::size_t count) {
    std::string text;
    // The text needs 3 * count - 1 bytes: three objects make "{},{},{}", which is 8.
    text.reserve(3 * count);
    for (std::size_t i = 0; i < count; ++i) text += i ? ",{}" : "{}";
    return text;
}

// A figure of /proc/self/status in KiB; 0 when not found.
std::uint64_t StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        // strtoull skips the blanks after the key and stops at the unit, so "VmRSS:   5120 kB"
        // gives 5120.
        if (line.compare(0, length, key) == 0) return std::strtoull(line.c_str() + length, nullptr, 10);
    }
    return 0;
}

}  // namespace

// Tries 1024, 2048, 4096 and so on, and returns the first count whose estimated records exceed the
// budget for a text of that size. The budget grows with the text, so both sides are worked out
// again at each step; the 256 bytes allow for the text around the objects.
std::size_t FloodCount(bool layers) {
    ProjectRecordCounts one;
    (layers ? one.layers : one.events) = 1;
    std::size_t count = 1024;
    while (count * EstimateProjectRecordBytes(one) <= FileRecordBudget(3 * count + 256)) count *= 2;
    return count;
}

std::string FloodedManifestIXML() {
    const std::string json =
        "{\"qv_manifest_version\": 1, \"events\": [{}], \"results\": [" + EmptyObjects(FloodCount(true)) + "]}";
    std::string codec;
    // Fills `codec` as well, so it must run before the tag that names the codec is put together.
    const std::string payload = EncodeManifestPayload(json, codec);
    return "<BWFXML>\n  <QUORVANE_MANIFEST enc=\"" + codec + "\">" + payload + "</QUORVANE_MANIFEST>\n</BWFXML>\n";
}

std::string FloodedRecipeIXML() {
    const std::string json = "{\"qv_recipe_version\": 1, \"events\": [" + EmptyObjects(FloodCount(false)) + "]}";
    return "<BWFXML>\n  <QUORVANE_RECIPE>" +
           EncodeBase64(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()) +
           "</QUORVANE_RECIPE>\n</BWFXML>\n";
}

bool WriteOneEssenceAaf(const std::string& path, int entries, const std::string& name,
                        const std::vector<std::uint8_t>& essence) {
    AafFileWriter writer;
    AafProductIdentification identity;
    identity.companyName = u"Other Maker";
    identity.productName = u"Other Tool";
    int code = 0;
    if (!CreateAafFile(writer, path, identity, code)) return false;
    // A frame is 4 bytes, two channels of 16 bits, so 192000 bytes make 48000 frames, one second.
    const std::int64_t frames = static_cast<std::int64_t>(essence.size() / 4);
    auto sequence = MakeAafObject(kClassSequence);
    SetAafDefinitionRef(*sequence, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    SetAafInt64(*sequence, kPidComponentLength, frames * entries);
    ResetAafProperty(*sequence, kPidSequenceComponents, kAafFormStrongVector);
    // Each turn links a chain by mob id: the sequence's clip names the master mob, the master's
    // clip names the file mob, and the essence data carries the file mob's id.
    for (int i = 0; i < entries; ++i) {
        auto descriptor = MakeAafObject(kClassPCMDescriptor);
        SetAafRational(*descriptor, kPidFileDescriptorSampleRate, 48000, 1);
        SetAafInt64(*descriptor, kPidFileDescriptorLength, frames);
        SetAafUInt(*descriptor, kPidSoundDescriptorChannels, 2, 4);
        SetAafUInt(*descriptor, kPidSoundDescriptorQuantizationBits, 16, 4);
        SetAafRational(*descriptor, kPidSoundDescriptorAudioSamplingRate, 48000, 1);
        std::unique_ptr<AafObject> fileMob = MakeAafMob(kClassSourceMob);
        SetAafString(*fileMob, kPidMobName, Utf8ToAafString(name));
        SetAafStrong(*fileMob, kPidSourceMobEssenceDescription, std::move(descriptor));
        // The all-zero mob id ends the chain: the file mob is the original source and refers to
        // nothing further.
        AppendAafTimelineSlot(*fileMob, 48000, MakeAafSourceClip(frames, AafMobId{}, 0, 0), 1, u"Audio");
        AafMobId fileId{};
        // The id is read before the mob is moved into the header, because the essence and the
        // master clip below still need it.
        GetAafMobId(*fileMob, kPidMobMobID, fileId);
        AddAafMob(*writer.header, std::move(fileMob));

        auto data = MakeAafObject(kClassEssenceData);
        SetAafMobIdValue(*data, kPidEssenceDataMobID, fileId);
        // Every entry gets a copy of its own of the essence, so memory use grows with entries
        // times its size.
        ResetAafProperty(*data, kPidEssenceDataData, kAafFormDataStream).data = essence;
        AddAafSetElement(*writer.content, kPidContentStorageEssenceData, std::move(data), kPidEssenceDataMobID,
                         std::vector<std::uint8_t>(fileId.begin(), fileId.end()));

        std::unique_ptr<AafObject> master = MakeAafMob(kClassMasterMob);
        SetAafString(*master, kPidMobName, Utf8ToAafString(name));
        AppendAafTimelineSlot(*master, 48000, MakeAafSourceClip(frames, fileId, 1, 0), 1, u"Audio");
        AafMobId masterId{};
        GetAafMobId(*master, kPidMobMobID, masterId);
        AddAafMob(*writer.header, std::move(master));
        AppendAafVector(*sequence, kPidSequenceComponents, MakeAafSourceClip(frames, masterId, 1, 0));
    }
    std::unique_ptr<AafObject> composition = MakeAafMob(kClassCompositionMob);
    SetAafString(*composition, kPidMobName, u"Edit");
    // Added after the loop, when the sequence holds all its clips, since the move gives it away.
    AppendAafTimelineSlot(*composition, 48000, std::move(sequence), 1, u"A1");
    AddAafMob(*writer.header, std::move(composition));
    std::string error;
    return SaveAafFile(writer, error);
}

std::uint64_t FolderBytes(const std::string& folder) {
    std::uint64_t bytes = 0;
    std::error_code error;
    // The error_code forms do not throw: a missing folder ends the loop at once with 0, and a
    // failed step ends it with the total so far.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) bytes += it->file_size(sizeError);
    }
    return bytes;
}

MemoryPeak::MemoryPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the "5", so without the flush a refused write would not show in the state
    // read next.
    clear.flush();
    known_ = bool(clear);
    // Read after the peak is reset, so that growth is counted from this point.
    startKiB_ = StatusKiB("VmRSS:");
}

std::uint64_t MemoryPeak::GrowthBytes() const {
    if (!known_) return 0;
    const std::uint64_t peak = StatusKiB("VmHWM:");
    // The test keeps the unsigned subtraction from wrapping when the peak is not above the start.
    // From 10240 KiB to 12288 KiB gives 2048 * 1024 = 2097152 bytes.
    return peak > startKiB_ ? (peak - startKiB_) * 1024 : 0;
}

}  // namespace qvtest
