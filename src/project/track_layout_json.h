#pragma once
// The "trackLayout" object of the project file: the busses in use, their order, the shapes' home
// busses and each bus's delivery slots; the reader takes the legacy slot counts of template-mode
// files and the version rules of older files.

#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "project/bus_layout.h"

// Writes the member "trackLayout" with the first busCount busses.
void WriteProjectTrackLayoutJson(JsonWriter& writer, const TrackLayout& layout);

// Reads a stored "trackLayout" object into layout; anything but an object leaves it unchanged. Busses
// whose member is absent keep what they hold. version is the file's format version: up to 8 the bus
// slots are dropped, up to 5 the shapes' homes take their defaults. False when the stored bus order
// was damaged (a bus named twice or not at all, an entry that names no live bus) and was repaired.
bool ParseProjectTrackLayoutJson(TrackLayout& layout, const JsonValue& value, int version);

// The first busCount entries of `order` from `stored` (busCount entries): each live bus once, in the
// stored order, entries that repeat a bus or name none left out, the busses not named appended in
// index order. False when anything had to be left out or appended.
bool RepairBusOrder(const int* stored, int busCount, int* order);

// The member "slots" with the first slotCount slots (cut to 0..8), each between "{ " and " }" with
// its members on lines of their own; "label" only when it is not empty. The bus template file
// writes its slots the same way.
void WriteBusSlotsJson(JsonWriter& writer, const BusSlot (&slots)[kMaxBusSlots], int slotCount);

// Reads a stored "slots" array into slots, in order until 8 are taken: "n" clamped to 0..32 (absent
// 0), "fmt" to 0..3 (absent stereo), "label" cut to its buffer; a slot of 0 tracks is skipped.
// Returns how many were taken; anything but an array gives 0.
int ReadBusSlotsJson(const JsonValue& stored, BusSlot (&slots)[kMaxBusSlots]);
