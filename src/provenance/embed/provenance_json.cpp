/*
 * Reuses the project file's event, layer and source serialisers for records that live outside a
 * project, handing each of them a default RecordPathRule. The array writers put the braces around
 * every element, because the single-record writers emit members only. Reading starts from JSON
 * that is already parsed, and the budget check needs nothing but those parsed arrays and the
 * length of their text.
 */
#include "provenance/embed/provenance_json.h"

#include "foundation/app_version.h"
#include "foundation/record_budget.h"
#include "project/project_file_format.h"
#include "project/project_file_reader.h"
#include "project/event_json.h"
#include "project/layer_json.h"

// A rule with neither a collected-path map nor a base folder keeps every path as it is.

void WriteEventJson(JsonWriter& writer, const Event& event) { WriteEventJsonMembers(writer, event, RecordPathRule{}); }

void WriteLayerJson(JsonWriter& writer, const Layer& layer) { WriteLayerJsonMembers(writer, layer, RecordPathRule{}); }

void WriteLayerSourceJson(JsonWriter& writer, const char* key, const LayerSource& source) {
    WriteLayerSourceJsonMember(writer, RecordPathRule{}, key, source);
}

void WriteProvenanceJsonHead(JsonWriter& writer, const char* versionKey) {
    // The format number sits under the caller's key, so manifests and recipes are told apart by
    // that key while sharing the other head members.
    writer.WriteInt(versionKey, 1);
    writer.WriteKey("app");
    writer.WriteString("Quorvane");
    writer.WriteKey("app_version");
    writer.WriteString(AppVersion);
}

void WriteEventsJsonArray(JsonWriter& writer, const char* key, const std::vector<Event>& events) {
    writer.WriteKey(key);
    writer.BeginArray();
    // Order matters: in a manifest, a layer's eventIdx is a position in this array.
    for (const Event& event : events) {
        writer.BeginObject();
        WriteEventJson(writer, event);
        writer.EndObject();
    }
    writer.EndArray();
}

void WriteLayersJsonArray(JsonWriter& writer, const char* key, const std::vector<Layer>& layers) {
    writer.WriteKey(key);
    writer.BeginArray();
    for (const Layer& layer : layers) {
        writer.BeginObject();
        WriteLayerJson(writer, layer);
        writer.EndObject();
    }
    writer.EndArray();
}

void ParseEventJson(Event& event, const JsonValue& object, bool legacyShapes, int userShapeCount,
                    FileIdRegistry& registry) {
    ParseEventJsonMembers(event, object, RecordPathRule{}, legacyShapes, userShapeCount, registry);
}

void ParseLayerJson(Layer& layer, const JsonValue& object, FileIdRegistry& registry) {
    ParseLayerJsonMembers(layer, object, RecordPathRule{}, registry);
}

void ParseLayerSourceJson(const JsonValue& value, LayerSource& source, FileIdRegistry& registry) {
    ParseLayerSourceJsonWith(RecordPathRule{}, value, source, registry);
}

bool FitsProvenanceRecordBudget(const JsonValue& events, const JsonValue& layers, std::size_t textBytes) {
    ProjectRecordCounts counts;
    // Bounce sources nest inside events, so the length of the top-level array would undercount
    // them; layers count by array length alone. A recipe has no layers and passes a default
    // JsonValue for them.
    counts.events = CountStoredEvents(events);
    counts.layers = layers.elements().size();
    return EstimateProjectRecordBytes(counts) <= FileRecordBudget(textBytes);
}
