/*
 * Turns a selection of events into chain file text, reads such files back, and makes project
 * events from what was read. Writing and reading both pass through EventPreset, so most of the
 * design is handled by the preset helpers, and only what belongs to a placed event, such as its
 * relative time and flags, is handled here. To place a chain, a group name from
 * UniqueChainGroupName is passed to MakeChainedEvent with each chain event. File identities go
 * through the registry the caller supplies.
 */
#include "project/chain_file.h"

#include <algorithm>
#include <set>

#include "foundation/app_version.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "foundation/shared_sorts.h"
#include "foundation/stored_path.h"
#include "project/event_presets.h"
#include "project/preset_files.h"
#include "project/preset_json.h"
#include "project/project_limits.h"

namespace {

// Group names are held in the events' 64-byte folder field.
constexpr std::size_t kGroupNameBytes = 63;

// Takes the design from a preset made of the event, but time, sync offset, gain and the two flags
// from the event itself. The member names must stay in step with ReadChainEvent and the preset
// readers it calls.
void WriteChainEvent(JsonWriter& writer, const Event& event, float start, FileIdRegistry& registry) {
    EventPreset p = MakeEventPresetFromEvent(event);
    writer.WriteNumber("relTime", event.time - start);
    writer.WriteNumber("syncOffset", event.syncOffset);
    WriteJsonTextMember(writer, "keywords", FixedTextView(p.keywords));
    writer.WriteInt("shape", p.shape);
    writer.WriteInt("intensityMode", p.intensityMode);
    writer.WriteNumber("duration", p.duration);
    WritePresetShapeNumbers(writer, p);
    writer.WriteNumber("gain", event.gain);
    writer.WriteInt("fillLayers", p.fillLayers);
    writer.WriteInt("groupOverride", p.groupOverride);
    writer.WriteInt("fmtOverride", p.fmtOverride);
    writer.WriteBool("hero", event.hero);
    writer.WriteBool("alloy", event.alloy);
    WritePresetClipBlock(writer, p, false);
    // The pinned list, its identities and the layer lists are written together or not at all, so a
    // Bed without files has none of these members.
    if (p.shape == kShapeBed && !p.pinnedFiles.empty()) {
        WriteJsonPathArray(writer, "pinnedFiles", p.pinnedFiles);
        WritePinnedFileIdentities(writer, p.pinnedFileIds, registry);
        WriteBedLayerLists(writer, p);
    }
    if (p.libFilter[0] != '\0') WriteJsonTextMember(writer, "libFilter", FixedTextView(p.libFilter));
    writer.WriteCurve256("weight", p.weight);
    writer.WriteCurve256("intensity", p.intensity);
}

// Every member read here has a default, so an event lacking some of them still loads.
ChainEvent ReadChainEvent(const JsonValue& value, FileIdRegistry& registry) {
    ChainEvent c;
    c.preset = InitEventPreset();
    // Times become sample counts later: they are held to the project limit here.
    c.relTime = ReadJsonFloatClamped(value, "relTime", 0.0f, 0.0f, kMaxProjectSeconds);
    c.syncOffset = ReadJsonFloatClamped(value, "syncOffset", 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    c.hero = ReadJsonBool(value, "hero", false);
    c.alloy = ReadJsonBool(value, "alloy", false);
    // Has to come before the two tests below, which choose the further reading by the shape found
    // in the design.
    ReadPresetDesign(value, c.preset);
    if (c.preset.shape == kShapeBed) ReadPresetPinnedLists(value, c.preset, false, registry);
    if (c.preset.shape == kShapeClip) ReadPresetClipBlock(value, c.preset, false, registry);
    return c;
}

}  // namespace

std::string SanitiseChainFileName(std::string_view name) { return SanitisePresetFileStem(name, "group"); }

std::string BuildChainFileText(std::string_view name, const std::vector<Event>& events,
                               const std::vector<int>& indices, FileIdRegistry& registry) {
    std::vector<const Event*> listed;
    for (const int i : indices) {
        // Keeps pointers into events, which stay valid because the vector is not changed while the
        // text is built.
        if (i >= 0 && i < static_cast<int>(events.size())) listed.push_back(&events[i]);
    }
    float start = 0.0f;
    // The first listed event sets the start, since beginning from 0 would give a wrong minimum for
    // later events. Events at 12.5 and 10 seconds give a start of 10 and relative times of 2.5 and
    // 0, whatever their order in indices.
    for (std::size_t k = 0; k < listed.size(); ++k) start = k == 0 ? listed[k]->time : std::min(start, listed[k]->time);

    JsonWriter writer;
    // The outer braces are put by hand, so the writer's depth has to be set by hand as well, here
    // and before the closing brace.
    writer.out.put('{');
    writer.depth = 1;
    WriteJsonTextMember(writer, "format", "QuorvaneChain");
    writer.WriteInt("formatVersion", kPresetFormatVersion);
    WriteJsonTextMember(writer, "createdBy", AppVersion);
    WriteJsonTextMember(writer, "name", name.substr(0, FixedTextCut(name, kGroupNameBytes)));
    // The events' bracket stays on the key's line.
    writer.WriteKey("events");
    writer.out.put('[');
    ++writer.depth;
    // The bracket was put directly into the stream, so the writer must be told that no comma goes
    // before the first event.
    writer.needComma = false;
    for (const Event* event : listed) {
        writer.BeginObject();
        WriteChainEvent(writer, *event, start, registry);
        writer.EndObject();
    }
    writer.EndArray();
    writer.depth = 0;
    writer.out << "\n}";
    return std::move(writer.out).str();
}

Chain LoadChain(const std::string& path, FileIdRegistry& registry, bool* damaged) {
    // Cleared first, so the early returns below report no damage.
    if (damaged) *damaged = false;
    Chain chain;
    chain.filePath = path;
    std::string text;
    const PresetFileRead read = ReadPresetFileText(path, text);
    if (read == PresetFileRead::CannotOpen) return chain;
    if (read == PresetFileRead::OutOfRange) return Chain{};

    // Stands before the parsing and is asked only after the last event has been read, so the whole
    // load lies between the two.
    const JsonTypeCheck typeCheck;
    JsonValue root;
    const bool wellFormed = ParseJsonDocument(text, root);  // a damaged text still gives what it holds
    CheckPresetFormatVersion(root, "Chain", path);
    CopyFixedText(chain.name, ReadJsonText(root, "name"));
    const auto events = root.GetMember("events").elements();
    // Limits both the reservation and the loop, so a huge array cannot make the chain grow past
    // kMaxChainEvents.
    const std::size_t count = std::min(events.size(), kMaxChainEvents);
    chain.events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) chain.events.push_back(ReadChainEvent(events[i], registry));
    // Events past the limit are not read: the file holds more than the chain.
    NotePresetFileDamage("Chain", path, !wellFormed || typeCheck.FoundRefused() || count < events.size(), damaged);
    return chain;
}

void LoadChainsFolder(const std::string& folder, std::vector<Chain>& out, FileIdRegistry& registry,
                      std::vector<std::string>* damagedPaths) {
    // The lambda binds the registry, which leaves LoadPresetFolder a loader that takes just a path
    // and a damage flag.
    LoadPresetFolder(
        folder, kChainExtension, out,
        [&registry](const std::string& path, bool* damaged) { return LoadChain(path, registry, damaged); },
        damagedPaths);
}

void SortChainsByName(std::vector<Chain>& chains) {
    StableSortRecords(chains, [](const Chain& a, const Chain& b) {
        return PresetNameLess(FixedTextView(a.name), FixedTextView(b.name));
    });
}

// Events without a group are not collected as taken, so an empty chain name comes back unchanged.
std::string UniqueChainGroupName(const std::vector<Event>& events, std::string_view name) {
    std::set<std::string, std::less<>> taken;
    for (const Event& event : events) {
        if (event.folder[0] != '\0') taken.emplace(FixedTextView(event.folder));
    }
    // Cut before the first comparison, because the names in the events are held to the same
    // length; a longer name would never match its own stored form.
    const std::string own(name.substr(0, FixedTextCut(name, kGroupNameBytes)));
    if (!taken.count(own)) return own;
    for (std::size_t n = 2;; ++n) {
        const std::string suffix = " " + std::to_string(n);
        // The room shrinks as the number grows: " 2" leaves 61 bytes for the name, " 10" leaves
        // 60. The cut starts from the full name each time, so suffixes do not pile up. The loop
        // ends because the taken names are finite.
        const std::size_t room = kGroupNameBytes - suffix.size();
        std::string candidate(own.substr(0, FixedTextCut(own, room)));
        candidate += suffix;
        if (!taken.count(candidate)) return candidate;
    }
}

Event MakeChainedEvent(const ChainEvent& c, float t, const std::string& group) {
    const EventPreset& p = c.preset;
    Event e;
    // Placing a chain at 5 seconds puts an event with relTime 2.5 at 7.5. Events that would pass
    // the project limit all land on the limit and so lose their spacing.
    e.time = std::clamp(t + c.relTime, 0.0f, kMaxProjectSeconds);
    e.syncOffset = c.syncOffset;
    e.hero = c.hero;
    e.alloy = c.alloy;
    CopyFixedText(e.folder, group);
    e.userShapeIdx = -1;
    e.duration = p.duration;
    CopyRecipeDesignToEvent(p, e);
    if (p.shape == kShapeClip) {
        CopyFixedText(e.pinnedFile, FixedTextView(p.pinnedFile));
        e.pinned = true;
        e.locked = true;
        CopyPresetClipPlacement(p, e);
    } else if (p.shape == kShapeBed) {
        e.pinnedFiles = p.pinnedFiles;
        e.pinnedFileIds = p.pinnedFileIds;
        e.bedLayerLoop = p.bedLayerLoop;
        e.bedLayerWeight = p.bedLayerWeight;
        // A Bed whose list is empty stays unpinned; unlike a Clip, it is left unlocked either way.
        e.pinned = !e.pinnedFiles.empty();
        e.locked = false;
    } else {
        e.locked = false;
    }
    return e;
}
