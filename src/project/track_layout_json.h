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
// slots are dropped, up to 5 the shapes' homes take their defaults.
void ParseProjectTrackLayoutJson(TrackLayout& layout, const JsonValue& value, int version);
