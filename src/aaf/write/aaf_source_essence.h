#pragma once
// The file side of an AAF export: opening the file with the product identification, and one file
// source mob (WAVE descriptor, network locator) with its master mob per essence file.

#include "aaf/file/aaf_file_writer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One write's handles. ReleaseAafWriterContext drops everything in the order sound definition,
// dictionary, header, file; a file that was not saved is removed (nothing is left at its path).
struct AafWriterContext {
    std::unique_ptr<AafFileWriter> file;
    AafObject* header = nullptr;
    AafObject* dictionary = nullptr;
    AafObject* soundDef = nullptr;
};

struct AafVolumeEnvelope {
    float points[64] = {};
    bool enabled = false;
};

struct AafMarker {
    std::int64_t position = 0;
    std::string text;
};

void ReleaseAafWriterContext(AafWriterContext& context);

// Creates the file and fills the context. On false the caller releases what the context holds.
bool OpenAafForWrite(AafWriterContext& context, const std::string& aafPath);

// Adds the file source mob and then the master mob of one essence file to the header. On true,
// outMasterMobId holds the master mob's id and outMasterMob the mob (owned by the file).
bool AddAafSourceEssence(AafObject* header, AafObject* dictionary, AafObject* soundDef,
                         const std::string& essencePath, const std::string& sourceName,
                         std::int64_t essenceLength, std::int32_t sampleRate, AafMobId& outMasterMobId,
                         AafObject*& outMasterMob);

// "file://" and the path's bytes, with every byte but A-Z a-z 0-9 - . _ ~ / as %XX.
std::string PathToFileUrl(const std::string& path);

// UTF-8 to UTF-16 units with a terminating zero. Code points above the 16-bit range, stray or
// invalid bytes and cut-off sequences become "?".
std::u16string Utf8ToAafString(std::string_view text);

// The 44-byte WAVE header that describes an essence of `length` samples as mono 24-bit PCM.
std::array<std::uint8_t, 44> AafWaveSummary(std::int64_t length, std::int32_t sampleRate);

// A timeline slot of edit rate sampleRate/1, origin 0, holding `segment`.
AafObject* AppendAafTimelineSlot(AafObject& mob, std::int32_t sampleRate, std::unique_ptr<AafObject> segment,
                                 std::uint32_t slotId, const std::u16string& name);
// A SourceClip of the Sound definition.
std::unique_ptr<AafObject> MakeAafSourceClip(std::int64_t length, const AafMobId& sourceId, std::uint32_t slotId,
                                             std::int64_t start);
