/*
 * Turns the legacy section templates into bus templates and appends those whose name is not yet
 * taken to the caller's list. Each stored template is read into parallel section lists, its bus
 * map is resolved against them, and the resulting busses are copied into a fixed-size bus
 * template. Names pass through the same stored form before they are compared, so the name check
 * holds from one start to the next. Saving comes once, after the loop, and only when a template
 * was added.
 */
#include "export/plan/delivery_templates.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "foundation/clamp.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "foundation/shared_sorts.h"
#include "foundation/utf8_check.h"

namespace {

constexpr const char* kDeliveryTemplatesFileName = "qv_delivery_templates.json";
constexpr std::uint64_t kMaxDeliveryTemplatesFileBytes = 8ull << 20;
constexpr int kMaxSectionTracks = 128;

// The text as the bus template file gives it back once written: the writer escapes each byte outside
// well-formed UTF-8 as a character of its own. A legacy name taken as it stands would never equal
// its saved form, and the template would be migrated again at every start.
std::string AsStoredText(std::string_view text) {
    // Well-formed text takes the short way; the rest goes through the real writer and reader, so
    // the result follows their escaping rules exactly.
    if (IsValidUtf8(text)) return std::string(text);
    JsonWriter writer;
    writer.WriteString(text);
    const std::string quoted = std::move(writer.out).str();
    const char* cursor = quoted.c_str();
    return ParseJsonString(cursor);
}

// Parallel lists: index i in all three describes the same kept section, so they must be filled
// together.
struct Sections {
    std::vector<std::string> names;
    std::vector<int> counts;
    std::vector<int> formats;
};

// The sections that declare tracks: a section whose "n" is not a number or is below 1 is dropped,
// so the bus map's indices count only the kept ones.
Sections ReadSections(const JsonValue& stored) {
    Sections sections;
    const JsonValue& list = stored.GetMember("sections");
    if (list.type() != JsonType::Array) return sections;
    for (const JsonValue& section : list.elements()) {
        const int n = ReadJsonInt(section, "n", 0);
        if (n < 1) continue;
        sections.names.push_back(AsStoredText(ReadJsonText(section, "name")));
        // Caps the stored count early; SectionSlot clamps it again to what a slot may hold.
        sections.counts.push_back(n < kMaxSectionTracks ? n : kMaxSectionTracks);
        sections.formats.push_back(ReadJsonIntClamped(section, "fmt", kFormatMono, kFormatMono, kFormat71));
    }
    return sections;
}

// Exact comparison, so names that differ only in case count as different templates.
bool HasTemplateNamed(const std::vector<BusTemplate>& templates, std::string_view name) {
    for (const BusTemplate& busTemplate : templates)
        if (busTemplate.name == name) return true;
    return false;
}

BusSlot SectionSlot(int count, int format) {
    BusSlot slot;
    slot.trackCount = ClampInt(count, 1, kMaxSlotTracks);
    slot.fmt = ClampInt(format, kFormatMono, kFormat71);
    return slot;
}

}  // namespace

std::vector<TrackListBus> ConvertDeliveryTemplate(const std::vector<std::string>& sectionNames,
                                                  const std::vector<int>& sectionCounts,
                                                  const std::vector<int>& sectionFormats,
                                                  const std::vector<std::string>& busNames,
                                                  const std::vector<int>& busStarts) {
    // The shortest list sets the count, so every index below it is valid in all three.
    const std::size_t sectionCount = std::min({sectionNames.size(), sectionCounts.size(), sectionFormats.size()});
    struct Entry {
        // Views the caller's busNames, which outlives the entries.
        std::string_view bus;
        std::size_t start;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < busNames.size() && i < busStarts.size(); ++i) {
        // The negative test must come before the cast, which would turn -1 into a huge index. A
        // map entry without a section number arrives as -1 and is dropped here.
        if (busNames[i].empty() || busStarts[i] < 0 || std::size_t(busStarts[i]) >= sectionCount) continue;
        entries.push_back({busNames[i], std::size_t(busStarts[i])});
    }
    // Each entry ends where the next one starts, so the entries must be in order of start; the
    // name breaks ties, which makes the result independent of the map's order. With 5 sections and
    // starts 0 and 3, the first bus takes sections 0 to 2 and the second 3 and 4.
    ApplyOrder(entries, StableOrder(entries.size(), [&](std::size_t a, std::size_t b) {
                   if (entries[a].start != entries[b].start) return entries[a].start < entries[b].start;
                   return entries[a].bus < entries[b].bus;
               }));

    std::vector<TrackListBus> busses;
    std::vector<bool> covered(sectionCount, false);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::size_t end = e + 1 < entries.size() ? entries[e + 1].start : sectionCount;
        TrackListBus bus;
        for (std::size_t s = entries[e].start; s < end && bus.slots.size() < std::size_t(kMaxBusSlots); ++s) {
            bus.slots.push_back(SectionSlot(sectionCounts[s], sectionFormats[s]));
            covered[s] = true;
        }
        // Of several entries with the same start, all but the last have an empty range and give no
        // bus; the last by name takes the sections.
        if (bus.slots.empty()) continue;
        if (busses.size() >= std::size_t(kMaxMigratedBusses)) return {};
        bus.name = entries[e].bus;
        busses.push_back(std::move(bus));
    }
    // Picks up sections before the first entry's start and those beyond a bus's slot limit. They
    // follow the mapped busses, so the bus order can differ from the section order.
    for (std::size_t s = 0; s < sectionCount; ++s) {
        if (covered[s]) continue;
        if (busses.size() >= std::size_t(kMaxMigratedBusses)) return {};
        TrackListBus bus;
        // Numbered from 1: an unnamed section at index 2 becomes "Section 3".
        bus.name = sectionNames[s].empty() ? "Section " + std::to_string(s + 1) : sectionNames[s];
        bus.slots.push_back(SectionSlot(sectionCounts[s], sectionFormats[s]));
        busses.push_back(std::move(bus));
    }
    return busses;
}

BusTemplate BusTemplateFromTrackList(const std::string& name, const std::vector<TrackListBus>& busses) {
    BusTemplate busTemplate;
    InitBusTemplate(busTemplate);
    busTemplate.name = name;
    // At least one bus even for an empty list; the loop's second condition then keeps busses[0]
    // from being read.
    const int count = ClampInt(int(std::min(busses.size(), std::size_t(kMaxBusses))), 1, kMaxBusses);
    busTemplate.busCount = count;
    for (int j = 0; j < count && std::size_t(j) < busses.size(); ++j) {
        TemplateBus& bus = busTemplate.buses[j];
        CopyFixedText(bus.name, busses[std::size_t(j)].name);
        bus.colorIdx = j;
        bus.targetLUFS = kBlankBusTargetLUFS;
        const std::vector<BusSlot>& slots = busses[std::size_t(j)].slots;
        // The slots go into a fixed array, so anything past its size is left out.
        bus.slotCount = int(std::min(slots.size(), std::size_t(kMaxBusSlots)));
        for (int k = 0; k < bus.slotCount; ++k) bus.slots[k] = slots[std::size_t(k)];
    }
    return busTemplate;
}

void MigrateDeliveryTemplates(const std::string& prefsFolder, std::vector<BusTemplate>& templates) {
    const std::string path = PrefsFolderFile(prefsFolder, kDeliveryTemplatesFileName);
    std::string text;
    if (path.empty() || ReadWholeFile(path, kMaxDeliveryTemplatesFileBytes, text) != FileReadStatus::Ok) return;
    // A text cut short would migrate a template without its later sections, and under its name it
    // would never be migrated again: only a whole file is read.
    JsonValue root;
    if (!ParseJsonDocument(text, root)) return;
    const JsonValue& list = root.GetMember("templates");
    if (list.type() != JsonType::Array) return;

    int migrated = 0;
    for (const JsonValue& stored : list.elements()) {
        // Templates not reached stay in the legacy file and are tried again at the next start.
        if (templates.size() >= std::size_t(kMaxBusTemplates)) break;
        const std::string name = AsStoredText(ReadJsonText(stored, "name"));
        // The list grows inside this loop, so a second legacy template of the same name is skipped
        // too and the first one wins.
        if (name.empty() || HasTemplateNamed(templates, name)) continue;
        const Sections sections = ReadSections(stored);
        if (sections.names.empty()) continue;
        std::vector<std::string> busNames;
        std::vector<int> busStarts;
        const JsonValue& busMap = stored.GetMember("busMap");
        if (busMap.type() == JsonType::Array) {
            for (const JsonValue& entry : busMap.elements()) {
                busNames.push_back(AsStoredText(ReadJsonText(entry, "bus")));
                busStarts.push_back(ReadJsonInt(entry, "section", -1));
            }
        }
        const std::vector<TrackListBus> busses =
            ConvertDeliveryTemplate(sections.names, sections.counts, sections.formats, busNames, busStarts);
        // At least one section exists here and each section ends up in some bus, so an empty
        // result can only mean that too many busses were needed.
        if (busses.empty()) {
            std::printf("[Layout] delivery template \"%s\" needs %d busses (max %d) - NOT migrated. It remains in "
                        "qv_delivery_templates.json.\n",
                        name.c_str(), int(sections.names.size()), kMaxMigratedBusses);
            continue;
        }
        templates.push_back(BusTemplateFromTrackList(name, busses));
        ++migrated;
    }
    if (migrated == 0) return;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, "4b"
    // would be read as part of \xA7.
    std::printf("[Layout] migrated %d delivery template%s into bus layouts (\xC2\xA7" "4b)\n", migrated,
                migrated == 1 ? "" : "s");
    SaveBusTemplates(prefsFolder, templates);
}
