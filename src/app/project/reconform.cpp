/*
 * Brings the clips of an AAF or a session's text into the open project as events.
 * StartAAFReconform launches a busy task whose worker fills gSessionImport and gReconformResult
 * and then raises reconformReady; ApplyReconformResult moves both out and changes the document.
 * The two globals belong to the worker until that flag is raised, so applying earlier would race
 * with it. Items traced to their source get their events back with the files they used, and items
 * with only media become locked clips. Busses are provided before the events, because each event
 * stores the bus id of its track's group.
 */
#include "app/project/reconform.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/reconform/reconform_match.h"
#include "aaf/reconform/session_import.h"
#include "aaf/reconform/session_text_clips.h"
#include "app/edit/clip_revert_commands.h"
#include "app/edit/event_commands.h"
#include "app/engine/busy_task_control.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "foundation/quick_file_hash.h"
#include "project/bus_layout.h"
#include "project/foreign_events.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "project/source_relink.h"
#include "project/track_packing.h"

namespace {

// Matters only for clip events; a copied event has all its fields overwritten by its source right
// after AddEvent.
constexpr float kRestoredWeightCenter = 0.3f;
constexpr float kBusyToastSeconds = 6.0f;
constexpr float kAppliedToastSeconds = 8.0f;
constexpr float kNothingToastSeconds = 10.0f;
// Stands in for a clip whose sample rate is zero or negative, so that its sample counts can still
// be divided into seconds.
constexpr double kFallbackRate = 48000.0;

bool IsStrippedDigitOrBlank(char c) { return c == ' ' || (c >= '0' && c <= '9'); }

// A session time or length held to the project's limit; `clamped` counts the values that lay beyond
// it (an AAF may hold any 64-bit sample count).
float ClampToProjectLimit(double seconds, int& clamped) {
    // Written as a range test that NaN fails too: NaN and negative values come back as 0, values
    // above the limit as the limit, and each counts once in clamped.
    if (seconds >= 0.0 && seconds <= double(kMaxProjectSeconds)) return static_cast<float>(seconds);
    ++clamped;
    return seconds > 0.0 ? kMaxProjectSeconds : 0.0f;
}

// A fresh event at `time` under the engine lock, overwritten by `source`, at `time`, on `bus`.
int AddCopiedEvent(const Event& source, float time, int bus) {
    // Adding may move the events in memory while the engine's voices point into them, hence the
    // lock. The event is then reached by its index, not by a reference taken earlier.
    LockEngine();
    const int index = AddEvent(gDoc, time, source.shape, kRestoredWeightCenter);
    UnlockEngine();
    Event& event = gDoc.events[static_cast<std::size_t>(index)];
    // The assignment replaces every field, including the time and bus that AddEvent set, so both
    // must be written after it.
    event = source;
    event.time = time;
    event.groupOverride = bus;
    // The source may come from another document, so its links are checked against this document's
    // counts of scenes and user shapes.
    DropForeignEventLinks(event, static_cast<int>(gDoc.scenes.size()), static_cast<int>(gDoc.userShapes.size()));
    ResolvePinnedFileIds(event);
    return index;
}

// Replaces the event's file list. The old ids are cleared because they belonged to the old list;
// AddCopiedEvent calls ResolvePinnedFileIds afterwards. An empty list leaves the event unpinned
// and without exact layers.
void PinExactFiles(Event& event, std::vector<std::string> files) {
    const bool any = !files.empty();
    event.pinnedFiles = std::move(files);
    event.pinnedFileIds.clear();
    event.pinned = any;
    event.exactLayers = any;
}

// Media without provenance, as a locked Clip event at the item's position.
int ImportUnmatchedClip(const ReconformItem& item, int bus, int& clamped) {
    const SessionClip& clip = item.clip;
    LockEngine();
    const int index = AddEvent(gDoc, ClampToProjectLimit(item.position, clamped), kShapeClip, kRestoredWeightCenter);
    UnlockEngine();
    Event& event = gDoc.events[static_cast<std::size_t>(index)];
    CopyFixedText(event.pinnedFile, clip.mediaPath);
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    event.pinnedFileId.clear();
    // The id stays empty when the file cannot be hashed; the path in pinnedFile still names the
    // media.
    if (QuickFileHash(clip.mediaPath, hash, size)) event.pinnedFileId = GetOrCreateFileId(clip.mediaPath, hash, size).id;
    event.pinned = true;
    event.locked = true;
    event.gain = static_cast<float>(clip.gain);
    // Offset and length are sample counts: an offset of 96000 at a rate of 48000 becomes 2
    // seconds.
    const double rate = clip.sampleRate > 0 ? clip.sampleRate : kFallbackRate;
    event.clipSourceOffset = ClampToProjectLimit(static_cast<double>(clip.sourceOffset) / rate, clamped);
    // A length of zero or less leaves the duration that AddEvent gave.
    if (clip.length > 0) event.clipSourceDuration = ClampToProjectLimit(static_cast<double>(clip.length) / rate, clamped);
    CopyFixedText(event.keywords, clip.trackName);
    event.groupOverride = bus;
    return index;
}

// The name is stripped in the same way as the keys that ProvideGroupBusses made, or the lookup
// would miss. -1 means that the group has no bus, and the event is routed to Auto.
int BusOfTrack(const std::map<std::string, int>& busOfGroup, const std::string& trackName) {
    const auto found = busOfGroup.find(StripExtensionAndDigits(trackName));
    return found != busOfGroup.end() ? found->second : -1;
}

// The events of one traced print, at their new places; a take goes to the bus of its clip's track.
void RestoreItemEvents(const ReconformItem& item, int bus, const std::map<std::string, int>& busOfGroup,
                       std::vector<int>& added, int& clamped) {
    const int eventCount = static_cast<int>(item.events.size());
    // Without takes each event is restored once. With takes there is one copy per take, so an
    // event may come back several times or not at all.
    if (item.takes.empty()) {
        for (int i = 0; i < eventCount; ++i) {
            Event copy = item.events[static_cast<std::size_t>(i)];
            // Session-wide events already hold session times; others count from the start of the
            // print, so an event at 2.5 in an item at 10 lands at 12.5.
            const double time = item.sessionWide ? copy.time : item.position + copy.time;
            std::vector<std::string> files = CollectLayerNamesForKey(item.layers, i);
            // Without layer files the copy keeps the pins it came with; the branch for takes below
            // pins in either case, so there an empty list unpins.
            if (!files.empty()) PinExactFiles(copy, std::move(files));
            // Times before zero are raised to 0 before the clamp, so they do not count as clamped.
            added.push_back(AddCopiedEvent(copy, ClampToProjectLimit(std::max(0.0, time), clamped), bus));
        }
        return;
    }
    for (const ReconformTake& take : item.takes) {
        // The index comes from imported data; one outside the item's events is skipped.
        if (take.eventIdx < 0 || take.eventIdx >= eventCount) continue;
        Event copy = item.events[static_cast<std::size_t>(take.eventIdx)];
        // A session-wide event moves by the take's offset, so 12 with an offset of 30 lands at 42.
        // Otherwise the item's position places it and the offset is not used.
        const double time = item.sessionWide ? copy.time + take.offset : copy.time + item.position;
        std::vector<std::string> files = take.layerFiles;
        // The take's own file list comes first; the layers recorded for the event fill in when it
        // has none.
        if (files.empty()) files = CollectLayerNamesForKey(item.layers, take.eventIdx);
        PinExactFiles(copy, std::move(files));
        // A take that names a track whose group has no bus gets -1, not the item's bus; only a
        // take without a track name falls back to that.
        const int takeBus = take.trackName.empty() ? bus : BusOfTrack(busOfGroup, take.trackName);
        added.push_back(AddCopiedEvent(copy, ClampToProjectLimit(std::max(0.0, time), clamped), takeBus));
    }
}

// One bus per track group, reused by name or added while there is room; the bus id per group.
std::map<std::string, int> ProvideGroupBusses(const SessionImport& session) {
    // Channels per track: the highest channel index among its clips plus one, so clips on channels
    // 0 and 1 make 2. A negative channel counts as one.
    std::map<std::string, int> channels;
    for (const SessionClip& clip : session.clips) {
        int& count = channels[clip.trackName];
        count = std::max(count, clip.channel < 0 ? 1 : clip.channel + 1);
    }
    // Keeps the groups in the order the session first names them; the maps sort by name, and this
    // order decides which groups get the last free busses.
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<std::pair<int, int>>> groupFormats;  // (format, tracks)
    for (const std::string& name : session.trackNames) {
        const std::string group = StripExtensionAndDigits(name);
        if (groupFormats.count(group) == 0) groupOrder.push_back(group);
        const auto found = channels.find(name);
        // A track without clips counts as mono.
        const int format = ChannelFormatForCount(found != channels.end() ? found->second : 1);
        // Example: mono tracks "FX 1" and "FX 2" and a stereo "FX 3" give group "FX" two entries,
        // mono with 2 tracks and stereo with 1.
        auto& entries = groupFormats[group];
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == format; });
        if (entry != entries.end()) {
            ++entry->second;
        } else {
            entries.emplace_back(format, 1);
        }
    }

    std::map<std::string, int> busOfGroup;
    TrackLayout& layout = gDoc.trackLayout;
    int beyondLimit = 0;
    for (const std::string& group : groupOrder) {
        int busId = -1;
        for (int b = 0; b < layout.busCount; ++b) {
            // A bus that already bears the group's name is reused as it is; its slots and formats
            // are not changed to suit the session.
            if (FixedTextView(layout.buses[b].name) == group) {
                busId = layout.buses[b].busId;
                break;
            }
        }
        if (busId < 0 && layout.busCount < kMaxBusses) {
            Bus& bus = layout.buses[layout.busCount];
            InitBus(bus);
            CopyFixedText(bus.name, group);
            // Ids come from a running counter, apart from the position in the array, and events
            // refer to the id.
            bus.busId = layout.nextBusId++;
            bus.colorIdx = layout.busCount;
            const auto& entries = groupFormats[group];
            // Each format of the group takes one slot, in the order first met; formats beyond the
            // slot limit get none.
            bus.slotCount = std::min(static_cast<int>(entries.size()), kMaxBusSlots);
            for (int s = 0; s < bus.slotCount; ++s) {
                InitBusSlot(bus.slots[s]);
                bus.slots[s].fmt = entries[static_cast<std::size_t>(s)].first;
                bus.slots[s].trackCount = std::min(entries[static_cast<std::size_t>(s)].second, kMaxSlotTracks);
            }
            busId = bus.busId;
            // Raised only once the new bus is filled in.
            ++layout.busCount;
        } else if (busId < 0) {
            // The group gets no map entry, which is how BusOfTrack comes to answer -1 for its
            // tracks.
            ++beyondLimit;
            continue;
        }
        busOfGroup[group] = busId;
    }
    if (beyondLimit > 0) {
        std::printf("[Reconform] %d track group(s) beyond the %d-bus limit route to Auto\n", beyondLimit, kMaxBusses);
    }
    return busOfGroup;
}

// The toast has room for the first message only; ApplyReconformResult has printed them all before
// this call.
void ShowNothingImportable(const SessionImport& session) {
    std::string text = "Reconform: nothing importable (";
    text += session.clips.empty() ? "no clips found in the file" : "media unresolved for every clip";
    if (!session.messages.empty()) text += " - " + session.messages.front();
    text += ")";
    ShowStatusToast(gApp.statusToast, text, kNothingToastSeconds, ToastTone::Failed);
}

std::string DescribeApplied(const ReconformResult& result, bool clipsImported, int clamped) {
    // Prints traced by manifest and by recipe are told to the user as one number.
    const int recovered = result.manifestCount + result.recipeCount;
    const char* suffix = result.reauthoredCount > 0
                             ? " - audio was re-authored downstream, so any processing applied there is not in the "
                               "restored layers"
                             : "";
    char text[256];
    // Unresolved clips come first, since the user must hear of them even when nothing was imported
    // as a clip; that text then says 0 imported.
    if (result.unresolvedCount > 0) {
        std::snprintf(text, sizeof text, "AAF: %d recovered, %d imported as clips (selected), %d unresolved, Undo reverses%s",
                      recovered, result.clipImportCount, result.unresolvedCount, suffix);
    } else if (!clipsImported) {
        std::snprintf(text, sizeof text, "AAF: %d print(s) recovered to source, Undo reverses%s", recovered, suffix);
    } else {
        std::snprintf(text, sizeof text, "AAF: %d print(s) recovered, %d imported as clips (selected), Undo reverses%s",
                      recovered, result.clipImportCount, suffix);
    }
    std::string description = text;
    // Added to the string and not to the fixed buffer, so the buffer's size does not limit it.
    if (clamped > 0) {
        description += " - " + std::to_string(clamped) + " clip time" + (clamped == 1 ? "" : "s") +
                       " held to the 6-hour project limit";
    }
    return description;
}

}  // namespace

// Turns a track or file name into its group name: "Dialog 01.wav" loses ".wav", then " 01", and
// becomes "Dialog"; "Music - 3" becomes "Music".
std::string StripExtensionAndDigits(const std::string& text) {
    std::string name = text;
    const std::size_t dot = name.rfind('.');
    // Only a dot with at most three characters after it counts as an extension, so "Amb.L 12"
    // keeps its dot and becomes "Amb.L".
    if (dot != std::string::npos && name.size() - dot <= 4) name.erase(dot);
    std::size_t end = name.size();
    while (end > 0 && IsStrippedDigitOrBlank(name[end - 1])) --end;
    // A name of digits alone, such as "101", would strip to nothing; it stays whole, so numbered
    // tracks do not fall into one group.
    if (end > 0) name.erase(end);
    while (!name.empty() && (name.back() == ' ' || name.back() == '-')) name.pop_back();
    // A name made only of blanks and dashes ends up empty here and is returned as it was given.
    return name.empty() ? text : name;
}

// The distinct file paths of one event's layers, in layer order; a file used by several layers
// appears once, and layers without a path are skipped.
std::vector<std::string> CollectLayerNamesForKey(const std::vector<Layer>& layers, int eventIdx) {
    std::vector<std::string> names;
    for (const Layer& layer : layers) {
        if (layer.eventIdx != eventIdx || layer.filepath.empty()) continue;
        if (std::find(names.begin(), names.end(), layer.filepath) == names.end()) names.push_back(layer.filepath);
    }
    return names;
}

// Counts between formats round down: 3 to 5 channels are stereo, 7 is 5.1, and 0 is mono.
int ChannelFormatForCount(int channels) {
    if (channels >= 8) return kFormat71;
    if (channels >= 6) return kFormat51;
    if (channels >= 2) return kFormatStereo;
    return kFormatMono;
}

void StartAAFReconform(const std::string& path) {
    if (path.empty()) return;
    // Refused here before any file is looked at; BeginBusyTask below can still refuse, so its
    // answer is checked as well.
    if (IsBusyTaskRefused(gApp)) {
        ShowStatusToast(gApp.statusToast, kReconformBusyToast, kBusyToastSeconds, ToastTone::Refused);
        return;
    }
    std::string base = GetAppDataDir();
    if (base.empty()) {
        // The error_code overload keeps a missing temporary folder from throwing on this path.
        std::error_code error;
        base = std::filesystem::temp_directory_path(error).string();
    }
    // The folder is named after the file without its extension, so files of the same name share
    // it. Only the AAF import is given it.
    const std::string mediaFolder = base + "/Reconform Media/" + std::filesystem::path(path).stem().string();
    // Lowered before the task starts, so a flag left up by an earlier run is not taken for this
    // one's result.
    gApp.reconformReady.store(false, std::memory_order_release);
    const bool isSessionText = IsSessionText(path);
    if (!BeginBusyTask(isSessionText ? "Reading session info…" : "Reading AAF…",
                       RunReconformJob{path, mediaFolder, isSessionText}, false, 0.0f)) {
        ShowStatusToast(gApp.statusToast, kReconformBusyToast, kBusyToastSeconds, ToastTone::Refused);
    }
}

void RunReconformJob::operator()() const { ReconformWorker(path, mediaFolder, isSessionText); }

void ReconformWorker(const std::string& path, const std::string& mediaFolder, bool isSessionText) {
    // Emptied first, so a read that fails does not leave the results of the run before.
    gSessionImport = SessionImport{};
    gReconformResult = ReconformResult{};
    // Reading takes the first tenth of the bar, tracing the clips to their prints the rest.
    constexpr float kReadShare = 0.1f;
    const bool read = isSessionText ? ParseProToolsSessionText(path, gSessionImport)
                                    : ImportAafTimeline(path, mediaFolder, gSessionImport);
    gApp.busyTask.progress.store(kReadShare);
    if (read) {
        // Maps the matching's share onto the rest of the bar: 0.5 shows as 0.1 + 0.9 * 0.5 = 0.55.
        gReconformResult = MatchReconformClips(gSessionImport, [](float share) {
            gApp.busyTask.progress.store(kReadShare + (1.0f - kReadShare) * share);
        });
    }
    // Raised after a failed read too, so that ApplyReconformResult can report the messages. The
    // release store makes both globals visible to a thread that reads the flag with acquire, and
    // it comes before done so that whoever sees the task done finds the flag already up.
    gApp.reconformReady.store(true, std::memory_order_release);
    gApp.busyTask.done.store(true);
}

void ApplyReconformResult() {
    gApp.reconformReady.store(false, std::memory_order_release);
    // Exchanged rather than copied, so the globals are left empty and do not hold the session in
    // memory.
    const SessionImport session = std::exchange(gSessionImport, SessionImport{});
    const ReconformResult result = std::exchange(gReconformResult, ReconformResult{});
    for (const std::string& message : session.messages) std::printf("[Reconform] %s\n", message.c_str());

    // An item needs a media path or traced events; one with neither is passed over here and in the
    // loop below.
    const auto importable = [](const ReconformItem& item) {
        return !item.clip.mediaPath.empty() || !item.events.empty();
    };
    // Leaves before the snapshot, so an import that brings nothing adds no undo step. An empty
    // item list also ends here.
    if (std::none_of(result.items.begin(), result.items.end(), importable)) {
        ShowNothingImportable(session);
        return;
    }

    // Taken before the busses are provided, so the snapshot precedes the first change to the
    // document.
    PushUndoSnapshot("Reconform");
    const std::map<std::string, int> busOfGroup = ProvideGroupBusses(session);
    std::vector<int> added;
    std::vector<int> clips;
    int clamped = 0;
    for (const ReconformItem& item : result.items) {
        if (!importable(item)) continue;
        const int bus = BusOfTrack(busOfGroup, item.clip.trackName);
        if (item.events.empty()) {
            const int index = ImportUnmatchedClip(item, bus, clamped);
            added.push_back(index);
            clips.push_back(index);
        } else {
            RestoreItemEvents(item, bus, busOfGroup, added, clamped);
        }
    }
    // Bumped once for the whole import, after the last event is in place.
    gDoc.eventsEditGeneration.fetch_add(1);

    FinishRestoredEvents(MakeRestoredEventLayers(added));

    // Clips that could not be traced are selected in preference to the recovered events, so the
    // user can find them; the toast's "(selected)" relies on this.
    const std::vector<int>& selected = clips.empty() ? added : clips;
    gApp.selectedEvents.clear();
    gApp.selectedEvents.insert(selected.begin(), selected.end());
    gApp.selectionChanged = true;
    // Can be empty even here, when the only importable items hold takes whose event indexes are
    // all out of range.
    if (!selected.empty()) {
        gApp.selectedEvent = selected.front();
        gApp.activeTab = 0;
    }
    ShowStatusToast(gApp.statusToast, DescribeApplied(result, !clips.empty(), clamped), kAppliedToastSeconds);
    gApp.projectDirty = true;
}
