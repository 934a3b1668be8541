/*
 * Turns the picture read and its settings into the "optical" member and back. Frames travel as one
 * flat number array whose column order comes from kStoredColumns in both directions, with the
 * stride stored beside it so that the reader can step over columns it does not know. Events travel
 * as objects, one each. The reader fills the caller's trace and settings in place, replaces the
 * frames and events they held, and derives the frame count and the valid flag from the frames that
 * were really read.
 */
#include "project/project_optical_json.h"

#include <span>

#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "project/event.h"
#include "project/pref_ranges.h"

namespace {

// Both the length written and the least length the reader accepts. Each side walks intensityCurve
// up to this count, so it must not exceed that array's size.
constexpr int kTraceCurvePoints = 256;

// The stored columns of a frame, in their order.
constexpr float TraceFrame::*kStoredColumns[kStoredFrameStride] = {
    &TraceFrame::time,       &TraceFrame::brightness, &TraceFrame::brightnessDelta, &TraceFrame::motion,
    &TraceFrame::histogramDiff, &TraceFrame::colorTemp, &TraceFrame::saturation,   &TraceFrame::impact,
    &TraceFrame::flow,       &TraceFrame::composite,  &TraceFrame::adaptiveThr,
};

// One line per frame: its eleven columns with four significant digits, separated by commas.
void WriteFrames(JsonWriter& writer, const std::vector<TraceFrame>& frames) {
    // The array is flat: BeginItem is called once per frame, not per number, so the commas between
    // a frame's columns are put by hand. Column 0 gets none.
    writer.WriteKey("frames");
    writer.BeginArray();
    for (const TraceFrame& frame : frames) {
        writer.BeginItem();
        for (int c = 0; c < kStoredFrameStride; ++c) {
            if (c) writer.out.put(',');
            WriteJsonFloat(writer.out, frame.*kStoredColumns[c], 4);
        }
    }
    writer.EndArray();
}

// Fills an object that the caller has opened and will close. The curve and the two texts are left
// out when unset, and ReadTraceEvent then leaves those fields at the initial values of TraceEvent.
void WriteTraceEvent(JsonWriter& writer, const TraceEvent& event) {
    writer.WriteNumber("time", event.time);
    writer.WriteInt("type", event.type);
    writer.WriteNumber("confidence", event.confidence);
    writer.WriteInt("tier", event.tier);
    writer.WriteNumber("suggestedDuration", event.suggestedDuration);
    writer.WriteInt("suggestedShape", event.suggestedShape);
    writer.WriteNumber("intensity", event.intensity);
    writer.WriteNumber("suggestedGain", event.suggestedGain);
    writer.WriteNumber("suggestedSyncOffset", event.suggestedSyncOffset);
    writer.WriteNumber("suggestedWeightCenter", event.suggestedWeightCenter);
    writer.WriteNumber("suggestedSpread", event.suggestedSpread);
    // The flag itself is not stored: the reader sets it again when it finds a curve of full
    // length.
    if (event.hasIntensityCurve)
        WriteJsonNumberArray(writer, "intensityCurve", std::span<const float>(event.intensityCurve, kTraceCurvePoints));
    if (event.keywords[0] != '\0') WriteJsonTextMember(writer, "keywords", FixedTextView(event.keywords));
    if (event.presetName[0] != '\0') WriteJsonTextMember(writer, "presetName", FixedTextView(event.presetName));
    writer.WriteBool("accepted", event.accepted);
    writer.WriteInt("peelLayer", event.peelLayer);
}

// Frames of stride values each; a remainder and a stride's extra columns are ignored.
void ReadFrames(std::vector<TraceFrame>& frames, const JsonValue& stored, int stride) {
    // stride must be at least kStoredFrameStride, which ParseProjectOpticalJson ensures; a smaller
    // one would let the last row read past the end, and 0 would divide by zero. With stride 12, 25
    // values give 25 / 12 = 2 frames: rows start at values 0 and 12, values 11 and 23 are extra
    // columns, and value 24 is the remainder.
    const auto values = stored.elements();
    const std::size_t count = values.size() / std::size_t(stride);
    // Sized by the values present, not by the stored frame count, so a file cannot ask for more
    // frames than it carries.
    frames.assign(count, TraceFrame{});
    for (std::size_t k = 0; k < count; ++k) {
        const JsonValue* row = &values[k * std::size_t(stride)];
        for (int c = 0; c < kStoredFrameStride; ++c) frames[k].*kStoredColumns[c] = JsonNumberToFloat(row[c], 0.0f);
    }
}

// Builds one event from its stored object. A missing member takes the fallback given here, so
// these fallbacks decide what a sparse event means: full gain and intensity, one second long,
// accepted.
TraceEvent ReadTraceEvent(const JsonValue& stored) {
    TraceEvent event;
    event.time = ReadJsonFloat(stored, "time", 0.0f);
    // The type and the tier are held to 0 to 2, so a stored 7 becomes 2.
    event.type = ReadJsonIntClamped(stored, "type", 0, 0, 2);
    event.tier = ReadJsonIntClamped(stored, "tier", 0, 0, 2);
    event.confidence = ReadJsonFloat(stored, "confidence", 0.0f);
    event.suggestedDuration = ReadJsonFloat(stored, "suggestedDuration", 1.0f);
    // Events made from it index shape tables.
    event.suggestedShape = ReadJsonIntClamped(stored, "suggestedShape", 0, 0, kEventShapeCount - 1);
    event.intensity = ReadJsonFloat(stored, "intensity", 1.0f);
    event.suggestedGain = ReadJsonFloat(stored, "suggestedGain", 1.0f);
    event.suggestedSyncOffset = ReadJsonFloat(stored, "suggestedSyncOffset", 0.0f);
    event.suggestedWeightCenter = ReadJsonFloat(stored, "suggestedWeightCenter", 0.3f);
    event.suggestedSpread = ReadJsonFloat(stored, "suggestedSpread", 0.3f);
    const auto curve = stored.GetMember("intensityCurve").elements();
    // A curve shorter than 256 values is ignored whole and the flag stays as it was; of a longer
    // one the first 256 values are taken.
    if (curve.size() >= std::size_t(kTraceCurvePoints)) {
        event.hasIntensityCurve = true;
        for (int i = 0; i < kTraceCurvePoints; ++i) event.intensityCurve[i] = JsonNumberToFloat(curve[i], 0.0f);
    }
    const std::string_view keywords = ReadJsonText(stored, "keywords");
    // An absent or empty text copies nothing, which matches the writer leaving empty texts out.
    if (!keywords.empty()) CopyFixedText(event.keywords, keywords);
    const std::string_view presetName = ReadJsonText(stored, "presetName");
    if (!presetName.empty()) CopyFixedText(event.presetName, presetName);
    event.accepted = ReadJsonBool(stored, "accepted", true);
    event.peelLayer = ReadJsonInt(stored, "peelLayer", 0);
    return event;
}

}  // namespace

void WriteProjectOpticalJson(JsonWriter& writer, const TraceAnalysisHead& trace, const OpticalSettings& settings) {
    writer.WriteKey("optical");
    writer.BeginObject();
    writer.WriteNumber("duration", trace.durationSec);
    writer.WriteNumber("fps", trace.analysisFps);
    writer.WriteInt("numFrames", trace.numFrames);
    writer.WriteNumber("maxCompositeEnergy", trace.maxComposite);
    writer.WriteNumber("opticalDetail", settings.opticalDetail);
    writer.WriteBool("traceKeepAbove", settings.traceKeepAbove);
    writer.WriteNumber("spatialAmount", settings.spatialAmount);
    writer.WriteNumber("spatialDiffuse", settings.spatialDiffuse);
    // Stored before the frames it describes; a reader takes every frameStride-th value as the
    // start of a new frame.
    writer.WriteInt("frameStride", kStoredFrameStride);
    WriteFrames(writer, trace.frames);
    writer.WriteKey("events");
    writer.BeginArray();
    for (const TraceEvent& event : trace.events) {
        writer.BeginObject();
        WriteTraceEvent(writer, event);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
}

void ParseProjectOpticalJson(TraceAnalysisHead& trace, OpticalSettings& settings, const JsonValue& value) {
    // Leaving before the first assignment keeps the caller's values, including a trace that was
    // filled earlier.
    if (!IsJsonOfType(value, JsonType::Object)) return;
    trace.durationSec = ReadJsonFloat(value, "duration", 0.0f);
    trace.analysisFps = ReadJsonFloat(value, "fps", 10.0f);
    // Kept aside until the frames are read, since their number is its upper bound: a stored 500
    // with 300 frames present gives 300.
    const int storedFrameCount = ReadJsonInt(value, "numFrames", 0);
    trace.maxComposite = ReadJsonFloat(value, "maxCompositeEnergy", 0.0f);

    // From here on a missing setting takes the initial value OpticalSettings declares, not the
    // value the caller passed in.
    settings.opticalDetail = ReadJsonFloatClamped(value, "opticalDetail", 0.35f, 0.0f, 1.0f);
    settings.traceKeepAbove = ReadJsonBool(value, "traceKeepAbove", true);
    // Negative stays "not in the file"; above the settings' range is held to it.
    settings.spatialAmount = ReadJsonFloatClamped(value, "spatialAmount", -1.0f, -1.0f, kSpatialAmountRange.hi);
    settings.spatialDiffuse = ReadJsonFloatClamped(value, "spatialDiffuse", -1.0f, -1.0f, kSpatialDiffuseRange.hi);
    // The flag counts when no spatialDiffuse of 0 or more was read: true then means full
    // diffusion. A stored spatialDiffuse of 0 is a real value and wins over the flag.
    if (settings.spatialDiffuse < 0.0f && ReadJsonBool(value, "spatialEnhanced", false)) settings.spatialDiffuse = 1.0f;

    // A stride below 11, zero and negative ones included, is raised to 11 before ReadFrames
    // divides by it and indexes eleven columns per row.
    const int stride = ReadJsonInt(value, "frameStride", kStoredFrameStride);
    ReadFrames(trace.frames, value.GetMember("frames"), stride < kStoredFrameStride ? kStoredFrameStride : stride);
    // The count describes the frames; it never claims more than are here.
    trace.numFrames = ClampInt(storedFrameCount, 0, int(trace.frames.size()));

    // The events are appended one by one, so those of an earlier read must go first.
    trace.events.clear();
    for (const JsonValue& stored : value.GetMember("events").elements()) trace.events.push_back(ReadTraceEvent(stored));
    // Frames alone decide: a file with events but no frames keeps the events, yet the trace does
    // not count as valid.
    trace.valid = !trace.frames.empty();
}
