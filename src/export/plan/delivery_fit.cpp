#include "export/plan/delivery_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "export/plan/bus_fitting.h"
#include "export/plan/channel_conform.h"
#include "export/plan/fold_classes.h"
#include "foundation/allowed_cpus.h"
#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "foundation/parked_helpers.h"
#include "project/hero_layer.h"
#include "project/layer_copy.h"

namespace {

// Walking a chain of comps folded into comps stops after this many steps.
constexpr int kMaxCompChainSteps = 8;

// Busses are fitted at once only from this many layers to fit: below it the hand-off costs more
// than it saves.
constexpr int kLeastLayersToSpread = 256;

int SlotsOf(const Bus& bus) { return ClampInt(bus.slotCount, 0, kMaxBusSlots); }

bool ValidLayer(const std::vector<Layer>& layers, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < layers.size();
}

bool HasMutedEvent(const std::vector<Event>& events, const Layer& layer) {
    return layer.eventIdx >= 0 && static_cast<std::size_t>(layer.eventIdx) < events.size() &&
           events[static_cast<std::size_t>(layer.eventIdx)].muted;
}

// A layer the fit may place: live, with a file, and on a bus that has groups.
bool Deliverable(const Layer& layer, const std::vector<Event>& events, const std::vector<std::vector<int>>& busGroups) {
    if (layer.muted || layer.filepath.empty() || HasMutedEvent(events, layer)) return false;
    return layer.group >= 0 && static_cast<std::size_t>(layer.group) < busGroups.size() &&
           !busGroups[static_cast<std::size_t>(layer.group)].empty();
}

// The same of a plan's copy of a session layer, which is muted when its event is.
bool DeliverableCopy(const Layer& layer, const std::vector<std::vector<int>>& busGroups) {
    if (layer.muted || layer.filepath.empty()) return false;
    return layer.group >= 0 && static_cast<std::size_t>(layer.group) < busGroups.size() &&
           !busGroups[static_cast<std::size_t>(layer.group)].empty();
}

// A layer's band profile with what it was worked out from: ComputeBandProfile reads only the band
// energies and the weight, so a layer that still has them, to the bit, still has the profile.
struct ProfileMemo {
    float weight = 0.0f;
    float bandEnergy[kBandCount] = {};
    BandProfile profile;
    bool known = false;
};

BandProfile ProfileOf(ProfileMemo& memo, const Layer& layer) {
    if (memo.known && std::memcmp(&memo.weight, &layer.weight, sizeof memo.weight) == 0 &&
        std::memcmp(memo.bandEnergy, layer.bandEnergy, sizeof memo.bandEnergy) == 0) {
        return memo.profile;
    }
    memo.weight = layer.weight;
    std::memcpy(memo.bandEnergy, layer.bandEnergy, sizeof memo.bandEnergy);
    memo.profile = ComputeBandProfile(layer);
    memo.known = true;
    return memo.profile;
}

// What the plan build keeps of a session layer's copy for the work that takes the layers in order.
struct LayerNote {
    float gain = 1.0f;   // layerGain
    int event = -1;      // eventIdx
    int group = -1;      // the group it is offered to, -1 none
    uint8_t flags = 0;   // kNote*
};
constexpr uint8_t kNoteHero = 1, kNoteTransient = 2, kNoteTargetsComp = 4;

// The session layers one chunk of a plan build copies or delivers, and the fewest layers whose
// chunks go at once.
constexpr std::size_t kLayerChunk = 256;
constexpr std::size_t kLeastLayersInChunksAtOnce = 4 * kLayerChunk;

// A plan build's working lists.
struct PlanScratch {
    std::vector<uint8_t> eventFlags;          // by event
    std::vector<std::vector<int>> groupLayers;  // by group: the session layers it is offered
    std::vector<uint8_t> deliverable;         // by session layer
    std::vector<FitLayerFacts> facts;         // by session layer
    std::vector<int> loudest;                 // by event
    std::vector<FitReplay> replays;           // by group, kept from build to build
    std::vector<ProfileMemo> profiles;        // by session layer, kept from build to build
    std::vector<uint8_t> placed;              // by plan layer
    std::vector<int> deliveredGroup;          // by plan layer
    std::vector<int> deliveredTrack;          // by plan layer
    std::vector<int> busLayers;               // by bus: the layers offered to its groups
    std::vector<FitBusLists> busLists;        // by bus, while busses are fitted at once
    std::vector<LayerNote> notes;             // by session layer
};

// One group per format a bus declares, holding the bus-level track numbers in slot order.
void MakeGroups(const TrackLayout& layout, int busCount, std::vector<DeliveryGroup>& groups,
                std::vector<std::vector<int>>& busGroups) {
    busGroups.assign(static_cast<std::size_t>(busCount), {});
    for (int b = 0; b < busCount; ++b) {
        const Bus& bus = layout.buses[b];
        int counter = 0;
        for (int s = 0; s < SlotsOf(bus); ++s) {
            const BusSlot& slot = bus.slots[s];
            if (slot.trackCount < 1) continue;
            const int format = ClampInt(slot.fmt, kFormatMono, kFormat71);
            int found = -1;
            for (const int g : busGroups[static_cast<std::size_t>(b)]) {
                if (groups[static_cast<std::size_t>(g)].fmt == format) found = g;
            }
            if (found < 0) {
                found = static_cast<int>(groups.size());
                DeliveryGroup group;
                group.bus = b;
                group.fmt = format;
                groups.push_back(std::move(group));
                busGroups[static_cast<std::size_t>(b)].push_back(found);
            }
            std::vector<int>& tracks = groups[static_cast<std::size_t>(found)].tracks;
            for (int k = 0; k < slot.trackCount; ++k) tracks.push_back(counter++);
        }
    }
}

// The bus's group whose format is nearest the layer's; the earlier group on equal scores.
int ChooseGroup(const std::vector<DeliveryGroup>& groups, const std::vector<int>& candidates, int layerFormat) {
    const int width = GetChannelFormatWidth(layerFormat);
    int best = -1;
    int bestScore = 0;
    for (const int g : candidates) {
        const int format = groups[static_cast<std::size_t>(g)].fmt;
        const int score = 2 * std::abs(GetChannelFormatWidth(format) - width) + (format != layerFormat ? 1 : 0);
        if (best < 0 || score < bestScore) {
            best = g;
            bestScore = score;
        }
    }
    return best;
}

// Layers a group cannot place as they are go, before anything is folded, to a wider group of the
// same bus that places them beside its own (the narrowest such group first): a bus declaring
// "1 5.1 + 2 mono" then delivers mono layers on its 5.1 track rather than folding them into its two
// mono tracks while the 5.1 track stays silent. A layer no wider group can take stays where it
// was and is folded there. Works on the bus's own copies of the lists.
void OverflowIntoWiderGroups(const FitContext& context, const std::vector<int>& own,
                             std::vector<std::vector<int>>& lists) {
    static const std::vector<Event> kNoEvents;
    const std::vector<Event>& events = context.events != nullptr ? *context.events : kNoEvents;
    const std::vector<Layer>& layers = context.plan->layers;
    const auto groupOf = [&](std::size_t k) -> const DeliveryGroup& {
        return (*context.groups)[static_cast<std::size_t>(own[k])];
    };
    const auto widthOf = [&](std::size_t k) { return GetChannelFormatWidth(groupOf(k).fmt); };
    const auto tracksOf = [&](std::size_t k) { return static_cast<int>(groupOf(k).tracks.size()); };
    std::vector<std::size_t> wider;
    std::vector<int> placement, trial;
    for (std::size_t k = 0; k < own.size(); ++k) {
        wider.clear();
        for (std::size_t m = 0; m < own.size(); ++m) {
            if (widthOf(m) > widthOf(k)) wider.push_back(m);
        }
        std::stable_sort(wider.begin(), wider.end(),
                         [&](std::size_t a, std::size_t b) { return widthOf(a) < widthOf(b); });
        if (wider.empty()) continue;
        std::vector<int>& list = lists[k];
        while (!list.empty() && !TryPlaceBusLayers(layers, events, list, tracksOf(k), placement)) {
            bool moved = false;
            for (std::size_t p = 0; p < list.size() && !moved; ++p) {
                if (placement[p] >= 0) continue;
                for (const std::size_t m : wider) {
                    trial = lists[m];
                    trial.push_back(list[p]);
                    if (!TryPlaceBusLayers(layers, events, trial, tracksOf(m), placement)) continue;
                    lists[m].push_back(list[p]);
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(p));
                    moved = true;
                    break;
                }
                if (!moved) {
                    // The placement was overwritten by the trials: read this group's again.
                    TryPlaceBusLayers(layers, events, list, tracksOf(k), placement);
                }
            }
            if (!moved) break;
        }
    }
}

// Each of the bus's groups in order; what one cannot place is offered to the next.
void FitBusGroups(FitContext& context, const std::vector<int>& own, const std::vector<std::vector<int>>& groupLayers) {
    std::vector<std::vector<int>> lists(own.size());
    for (std::size_t k = 0; k < own.size(); ++k) lists[k] = groupLayers[static_cast<std::size_t>(own[k])];
    OverflowIntoWiderGroups(context, own, lists);
    std::vector<int> overflow;
    for (std::size_t k = 0; k < own.size(); ++k) {
        const int g = own[k];
        std::vector<int> list = std::move(lists[k]);
        list.insert(list.end(), overflow.begin(), overflow.end());
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        overflow.clear();
        if (list.empty()) continue;
        const bool last = k + 1 == own.size();
        FitBusToDeclaration(context, g, std::move(list), last ? nullptr : &overflow);
    }
}

// Fits the busses listed in `busy` at once, each into lists of its own, then splices their comps
// and Folds into the plan in bus order, renumbered, the comps taking their ids in plan order:
// the plan a fit of the busses one after the other makes (see export/plan/bus_fitting.h).
void FitBussesAtOnce(FitContext& context, const std::vector<int>& busy, int threads,
                     const std::vector<std::vector<int>>& busGroups, const std::vector<std::vector<int>>& groupLayers,
                     std::vector<FitBusLists>& lists) {
    DeliveryPlan& plan = *context.plan;
    const int busCount = static_cast<int>(busGroups.size());
    if (lists.size() < busGroups.size()) lists.resize(busGroups.size());
    std::vector<FitContext> contexts(busGroups.size());
    for (const int b : busy) {
        FitBusLists& own = lists[static_cast<std::size_t>(b)];
        own.comps.clear();
        own.folds.clear();
        FitContext& bus = contexts[static_cast<std::size_t>(b)];
        bus = context;
        bus.own = &own;
    }
    SpreadOverParkedHelpers(static_cast<int>(busy.size()), threads, [&](int chunk) {
        const int b = busy[static_cast<std::size_t>(chunk)];
        FitBusGroups(contexts[static_cast<std::size_t>(b)], busGroups[static_cast<std::size_t>(b)], groupLayers);
    });

    // Each bus's comps follow those of the busses before it. Their places are made first, in plan
    // order, each new layer taking a fresh id as a comp made there by the fit would; then each bus
    // moves its comps into them and renumbers its Folds, members and assignments, at once.
    const int sessionCount = static_cast<int>(plan.layers.size());
    std::vector<int> shift(busGroups.size(), 0);  // by bus
    for (int b = 0, comps = 0; b < busCount; ++b) {
        shift[static_cast<std::size_t>(b)] = comps;
        comps += static_cast<int>(lists[static_cast<std::size_t>(b)].comps.size());
    }
    for (int b = 0; b < busCount; ++b) {
        for (std::size_t k = 0; k < lists[static_cast<std::size_t>(b)].comps.size(); ++k) plan.layers.emplace_back();
    }
    SpreadOverParkedHelpers(static_cast<int>(busy.size()), threads, [&](int chunk) {
        const int b = busy[static_cast<std::size_t>(chunk)];
        FitBusLists& own = lists[static_cast<std::size_t>(b)];
        FitContext& bus = contexts[static_cast<std::size_t>(b)];
        const int by = shift[static_cast<std::size_t>(b)];
        const auto renumber = [&](int& index) {
            if (index >= sessionCount) index += by;
        };
        for (Fold& fold : own.folds) {
            for (int& member : fold.members) {
                // A member that is a comp is renumbered with the comps below.
                if (member >= 0 && member < sessionCount) renumber(plan.layers[static_cast<std::size_t>(member)].foldIndex);
                renumber(member);
            }
            renumber(fold.comp);
        }
        for (const int g : busGroups[static_cast<std::size_t>(b)]) {
            for (auto& entry : bus.trackAssignment[static_cast<std::size_t>(g)]) renumber(entry.first);
        }
        for (std::size_t k = 0; k < own.comps.size(); ++k) {
            Layer& comp = own.comps[k];
            renumber(comp.foldIndex);
            Layer& place = plan.layers[static_cast<std::size_t>(sessionCount + by) + k];
            comp.id = place.id;
            place = std::move(comp);
        }
        own.comps.clear();
    });
    for (int b = 0; b < busCount; ++b) {
        if (std::find(busy.begin(), busy.end(), b) == busy.end()) continue;
        FitBusLists& own = lists[static_cast<std::size_t>(b)];
        FitContext& bus = contexts[static_cast<std::size_t>(b)];
        for (Fold& fold : own.folds) plan.folds.push_back(std::move(fold));
        own.folds.clear();
        for (const int g : busGroups[static_cast<std::size_t>(b)]) {
            context.trackAssignment[static_cast<std::size_t>(g)] = std::move(bus.trackAssignment[static_cast<std::size_t>(g)]);
            context.usedTracks[static_cast<std::size_t>(g)] = bus.usedTracks[static_cast<std::size_t>(g)];
        }
    }
}

// A folded member takes the bus and tracks of the comp at the end of its chain.
void MemberFollowsComp(DeliveryPlan& plan, Layer& member) {
    if (member.foldState != kFoldFolded) return;
    int comp = member.foldIndex;
    for (int step = 0; step < kMaxCompChainSteps && ValidLayer(plan.layers, comp) &&
                       plan.layers[static_cast<std::size_t>(comp)].foldState == kFoldFolded;
         ++step) {
        comp = plan.layers[static_cast<std::size_t>(comp)].foldIndex;
    }
    if (!ValidLayer(plan.layers, comp)) return;
    const Layer& target = plan.layers[static_cast<std::size_t>(comp)];
    member.foldIndex = comp;
    member.group = target.group;
    member.groupTrack = target.groupTrack;
    member.track = target.track;
}

void AppendLine(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One formatted report line, cut at 511 bytes.
void AppendLine(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (written > 0) text.append(line, std::min(static_cast<std::size_t>(written), sizeof line - 1));
}

const char* Plural(int count) { return count == 1 ? "" : "s"; }

// The report's longest line, as AppendLine cuts it.
constexpr std::size_t kReportLineMost = 511;

// A C string as "%s" prints it: up to its first NUL; at most a whole report line of it.
void AppendCText(std::string& text, const std::string& value) {
    const std::size_t most = std::min(value.size(), kReportLineMost);
    const void* nul = std::memchr(value.data(), '\0', most);
    text.append(value.data(), nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - value.data()) : most);
}

void AppendInt(std::string& text, int value) {
    char digits[16];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// `value` as "%<width>.2f" prints it, in the "C" locale.
void AppendFixed2(std::string& text, float value, std::size_t width) {
    char digits[64];
    const char* end = digits;
    const double number = value;
    if (std::isnan(number)) {
        end = std::copy_n(std::signbit(number) ? "-nan" : "nan", std::signbit(number) ? 4 : 3, digits);
    } else if (std::isinf(number)) {
        end = std::copy_n(number < 0 ? "-inf" : "inf", number < 0 ? 4 : 3, digits);
    } else if (std::fabs(number) < 1e15) {
        // A float times 100 is exact in a double, and nearbyint rounds ties to even as printf does:
        // the digits are those of the exact value, rounded once.
        const double hundredths = std::nearbyint(std::fabs(number) * 100.0);
        const uint64_t whole = static_cast<uint64_t>(hundredths);
        char* at = digits;
        if (std::signbit(number)) *at++ = '-';
        at = std::to_chars(at, digits + sizeof digits, whole / 100).ptr;
        *at++ = '.';
        *at++ = static_cast<char>('0' + whole % 100 / 10);
        *at++ = static_cast<char>('0' + whole % 10);
        end = at;
    } else {
        end = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, 2).ptr;
    }
    const std::size_t length = static_cast<std::size_t>(end - digits);
    if (length < width) text.append(width - length, ' ');
    text.append(digits, length);
}

// Ends a line that started at `start` as AppendLine would have written it.
void CutReportLine(std::string& text, std::size_t start) {
    if (text.size() - start > kReportLineMost) text.resize(start + kReportLineMost);
}

// "  %s  (%s, %d layers)\n" of a comp, written directly: a report holds thousands of these lines.
void AppendFoldLine(std::string& text, const Layer& comp, const char* strategy, int members) {
    const std::size_t start = text.size();
    text += "  ";
    AppendCText(text, comp.name);
    text += "  (";
    text += strategy;
    text += ", ";
    AppendInt(text, members);
    text += " layers)\n";
    CutReportLine(text, start);
}

// "      %-40s  %7.2fs  %5.2fs\n" of a member.
void AppendMemberLine(std::string& text, const Layer& layer) {
    const std::size_t start = text.size();
    text += "      ";
    AppendCText(text, layer.name);
    const std::size_t name = text.size() - start - 6;
    if (name < 40) text.append(40 - name, ' ');
    text += "  ";
    AppendFixed2(text, layer.startTime, 7);
    text += "s  ";
    AppendFixed2(text, layer.duration, 5);
    text += "s\n";
    CutReportLine(text, start);
}

}  // namespace

void FitDeliveryPlan(DeliveryPlan& plan, const std::vector<Layer>& layers, const std::vector<Event>& events,
                     const TrackLayout& layout, bool keepSourceChannels, DeliveryFitResult& result,
                     BusFitThreads threads) {
    // The plan's layer storage is kept: a rebuild then copies over layers that already exist, which
    // costs the once-a-frame update far less than fresh memory. Room for every comp the fit can make
    // (fewer than the layers), so appending one never moves them.
    const std::size_t room = layers.size() * 2;
    std::vector<Layer> storage = std::move(plan.layers);
    if (storage.capacity() > 2 * room + 1024) storage = std::vector<Layer>();
    // The report's storage too: a report of thousands of folds would otherwise grow afresh, page by page.
    std::string report = std::move(plan.report);
    report.clear();
    plan = DeliveryPlan{};
    plan.layers = std::move(storage);
    plan.report = std::move(report);
    result = DeliveryFitResult{};
    plan.layers.reserve(room);
    if (plan.layers.size() > layers.size()) {
        plan.layers.erase(plan.layers.begin() + static_cast<std::ptrdiff_t>(layers.size()), plan.layers.end());
    }

    const int busCount = LiveBusCount(layout);
    bool declared = false;
    for (int b = 0; b < busCount; ++b) declared = declared || SlotsOf(layout.buses[b]) >= 1;
    const bool fitting = !keepSourceChannels && declared;
    std::vector<std::vector<int>> busGroups;
    if (fitting) MakeGroups(layout, busCount, result.groups, busGroups);
    const std::vector<DeliveryGroup>& groups = result.groups;

    // One pass over the layers, each worked on while its copy is at hand: layer records are
    // hundreds of bytes apart, and every further pass over them would wait on memory for each one.
    // The build's working lists are kept per thread from build to build, so that a rebuild neither
    // asks for their memory again nor clears it first: every entry read is written in this build.
    thread_local PlanScratch scratch;
    constexpr uint8_t kEventMuted = 1, kEventHero = 2;
    std::vector<uint8_t>& eventFlags = scratch.eventFlags;
    eventFlags.resize(events.size());
    for (std::size_t e = 0; e < events.size(); ++e) {
        eventFlags[e] = static_cast<uint8_t>((events[e].muted ? kEventMuted : 0) | (events[e].hero ? kEventHero : 0));
    }
    std::vector<std::vector<int>>& groupLayers = scratch.groupLayers;
    groupLayers.resize(std::max(groupLayers.size(), groups.size()));
    for (std::size_t g = 0; g < groups.size(); ++g) groupLayers[g].clear();
    std::vector<uint8_t>& deliverable = scratch.deliverable;  // by session layer
    std::vector<FitLayerFacts>& facts = scratch.facts;        // by session layer, known for the deliverable ones
    std::vector<int>& loudest = scratch.loudest;              // by hero event: its loudest layer, -1 none yet
    std::vector<ProfileMemo>& profiles = scratch.profiles;
    std::vector<int>& busLayers = scratch.busLayers;
    const int cpus = threads == BusFitThreads::kNever ? 1 : AllowedCpuCount();
    // Comps take ids from here on: a fold target at or above it could name one.
    const int firstCompId = layerIdCounter.load();
    bool targetsComps = false;
    FitContext context;
    if (fitting) {
        deliverable.resize(layers.size());
        facts.resize(layers.size());
        profiles.resize(layers.size());
        loudest.assign(events.size(), -1);
        busLayers.assign(static_cast<std::size_t>(busCount), 0);
    }
    // The copies are made in chunks, at once on the helpers with many layers; what needs the
    // layers in order (the protected hero layers, the groups' lists) is then worked out from their
    // notes, a few bytes each.
    const std::size_t copied = plan.layers.size();
    for (std::size_t i = copied; i < layers.size(); ++i) plan.layers.push_back(layers[i]);
    std::vector<LayerNote>& notes = scratch.notes;
    if (fitting) notes.resize(layers.size());
    // One chunk of them all when they go one after the other.
    const bool chunksAtOnce =
        threads == BusFitThreads::kAlways || (cpus > 1 && layers.size() >= kLeastLayersInChunksAtOnce);
    const std::size_t chunkSize = chunksAtOnce ? kLayerChunk : std::max<std::size_t>(layers.size(), 1);
    const int layerChunks = static_cast<int>((layers.size() + chunkSize - 1) / chunkSize);
    const auto copyChunk = [&](int chunk) {
        const std::size_t end = std::min(layers.size(), static_cast<std::size_t>(chunk + 1) * chunkSize);
        for (std::size_t i = static_cast<std::size_t>(chunk) * chunkSize; i < end; ++i) {
            if (i < copied) AssignLayer(plan.layers[i], layers[i]);
            Layer& layer = plan.layers[i];
            layer.foldState = kFoldNone;
            layer.foldIndex = -1;
            const bool knownEvent = layer.eventIdx >= 0 && static_cast<std::size_t>(layer.eventIdx) < events.size();
            const uint8_t flags = knownEvent ? eventFlags[static_cast<std::size_t>(layer.eventIdx)] : 0;
            if (flags & kEventMuted) layer.muted = true;
            if (!fitting) continue;
            LayerNote& note = notes[i];
            note.event = layer.eventIdx;
            note.gain = layer.layerGain;
            note.group = -1;
            note.flags = 0;
            const bool hero = (flags & kEventHero) != 0;
            if (hero) note.flags = static_cast<uint8_t>(kNoteHero | (IsTransientClass(layer) ? kNoteTransient : 0));
            // The copy is muted when its event is, so the event need not be read again.
            if (!DeliverableCopy(layer, busGroups)) {
                deliverable[i] = 0;
                facts[i] = FitLayerFacts{};
                continue;
            }
            deliverable[i] = 1;
            facts[i] = FitLayerFactsOf(layer, hero, ProfileOf(profiles[i], layer));
            if (layer.foldTarget >= firstCompId) note.flags |= kNoteTargetsComp;
            note.group = ChooseGroup(groups, busGroups[static_cast<std::size_t>(layer.group)], layer.fmt);
        }
    };
    SpreadOverParkedHelpers(layerChunks, chunksAtOnce ? cpus : 1, copyChunk);
    for (std::size_t i = 0; fitting && i < layers.size(); ++i) {
        const LayerNote& note = notes[i];
        const int index = static_cast<int>(i);
        if (note.flags & kNoteHero) {
            // The transients of hero events and each hero event's loudest layer are protected.
            if (note.flags & kNoteTransient) context.protectedLayers.push_back(index);
            int& known = loudest[static_cast<std::size_t>(note.event)];
            if (known < 0 || note.gain > notes[static_cast<std::size_t>(known)].gain) known = index;
        }
        if (note.group < 0) continue;
        targetsComps = targetsComps || (note.flags & kNoteTargetsComp) != 0;
        ++busLayers[static_cast<std::size_t>(groups[static_cast<std::size_t>(note.group)].bus)];
        groupLayers[static_cast<std::size_t>(note.group)].push_back(index);
    }
    plan.sessionLayerCount = static_cast<int>(plan.layers.size());
    plan.sourceTracks = SumDeclaredTracks(layout);
    plan.layout = layout;
    for (int b = 0; b < busCount; ++b) plan.busNames.emplace_back(FixedTextView(layout.buses[b].name));
    plan.deliveredTracks = plan.sourceTracks;

    if (keepSourceChannels) {
        AppendLine(plan.report,
                   "Delivery: Channels = \"Keep source channels\" - every layer ships with its own channels, at full "
                   "width (%d tracks). Nothing folded, nothing converted. Bus declarations apply to \"Conform to "
                   "layout\" deliveries and are not used by this export.\n",
                   plan.sourceTracks);
        return;
    }
    if (!declared) {
        AppendLine(plan.report, "Delivery: no bus declares tracks - the session ships at full width (%d tracks).\n",
                   plan.sourceTracks);
        return;
    }
    plan.fitted = true;
    for (const int layer : loudest) {
        if (layer >= 0) context.protectedLayers.push_back(layer);
    }
    std::sort(context.protectedLayers.begin(), context.protectedLayers.end());
    context.protectedLayers.erase(std::unique(context.protectedLayers.begin(), context.protectedLayers.end()),
                                  context.protectedLayers.end());

    // What each group's fit decided: a rebuild whose group has the same inputs replays its fit
    // instead of searching again (see export/plan/bus_fitting.h).
    std::vector<FitReplay>& replays = scratch.replays;
    replays.resize(groups.size());
    context.replays = &replays;
    context.plan = &plan;
    context.events = &events;
    context.groups = &groups;
    context.facts = &facts;
    context.trackAssignment.resize(groups.size());
    context.usedTracks.assign(groups.size(), 0);

    // The busses with layers to fit, the most first, so that the longest fits start first. They
    // are fitted at once unless a fold target could name a comp, whose id is only known in order.
    std::vector<int> busy;
    int toFit = 0;
    for (int b = 0; b < busCount; ++b) {
        if (busLayers[static_cast<std::size_t>(b)] == 0) continue;
        busy.push_back(b);
        toFit += busLayers[static_cast<std::size_t>(b)];
    }
    std::stable_sort(busy.begin(), busy.end(), [&](int a, int b) {
        return busLayers[static_cast<std::size_t>(a)] > busLayers[static_cast<std::size_t>(b)];
    });
    const bool atOnce = threads != BusFitThreads::kNever && !targetsComps &&
                        (threads == BusFitThreads::kAlways ||
                         (cpus > 1 && busy.size() > 1 && toFit >= kLeastLayersToSpread));
    if (atOnce) {
        FitBussesAtOnce(context, busy, cpus, busGroups, groupLayers, scratch.busLists);
    } else {
        for (int b = 0; b < busCount; ++b) FitBusGroups(context, busGroups[static_cast<std::size_t>(b)], groupLayers);
    }

    // Where each placed layer is delivered, by layer index: its group (the last listing it with
    // one of the group's tracks, -1 none) and its track in the group.
    const std::size_t planSize = plan.layers.size();
    std::vector<uint8_t>& placed = scratch.placed;
    std::vector<int>& deliveredGroup = scratch.deliveredGroup;
    std::vector<int>& deliveredTrack = scratch.deliveredTrack;
    placed.assign(planSize, 0);
    deliveredGroup.assign(planSize, -1);
    deliveredTrack.resize(planSize);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const auto& [index, track] : context.trackAssignment[g]) {
            if (!ValidLayer(plan.layers, index)) continue;
            placed[static_cast<std::size_t>(index)] = 1;
            if (track < 0 || static_cast<std::size_t>(track) >= groups[g].tracks.size()) continue;
            deliveredGroup[static_cast<std::size_t>(index)] = static_cast<int>(g);
            deliveredTrack[static_cast<std::size_t>(index)] = track;
        }
    }

    for (int b = 0; b < busCount; ++b) {
        Bus& bus = plan.layout.buses[b];
        if (SlotsOf(bus) >= 1) bus.tracksUsed = std::max(1, CountDeclaredTracks(bus));
    }
    plan.deliveredTracks = SumDeclaredTracks(plan.layout);
    std::vector<int> firstTrack(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) firstTrack[g] = GetBusFirstTrack(plan.layout, groups[g].bus);

    // Placed layers take their delivered tracks and formats; deliverable layers (comps too) that
    // found no track in any group are deferred; folded session layers take the bus and tracks of
    // their comps, so the comps come first. One pass in layer order over each part, with the layers
    // a few ahead asked for early: each is hundreds of bytes from the next. Each call returns 1 when it
    // deferred the layer. The session layers go in chunks, at once on the helpers with many layers:
    // each writes only its own layer and reads only comps.
    const std::size_t sessionCount = static_cast<std::size_t>(plan.sessionLayerCount);
    const auto deliver = [&](std::size_t i, std::size_t end) -> int {
        constexpr std::size_t kAhead = 8;
        if (i + kAhead < end) {
            __builtin_prefetch(&plan.layers[i + kAhead].track, 1);
            __builtin_prefetch(&plan.layers[i + kAhead].foldIndex, 1);
        }
        if (placed[i]) {
            const int g = deliveredGroup[i];
            if (g < 0) return 0;
            const DeliveryGroup& group = groups[static_cast<std::size_t>(g)];
            Layer& layer = plan.layers[i];
            layer.groupTrack = group.tracks[static_cast<std::size_t>(deliveredTrack[i])];
            layer.track = firstTrack[static_cast<std::size_t>(g)] + layer.groupTrack;
            if (layer.fmt != group.fmt) {
                layer.srcFmt = layer.fmt;
                layer.fmt = group.fmt;
            }
            return 0;
        }
        const bool session = i < deliverable.size();
        if (session && !deliverable[i]) return 0;
        Layer& layer = plan.layers[i];
        if (layer.foldState == kFoldFolded) {
            // Only merges fold, and each folded session layer is a member of one Fold.
            if (i < sessionCount) MemberFollowsComp(plan, layer);
            return 0;
        }
        if (layer.foldState == kFoldDeferred) return 0;
        if (!session && !Deliverable(layer, events, busGroups)) return 0;
        layer.foldState = kFoldDeferred;
        layer.groupTrack = 0;
        layer.track = -1;
        return 1;
    };
    for (std::size_t i = sessionCount; i < planSize; ++i) plan.deferred += deliver(i, planSize);
    std::vector<int> deferred(static_cast<std::size_t>(layerChunks), 0);  // by chunk
    SpreadOverParkedHelpers(layerChunks, chunksAtOnce ? cpus : 1, [&](int chunk) {
        const std::size_t end = std::min(sessionCount, static_cast<std::size_t>(chunk + 1) * chunkSize);
        for (std::size_t i = static_cast<std::size_t>(chunk) * chunkSize; i < end; ++i) {
            deferred[static_cast<std::size_t>(chunk)] += deliver(i, end);
        }
    });
    for (const int count : deferred) plan.deferred += count;
    result.usedTracks = context.usedTracks;
}

void WriteDeliveryReport(DeliveryPlan& plan, const DeliveryFitResult& result) {
    std::string& text = plan.report;
    text.clear();
    const TrackLayout& layout = plan.layout;
    const int busCount = LiveBusCount(layout);
    int declaring = 0;
    for (int b = 0; b < busCount; ++b) declaring += SlotsOf(layout.buses[b]) >= 1 ? 1 : 0;
    AppendLine(text, "Delivery: %d bus%s declare%s tracks\n", declaring, declaring == 1 ? "" : "ses",
               declaring == 1 ? "s" : "");
    const int foldCount = static_cast<int>(plan.folds.size());
    AppendLine(text, "Session %d tracks -> delivery %d tracks, %d fold%s\n\n", plan.sourceTracks, plan.deliveredTracks,
               foldCount, Plural(foldCount));
    text += "Busses\n";
    for (int b = 0; b < busCount; ++b) {
        const Bus& bus = layout.buses[b];
        const std::string name(FixedTextView(bus.name));
        if (SlotsOf(bus) < 1) {
            const int tracks = GetBusTrackCount(layout, b);
            AppendLine(text, "  %-20s free  (%d track%s, as the session)\n", name.c_str(), tracks, Plural(tracks));
            continue;
        }
        std::string declaration;
        for (int s = 0; s < SlotsOf(bus); ++s) {
            if (s > 0) declaration += " + ";
            declaration += std::to_string(bus.slots[s].trackCount);
            declaration += ' ';
            declaration += ChannelFormatName(bus.slots[s].fmt);
        }
        int used = 0;
        for (std::size_t g = 0; g < result.groups.size() && g < result.usedTracks.size(); ++g) {
            if (result.groups[g].bus == b) used += result.usedTracks[g];
        }
        AppendLine(text, "  %-20s declares %-24s  %d used\n", name.c_str(), declaration.c_str(), used);
        // A declared track left silent while the bus's layers were folded is a delivery fault.
        int empty = 0;
        for (std::size_t g = 0; g < result.groups.size() && g < result.usedTracks.size(); ++g) {
            if (result.groups[g].bus != b) continue;
            empty += std::max(0, static_cast<int>(result.groups[g].tracks.size()) - result.usedTracks[g]);
        }
        int folds = 0;
        for (const Fold& fold : plan.folds) {
            const int g = fold.deliveryGroup;
            if (!fold.members.empty() && g >= 0 && static_cast<std::size_t>(g) < result.groups.size() &&
                result.groups[static_cast<std::size_t>(g)].bus == b) {
                ++folds;
            }
        }
        if (empty > 0 && folds > 0) {
            AppendLine(text, "  *** %s: %d declared track%s left empty, %d fold%s made\n", name.c_str(),
                       empty, Plural(empty), folds, Plural(folds));
        }
    }
    if (!plan.folds.empty()) {
        text += "\nFolds\n";
        // The members of a fold a few ahead are asked for early: their lines are long out of the cache.
        constexpr std::size_t kAhead = 4;
        for (std::size_t f = 0; f < plan.folds.size(); ++f) {
            if (f + kAhead < plan.folds.size()) {
                for (const int member : plan.folds[f + kAhead].members) {
                    if (!ValidLayer(plan.layers, member)) continue;
                    __builtin_prefetch(&plan.layers[static_cast<std::size_t>(member)].name);
                    __builtin_prefetch(&plan.layers[static_cast<std::size_t>(member)].duration);
                }
            }
            const Fold& fold = plan.folds[f];
            if (fold.members.empty() || !ValidLayer(plan.layers, fold.comp)) continue;
            AppendFoldLine(text, plan.layers[static_cast<std::size_t>(fold.comp)], fold.strategy ? fold.strategy : "",
                           static_cast<int>(fold.members.size()));
            for (const int member : fold.members) {
                if (!ValidLayer(plan.layers, member)) continue;
                AppendMemberLine(text, plan.layers[static_cast<std::size_t>(member)]);
            }
        }
        text +=
            "\nEvery folded clip carries the Revert-to-Source manifest of its\nmembers, so it can be exploded back into "
            "them - in-project, or from\nthe exported BWAV after a round trip through Pro Tools.\n";
    }
    if (plan.deferred >= 1) {
        AppendLine(text,
                   "\n*** WARNING: %d layer%s could not be placed and are NOT in this\ndelivery. Raise the declaration "
                   "on the bus that is full, or bounce\nevents together on the timeline.\n",
                   plan.deferred, Plural(plan.deferred));
        for (const Layer& layer : plan.layers) {
            if (layer.foldState == kFoldDeferred) AppendMemberLine(text, layer);
        }
    }
}
