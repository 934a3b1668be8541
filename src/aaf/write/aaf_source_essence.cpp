/*
 * Opens and closes the AAF file of an export and describes each essence file inside it as a chain
 * of objects. OpenAafForWrite has to succeed before AddAafSourceEssence can use the context's
 * header, dictionary and sound definition; ReleaseAafWriterContext ends the write, also after a
 * failed opening. For one essence the chain runs from the master mob's clip, through the source
 * mob's id and slot, to a descriptor whose locator holds the file's URL. Lengths and positions
 * count samples, because the slots use the sample rate as their edit rate.
 */
#include "aaf/write/aaf_source_essence.h"

#include "aaf/file/aaf_ids.h"

#include <algorithm>
#include <cstdio>

// The three pointers refer to objects of the file, so they are cleared before it goes. An empty
// context is accepted, and a second call does nothing because the file is null by then.
void ReleaseAafWriterContext(AafWriterContext& context) {
    context.soundDef = nullptr;
    context.dictionary = nullptr;
    context.header = nullptr;
    if (context.file) DiscardAafFile(*context.file);
    context.file.reset();
}

// The writer is stored in the context before creation is tried, so a failure at either step leaves
// it there for ReleaseAafWriterContext to discard.
bool OpenAafForWrite(AafWriterContext& context, const std::string& aafPath) {
    // The library is our own code: there is nothing to load, so the loader's failure line cannot
    // occur; creating the file is the first step that can fail.
    AafProductIdentification identity;
    identity.companyName = Utf8ToAafString("Quorvane");
    identity.productName = Utf8ToAafString("Quorvane");
    identity.version[0] = 1;
    context.file = std::make_unique<AafFileWriter>();
    int code = 0;
    if (!CreateAafFile(*context.file, aafPath, identity, code)) {
        // The system's error as an HRESULT of the Win32 facility.
        unsigned long hr = 0x80070000ul | (static_cast<unsigned long>(code) & 0xffff);
        // Only the low 16 bits of the system's error are kept: error 2 prints as 0x80070002.
        std::printf("[AAF] OpenNewModifyEx FAILED hr=0x%08lX path='%s'\n", hr, aafPath.c_str());
        return false;
    }
    context.header = context.file->header;
    context.dictionary = context.file->dictionary;
    context.soundDef = LookupAafDefinition(*context.dictionary, kPidDictionaryDataDefinitions, kDataDefSound);
    if (!context.soundDef) {
        // The lookup reports failure only by a null pointer, so the logged code is a fixed one.
        std::printf("[AAF] LookupDataDef FAILED hr=0x%08lX\n", 0x80004005ul);
        return false;
    }
    return true;
}

std::string PathToFileUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The byte is unsigned so that values from 0x80 up index kHex with 8 to 15 and not with a
    // negative number. A space, 0x20, becomes %20; a two-byte UTF-8 character becomes two escapes.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

std::u16string Utf8ToAafString(std::string_view text) {
    std::u16string out;
    // A unit uses up at least one input byte, so this room, with one more for the terminator, is
    // enough.
    out.reserve(text.size() + 1);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        unsigned lead = static_cast<unsigned char>(text[i]);
        // Takes the low six bits of the byte k places after the lead. It does no bounds check
        // itself, so each branch tests i + k < n before calling it.
        auto next = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(text[i + k])) & 0x3f; };
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            i += 1;
        } else if ((lead & 0xe0) == 0xc0 && i + 1 < n) {
            // For the bytes C3 A9: 0xC3 & 0x1f is 3, shifted to 192, and 0xA9 & 0x3f is 41, which
            // gives 233, U+00E9.
            out.push_back(static_cast<char16_t>(((lead & 0x1f) << 6) | next(1)));
            i += 2;
        } else if ((lead & 0xf0) == 0xe0 && i + 2 < n) {
            out.push_back(static_cast<char16_t>(((lead & 0x0f) << 12) | (next(1) << 6) | next(2)));
            i += 3;
        } else if ((lead & 0xf8) == 0xf0 && i + 3 < n) {
            out.push_back(u'?');  // above the 16-bit range: no surrogate pair is written
            i += 4;
        } else {
            // Only one byte is skipped, so decoding can resume at the next one. A three-byte
            // sequence cut off after E2 82 gives two question marks.
            out.push_back(u'?');
            i += 1;
        }
    }
    // The zero is part of the string's size, so an empty text gives a string of length 1.
    out.push_back(0);
    return out;
}

// Numbers are stored low byte first, as RIFF requires, whatever the machine's own byte order. For
// 48000 samples at 48000 Hz the data size is 144000, the RIFF size 144036 and the byte rate
// 144000.
std::array<std::uint8_t, 44> AafWaveSummary(std::int64_t length, std::int32_t sampleRate) {
    std::array<std::uint8_t, 44> s{};
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, std::uint16_t v) {
        s[at] = static_cast<std::uint8_t>(v);
        s[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto text = [&](int at, const char* four) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<std::uint8_t>(four[i]);
    };
    const std::uint64_t cap = 0xffffffffull;
    std::uint64_t samples = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    // Three bytes per sample, held to what a 32-bit size field can store. Comparing with cap / 3
    // before multiplying keeps the product from overflowing. A negative length has already become
    // 0.
    std::uint64_t data = samples > cap / 3 ? cap : samples * 3;
    text(0, "RIFF");
    // The sum is made in 64 bits and capped again, because data may already be at the cap and 36
    // more would wrap to a small number.
    put32(4, static_cast<std::uint32_t>(std::min(data + 36, cap)));
    text(8, "WAVE");
    text(12, "fmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, static_cast<std::uint32_t>(sampleRate));
    put32(28, static_cast<std::uint32_t>(3ull * static_cast<std::uint32_t>(sampleRate)));
    put16(32, 3);
    put16(34, 24);
    text(36, "data");
    put32(40, static_cast<std::uint32_t>(data));
    return s;
}

// The clip names its target by mob id and slot id, not by pointer, so the target can be moved into
// the file independently. start is an offset within the target slot.
std::unique_ptr<AafObject> MakeAafSourceClip(std::int64_t length, const AafMobId& sourceId, std::uint32_t slotId,
                                             std::int64_t start) {
    auto clip = MakeAafObject(kClassSourceClip);
    SetAafDefinitionRef(*clip, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    SetAafInt64(*clip, kPidComponentLength, length);
    SetAafMobIdValue(*clip, kPidSourceReferenceSourceID, sourceId);
    SetAafUInt(*clip, kPidSourceReferenceSourceMobSlotID, slotId, 4);
    SetAafInt64(*clip, kPidSourceClipStartTime, start);
    return clip;
}

// Ownership of segment passes to the slot and that of the slot to the mob; the returned pointer is
// only a view of it.
AafObject* AppendAafTimelineSlot(AafObject& mob, std::int32_t sampleRate, std::unique_ptr<AafObject> segment,
                                 std::uint32_t slotId, const std::u16string& name) {
    auto slot = MakeAafObject(kClassTimelineMobSlot);
    SetAafUInt(*slot, kPidMobSlotSlotID, slotId, 4);
    SetAafString(*slot, kPidMobSlotSlotName, name);
    SetAafStrong(*slot, kPidMobSlotSegment, std::move(segment));
    SetAafRational(*slot, kPidTimelineMobSlotEditRate, sampleRate, 1);
    SetAafInt64(*slot, kPidTimelineMobSlotOrigin, 0);
    return AppendAafVector(mob, kPidMobSlots, std::move(slot));
}

bool AddAafSourceEssence(AafObject* header, AafObject* dictionary, AafObject* soundDef,
                         const std::string& essencePath, const std::string& sourceName,
                         std::int64_t essenceLength, std::int32_t sampleRate, AafMobId& outMasterMobId,
                         AafObject*& outMasterMob) {
    outMasterMob = nullptr;
    if (!header || !dictionary || !soundDef) return false;
    std::unique_ptr<AafObject> source = MakeAafMob(kClassSourceMob);
    if (!source) return false;
    const std::u16string name = Utf8ToAafString(sourceName);
    SetAafString(*source, kPidMobName, name);

    auto descriptor = MakeAafObject(kClassWAVEDescriptor);
    SetAafRational(*descriptor, kPidFileDescriptorSampleRate, sampleRate, 1);
    SetAafInt64(*descriptor, kPidFileDescriptorLength, essenceLength);
    // Built from the same length and rate as the descriptor's own fields, so the two descriptions
    // of the essence agree.
    std::array<std::uint8_t, 44> summary = AafWaveSummary(essenceLength, sampleRate);
    SetAafBytes(*descriptor, kPidWAVEDescriptorSummary, std::vector<std::uint8_t>(summary.begin(), summary.end()));
    auto locator = MakeAafObject(kClassNetworkLocator);
    SetAafString(*locator, kPidNetworkLocatorURLString, Utf8ToAafString(PathToFileUrl(essencePath)));
    AppendAafVector(*descriptor, kPidEssenceDescriptorLocator, std::move(locator));
    SetAafStrong(*source, kPidSourceMobEssenceDescription, std::move(descriptor));

    // The source mob is the end of the chain: its clip refers to no further mob, and the locator
    // leads to the samples.
    AafMobId none{};
    AppendAafTimelineSlot(*source, sampleRate, MakeAafSourceClip(essenceLength, none, 0, 0), 1,
                          Utf8ToAafString("Audio"));
    AafMobId sourceId{};
    // The id has to be read before the mob is moved into the header, since source is null
    // afterwards. The master's clip needs it to find this mob.
    GetAafMobId(*source, kPidMobMobID, sourceId);
    AddAafMob(*header, std::move(source));

    std::unique_ptr<AafObject> master = MakeAafMob(kClassMasterMob);
    if (!master) return false;
    SetAafString(*master, kPidMobName, name);
    // Slot 1 is the one given to the source mob above. Both clips start at 0 and have the same
    // length, so a position in the master mob is the same sample in the essence file.
    AppendAafTimelineSlot(*master, sampleRate, MakeAafSourceClip(essenceLength, sourceId, 1, 0), 1,
                          Utf8ToAafString("Audio"));
    GetAafMobId(*master, kPidMobMobID, outMasterMobId);
    outMasterMob = AddAafMob(*header, std::move(master));
    return outMasterMob != nullptr;
}
