/*
 * Converts the track layout to and from its JSON object in the project file. Busses are stored
 * under "group0", "group1" and so on by their position in the layout's array, while the bus order
 * and the shapes' homes are separate number arrays. Reading goes in steps that build on each
 * other: the bus count bounds the rest, the busses bring their ids, and only then can the next
 * free id and the default shape homes be worked out. The slot functions need no whole layout, so
 * they also serve callers that have just a slot array.
 */
#include "project/track_layout_json.h"

#include <climits>
#include <cstdio>
#include <span>

#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "project/bus_layout.h"

namespace {

// Home busses of files before shape homes were stored: Spot, Bloom, Contour, Fill, Scatter, Clip, Bed.
constexpr int kLegacyShapeHome[kEventShapeCount] = {1, 2, 2, 0, 1, 1, 0};
// Template-mode files kept one track count per format: mono, stereo, 5.1, 7.1.
constexpr const char* kLegacyTrackCountKeys[] = {"monoTracks", "stereoTracks", "tracks51", "tracks71"};

// Bus positions and ids are written in the number form, like every other array element.
void WriteIntsAsNumbers(JsonWriter& writer, const char* key, const int* values, int count) {
    // The buffer holds kMaxBusses values, so count must not be larger.
    float numbers[kMaxBusses];
    for (int i = 0; i < count; ++i) numbers[i] = float(values[i]);
    WriteJsonNumberArray(writer, key, std::span<const float>(numbers, std::size_t(count)));
}

// A slot goes on lines of its own between "{ " and " }", its members at the slot's indentation.
void WriteSlot(JsonWriter& writer, const BusSlot& slot) {
    writer.BeginItem();
    writer.out << "{ ";
    // The braces go straight to the stream, so the comma flag is set by hand: off here so that no
    // comma precedes "n", on again at the end so that whatever follows the slot is separated from
    // it.
    writer.needComma = false;
    writer.WriteInt("n", slot.trackCount);
    writer.WriteInt("fmt", slot.fmt);
    if (slot.label[0] != '\0') WriteJsonTextMember(writer, "label", FixedTextView(slot.label));
    writer.out << " }";
    writer.needComma = true;
}

void WriteBus(JsonWriter& writer, const Bus& bus) {
    WriteJsonTextMember(writer, "name", FixedTextView(bus.name));
    writer.WriteInt("busId", bus.busId);
    writer.WriteInt("colorIdx", bus.colorIdx);
    writer.WriteNumber("targetLUFS", bus.targetLUFS);
    WriteBusSlotsJson(writer, bus.slots, bus.slotCount);
}

// Appends without a bounds check, so callers first make sure that slotCount is below kMaxBusSlots.
void AddSlot(BusSlot (&slots)[kMaxBusSlots], int& slotCount, int tracks, int format, std::string_view label) {
    BusSlot& slot = slots[slotCount++];
    slot.trackCount = tracks;
    slot.fmt = format;
    CopyFixedText(slot.label, label);
}

void AddSlot(Bus& bus, int tracks, int format, std::string_view label) {
    AddSlot(bus.slots, bus.slotCount, tracks, format, label);
}

void ReadSlots(Bus& bus, const JsonValue& stored, bool templateMode) {
    bus.slotCount = 0;
    const JsonValue& slots = stored.GetMember("slots");
    if (IsJsonOfType(slots, JsonType::Array)) {
        bus.slotCount = ReadBusSlotsJson(slots, bus.slots);
    } else if (templateMode) {
        // Each legacy count above zero becomes one unlabelled slot, and the format number doubles
        // as index into the key table: "monoTracks" 2 and "tracks51" 1 give a mono slot of 2
        // tracks and a 5.1 slot of 1.
        for (int format = kFormatMono; format <= kFormat71; ++format) {
            const int tracks = ReadJsonIntClamped(stored, kLegacyTrackCountKeys[format], 0, 0, kMaxSlotTracks);
            if (tracks > 0 && bus.slotCount < kMaxBusSlots) AddSlot(bus, tracks, format, {});
        }
    }
}

void ReadBus(Bus& bus, const JsonValue& stored, int position, bool templateMode, int version) {
    const std::string_view name = ReadJsonText(stored, "name");
    if (!name.empty()) CopyFixedText(bus.name, name);
    // A bus stored without an id takes its position as id, so the third bus gets 2.
    bus.busId = ReadJsonInt(stored, "busId", position);
    bus.colorIdx = ReadJsonInt(stored, "colorIdx", position);
    if (stored.HasMember("targetLUFS")) bus.targetLUFS = ReadJsonFloatClamped(stored, "targetLUFS", -24.0f, -60.0f, -6.0f);
    ReadSlots(bus, stored, templateMode);
    if (version <= 8) bus.slotCount = 0;  // slots of older files described another delivery model
}

bool IsLiveBusId(const TrackLayout& layout, int busId) {
    for (int i = 0; i < LiveBusCount(layout); ++i)
        if (layout.buses[i].busId == busId) return true;
    return false;
}

void ReadShapeHomes(TrackLayout& layout, const JsonValue& stored, int version) {
    const JsonValue& homes = stored.GetMember("shapeHome");
    // Homes are bus ids, not positions. An array shorter than the shape count is not used in part;
    // all shapes then take the defaults below.
    if (version > 5 && homes.elements().size() >= std::size_t(kEventShapeCount)) {
        for (int s = 0; s < kEventShapeCount; ++s) layout.shapeHome[s] = JsonNumberToInt(homes.GetElement(s), 0);
        return;
    }
    for (int s = 0; s < kEventShapeCount; ++s) {
        const int home = kLegacyShapeHome[s];
        // With live ids 0 and 1, a default home of 2 names no live bus and is replaced by the
        // first bus's id.
        layout.shapeHome[s] = home < 0 || !IsLiveBusId(layout, home) ? layout.buses[0].busId : home;
    }
}

}  // namespace

bool RepairBusOrder(const int* stored, int busCount, int* order) {
    bool seen[kMaxBusses] = {};
    int placed = 0;
    bool whole = true;
    for (int j = 0; j < busCount; ++j) {
        const int bus = stored[j];
        // For four busses, stored 2, 2, 5, 0 keeps 2 and 0 and drops the repeat and the
        // out-of-range 5. The loop below then appends 1 and 3, so the order becomes 2, 0, 1, 3 and
        // the result is false.
        if (bus < 0 || bus >= busCount || seen[bus]) {
            whole = false;
            continue;
        }
        seen[bus] = true;
        order[placed++] = bus;
    }
    for (int bus = 0; bus < busCount; ++bus) {
        if (!seen[bus]) order[placed++] = bus;
    }
    return whole;
}

void WriteBusSlotsJson(JsonWriter& writer, const BusSlot (&slots)[kMaxBusSlots], int slotCount) {
    writer.WriteKey("slots");
    writer.BeginArray();
    const int count = ClampInt(slotCount, 0, kMaxBusSlots);
    for (int i = 0; i < count; ++i) WriteSlot(writer, slots[i]);
    writer.EndArray();
}

int ReadBusSlotsJson(const JsonValue& stored, BusSlot (&slots)[kMaxBusSlots]) {
    int slotCount = 0;
    if (stored.type() != JsonType::Array) return 0;
    for (const JsonValue& item : stored.elements()) {
        if (slotCount >= kMaxBusSlots) break;
        const int tracks = ReadJsonIntClamped(item, "n", 0, 0, kMaxSlotTracks);
        // Skipping comes before AddSlot, so an empty slot uses up none of the kMaxBusSlots places.
        if (tracks == 0) continue;
        AddSlot(slots, slotCount, tracks, ReadJsonIntClamped(item, "fmt", kFormatStereo, kFormatMono, kFormat71),
                ReadJsonText(item, "label"));
    }
    return slotCount;
}

void WriteProjectTrackLayoutJson(JsonWriter& writer, const TrackLayout& layout) {
    const int busCount = LiveBusCount(layout);
    writer.WriteKey("trackLayout");
    writer.BeginObject();
    writer.WriteInt("busCount", layout.busCount);
    writer.WriteInt("nextBusId", layout.nextBusId);
    WriteIntsAsNumbers(writer, "busOrder", layout.busOrder, busCount);
    WriteIntsAsNumbers(writer, "shapeHome", layout.shapeHome, kEventShapeCount);
    for (int i = 0; i < busCount; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "group%d", i);
        writer.WriteKey(key);
        writer.BeginObject();
        WriteBus(writer, layout.buses[i]);
        writer.EndObject();
    }
    writer.EndObject();
}

bool ParseProjectTrackLayoutJson(TrackLayout& layout, const JsonValue& value, int version) {
    if (!IsJsonOfType(value, JsonType::Object)) return true;
    const int busCount = ReadJsonIntClamped(value, "busCount", 3, 1, kMaxBusses);
    layout.busCount = busCount;
    const bool templateMode = ReadJsonBool(value, "templateMode", false);

    bool orderWhole = true;
    const JsonValue& order = value.GetMember("busOrder");
    // An array with fewer entries than busses leaves busOrder as it was and does not count as
    // damage.
    if (order.elements().size() >= std::size_t(busCount)) {
        int stored[kMaxBusses] = {};
        for (int j = 0; j < busCount; ++j) stored[j] = JsonNumberToInt(order.GetElement(j), -1);
        orderWhole = RepairBusOrder(stored, busCount, layout.busOrder);
    }

    for (int j = 0; j < busCount; ++j) {
        char key[24];
        std::snprintf(key, sizeof key, "group%d", j);
        const JsonValue& stored = value.GetMember(key);
        if (IsJsonOfType(stored, JsonType::Object)) ReadBus(layout.buses[j], stored, j, templateMode, version);
    }

    // Finds the number after the largest id in use: ids 0, 4 and 2 give 5, so a stored "nextBusId"
    // of 3 is raised to 5 and one of 9 is kept.
    int next = 0;
    for (int j = 0; j < busCount; ++j) {
        const int id = layout.buses[j].busId;
        const int after = id == INT_MAX ? INT_MAX : id + 1;  // a stored id may be the int maximum
        if (after > next) next = after;
    }
    const int storedNext = ReadJsonInt(value, "nextBusId", next);
    layout.nextBusId = storedNext < next ? next : storedNext;

    // Runs after the busses are read, because the default homes are checked against their ids.
    ReadShapeHomes(layout, value, version);
    return orderWhole;
}
