/*
 * Turns plain copies of project, engine and library state into the JSON text of one print record.
 * Capture functions come first: the project part goes straight into a PrintInfo, while engine
 * values and library roots go into a PrintLiveValues that CaptureSessionSettings merges with the
 * document's fields. BuildPrintRecordJson then writes one top-level object through a single
 * JsonWriter, which the helpers above it share and which carries the depth and comma state between
 * them. Settings, track layout and slots nest inside each other in that order. Nothing here
 * touches the disk; the finished text is returned to the caller.
 */
#include "provenance/ledger/print_record.h"

#include <algorithm>
#include <set>

#include "audio/mix/mix_engine.h"
#include "foundation/app_version.h"
#include "foundation/clamp.h"
#include "foundation/file_ref_json.h"
#include "foundation/fixed_text.h"
#include "foundation/json_member_writers.h"
#include "foundation/json_writer.h"
#include "foundation/path_parts.h"
#include "foundation/stored_path.h"
#include "foundation/text_encoding.h"
#include "library/records/sound_library.h"
#include "project/audio_collection.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "project/reverb_json.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/ledger/ledger_paths.h"

namespace {

constexpr const char kPlatformName[] = "linux";

// The array must hold at least count values, since nothing here checks its size. A count of zero
// or less writes an empty array.
void WriteIntArray(JsonWriter& writer, std::string_view key, const int* values, int count) {
    writer.WriteKey(key);
    writer.BeginArray();
    for (int i = 0; i < count; ++i) {
        writer.BeginItem();
        writer.out << values[i];
    }
    writer.EndArray();
}

// A format outside the four known ones gives "?" instead of failing, and the slot's numeric "fmt"
// beside it still keeps the actual value.
const char* FormatName(int format) {
    switch (format) {
    case kFormatMono: return "mono";
    case kFormatStereo: return "stereo";
    case kFormat51: return "5.1";
    case kFormat71: return "7.1";
    default: return "?";
    }
}

// A slot goes on lines of its own between "{ " and " }", its members at the slot's indentation.
void WritePrintSlot(JsonWriter& writer, const BusSlot& slot) {
    writer.BeginItem();
    writer.out << "{ ";
    // The brace is written straight to the stream, so the writer's comma state has to be set by
    // hand: cleared here so that "n" gets no comma in front of it, and set again after the closing
    // brace so that whatever follows the slot is separated from it.
    writer.needComma = false;
    writer.WriteInt("n", slot.trackCount);
    writer.WriteInt("fmt", slot.fmt);
    WriteJsonTextMember(writer, "fmtName", FormatName(slot.fmt));
    writer.out << " }";
    writer.needComma = true;
}

// Two counts are in play: "busCount" records the layout's own field as it stands, while the bus
// order and the groups run only to LiveBusCount. A reader should therefore size its loops by the
// arrays and not by the recorded "busCount".
void WritePrintTrackLayout(JsonWriter& writer, const TrackLayout& layout) {
    const int busCount = LiveBusCount(layout);
    writer.WriteKey("trackLayout");
    writer.BeginObject();
    writer.WriteInt("busCount", layout.busCount);
    writer.WriteInt("nextBusId", layout.nextBusId);
    WriteIntArray(writer, "busOrder", layout.busOrder, busCount);
    WriteIntArray(writer, "shapeHome", layout.shapeHome, kEventShapeCount);
    writer.WriteKey("groups");
    writer.BeginArray();
    for (int i = 0; i < busCount; ++i) {
        const Bus& bus = layout.buses[i];
        writer.BeginObject();
        WriteJsonTextMember(writer, "name", FixedTextView(bus.name));
        writer.WriteInt("busId", bus.busId);
        writer.WriteInt("colorIdx", bus.colorIdx);
        writer.WriteNumber("targetLUFS", bus.targetLUFS);
        writer.WriteKey("slots");
        writer.BeginArray();
        // The stored slot count is held to the range 0 to kMaxBusSlots before it is used as a loop
        // bound. A count of -1 writes an empty "slots" array, and one above the maximum writes
        // exactly kMaxBusSlots slots.
        const int slotCount = ClampInt(bus.slotCount, 0, kMaxBusSlots);
        for (int s = 0; s < slotCount; ++s) WritePrintSlot(writer, bus.slots[s]);
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
}

// The scalar settings are written unconditionally, so a default value appears in the record like
// any other. The lists, reverb, delivery and track layout are left out when empty or null, so
// their absence means nothing was captured, not that a value was zero.
void WritePrintSettings(JsonWriter& writer, const PrintSessionSettings& session) {
    writer.WriteKey("session");
    writer.BeginObject();
    writer.WriteInt("scaleType", session.scaleType);
    writer.WriteInt("scaleRoot", session.scaleRoot);
    writer.WriteInt("pitchShiftProb", session.pitchShiftProb);
    writer.WriteInt("freqShiftIntensity", session.freqShiftIntensity);
    writer.WriteInt("reverseProb", session.reverseProb);
    writer.WriteBool("normalizeLUFS", session.normalizeLUFS);
    writer.WriteNumber("maxEventDuration", session.maxEventDuration);
    writer.WriteInt("alloyAlgorithm", session.alloyAlgorithm);
    writer.WriteNumber("alloyTransferDepth", session.alloyTransferDepth);
    writer.WriteNumber("alloyAttackGraft", session.alloyAttackGraft);
    writer.WriteNumber("alloyMicroPitch", session.alloyMicroPitch);
    writer.WriteInt("alloyFilterBands", session.alloyFilterBands);
    writer.WriteNumber("masterGain", session.masterGain);
    writer.WriteNumber("spatialAmount", session.spatialAmount);
    writer.WriteNumber("spatialDiffuse", session.spatialDiffuse);
    writer.WriteInt("spatialTargetLayout", session.spatialTargetLayout);
    if (!session.groupGains.empty()) WriteJsonNumberArray(writer, "groupGains", session.groupGains);
    if (!session.libraryRoots.empty()) WriteJsonPathArray(writer, "libraryRoots", session.libraryRoots);
    if (session.reverb != nullptr) WriteReverbMember(writer, *session.reverb, true);
    // Either text is enough to write the whole "delivery" object, including its four counts. When
    // both are empty the counts are dropped too, whatever they hold; the export recorder relies on
    // this by clearing just the two texts to remove the object from a file's own record.
    if (!session.deliveryTemplate.empty() || !session.deliveryReport.empty()) {
        writer.WriteKey("delivery");
        writer.BeginObject();
        WriteJsonTextMember(writer, "template", session.deliveryTemplate);
        writer.WriteInt("sourceTracks", session.sourceTracks);
        writer.WriteInt("deliveredTracks", session.deliveredTracks);
        writer.WriteInt("folds", session.folds);
        writer.WriteInt("deferred", session.deferred);
        WriteJsonTextMember(writer, "report", session.deliveryReport);
        writer.EndObject();
    }
    if (session.trackLayout != nullptr) WritePrintTrackLayout(writer, *session.trackLayout);
    writer.EndObject();
}

}  // namespace

PrintInfo InitPrintInfo() { return PrintInfo {}; }

void CaptureProjectInfo(PrintInfo& info, const std::string& projectPath, const std::string& videoPath,
                        float videoStartTime, float fps) {
    info.projectPath = projectPath;
    // A path such as "/work/Hall.ext" gives "Hall"; the placeholder name is used only for an empty
    // path.
    info.projectName = projectPath.empty() ? std::string("Untitled") : PathStem(projectPath);
    info.projectUuid.clear();
    info.videoPath = videoPath;
    info.videoStartTime = videoStartTime;
    info.fps = fps;
}

// Fills only the gains and the reverb. The spatial, delivery and library members of live keep what
// they held, so the caller sets those itself, before or after this call.
void CopyEngineValuesForPrint(const MixEngine& engine, int busCount, PrintLiveValues& live) {
    live.masterGain = engine.masterGain.load();
    // A negative busCount becomes 0 and one above kEngineBusses is cut to it, so the loop stays
    // within the engine's gains. With 0 the list is empty, and the record then has no "groupGains"
    // member.
    const int count = std::clamp(busCount, 0, int(kEngineBusses));
    live.groupGains.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) live.groupGains[std::size_t(i)] = engine.groupGain[i].load();
    // The gains are loaded one at a time, but the reverb is copied as a whole. Without the lock a
    // writer could change it halfway through, leaving a mixture of old and new settings.
    live.reverb = engine.reverbSettings;
}

std::vector<std::string> CollectLibraryRoots(const SoundLibrary& library) {
    std::vector<std::string> roots;
    roots.reserve(library.palettes.size());
    for (const LibraryPalette& palette : library.palettes) roots.push_back(palette.folder);
    return roots;
}

// The strings and lists are copied into the result, but the track layout and reverb are only
// pointed at. Passing a temporary for either argument would leave those pointers dangling as soon
// as the call's statement ends.
PrintSessionSettings CaptureSessionSettings(const ProjectDocumentFields& document, const PrintLiveValues& live) {
    PrintSessionSettings session;
    session.scaleType = document.scaleType;
    session.scaleRoot = document.scaleRoot;
    session.pitchShiftProb = document.pitchShiftProb;
    session.freqShiftIntensity = document.freqShiftIntensity;
    session.reverseProb = document.reverseProb;
    session.normalizeLUFS = document.normalizeLUFS;
    session.maxEventDuration = document.maxEventDuration;
    session.alloyAlgorithm = document.alloyAlgorithm;
    session.alloyTransferDepth = document.alloyTransferDepth;
    session.alloyAttackGraft = document.alloyAttackGraft;
    session.alloyMicroPitch = document.alloyMicroPitch;
    session.alloyFilterBands = document.alloyFilterBands;
    session.masterGain = live.masterGain;
    session.spatialAmount = live.spatialAmount;
    session.spatialDiffuse = live.spatialDiffuse;
    session.spatialTargetLayout = live.exportWavLayout;
    session.trackLayout = &document.trackLayout;
    session.reverb = &live.reverb;
    session.deliveryTemplate = live.deliveryTemplate;
    session.deliveryReport = live.deliveryReport;
    session.sourceTracks = live.sourceTracks;
    session.deliveredTracks = live.deliveredTracks;
    session.folds = live.folds;
    session.deferred = live.deferred;
    session.groupGains = live.groupGains;
    session.libraryRoots = live.libraryRoots;
    return session;
}

std::string BuildPrintRecordJson(const PrintIdentity& identity, const PrintInfo& info, const std::string& createdUTC,
                                 std::uint64_t outputHash, std::uint64_t outputSize, const std::string& pcmHash,
                                 FileIdRegistry& registry) {
    // Shared empty lists stand in for null pointers, so the writers below take plain references
    // and a missing list comes out as an empty array. They are static so that the references stay
    // valid without building new lists per record.
    static const std::vector<Event> noEvents;
    static const std::vector<Layer> noLayers;
    static const std::vector<std::string> noIds;
    const std::vector<Event>& events = info.events != nullptr ? *info.events : noEvents;
    const std::vector<Layer>& layers = info.layers != nullptr ? *info.layers : noLayers;
    const std::vector<std::string>& banned = info.bannedFileIds != nullptr ? *info.bannedFileIds : noIds;

    JsonWriter writer;
    writer.out << '{';
    // The opening brace goes directly to the stream, so the depth is set by hand to match the one
    // object now open. The closing brace is likewise written by hand at the end.
    writer.depth = 1;
    writer.WriteInt("qv_print_version", 1);
    writer.WriteInt("minReaderVersion", 1);
    WriteJsonTextMember(writer, "printId", identity.printId);
    WriteJsonTextMember(writer, "printToken", identity.printToken);
    WriteJsonTextMember(writer, "printRef", identity.printRef);
    WriteJsonTextMember(writer, "parentPrintId", info.parentPrintId);
    WriteJsonTextMember(writer, "createdUTC", createdUTC);
    WriteJsonTextMember(writer, "app", "Quorvane");
    WriteJsonTextMember(writer, "appVersion", AppVersion);
    WriteJsonTextMember(writer, "platform", kPlatformName);
    WriteJsonTextMember(writer, "operator", GetOperatorName());
    WriteJsonTextMember(writer, "machine", GetMachineName());
    WriteJsonTextMember(writer, "operation", info.operation);
    WriteJsonPathMember(writer, "outputPath", info.outputPath);
    WriteJsonTextMember(writer, "outputName", info.outputName);
    writer.WriteInt("sampleRate", info.sampleRate);
    writer.WriteInt("bitDepth", info.bitDepth);
    writer.WriteInt("channels", info.channels);
    WriteJsonTextMember(writer, "channelLayout", info.channelLayout);
    writer.WriteNumber("startTC", info.startTC);
    writer.WriteNumber("fps", info.fps);
    writer.WriteNumber("durationSec", info.durationSec);
    // Frames and size are written as text because they are 64-bit counts: many JSON readers hold
    // numbers as doubles, which stop being exact for integers above 2^53.
    WriteJsonTextMember(writer, "frames", std::to_string(info.frames));
    WriteJsonTextMember(writer, "outputSize", std::to_string(outputSize));
    // Zero means that no signature was taken, so the member is left out and a reader can't mistake
    // it for a real value.
    if (outputHash != 0) WriteJsonTextMember(writer, "outputHash", FormatHex64(outputHash));

    writer.WriteKey("project");
    writer.BeginObject();
    WriteJsonTextMember(writer, "name", info.projectName);
    WriteJsonTextMember(writer, "uuid", info.projectUuid);
    WriteJsonPathMember(writer, "path", info.projectPath);
    WriteJsonTextMember(writer, "savedBy", AppVersion);
    WriteJsonPathMember(writer, "videoPath", info.videoPath);
    writer.WriteNumber("videoStartTime", info.videoStartTime);
    writer.EndObject();

    writer.WriteKey("audioFingerprint");
    writer.BeginObject();
    WriteJsonTextMember(writer, "pcmHash", pcmHash);
    writer.EndObject();

    // Index 0 is a valid layer, so the test is against negative values and not against zero.
    if (info.clipLayer >= 0) writer.WriteInt("clipLayer", info.clipLayer);
    if (info.session != nullptr) WritePrintSettings(writer, *info.session);
    WriteEventsJsonArray(writer, "events", events);
    WriteLayersJsonArray(writer, "results", layers);
    // The ids are gathered from the same events and layers that were just written, with the banned
    // list passed along, so a clip's record refers to its own material and not to the whole
    // session's.
    WriteFileRefsJson(writer, "fileRefs", CollectReferencedFileIds(layers, events, banned), nullptr, registry);
    if (!info.sessionPrintId.empty()) {
        WriteJsonTextMember(writer, "sessionPrintId", info.sessionPrintId);
        // The index counts within the named session record's "events", so it is written only
        // together with that record's id; alone it would have nothing to refer to.
        if (info.sessionEventIndex >= 0) writer.WriteInt("sessionEventIndex", info.sessionEventIndex);
    }
    writer.depth = 0;
    writer.out << "\n}\n";
    return std::move(writer).out.str();
}
