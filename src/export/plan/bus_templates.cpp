/*
 * Keeps named bus layouts as JSON text in the prefs folder and carries them into and out of a
 * project's track layout. Loading reads the file, parses it and clamps counts and positions so
 * that they can index the fixed arrays; saving builds the text and replaces the file as a whole. A
 * load that finds damage leaves a note by path, and a later save acts on it before it overwrites
 * anything. A template names a shape's home by bus position while a layout names it by bus id, so
 * taking a template and applying one each translate between the two.
 */
#include "export/plan/bus_templates.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <utility>

#include "foundation/clamp.h"
#include "foundation/damaged_files.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "foundation/path_parts.h"
#include "project/project_document.h"
#include "project/track_layout_json.h"

namespace {

constexpr const char* kBusTemplatesFileName = "qv_bus_templates.json";
// A thousand full templates take well under this; anything larger is not a template file.
constexpr std::uint64_t kMaxBusTemplatesFileBytes = 8ull << 20;

// Whether the first busCount entries, each read as the bus order reads it (an entry that is not a
// live position stands for its own position), name every bus exactly once. Two positions naming one
// bus would give it two runs of output tracks that overlap.
bool IsBusOrderPermutation(const int* order, int busCount) {
    // busCount may not exceed kMaxBusses, the size of this table. With three busses, {1, 0, 7}
    // passes, as 7 is not live and stands for its own position 2; {1, 7, 2} fails, as 7 then
    // stands for position 1 and bus 1 is already taken.
    bool seen[kMaxBusses] = {};
    for (int p = 0; p < busCount; ++p) {
        const int bus = order[p] >= 0 && order[p] < busCount ? order[p] : p;
        if (seen[bus]) return false;
        seen[bus] = true;
    }
    // busCount different values, all from 0 to busCount - 1, leave no bus out, so no second pass
    // is needed.
    return true;
}

// Needs busCount to be read already. The order is taken whole or not at all: it is gathered aside
// first, and a short or repeating one leaves the template's initial order in place.
void ReadTemplateBusOrder(BusTemplate& busTemplate, const JsonValue& order) {
    if (!IsJsonOfType(order, JsonType::Array) || order.elements().size() < std::size_t(busTemplate.busCount)) return;
    int read[kMaxBusses];
    // The upper bound is the array's, not busCount - 1: while busCount is below kMaxBusses, an
    // entry past the live busses stays past them and keeps standing for its own position. Clamped
    // to the last live bus, it could repeat that bus and have the whole order refused.
    for (int p = 0; p < busTemplate.busCount; ++p)
        read[p] = ClampInt(JsonNumberToInt(order.GetElement(p), p), 0, kMaxBusses - 1);
    if (!IsBusOrderPermutation(read, busTemplate.busCount)) return;
    for (int p = 0; p < busTemplate.busCount; ++p) busTemplate.busOrder[p] = read[p];
}

void ReadTemplateShapeHomes(BusTemplate& busTemplate, const JsonValue& homes) {
    if (!IsJsonOfType(homes, JsonType::Array) || homes.elements().size() < std::size_t(kEventShapeCount)) {
        SetDefaultTemplateShapeHomes(busTemplate);
        return;
    }
    // Homes are positions among the template's busses, so busCount must be final here. With two
    // busses a stored 5 becomes 1.
    for (int s = 0; s < kEventShapeCount; ++s)
        busTemplate.shapeHome[s] = ClampInt(JsonNumberToInt(homes.GetElement(s), 0), 0, busTemplate.busCount - 1);
}

// The position serves as the colour when none is stored, so busses without one still differ from
// each other.
void ReadTemplateBus(TemplateBus& bus, const JsonValue& stored, int position) {
    CopyFixedText(bus.name, ReadJsonText(stored, "name"));
    bus.targetLUFS = ReadJsonFloatClamped(stored, "targetLUFS", kBlankBusTargetLUFS, -60.0f, -6.0f);
    bus.colorIdx = ReadJsonInt(stored, "colorIdx", position);
    const JsonValue& slots = stored.GetMember("slots");
    bus.slotCount = IsJsonOfType(slots, JsonType::Array) ? ReadBusSlotsJson(slots, bus.slots) : 0;
}

// False for a template without a name, which is never kept.
bool ReadBusTemplate(const JsonValue& stored, BusTemplate& busTemplate) {
    InitBusTemplate(busTemplate);
    const std::string_view name = ReadJsonText(stored, "name");
    if (name.empty()) return false;
    busTemplate.name.assign(name);
    // Read before the order, the homes and the busses, which all use it as their bound.
    busTemplate.busCount = ClampInt(ReadJsonInt(stored, "busCount", 3), 1, kMaxBusses);
    ReadTemplateBusOrder(busTemplate, stored.GetMember("busOrder"));
    ReadTemplateShapeHomes(busTemplate, stored.GetMember("shapeHome"));
    const JsonValue& buses = stored.GetMember("buses");
    if (IsJsonOfType(buses, JsonType::Array)) {
        const std::span<const JsonValue> items = buses.elements();
        // Stored busses past busCount are ignored; when there are fewer, the remaining ones keep
        // the values InitBusTemplate gave them.
        for (int j = 0; j < busTemplate.busCount && std::size_t(j) < items.size(); ++j)
            ReadTemplateBus(busTemplate.buses[j], items[std::size_t(j)], j);
    }
    return true;
}

void WriteIntArray(JsonWriter& writer, const char* key, const int* values, int count) {
    // count may not exceed kMaxBusses. The shape homes are written through here too, so
    // kEventShapeCount is held to the same bound.
    float numbers[kMaxBusses];
    for (int i = 0; i < count; ++i) numbers[i] = float(values[i]);
    WriteJsonNumberArray(writer, key, std::span<const float>(numbers, std::size_t(count)));
}

void WriteBusTemplate(JsonWriter& writer, const BusTemplate& busTemplate) {
    // The clamped count is the one written and the one that bounds both loops over busses, so the
    // stored count agrees with the lengths of busOrder and buses.
    const int busCount = ClampInt(busTemplate.busCount, 1, kMaxBusses);
    writer.BeginObject();
    WriteJsonTextMember(writer, "name", busTemplate.name);
    writer.WriteInt("busCount", busCount);
    WriteIntArray(writer, "busOrder", busTemplate.busOrder, busCount);
    WriteIntArray(writer, "shapeHome", busTemplate.shapeHome, kEventShapeCount);
    writer.WriteKey("buses");
    writer.BeginArray();
    for (int j = 0; j < busCount; ++j) {
        const TemplateBus& bus = busTemplate.buses[j];
        writer.BeginObject();
        WriteJsonTextMember(writer, "name", FixedTextView(bus.name));
        writer.WriteNumber("targetLUFS", bus.targetLUFS);
        writer.WriteInt("colorIdx", bus.colorIdx);
        WriteBusSlotsJson(writer, bus.slots, bus.slotCount);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
}

// The writer's line feeds as CR LF: the file is a text file of the platform that made the format.
// A line feed inside a string is written escaped, so every one in the text ends a line.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// What a template bus and a project bus have in common: name, loudness target, colour and slots.
template <typename To, typename From>
void CopySharedBusFields(To& to, const From& from) {
    CopyFixedText(to.name, FixedTextView(from.name));
    to.targetLUFS = from.targetLUFS;
    to.colorIdx = from.colorIdx;
    to.slotCount = ClampInt(from.slotCount, 0, kMaxBusSlots);
    // Copies the slots past slotCount as well, so none of the target bus's former slots stay
    // behind.
    for (int k = 0; k < kMaxBusSlots; ++k) to.slots[k] = from.slots[k];
}

int FreshBusId(TrackLayout& layout) {
    // A damaged project may have run the counter to its end: the last id is then given again rather
    // than overflowing.
    return layout.nextBusId == INT_MAX ? INT_MAX : layout.nextBusId++;
}

}  // namespace

void InitBusTemplate(BusTemplate& busTemplate) {
    busTemplate = BusTemplate{};
}

// Follows busCount, which must be set first. One bus takes every shape; two give {0, 1, 1, 1, 0,
// 0, 1}; five give {0, 1, 1, 4, 0, 0, 4}.
void SetDefaultTemplateShapeHomes(BusTemplate& busTemplate) {
    const int last = ClampInt(busTemplate.busCount, 1, kMaxBusses) - 1;
    const int second = last < 1 ? last : 1;
    const int homes[kEventShapeCount] = {0, second, second, last, 0, 0, last};
    for (int s = 0; s < kEventShapeCount; ++s) busTemplate.shapeHome[s] = homes[s];
}

// An empty folder gives an empty path, which loading and saving both take as having no place for
// the file.
std::string PrefsFolderFile(const std::string& prefsFolder, std::string_view fileName) {
    if (prefsFolder.empty()) return {};
    const char end = prefsFolder.back();
    return prefsFolder + (end == '/' || end == '\\' ? "" : "/") + std::string(fileName);
}

std::string GetBusTemplatesPath(const std::string& prefsFolder) {
    return PrefsFolderFile(prefsFolder, kBusTemplatesFileName);
}

void ParseBusTemplatesText(const std::string& text, std::vector<BusTemplate>& templates, bool* damaged) {
    templates.clear();
    // Made before the parse and asked after the last read, so what it refused on the way counts as
    // damage even when the text is well formed.
    const JsonTypeCheck check;
    JsonValue root;
    const bool wellFormed = ParseJsonDocument(text, root);
    if (wellFormed) {
        const JsonValue& list = root.GetMember("templates");
        if (IsJsonOfType(list, JsonType::Array)) {
            for (const JsonValue& stored : list.elements()) {
                // Counts the templates kept, so nameless entries do not use up the limit.
                if (templates.size() >= std::size_t(kMaxBusTemplates)) break;
                BusTemplate busTemplate;
                if (ReadBusTemplate(stored, busTemplate)) templates.push_back(std::move(busTemplate));
            }
        }
    }
    if (damaged) *damaged = !wellFormed || check.FoundRefused();
}

std::string BuildBusTemplatesText(const std::vector<BusTemplate>& templates) {
    JsonWriter writer;
    writer.BeginObject();
    writer.WriteInt("qv_bus_templates_version", 1);
    writer.WriteKey("templates");
    writer.BeginArray();
    for (const BusTemplate& busTemplate : templates) WriteBusTemplate(writer, busTemplate);
    writer.EndArray();
    writer.EndObject();
    return WithCrLf(std::move(writer.out).str());
}

void LoadBusTemplates(const std::string& prefsFolder, std::vector<BusTemplate>& templates) {
    templates.clear();
    const std::string path = GetBusTemplatesPath(prefsFolder);
    std::string text;
    // A file that cannot be read gives an empty list and no damage note.
    if (path.empty() || ReadWholeFile(path, kMaxBusTemplatesFileBytes, text) != FileReadStatus::Ok) return;
    bool damaged = false;
    ParseBusTemplatesText(text, templates, &damaged);
    if (damaged) NoteFileReadDamaged(path);
}

bool SaveBusTemplates(const std::string& prefsFolder, const std::vector<BusTemplate>& templates) {
    const std::string path = GetBusTemplatesPath(prefsFolder);
    if (path.empty()) return false;
    CreateFolders(prefsFolder);
    std::string kept;
    std::string keepError;
    // Must come before the write, which would replace the damaged file and lose what could still
    // be recovered from it. When it cannot be kept aside, the save is given up and the file stays
    // as it is.
    if (!KeepAsideIfReadDamaged(path, kept, keepError)) {
        std::printf("[Layout] bus template store write failed: %s\n", path.c_str());
        std::printf("[Layout] Could not keep the damaged file %s aside: %s\n", path.c_str(), keepError.c_str());
        return false;
    }
    if (!kept.empty()) std::printf("[Layout] Kept the damaged file %s as %s\n", path.c_str(), kept.c_str());
    if (!WriteFileAtomic(path, BuildBusTemplatesText(templates))) {
        std::printf("[Layout] bus template store write failed: %s\n", path.c_str());
        return false;
    }
    return true;
}

BusTemplate MakeBusTemplate(const TrackLayout& layout, std::string_view name) {
    BusTemplate busTemplate;
    InitBusTemplate(busTemplate);
    busTemplate.name.assign(name);
    const int live = LiveBusCount(layout);
    // A layout without live busses still gives a template of one bus, which keeps its initial
    // fields because the copy below runs over live busses only.
    busTemplate.busCount = live < 1 ? 1 : live;
    for (int p = 0; p < busTemplate.busCount; ++p) busTemplate.busOrder[p] = layout.busOrder[p];
    for (int s = 0; s < kEventShapeCount; ++s) {
        int position = 0;
        // Turns the home's bus id into its position: with bus ids 4, 9 and 6, home 9 becomes 1. A
        // negative id, or one that no live bus has, gives position 0.
        for (int i = 0; i < live && layout.shapeHome[s] >= 0; ++i) {
            if (layout.buses[i].busId != layout.shapeHome[s]) continue;
            position = i;
            break;
        }
        busTemplate.shapeHome[s] = ClampInt(position, 0, busTemplate.busCount - 1);
    }
    for (int i = 0; i < live; ++i) CopySharedBusFields(busTemplate.buses[i], layout.buses[i]);
    return busTemplate;
}

// A template of exactly the same name is replaced where it stands, so the list keeps its order;
// otherwise the new one goes to the end.
void StoreBusTemplate(std::vector<BusTemplate>& templates, BusTemplate busTemplate) {
    for (BusTemplate& existing : templates) {
        if (existing.name != busTemplate.name) continue;
        existing = std::move(busTemplate);
        return;
    }
    templates.push_back(std::move(busTemplate));
}

// Returns how many events lost their bus override because no new bus bears the old one's name. The
// lock is held to the end, so whoever takes it sees the busses and the overrides change together.
int ApplyBusTemplateToDocument(ProjectDocument& document, const BusTemplate& busTemplate) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    TrackLayout& layout = document.trackLayout;

    // Copied as strings before the busses are overwritten, since the names live in the very
    // records the template replaces.
    std::vector<std::pair<int, std::string>> oldNames;
    for (int i = 0; i < LiveBusCount(layout); ++i)
        oldNames.emplace_back(layout.buses[i].busId, std::string(FixedTextView(layout.buses[i].name)));

    const int busCount = ClampInt(busTemplate.busCount, 1, kMaxBusses);
    layout.busCount = busCount;
    for (int p = 0; p < busCount; ++p) layout.busOrder[p] = busTemplate.busOrder[p];
    for (int i = 0; i < busCount; ++i) {
        Bus& to = layout.buses[i];
        CopySharedBusFields(to, busTemplate.buses[i]);
        to.tracksUsed = 0;
        // New ids keep a reference to a replaced bus from silently meaning whichever bus now holds
        // its position.
        to.busId = FreshBusId(layout);
    }
    for (int s = 0; s < kEventShapeCount; ++s) {
        // Runs after the loop above because it reads the new ids. With three busses, entry 5 takes
        // the id at position 2 and entry -1 the id at position 0.
        const int entry = busTemplate.shapeHome[s];
        const int position = entry < 0 ? 0 : (entry < busCount ? entry : busCount - 1);
        layout.shapeHome[s] = layout.buses[position].busId;
    }

    int reflowed = 0;
    // Overrides follow the bus name: if bus 4 was "Drums" and the template's "Drums" got id 12, an
    // override of 4 becomes 12. Where busses share a name, the first one wins. An override whose
    // old id was not live has no name to look up, so it is cleared to -1 and counted too.
    for (Event& event : document.events) {
        if (event.groupOverride < 0) continue;
        const std::string* oldName = nullptr;
        for (const auto& [id, name] : oldNames) {
            if (id != event.groupOverride) continue;
            oldName = &name;
            break;
        }
        int newId = -1;
        for (int i = 0; oldName && i < busCount; ++i) {
            if (FixedTextView(layout.buses[i].name) != *oldName) continue;
            newId = layout.buses[i].busId;
            break;
        }
        event.groupOverride = newId;
        if (newId < 0) ++reflowed;
    }
    return reflowed;
}
