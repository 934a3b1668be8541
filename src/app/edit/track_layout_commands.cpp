/*
 * Edits the track layout of the open project and words the texts that describe it. Most structural
 * edits check their arguments, take an undo snapshot, change the layout and then repack the tracks
 * and remap the voices. A new bus goes at the end of the bus array, while its place on screen is
 * held apart in busOrder, so moving a bus leaves bus indices alone. The engine keeps its own gain,
 * send and loudness target for a bus, which must be written besides the document's values.
 */
#include "app/edit/track_layout_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/edit/bus_commands.h"
#include "app/edit/bus_template_commands.h"
#include "app/engine/delivery_preview_plan.h"
#include "app/engine/delivery_preview_stop.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "export/plan/session_track_list.h"
#include "project/bus_layout.h"
#include "project/project_document.h"

namespace {

constexpr float kNewBusReverbSend = 0.2f;
constexpr int kMaxSummaryBytes = 160;
constexpr int kMaxSummaryTooltipBytes = 288;
constexpr int kMaxApplyPreviewBytes = 224;
constexpr double kPreviewStartDelay = 0.4;
constexpr int kMaxProposedLayoutNumber = 998;

void RepackWhenLayers() {
    if (ProjectHasLayersNow(gDoc)) RepackTracksAndRemapVoices();
}

bool IsLiveBus(int b) { return b >= 0 && b < LiveBusCount(gDoc.trackLayout); }

// Null for a bus that is not live or a slot that is not in use. The stored slot count is clamped
// first, so a bad count cannot lead past the array.
BusSlot* SlotOf(int b, int slot) {
    if (!IsLiveBus(b)) return nullptr;
    Bus& bus = gDoc.trackLayout.buses[b];
    if (slot < 0 || slot >= std::clamp(bus.slotCount, 0, kMaxBusSlots)) return nullptr;
    return &bus.slots[slot];
}

// The engine's values of a bus that was just added at index b.
void SetNewBusMixer(int b, float gain, float send, float target) {
    // A bus index past the engine's range has no mixer entry, so there is nothing to set.
    if (b < 0 || b >= kEngineBusses) return;
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    gEngine.groupGain[b].store(gain);
    gEngine.busMute[b].store(false);
    gEngine.busSolo[b].store(false);
    gEngine.busTargetLUFS[b].store(target);
    gEngine.reverbSettings.groupSends[b] = send;
}

// Appends text to out while out stays within limit - 1 bytes (the fixed buffers of the panel).
void AppendLimited(std::string& out, const std::string& text, int limit) {
    // One byte of the limit is kept for a terminator: a limit of 160 keeps at most 159 bytes, and
    // whatever does not fit is cut.
    const std::size_t room = static_cast<std::size_t>(limit - 1);
    if (out.size() >= room) return;
    out.append(text, 0, std::min(text.size(), room - out.size()));
}

// The integer comes first and the two strings follow, so a format must use them in that order.
// Arguments it does not use are ignored, and the result is cut at 127 bytes.
std::string Format(const char* fmt, int a, const char* b = "", const char* c = "") {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), fmt, a, b, c);
    return buffer;
}

const char* Plural(int n) { return n == 1 ? "" : "s"; }

}  // namespace

// Turns a place on screen into a bus index. When the order entry does not name a live bus, the
// position itself is returned, even if it is out of range, so the caller has to check the result.
int BusAtDisplayPosition(const TrackLayout& layout, int p) {
    const int entry = p >= 0 && p < kMaxBusses ? layout.busOrder[p] : -1;
    return entry >= 0 && entry < LiveBusCount(layout) ? entry : p;
}

bool AddBus() {
    TrackLayout& layout = gDoc.trackLayout;
    const int count = LiveBusCount(layout);
    if (count >= kMaxBusses) return false;
    PushUndoSnapshot("Add Bus");
    Bus& bus = layout.buses[count];
    InitBus(bus);
    std::snprintf(bus.name, sizeof(bus.name), "Bus %d", count + 1);
    bus.targetLUFS = kBlankBusTargetLUFS;
    // The id comes from a counter and not from the index, because pinned events refer to a bus by
    // its id in groupOverride.
    bus.busId = layout.nextBusId++;
    bus.colorIdx = PickFreeBusColor();
    for (BusSlot& slot : bus.slots) InitBusSlot(slot);
    bus.slotCount = 0;
    bus.tracksUsed = 0;
    SetNewBusMixer(count, 1.0f, kNewBusReverbSend, kBlankBusTargetLUFS);
    gApp.busVisible[count] = true;
    // The live places end at count - 1, so the new bus is shown last.
    layout.busOrder[count] = count;
    layout.busCount = count + 1;
    gApp.projectDirty = true;
    return true;
}

bool DuplicateBus(int b) {
    TrackLayout& layout = gDoc.trackLayout;
    const int count = LiveBusCount(layout);
    if (count >= kMaxBusses || !IsLiveBus(b)) return false;
    PushUndoSnapshot("Duplicate Bus");
    const Bus source = layout.buses[b];
    Bus& copy = layout.buses[count];
    copy = source;
    // At most 24 bytes of the source name are kept in front of the suffix.
    std::snprintf(copy.name, sizeof(copy.name), "%.24s copy", source.name);
    copy.tracksUsed = 0;
    copy.busId = layout.nextBusId++;
    copy.colorIdx = PickFreeBusColor();
    float gain = 1.0f;
    float send = kNewBusReverbSend;
    // Gain and send are read from the engine. A source past the engine's range has neither there,
    // so the values of a new bus stand. Mute and solo are not carried over: SetNewBusMixer clears
    // both.
    if (b < kEngineBusses) {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gain = gEngine.groupGain[b].load();
        send = gEngine.reverbSettings.groupSends[b];
    }
    SetNewBusMixer(count, gain, send, copy.targetLUFS);
    gApp.busVisible[count] = true;
    layout.busOrder[count] = count;
    layout.busCount = count + 1;
    RepackTracksAndRemapVoices();
    gApp.projectDirty = true;
    return true;
}

bool MoveBusInOrder(int from, int drop) {
    TrackLayout& layout = gDoc.trackLayout;
    const int count = LiveBusCount(layout);
    if (from < 0 || from >= count || drop < 0 || drop > count) return false;
    // drop counts the gaps between busses, from 0 before the first to count after the last. The
    // gaps on either side of the moved bus both mean its present place, so they change nothing and
    // take no undo step.
    if (drop == from || drop == from + 1) return false;
    // Taking the bus out closes up the places behind it, so a gap further down shifts by one. With
    // the order 0, 1, 2, 3, moving from 1 to gap 3 gives target 2 and the order 0, 2, 1, 3.
    const int target = drop > from ? drop - 1 : drop;
    PushUndoSnapshot("Move Bus");
    const int moved = layout.busOrder[from];
    if (target > from) {
        for (int p = from; p < target; ++p) layout.busOrder[p] = layout.busOrder[p + 1];
    } else {
        for (int p = from; p > target; --p) layout.busOrder[p] = layout.busOrder[p - 1];
    }
    layout.busOrder[target] = moved;
    RepackTracksAndRemapVoices();
    gApp.projectDirty = true;
    return true;
}

bool AddTrackGroup(int b) {
    if (!IsLiveBus(b)) return false;
    Bus& bus = gDoc.trackLayout.buses[b];
    const int count = std::clamp(bus.slotCount, 0, kMaxBusSlots);
    if (count >= kMaxBusSlots) return false;
    PushUndoSnapshot("Add Track Group");
    BusSlot slot;
    InitBusSlot(slot);
    // A further group starts as a copy of the last one, label and format included; only the first
    // group of a bus gets the defaults.
    if (count > 0) slot = bus.slots[count - 1];
    bus.slots[count] = slot;
    bus.slotCount = count + 1;
    RepackTracksAndRemapVoices();
    return true;
}

bool RemoveTrackGroup(int b, int slot) {
    if (!SlotOf(b, slot)) return false;
    PushUndoSnapshot("Remove Track Group");
    Bus& bus = gDoc.trackLayout.buses[b];
    const int count = std::clamp(bus.slotCount, 0, kMaxBusSlots);
    // Later groups move up one to keep the used slots contiguous. Removing slot 0 of three moves 1
    // and 2 to 0 and 1, and the freed slot 2 is reset.
    for (int s = slot; s + 1 < count; ++s) bus.slots[s] = bus.slots[s + 1];
    InitBusSlot(bus.slots[count - 1]);
    bus.slotCount = count - 1;
    RepackTracksAndRemapVoices();
    return true;
}

// Only stores the clamped count: it takes no undo snapshot and does not repack.
void SetSlotTrackCount(int b, int slot, int n) {
    if (BusSlot* s = SlotOf(b, slot)) s->trackCount = std::clamp(n, 1, kMaxSlotTracks);
}

void SetSlotFormat(int b, int slot, int fmt) {
    BusSlot* s = SlotOf(b, slot);
    if (!s || fmt < 0 || fmt > 3) return;
    PushUndoSnapshot("Track Format");
    s->fmt = fmt;
    RepackTracksAndRemapVoices();
}

// The home is stored as a bus id, not as a bus index like the b of the neighbouring functions.
void SetShapeHome(int shape, int busId) {
    if (shape < 0 || shape >= kEventShapeCount) return;
    PushUndoSnapshot("Shape Home");
    gDoc.trackLayout.shapeHome[shape] = busId;
    RepackTracksAndRemapVoices();
}

// Pinned events refer to the bus by id and so survive a rename. The new name still matters to them
// later, because DescribeLayoutApply matches busses by name. A name too long for the field is cut.
void RenameBus(int b, const char* name) {
    if (!IsLiveBus(b) || !name) return;
    Bus& bus = gDoc.trackLayout.buses[b];
    std::snprintf(bus.name, sizeof(bus.name), "%s", name);
    gApp.projectDirty = true;
}

void SetNormalizeLoudness(bool on) {
    gDoc.normalizeLUFS = on;
    gEngine.normalizeLUFS.store(on);
    RepackWhenLayers();
}

// The new target must already be in the document: this copies it to the engine and repacks if
// there are layers. For a bus past the engine's range it does neither.
void CommitBusTargetLUFS(int b) {
    if (!IsLiveBus(b) || b >= kEngineBusses) return;
    gEngine.busTargetLUFS[b].store(gDoc.trackLayout.buses[b].targetLUFS);
    RepackWhenLayers();
}

// Builds the text in two steps: first the declared track groups, then what the delivery plan makes
// of them. With 4 used, 1 fold and 2 deferred, the summary ends in ",  4 used → 1 fold, 2 OUT".
BusSummaryText DescribeBusDeclarations(int b) {
    BusSummaryText text;
    if (!IsLiveBus(b)) return text;
    const Bus& bus = gDoc.trackLayout.buses[b];
    const int count = std::clamp(bus.slotCount, 0, kMaxBusSlots);
    if (count == 0) {
        text.summary = "Auto";
        text.tooltip = "Auto - expands to fit every layer";
    }
    for (int s = 0; s < count; ++s) {
        const BusSlot& slot = bus.slots[s];
        const char* fmtName = ChannelFormatName(slot.fmt);
        AppendLimited(text.summary, (s ? ", " : "") + std::to_string(slot.trackCount) + " x " + fmtName,
                      kMaxSummaryBytes);
        std::string line = (s ? "\n" : "") + std::to_string(slot.trackCount) + " x " + fmtName;
        // strnlen bounds the read, so a label that fills its field without a terminator is still
        // read correctly.
        if (slot.label[0] != '\0') line += std::string(",  ") + std::string(slot.label, strnlen(slot.label, sizeof(slot.label)));
        AppendLimited(text.tooltip, line, kMaxSummaryTooltipBytes);
    }
    // The plan has to be brought up to date before gDeliveryPlanValid is read below, or the text
    // could be clickable on the strength of an old plan.
    UpdateDeliveryPlanIfChanged();
    const BusUsage usage = CountBusUsage(b);
    if (!usage.declares) return text;
    text.clickable = gDeliveryPlanValid;
    // Deferred layers outrank folds: a bus with both gets the warning and not the accent, though
    // its summary still names the folds.
    if (usage.deferred > 0) {
        AppendLimited(text.summary,
                      Format(",  %d used", usage.used) + Format(" → %d fold%s", usage.folds, Plural(usage.folds)) +
                          Format(", %d OUT", usage.deferred),
                      kMaxSummaryBytes);
        AppendLimited(text.tooltip,
                      Format("\n\n%d layer%s won't fit - add tracks.\nClick to preview the delivery", usage.deferred,
                             Plural(usage.deferred)),
                      kMaxSummaryTooltipBytes);
        text.warning = true;
    } else if (usage.folds > 0) {
        AppendLimited(text.summary,
                      Format(",  %d used", usage.used) + Format(" → %d fold%s", usage.folds, Plural(usage.folds)),
                      kMaxSummaryBytes);
        AppendLimited(text.tooltip, "\n\nClick to preview the delivery on the timeline", kMaxSummaryTooltipBytes);
        text.accent = true;
    } else {
        AppendLimited(text.summary, Format(",  %d used", usage.used), kMaxSummaryBytes);
        AppendLimited(text.tooltip, "\n\nClick to preview the delivery on the timeline", kMaxSummaryTooltipBytes);
    }
    return text;
}

// Switching off goes through StopDeliveryPreview at once. Switching on only raises the flag and
// records a time 0.4 after now.
void ToggleDeliveryPreview(double now) {
    if (gApp.deliveryPreview) {
        StopDeliveryPreview();
        return;
    }
    gApp.deliveryPreview = true;
    gApp.deliveryPreviewNotBefore = now + kPreviewStartDelay;
}

// Picks the lowest free number: with "Layout 1" and "Layout 3" taken it returns "Layout 2". Once
// every number up to 998 is taken it falls back to plain "Layout", without checking that name.
std::string ProposeLayoutName(const std::vector<BusTemplate>& templates) {
    for (int j = 1; j <= kMaxProposedLayoutNumber; ++j) {
        const std::string name = "Layout " + std::to_string(j);
        const bool taken = std::any_of(templates.begin(), templates.end(),
                                       [&](const BusTemplate& t) { return t.name == name; });
        if (!taken) return name;
    }
    return "Layout";
}

// Foretells the effect on pinned sounds without changing anything. Each pin is traced from its bus
// id to the live bus, and that bus's name is then looked for in the template.
std::string DescribeLayoutApply(const BusTemplate& busTemplate) {
    const TrackLayout& layout = gDoc.trackLayout;
    const int live = LiveBusCount(layout);
    // The clamped count bounds the name search below; the heading shows the template's count as it
    // is stored.
    const int templateCount = std::clamp(busTemplate.busCount, 1, kMaxBusses);
    char head[96];
    std::snprintf(head, sizeof(head), "%d → %d busses, the whole project re-flows", live, busTemplate.busCount);
    std::string text = head;
    int kept = 0;
    int moved = 0;
    for (const Event& event : gDoc.events) {
        // A negative override means the event is not pinned, so it is in neither count.
        if (event.groupOverride < 0) continue;
        int current = -1;
        for (int b = 0; b < live; ++b) {
            if (layout.buses[b].busId == event.groupOverride) current = b;
        }
        // Stays false for a pin whose bus id is no longer live, so such a pin counts as moved.
        bool keeps = false;
        if (current >= 0) {
            const char* name = layout.buses[current].name;
            for (int t = 0; t < templateCount && !keeps; ++t) {
                keeps = std::strncmp(busTemplate.buses[t].name, name, sizeof(layout.buses[current].name)) == 0;
            }
        }
        (keeps ? kept : moved) += 1;
    }
    // Two kept and none moved reads "2 pinned sounds keep the bus by name, none re-flow".
    if (kept + moved > 0) {
        char line[96];
        std::snprintf(line, sizeof(line), "\n%d pinned sound%s keep%s the bus by name%s", kept, Plural(kept),
                      kept == 1 ? "s" : "", moved == 0 ? ", none re-flow" : "");
        text += line;
    }
    if (moved > 0) {
        char line[64];
        std::snprintf(line, sizeof(line), "\n%d pinned sound%s re-flow%s to Auto", moved, Plural(moved),
                      moved == 1 ? "s" : "");
        text += line;
    }
    std::string shown;
    AppendLimited(shown, text + "\nUndoable.", kMaxApplyPreviewBytes);
    return shown;
}

void ApplySavedLayout(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= gApp.busTemplates.size()) return;
    const BusTemplate busTemplate = gApp.busTemplates[i];
    PushUndoSnapshot("Apply Layout");
    const int reflowed = ApplyBusTemplate(busTemplate);
    RepackTracksAndRemapVoices();
    // The toast appears only when at least one pinned sound lost its bus.
    if (reflowed > 0) {
        ShowStatusToast(gApp.statusToast,
                        std::to_string(reflowed) + " pinned sound" + Plural(reflowed) +
                            " re-flowed to Auto (bus name not in this layout) - Undo restores everything",
                        6.0f);
    }
}

// Takes no undo snapshot: the saved layouts belong to the application, and the shortened list is
// written to its data folder at once.
void DeleteSavedLayout(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= gApp.busTemplates.size()) return;
    gApp.busTemplates.erase(gApp.busTemplates.begin() + i);
    SaveBusTemplates(GetAppDataDir(), gApp.busTemplates);
}

// Builds a template from the parsed track list and applies it like a saved layout, without adding
// it to the saved ones. Both refusals come before the undo snapshot, so a rejected file leaves the
// project as it was.
bool ImportTrackListLayout(const std::string& path) {
    bool found = false;
    std::vector<TrackListBus> tracks = ParseSessionTrackList(path, found);
    // One named track is enough; the rest may be nameless.
    const bool named = std::any_of(tracks.begin(), tracks.end(), [](const TrackListBus& t) { return !t.name.empty(); });
    if (!found || tracks.empty() || !named) {
        ShowStatusToast(gApp.statusToast, "No track names found in that file", 5.0f, ToastTone::Failed);
        return false;
    }
    const int count = static_cast<int>(tracks.size());
    if (count > kMaxBusses) {
        ShowStatusToast(gApp.statusToast,
                        "Track list needs " + std::to_string(count) + " busses - the maximum is " +
                            std::to_string(kMaxBusses),
                        5.0f, ToastTone::Refused);
        return false;
    }
    BusTemplate busTemplate;
    InitBusTemplate(busTemplate);
    // The layout is named after the file without its extension, so "mix.txt" gives "mix".
    busTemplate.name = std::filesystem::path(path).stem().string();
    busTemplate.busCount = count;
    for (int j = 0; j < kMaxBusses; ++j) busTemplate.busOrder[j] = j;
    const int last = count - 1;
    // These homes are positions in the template's own bus list. With five busses middle is 1 and
    // last is 4; with two both are 1; with a single bus every shape goes to 0.
    const int middle = std::min(1, last);
    busTemplate.shapeHome[kShapeSpot] = 0;
    busTemplate.shapeHome[kShapeBloom] = middle;
    busTemplate.shapeHome[kShapeContour] = middle;
    busTemplate.shapeHome[kShapeFill] = last;
    busTemplate.shapeHome[kShapeScatter] = 0;
    busTemplate.shapeHome[kShapeBed] = last;
    for (int j = 0; j < count; ++j) {
        TemplateBus& bus = busTemplate.buses[j];
        std::snprintf(bus.name, sizeof(bus.name), "%s", tracks[j].name.c_str());
        bus.colorIdx = j;
        // Groups beyond the slot limit are dropped, and the track count of each kept one is forced
        // into the range SetSlotTrackCount also keeps.
        const int slots = std::min(static_cast<int>(tracks[j].slots.size()), kMaxBusSlots);
        for (int s = 0; s < slots; ++s) {
            bus.slots[s] = tracks[j].slots[s];
            bus.slots[s].trackCount = std::clamp(bus.slots[s].trackCount, 1, kMaxSlotTracks);
        }
        bus.slotCount = slots;
    }
    PushUndoSnapshot("Import Track List");
    const int reflowed = ApplyBusTemplate(busTemplate);
    RepackTracksAndRemapVoices();
    gApp.deliverySummary.hash = -1;
    std::string toast = "Imported " + std::to_string(count) + " busses from the track list - declarations included";
    if (reflowed >= 1) toast += " (" + std::to_string(reflowed) + " pinned re-flowed - Undo restores)";
    ShowStatusToast(gApp.statusToast, toast, 5.0f);
    return true;
}
