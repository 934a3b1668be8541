#pragma once
// The event, layer and alloy-source objects that every provenance record carries (embedded manifests
// and recipes, print records). They are the project file's objects, key for key, with its write
// conditions, defaults, clamps and legacy keys; the one difference is paths: a provenance record
// names each file where it lay on the machine that wrote it, so paths are written exactly as held and
// read back exactly as stored, never made relative to or joined with a project folder. The "fileRefs"
// array is WriteFileRefsJson (foundation/file_ref_json.h), called with the key "fileRefs".
//
// No state of its own: the readers take only the file-id registry's lock, and may hash a pinned file
// or alloy source whose stored id is empty (only regular files are opened). Any thread may call them.

#include <cstddef>
#include <vector>

#include "foundation/file_identity.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "project/event.h"
#include "project/layer.h"

// What provenance readers pass as the user-shape count: every stored index stays as stored, whether or
// not the current project has that shape. Code that indexes user shapes with it checks the range.
inline constexpr int kProvenanceUserShapeCount = 1 << 30;

// The members of one event object, nested "bounceSource" events included; the caller writes the braces.
void WriteEventJson(JsonWriter& writer, const Event& event);
// The members of one layer object, an alloy layer's three extra sources last; the caller writes the braces.
void WriteLayerJson(JsonWriter& writer, const Layer& layer);
// The key and the whole nested source object.
void WriteLayerSourceJson(JsonWriter& writer, const char* key, const LayerSource& source);

// The first members of an embedded record: versionKey with the format version 1, "app" and
// "app_version".
void WriteProvenanceJsonHead(JsonWriter& writer, const char* versionKey);
// The key and an array of one event object per event.
void WriteEventsJsonArray(JsonWriter& writer, const char* key, const std::vector<Event>& events);
// The key and an array of one layer object per layer.
void WriteLayersJsonArray(JsonWriter& writer, const char* key, const std::vector<Layer>& layers);

// Fill a record fresh from InitEvent / InitLayer (its defaults stand where the object is silent).
// Provenance readers pass legacyShapes false and kProvenanceUserShapeCount.
void ParseEventJson(Event& event, const JsonValue& object, bool legacyShapes, int userShapeCount,
                    FileIdRegistry& registry = GetFileIdRegistry());
void ParseLayerJson(Layer& layer, const JsonValue& object, FileIdRegistry& registry = GetFileIdRegistry());
// A value that is not an object leaves the source unchanged.
void ParseLayerSourceJson(const JsonValue& value, LayerSource& source,
                          FileIdRegistry& registry = GetFileIdRegistry());

// Whether the events (bounce sources counted) and layers that stored arrays ask for fit the record
// budget of a text of textBytes (foundation/record_budget.h), counted as the project reader counts
// them: a few bytes of text ("{},") can stand for a whole record, so a reader asks before it makes any.
bool FitsProvenanceRecordBudget(const JsonValue& events, const JsonValue& layers, std::size_t textBytes);
