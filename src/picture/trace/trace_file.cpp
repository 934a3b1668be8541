/*
 * Turns a trace analysis into JSON text on disk and reads such a file back into the same
 * structures. Writing builds the whole document in one string, section by section, and only then
 * passes it to the file helper. Loading parses the text, checks the size of what it asks for,
 * clears the target, and then fills the head values, the frames and the events in that order,
 * since the events' keep scores need the maximum composite. Frame rows hold bare values by
 * position and share one column table in both directions, while events use named members. What the
 * file does not store is derived again or given a default on loading.
 */
#include "picture/trace/trace_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "foundation/file_helpers.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/record_budget.h"
#include "picture/trace/trace_detector.h"

namespace {

// A trace file beyond this is not one: a 24-hour read at 25 rows a second takes about a third of it.
constexpr std::uint64_t kMaxTraceFileBytes = std::uint64_t(1) << 30;

// std::to_chars ignores the locale, so the decimal separator is a point on every system, as JSON
// requires. 1.5 with 3 decimals becomes 1.500.
void AppendFixed(std::string& out, float value, int decimals) {
    if (!std::isfinite(value)) value = 0;  // JSON has no NaN or infinity
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // The largest float has 39 digits before the point, so with the at most 6 decimals used here
    // the 64 bytes suffice; the branch keeps the JSON well formed if a caller asks for far more
    // decimals.
    if (result.ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buffer, result.ptr);
}

void AppendInt(std::string& out, int value) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so the result needs no error
    // check.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// "key": followed by a blank.
void AppendKey(std::string& out, const char* key) {
    // The key is written without escaping, so it must be a plain name free of quotes and
    // backslashes.
    out += '"';
    out += key;
    out += "\": ";
}

// One member of a one-line object, with its separator before it unless it is the first.
struct LineObject {
    // Holds a reference, so the text must outlive the object. The constructor writes the opening
    // brace, but no destructor writes the closing one: Close has to be called once, after the last
    // member.
    std::string& out;
    bool first = true;
    explicit LineObject(std::string& text) : out(text) { out += "{ "; }
    // Called directly when the value is itself an object; the caller must then append that value
    // before the next member.
    void Key(const char* key) {
        if (!first) out += ", ";
        first = false;
        AppendKey(out, key);
    }
    void Fixed(const char* key, float value, int decimals) {
        Key(key);
        AppendFixed(out, value, decimals);
    }
    void Int(const char* key, int value) {
        Key(key);
        AppendInt(out, value);
    }
    void Text(const char* key, std::string_view text) {
        Key(key);
        WriteJsonStringToFile(out, text);
    }
    void Close() { out += " }"; }
};

// The timecode text of video time `time`: hours not wrapped, frames counted at the rounded rate.
std::string TimecodeOf(float time, const TraceSource& source) {
    float t = source.tcStartSec + time;
    // Written as a negated comparison so that NaN ends up as 0 too, not only negative times.
    if (!(t > 0)) t = 0;
    float rate;
    float count;
    // A source rate below 1 counts as unknown, and the timecode then runs at 30 frames a second.
    if (source.sourceFps < 1) {
        rate = 30;
        count = std::trunc(t * 30.0f + 0.5f);
    } else {
        rate = std::max(1.0f, std::trunc(source.sourceFps + 0.5f));
        // Frames are counted at the exact rate but split into seconds at the rounded one, with no
        // frame numbers dropped. At 29.97, a time of 60 s gives 1798 frames, and 1798 / 30 reads
        // 00:00:59:28.
        count = std::trunc(source.sourceFps * t + 0.5f);
    }
    // Clamped before the conversion: a damaged time must not reach an undefined one.
    const float cap = static_cast<float>(std::numeric_limits<int32_t>::max() / 2);
    // NaN fails this comparison and becomes 0; infinity passes it and is cut by the cap on the
    // next line.
    if (!(count >= 0)) count = 0;
    const int64_t frames = static_cast<int64_t>(std::min(count, cap));
    const int64_t perSecond = static_cast<int64_t>(std::min(rate, cap));
    const int64_t s = frames / perSecond;
    // At one frame a second the cap gives 298261 hours, whose text of 15 characters and its
    // terminator just fill the buffer. snprintf cuts anything longer.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60),
                  static_cast<int>(s % 60), static_cast<int>(frames % perSecond));
    return text;
}

// The frame summary ("obj") of an event: the maxima over the five frames around it and the values of
// the frame of the largest composite.
void AppendFrameSummary(std::string& out, const TraceAnalysisHead& analysis, float time) {
    const std::vector<TraceFrame>& frames = analysis.frames;
    float composite = 0, mass = 0, impact = 0, hist = 0, delta = 0;
    TraceFrame peak;
    if (!frames.empty() && analysis.analysisFps > 0) {
        const int count = static_cast<int>(frames.size());
        // Rounds to the nearest row: at 25 rows a second, 1.03 s gives 26.25 after the half is
        // added, so row 26 and a window of rows 24 to 28. The limit to the last row is applied
        // while still in float, before the conversion to int.
        const float at = std::trunc(analysis.analysisFps * time + 0.5f);
        const int n = at > 0 ? static_cast<int>(std::min(at, static_cast<float>(count - 1))) : 0;
        // Starts at the event's own row, which therefore supplies the values when no composite in
        // the window is above 0.
        int peakRow = n;
        for (int i = std::max(0, n - 2); i <= std::min(n + 2, count - 1); ++i) {
            const TraceFrame& f = frames[i];
            // The strict comparison keeps the earliest of equal composites.
            if (f.composite > composite) {
                composite = f.composite;
                peakRow = i;
            }
            mass = std::max(mass, f.foregroundMass);
            impact = std::max(impact, f.impact);
            hist = std::max(hist, f.histogramDiff);
            // The change is signed in the frame, so its magnitude is compared: a drop of 0.3
            // outweighs a rise of 0.2. The summary loses the sign.
            delta = std::max(delta, std::fabs(f.brightnessDelta));
        }
        peak = frames[peakRow];
    }
    LineObject obj(out);
    obj.Fixed("composite", composite, 5);
    obj.Fixed("adaptiveThr", peak.adaptiveThr, 5);
    obj.Fixed("accentThr", peak.accentThr, 5);
    obj.Fixed("foregroundMass", mass, 3);
    obj.Fixed("impact", impact, 4);
    obj.Fixed("brightnessDelta", delta, 4);
    obj.Fixed("histDiff", hist, 4);
    obj.Fixed("flow", peak.flow, 4);
    obj.Fixed("cameraMotion", peak.cameraMotion, 3);
    obj.Fixed("spatialSpread", peak.spatialSpread, 3);
    obj.Fixed("brightness", peak.brightness, 3);
    obj.Fixed("localMotionPeak", peak.localMotionPeak, 4);
    obj.Fixed("panX", peak.panX, 3);
    obj.Close();
}

// The 17 columns of a frame row, in the order of "frame_columns", with their decimals.
struct Column {
    // A pointer to member lets the writing loop and ReadFrames walk the same table.
    float TraceFrame::*field;
    int decimals;
};
// The order is part of the file format, because a row carries no names. A change here must be
// repeated in the "frame_columns" text, and it shifts the meaning of rows in files already
// written.
constexpr Column kColumns[] = {
    {&TraceFrame::time, 3},           {&TraceFrame::brightness, 4},     {&TraceFrame::motion, 4},
    {&TraceFrame::cameraMotion, 4},   {&TraceFrame::foregroundMass, 4}, {&TraceFrame::panX, 3},
    {&TraceFrame::panY, 3},           {&TraceFrame::spatialSpread, 3},  {&TraceFrame::impact, 4},
    {&TraceFrame::flow, 4},           {&TraceFrame::composite, 5},      {&TraceFrame::adaptiveThr, 5},
    {&TraceFrame::accentThr, 5},      {&TraceFrame::localMotionPeak, 4}, {&TraceFrame::histogramDiff, 4},
    {&TraceFrame::colorTemp, 3},      {&TraceFrame::saturation, 3},
};
constexpr int kColumnCount = static_cast<int>(sizeof kColumns / sizeof kColumns[0]);

// Any number other than 0 and 1 is written as Fill, which ReadEvents turns back into 2.
const char* TypeName(int type) { return type == 0 ? "Spot" : type == 1 ? "Cluster" : "Fill"; }

std::string TraceText(const TraceAnalysisHead& analysis, const TraceParams& params, const TraceSource& source) {
    std::string out;
    // Only an estimate to avoid repeated growth: 1000 rows and 10 events reserve 126256 bytes. A
    // longer text still grows as needed.
    out.reserve(256 + analysis.frames.size() * 120 + analysis.events.size() * 600);
    out += "{\n";
    out += "  \"qvtrace_version\": 1,\n";
    out += "  \"note\": \"work-in-progress internal format\",\n";
    out += "  ";
    AppendKey(out, "source");
    {
        LineObject o(out);
        o.Text("path", source.path);
        o.Text("appVersion", source.appVersion);
        o.Fixed("sourceFps", source.sourceFps, 4);
        o.Fixed("tcStartSec", source.tcStartSec, 4);
        o.Int("width", source.width);
        o.Int("height", source.height);
        o.Close();
    }
    out += ",\n  ";
    AppendKey(out, "analysis");
    {
        LineObject o(out);
        o.Fixed("analysisFps", analysis.analysisFps, 4);
        o.Fixed("durationSec", analysis.durationSec, 4);
        o.Int("numFrames", analysis.numFrames);
        o.Fixed("maxComposite", analysis.maxComposite, 6);
        o.Close();
    }
    out += ",\n  ";
    AppendKey(out, "params");
    {
        LineObject o(out);
        o.Fixed("sensitivity", params.sensitivity, 4);
        o.Fixed("minEventGap", params.minEventGap, 4);
        o.Fixed("adaptiveWindowSec", params.adaptiveWindowSec, 4);
        o.Close();
    }
    // This list is plain text, not generated from kColumns, so the two must be kept in step by
    // hand. Loading goes by position and does not consult it.
    out += ",\n  \"frame_columns\": [\"time\",\"brightness\",\"motion\",\"cameraMotion\",\"foregroundMass\",\"panX\","
           "\"panY\",\"spatialSpread\",\"impact\",\"flow\",\"composite\",\"adaptiveThr\",\"accentThr\","
           "\"localMotionPeak\",\"histogramDiff\",\"colorTemp\",\"saturation\"],\n";
    out += "  \"frames\": [\n";
    for (size_t k = 0; k < analysis.frames.size(); ++k) {
        const TraceFrame& f = analysis.frames[k];
        out += "    [";
        for (int c = 0; c < kColumnCount; ++c) {
            if (c > 0) out += ',';
            AppendFixed(out, f.*kColumns[c].field, kColumns[c].decimals);
        }
        // JSON allows no comma after the last element, so the last row ends without one; the
        // events below do the same.
        out += k + 1 < analysis.frames.size() ? "],\n" : "]\n";
    }
    out += "  ],\n  \"events\": [\n";
    for (size_t k = 0; k < analysis.events.size(); ++k) {
        const TraceEvent& e = analysis.events[k];
        out += "    ";
        LineObject o(out);
        // The id is just the position in the list, so it changes when events are added or removed.
        // Loading does not read it.
        o.Int("id", static_cast<int>(std::min<size_t>(k, std::numeric_limits<int>::max())));
        o.Fixed("time", e.time, 3);
        o.Text("timecode", TimecodeOf(e.time, source));
        o.Text("layer", e.layer != 0 ? "BG" : "FG");
        o.Text("type", TypeName(e.type));
        o.Fixed("depthSalience", e.depthSalience, 3);
        o.Fixed("intensity", e.intensity, 3);
        o.Fixed("confidence", e.confidence, 3);
        o.Fixed("duration", e.suggestedDuration, 3);
        o.Int("shotIndex", e.shotIndex);
        // The nested summary opens its own LineObject on the same text, so this one's separator
        // state stays correct for the next key.
        o.Key("obj");
        AppendFrameSummary(out, analysis, e.time);
        o.Key("annotation");
        // Blank fields for notes made in the file; ReadEvents does not read them.
        out += "{ \"user_layer\": \"\", \"user_action\": \"\", \"note\": \"\" }";
        o.Close();
        out += k + 1 < analysis.events.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    return out;
}

// A member's number as float, or fallback when it is missing, not a number or not finite.
float NumberOr(const JsonValue& object, std::string_view key, float fallback) {
    return JsonNumberToFloat(object.GetMember(key), fallback);
}

void ReadFrames(const JsonValue& rows, TraceAnalysisHead& analysis) {
    analysis.frames.reserve(rows.elements().size());
    for (const JsonValue& row : rows.elements()) {
        TraceFrame f;
        for (int c = 0; c < kColumnCount; ++c) f.*kColumns[c].field = JsonNumberToFloat(row.GetElement(c), 0.0f);
        // The change is not a column, so it is rebuilt from the row before, which must already be
        // in the list: 0.40 followed by 0.55 gives 0.15. The first row has none and gets 0.
        f.brightnessDelta = analysis.frames.empty() ? 0.0f : f.brightness - analysis.frames.back().brightness;
        f.rawMotion = 0;
        analysis.frames.push_back(f);
    }
}

// Needs analysis.maxComposite already set, as each keep score is measured against it.
void ReadEvents(const JsonValue& list, TraceAnalysisHead& analysis) {
    analysis.events.reserve(list.elements().size());
    for (const JsonValue& item : list.elements()) {
        TraceEvent e;
        // Gives the members that the file does not carry their defaults before the stored ones are
        // filled in.
        InitTraceEvent(e);
        e.time = NumberOr(item, "time", 0.0f);
        const JsonValue& type = item.GetMember("type");
        const std::string_view typeName = type.type() == JsonType::String ? type.text() : std::string_view();
        // The suggested shape follows from the type: Fill takes 3, Cluster 1, Spot 0. Sweep is
        // accepted as another name for Cluster, and a missing or unknown type becomes a Spot.
        if (typeName == "Fill") {
            e.type = 2;
            e.suggestedShape = 3;
        } else if (typeName == "Cluster" || typeName == "Sweep") {
            e.type = 1;
            e.suggestedShape = 1;
        } else {
            e.type = 0;
            e.suggestedShape = 0;
        }
        const JsonValue& layer = item.GetMember("layer");
        e.layer = layer.type() == JsonType::String && layer.text() == "BG" ? 1 : 0;
        e.confidence = NumberOr(item, "confidence", 0.5f);
        e.intensity = NumberOr(item, "intensity", 1.0f);
        e.suggestedDuration = NumberOr(item, "duration", 1.0f);
        e.depthSalience = NumberOr(item, "depthSalience", 1.0f);
        // -1 marks an event whose shot is not given, since 0 is a real shot.
        e.shotIndex = JsonNumberToInt(item.GetMember("shotIndex"), -1);
        const JsonValue& obj = item.GetMember("obj");
        // This comes back as the maximum over the rows around the event, because that is what
        // AppendFrameSummary stored; the pan, spread, camera motion and brightness come from the
        // row of the largest composite.
        e.objForegroundMass = NumberOr(obj, "foregroundMass", 0.0f);
        e.objPanX = NumberOr(obj, "panX", 0.0f);
        e.objSpatialSpread = NumberOr(obj, "spatialSpread", 0.0f);
        e.objCameraMotion = NumberOr(obj, "cameraMotion", 0.0f);
        e.objBrightness = NumberOr(obj, "brightness", 0.0f);
        // Uses the same member as objSpatialSpread but falls back to 0.3, so an event without a
        // summary still suggests some spread.
        e.suggestedSpread = NumberOr(obj, "spatialSpread", 0.3f);
        const float composite = NumberOr(obj, "composite", 0.0f);
        // The score is not in the file, so it is derived from the composite: half the maximum
        // gives 0.5 to the power 0.72, about 0.61. The limit avoids dividing by a maximum near
        // zero. The clamp matters because the composite is stored with 5 decimals and the maximum
        // with 6, so the rounded ratio can pass 1.
        e.keepScore = analysis.maxComposite < 0.000001f
                          ? 0.0f
                          : std::pow(std::clamp(composite / analysis.maxComposite, 0.0f, 1.0f), 0.72f);
        // The file holds no accepted flag, so every loaded event counts as accepted.
        e.accepted = true;
        analysis.events.push_back(e);
    }
}

}  // namespace

// Appends to a string in memory, despite its name. Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 text intact.
void WriteJsonStringToFile(std::string& file, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    file += '"';
    for (const char ch : text) {
        // Where char is signed, such bytes would be negative and fall under the control character
        // test below without this conversion.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            file += '\\';
            file += ch;
        } else if (ch == '\n') {
            file += "\\n";
        } else if (ch == '\r') {
            file += "\\r";
        } else if (ch == '\t') {
            file += "\\t";
        } else if (byte < 0x20) {
            file += "\\u00";
            file += kHex[byte >> 4];
            file += kHex[byte & 15];
        } else {
            file += ch;
        }
    }
    file += '"';
}

bool WriteTraceFile(const std::string& path, const TraceAnalysisHead& analysis, const TraceParams& params,
                    const TraceSource& source) {
    const std::string text = TraceText(analysis, params, source);
    AtomicWriteError error;
    if (WriteFileAtomic(path, text, &error)) return true;
    std::printf("[Trace] Could not write the trace file %s (error %d)\n", path.c_str(), error.code);
    return false;
}

// Leaves analysisFps, durationSec and numFrames as they were; LoadTraceFile sets them right after
// the call.
void ResetTraceAnalysis(TraceAnalysisHead& analysis) {
    analysis.valid = false;
    analysis.frames.clear();
    analysis.events.clear();
    analysis.maxComposite = 0;
    analysis.viewScale = 1.0f;
    analysis.viewScale2 = 1.0f;
}

// A file refused before the reset leaves the caller's analysis untouched. Once past it, a false
// result means that the file held neither frames nor events, and the old contents are gone.
bool LoadTraceFile(const std::string& path, TraceAnalysis& analysis) {
    std::string text;
    if (ReadWholeFile(path, kMaxTraceFileBytes, text) != FileReadStatus::Ok || text.empty()) return false;
    JsonValue root;
    ParseJsonDocument(text, root);
    if (root.type() != JsonType::Object || !root.HasMember("frames") || !root.HasMember("events")) return false;
    const JsonValue& rows = root.GetMember("frames");
    const JsonValue& list = root.GetMember("events");
    // A member that is present but not an array counts as empty rather than failing the load.
    const size_t rowCount = rows.type() == JsonType::Array ? rows.elements().size() : 0;
    const size_t eventCount = list.type() == JsonType::Array ? list.elements().size() : 0;
    // A few bytes of text can ask for a kilobyte of event: a file asking for more than its budget is
    // refused before anything is made.
    const size_t asked = rowCount * sizeof(TraceFrame) + eventCount * sizeof(TraceEvent) + text.size();
    if (asked > FileRecordBudget(text.size())) {
        std::printf("[Trace] %s asks for more than a trace file can hold\n", path.c_str());
        return false;
    }

    ResetTraceAnalysis(analysis);
    const JsonValue& head = root.GetMember("analysis");
    analysis.analysisFps = NumberOr(head, "analysisFps", 0.0f);
    analysis.durationSec = NumberOr(head, "durationSec", 0.0f);
    // Clamped before it is made an integer; a negative count means none was given.
    analysis.numFrames = std::max(0, JsonNumberToInt(head.GetMember("numFrames"), 0));
    // Must be read before ReadEvents runs, which divides by it.
    analysis.maxComposite = NumberOr(head, "maxComposite", 0.0f);

    if (rows.type() == JsonType::Array) ReadFrames(rows, analysis);
    if (analysis.numFrames == 0) analysis.numFrames = static_cast<int>(analysis.frames.size());
    // Without a stored rate, the spacing of the first two rows gives one: 0.000 and 0.040 make 25
    // rows a second. Times have 3 decimals, so the result is approximate for a spacing such as
    // 1/30. Rows at equal or falling times leave the rate at 0.
    if (analysis.analysisFps <= 0 && analysis.frames.size() >= 2) {
        const float spacing = analysis.frames[1].time - analysis.frames[0].time;
        analysis.analysisFps = spacing > 0.000001f ? 1.0f / spacing : 0.0f;
    }
    if (list.type() == JsonType::Array) ReadEvents(list, analysis);
    analysis.valid = !analysis.frames.empty() || !analysis.events.empty();
    return analysis.valid;
}

// The dot is sought only after the folder is cut off, so one in a folder name does no harm. Only
// the last extension goes: "in/a.b.mov" gives "a.b".
std::string FileStemOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A bare file name yields ".", the current folder, so that a path can still be built from it.
std::string ParentFolderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A project's own folder takes precedence over the application data folder. Empty text means that
// neither was given, which the caller has to check before building a path.
std::string TraceFileFolder(const std::string& projectPath, const std::string& appDataDir) {
    if (!projectPath.empty()) return ParentFolderOfPath(projectPath);
    return appDataDir.empty() ? std::string() : appDataDir + "/Traces";
}

// Folder "out" and video "in/shot.mov" give "out/shot_trace.qvtrace". The folder is not created
// here.
std::string TraceFilePath(const std::string& folder, const std::string& videoPath) {
    return folder + "/" + FileStemOfPath(videoPath) + "_trace.qvtrace";
}
