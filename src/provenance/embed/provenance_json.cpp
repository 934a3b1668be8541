#include "provenance/embed/provenance_json.h"

#include "project/event_json.h"
#include "project/layer_json.h"

// A rule with neither a collected-path map nor a base folder keeps every path as it is.

void WriteEventJson(JsonWriter& writer, const Event& event) { WriteEventJsonMembers(writer, event, RecordPathRule{}); }

void WriteLayerJson(JsonWriter& writer, const Layer& layer) { WriteLayerJsonMembers(writer, layer, RecordPathRule{}); }

void WriteLayerSourceJson(JsonWriter& writer, const char* key, const LayerSource& source) {
    WriteLayerSourceJsonMember(writer, RecordPathRule{}, key, source);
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
