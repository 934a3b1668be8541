// Plans built with the busses fitted at once against the same plans built one bus after the other:
// every layer field, comp ids relative to the build's first, the Folds, groups, used tracks,
// assignments and the report must agree, over fresh builds and over rebuilds after edits, which
// replay the fits the edit left alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "export/plan/delivery_fit.h"
#include "project/bus_layout.h"

namespace {

struct Session {
    std::vector<Layer> layers;
    std::vector<Event> events;
    TrackLayout layout;
};

// 2 to 16 busses of one to three slots in other formats, declaring too few tracks (so the groups
// fold and overflow into the next); events with heroes and mutes; layers muted, without a file,
// pinned never to fold or to fold into another layer, sounding late; now and then on no bus.
Session RandomSession(std::mt19937& random) {
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto chance = [&](int percent) { return pick(0, 99) < percent; };
    const auto real = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    Session session;
    TrackLayout& layout = session.layout;
    layout.busCount = pick(2, kMaxBusses);
    for (int b = 0; b < layout.busCount; ++b) {
        Bus& bus = layout.buses[b];
        std::snprintf(bus.name, sizeof bus.name, "Bus %d", b);
        bus.busId = b;
        bus.slotCount = chance(10) ? 0 : pick(1, 3);
        for (int s = 0; s < kMaxBusSlots; ++s) {
            bus.slots[s].trackCount = pick(0, 3);
            bus.slots[s].fmt = pick(kFormatMono, kFormat71);
        }
    }
    const int eventCount = pick(5, 120);
    session.events.resize(static_cast<std::size_t>(eventCount));
    for (Event& event : session.events) {
        event.time = real(0.0f, 90.0f);
        event.hero = chance(15);
        event.muted = chance(5);
    }
    const int layerCount = pick(20, 700);
    for (int i = 0; i < layerCount; ++i) {
        Layer layer;
        layer.eventIdx = chance(3) ? -1 : pick(0, eventCount - 1);
        const float base = layer.eventIdx >= 0 ? session.events[static_cast<std::size_t>(layer.eventIdx)].time : real(0.0f, 90.0f);
        layer.startTime = base + real(0.0f, 0.6f);
        layer.duration = chance(20) ? real(0.02f, 0.2f) : real(0.3f, 5.0f);
        layer.name = "layer " + std::to_string(i);
        layer.filepath = chance(4) ? "" : "/sounds/" + std::to_string(pick(0, 20)) + ".wav";
        layer.group = chance(3) ? pick(-1, kMaxBusses) : pick(0, layout.busCount - 1);
        layer.fmt = pick(kFormatMono, kFormat71);
        layer.muted = chance(4);
        layer.layerGain = real(0.2f, 1.6f);
        layer.weight = real(0.0f, 1.0f);
        if (chance(50)) {
            for (float& band : layer.bandEnergy) band = real(0.0f, 1.0f);
        }
        layer.transient = chance(25);
        layer.procMode = chance(10) ? kProcFill : kProcRegion;
        layer.deconOffset = chance(10) ? real(-0.1f, 2.0f) : 0.0f;
        layer.foldPin = static_cast<int8_t>(chance(4) ? kFoldPinNever : chance(6) ? kFoldPinTarget : kFoldPinNone);
        layer.hasIntGain = chance(10);
        if (layer.hasIntGain) layer.intGain.Edit()[pick(0, kLayerCurvePoints - 1)] = real(0.0f, 2.0f);
        if (chance(10)) layer.fileId = "id-" + std::to_string(pick(0, 99));
        session.layers.push_back(layer);
    }
    for (Layer& layer : session.layers) {
        if (layer.foldPin == kFoldPinTarget) layer.foldTarget = session.layers[static_cast<std::size_t>(pick(0, layerCount - 1))].id;
    }
    return session;
}

// Everything a plan holds, as text: floats by their bits, ids and fold targets at or above
// `firstId` (comps and what could name them) counted from it.
std::string Dump(const DeliveryPlan& plan, const DeliveryFitResult& result, int firstId) {
    std::string text;
    char line[2048];
    const auto hash = [](const void* data, std::size_t size) {
        uint64_t h = 1469598103934665603ull;
        for (std::size_t k = 0; k < size; ++k) h = (h ^ static_cast<const unsigned char*>(data)[k]) * 1099511628211ull;
        return static_cast<unsigned long long>(h);
    };
    const auto curve = [&](const auto& points) {
        return hash(points.data(), sizeof(float) * static_cast<std::size_t>(points.size()));
    };
    const auto relative = [&](int id) { return id >= firstId ? "c" + std::to_string(id - firstId) : std::to_string(id); };
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        const Layer& l = plan.layers[i];
        std::snprintf(line, sizeof line,
                      "layer %zu id %s ft %s name %s file %s fid %s off %a %a t %a d %a w %a bands %llx ev %d tr %d g %d "
                      "gt %d proc %d fade %a %a char %a sync %a trans %d fmt %d src %d mute %d ph %d miss %d fs %d fi %d "
                      "pin %d gain %a vol %a norm %a fill %d %llx decon %d %llx crowd %d %llx doff %a int %d %llx eq %d "
                      "%llx pitch %a %a %a %d %a %a %a loop %d chunks %zu alloy %s %s %s %a %a %a %llx %llx %d %a %d %a "
                      "%a %a %d hist %zu %d\n",
                      i, relative(l.id).c_str(), relative(l.foldTarget).c_str(), l.name.c_str(), l.filepath.c_str(),
                      l.fileId.c_str(), l.sourceOffset, l.sourceDuration, l.startTime, l.duration, l.weight,
                      hash(l.bandEnergy, sizeof l.bandEnergy), l.eventIdx, l.track, l.group, l.groupTrack, l.procMode,
                      l.fadeIn, l.fadeOut, l.sourceCharacter, l.audioSyncOffset, l.transient, l.fmt, l.srcFmt, l.muted,
                      l.placeholder, l.sourceMissing, l.foldState, l.foldIndex, l.foldPin, l.layerGain, l.userVolume,
                      l.normGain, l.hasFillGain, curve(l.fillGain), l.hasDeconGain,
                      curve(l.deconGain), l.hasCrowdGain, curve(l.crowdGain),
                      l.deconOffset, l.hasIntGain, curve(l.intGain), l.hasEqGains,
                      hash(l.eqGains, sizeof l.eqGains), l.pitchShift, l.pitchVarShift, l.detectedPitch, l.detectedNote,
                      l.detectedCents, l.pitchConfidence, l.scaleSnap, l.fillLoop, l.fillChunks.size(),
                      l.alloyMid.filepath.c_str(), l.alloyHigh.filepath.c_str(), l.alloyEnv.filepath.c_str(),
                      l.alloyMid.offset, l.alloyHigh.duration, l.alloyEnv.offset, curve(l.alloyWeight),
                      curve(l.alloyIntensity), l.alloyCurves, l.alloyMorph, l.alloyAlgo,
                      l.alloyTransferDepth, l.alloyAttackGraft, l.alloyMicroPitch, l.alloyFilterBands,
                      l.soundHistory.size(), l.historyCursor);
        text += line;
    }
    for (const Fold& fold : plan.folds) {
        text += "fold comp " + std::to_string(fold.comp) + " group " + std::to_string(fold.deliveryGroup) + " " +
                fold.strategy + ":";
        for (const int member : fold.members) text += " " + std::to_string(member);
        text += "\n";
    }
    for (const DeliveryGroup& group : result.groups) {
        text += "group bus " + std::to_string(group.bus) + " fmt " + std::to_string(group.fmt) + " tracks";
        for (const int track : group.tracks) text += " " + std::to_string(track);
        text += "\n";
    }
    for (const int used : result.usedTracks) text += "used " + std::to_string(used) + "\n";
    std::snprintf(line, sizeof line, "session %d deferred %d source %d delivered %d fitted %d\n", plan.sessionLayerCount,
                  plan.deferred, plan.sourceTracks, plan.deliveredTracks, plan.fitted);
    text += line;
    for (int b = 0; b < kMaxBusses; ++b) text += "bus used " + std::to_string(plan.layout.buses[b].tracksUsed) + "\n";
    return text + "report\n" + plan.report;
}

// The session's plan built over `plan` as one of a series of rebuilds, dumped.
std::string Build(DeliveryPlan& plan, const Session& session, BusFitThreads threads) {
    DeliveryFitResult result;
    const int firstId = layerIdCounter.load();
    FitDeliveryPlan(plan, session.layers, session.events, session.layout, false, result, threads);
    if (plan.fitted) WriteDeliveryReport(plan, result);
    return Dump(plan, result, firstId);
}

void ExpectSame(const std::string& serial, const std::string& atOnce, const std::string& what) {
    if (serial == atOnce) return;
    std::size_t at = 0;
    while (at < serial.size() && at < atOnce.size() && serial[at] == atOnce[at]) ++at;
    const std::size_t from = serial.rfind('\n', at) == std::string::npos ? 0 : serial.rfind('\n', at) + 1;
    ADD_FAILURE() << what << " differs at byte " << at << "\none bus at a time: " << serial.substr(from, 300)
                  << "\nat once:           " << atOnce.substr(from, 300);
}

using Edit = std::function<void(Session&, std::mt19937&)>;

// Edits between rebuilds; each leaves some groups' inputs as they were, so their fits replay.
const std::vector<std::pair<const char*, Edit>>& Edits() {
    static const std::vector<std::pair<const char*, Edit>> edits = {
        {"nothing changed", [](Session&, std::mt19937&) {}},
        {"a bus declares a track more",
         [](Session& s, std::mt19937& random) { ++s.layout.buses[random() % s.layout.busCount].slots[0].trackCount; }},
        {"every bus declares a track less",
         [](Session& s, std::mt19937&) {
             for (int b = 0; b < s.layout.busCount; ++b) {
                 BusSlot& slot = s.layout.buses[b].slots[0];
                 if (slot.trackCount > 0) --slot.trackCount;
             }
         }},
        {"every bus declares two tracks more",
         [](Session& s, std::mt19937&) {
             for (int b = 0; b < s.layout.busCount; ++b) s.layout.buses[b].slots[0].trackCount += 2;
         }},
        {"the layers of one bus change gain",
         [](Session& s, std::mt19937& random) {
             const int bus = static_cast<int>(random() % s.layout.busCount);
             for (Layer& layer : s.layers) layer.layerGain *= layer.group == bus ? 1.01f : 1.0f;
         }},
        {"an event turns hero and another is muted",
         [](Session& s, std::mt19937& random) {
             Event& hero = s.events[random() % s.events.size()];
             hero.hero = !hero.hero;
             Event& muted = s.events[random() % s.events.size()];
             muted.muted = !muted.muted;
         }},
        {"a layer moves to another bus and one starts later",
         [](Session& s, std::mt19937& random) {
             s.layers[random() % s.layers.size()].group = static_cast<int>(random() % s.layout.busCount);
             s.layers[random() % s.layers.size()].startTime += 0.3f;
         }},
        {"a layer is pinned to fold into another",
         [](Session& s, std::mt19937& random) {
             Layer& layer = s.layers[random() % s.layers.size()];
             layer.foldPin = kFoldPinTarget;
             layer.foldTarget = s.layers[random() % s.layers.size()].id;
         }},
        {"every layer's gain changes",
         [](Session& s, std::mt19937&) {
             for (Layer& layer : s.layers) layer.layerGain *= 0.99f;
         }},
    };
    return edits;
}

// Builds the session and its edits one bus at a time on a thread of its own (its kept fits its
// own), then at once on this thread, comparing each rebuild. `beforeBuild` edits the session
// just before each build.
void ExpectSameRebuilds(Session session, std::mt19937& random, const std::string& what,
                        const std::function<void(Session&)>& beforeBuild = {}) {
    std::vector<Session> steps;
    for (const auto& [name, edit] : Edits()) {
        edit(session, random);
        steps.push_back(session);
    }
    std::vector<std::string> serial;
    std::thread([&] {
        DeliveryPlan plan;
        for (Session& step : steps) {
            if (beforeBuild) beforeBuild(step);
            serial.push_back(Build(plan, step, BusFitThreads::kNever));
        }
    }).join();
    DeliveryPlan plan;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (beforeBuild) beforeBuild(steps[k]);
        ExpectSame(serial[k], Build(plan, steps[k], BusFitThreads::kAlways), what + ", " + Edits()[k].first);
    }
}

}  // namespace

TEST(DeliveryFitAtOnce, RandomSessionsAndTheirRebuildsGiveTheSamePlan) {
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round) {
        ExpectSameRebuilds(RandomSession(random), random, "random session " + std::to_string(round));
        if (HasFailure()) return;
    }
}

// A large session on every bus, fitted on the CPUs the process may use as a plan build does by
// itself: the parallel path with helpers, not only the calling thread.
TEST(DeliveryFitAtOnce, ALargeSessionGivesTheSamePlanOnItsOwn) {
    std::mt19937 random(99);
    Session session;
    do {
        session = RandomSession(random);
    } while (session.layers.size() < 500);
    session.layout.busCount = kMaxBusses;
    for (std::size_t i = 0; i < session.layers.size(); ++i) session.layers[i].group = static_cast<int>(i % kMaxBusses);
    DeliveryPlan serialPlan, autoPlan;
    std::string serial;
    std::thread([&] { serial = Build(serialPlan, session, BusFitThreads::kNever); }).join();
    ExpectSame(serial, Build(autoPlan, session, BusFitThreads::kAuto), "a large session");
    ExpectSame(serial, Build(autoPlan, session, BusFitThreads::kAuto), "a large session rebuilt");
}

// A fold target that could name a comp of the build: the comp's id is known only in order, so
// such a build fits one bus at a time whatever it was asked, and gives the same plan.
TEST(DeliveryFitAtOnce, FoldTargetsThatCouldNameACompGiveTheSamePlan) {
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        Session session = RandomSession(random);
        const auto targetAComp = [](Session& s) {
            for (std::size_t i = 0; i < s.layers.size(); i += 7) {
                s.layers[i].foldPin = kFoldPinTarget;
                s.layers[i].foldTarget = layerIdCounter.load() + static_cast<int>(i % 5);
            }
        };
        ExpectSameRebuilds(session, random, "fold targets naming comps, round " + std::to_string(round), targetAComp);
        if (HasFailure()) return;
    }
}
