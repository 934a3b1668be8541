/*
 * Builds small sessions, turns them into delivery plans and checks the figures, the report text
 * and the routing of single layers. A fixture declares the tracks of a bus, adds events and
 * layers, and calls Repack after the last layer; Build then works on a copy. In the plan the
 * session's layers keep their indices and fold comps follow behind them, so the tests address both
 * by fixed numbers. Later tests also pass a MixEngine holding one voice per member with audio,
 * from which the comps are rendered.
 */
#include "export/render/delivery_plan_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/mix_engine.h"
#include "export/render/plan_sessions.h"

namespace {

using qvtest::PlanSession;

// Two overlapping mono layers on one declared mono track fold into one comp; a layer of a muted
// event lies under them and is left alone.
PlanSession MonoSession() {
    PlanSession session({"Hits"});
    session.Declare(0, {{1, kFormatMono}});
    const int hits = session.AddEvent(0);
    // The event is muted here, not its layer. The layer's own flag stays false in the session, and
    // the plan sets it on its copy.
    const int silenced = session.AddEvent(0, false, true);
    session.AddLayer(hits, "L1", 0.0f, 2.0f, kFormatMono);
    session.AddLayer(hits, "L2", 1.0f, 2.0f, kFormatMono);
    session.AddLayer(silenced, "Muted", 0.0f, 3.0f, kFormatMono);
    session.Repack();
    return session;
}

// Two stereo tracks and one 5.1 track on "Ambience", "Foley" free: three never-fold stereo layers at
// once leave one for the 5.1 group.
PlanSession SurroundSession() {
    // Layer indices follow the order of the calls: Wind 0, Bird 1, Rain A to C 2 to 4, Step 5. The
    // routing test relies on them, so a new layer belongs at the end.
    PlanSession session({"Ambience", "Foley"});
    session.Declare(0, {{2, kFormatStereo}, {1, kFormat51}});
    session.AddLayer(session.AddEvent(0), "Wind", 0.0f, 10.0f, kFormat51);
    session.AddLayer(session.AddEvent(0), "Bird", 0.0f, 1.0f, kFormatMono);
    const int rain = session.AddEvent(0);
    for (const char* name : {"Rain A", "Rain B", "Rain C"}) {
        // All three run from 12 to 14 s and may not be folded, so they need three tracks at once.
        // The bus has two stereo tracks, and its 5.1 track is free again once Wind ends at 10 s.
        session.LayerAt(session.AddLayer(rain, name, 12.0f, 2.0f, kFormatStereo)).foldPin = kFoldPinNever;
    }
    session.AddLayer(session.AddEvent(1), "Step", 0.0f, 1.0f, kFormatMono);
    session.Repack();
    return session;
}

// One stereo track for a hero event's transient and tail and a never-fold layer of another event;
// a layer without a file lies beside them.
PlanSession CrowdedSession() {
    PlanSession session({"Impacts"});
    session.Declare(0, {{1, kFormatStereo}});
    const int hero = session.AddEvent(0, true);
    const int other = session.AddEvent(0);
    session.AddLayer(hero, "Boom", 0.0f, 0.5f, kFormatStereo, 1.0f);
    session.AddLayer(hero, "Rumble", 0.0f, 3.0f, kFormatStereo, 0.5f);
    // Whoosh runs from 0.2 to 2.0 s, across both hero layers, and may not be folded. With a single
    // track it has nowhere to go once the hero layers hold it.
    session.LayerAt(session.AddLayer(other, "Whoosh", 0.2f, 1.8f, kFormatStereo)).foldPin = kFoldPinNever;
    // Without a file the layer takes no part in fitting, yet it still counts towards the 4 source
    // tracks.
    session.LayerAt(session.AddLayer(other, "Sketch", 0.0f, 3.0f, kFormatStereo)).filepath.clear();
    session.Repack();
    return session;
}

// A bus whose only slot declares no tracks.
PlanSession ZeroSlotSession() {
    PlanSession session({"Spare"});
    // A slot with a count of 0 still makes the bus a declaring one, so the plan is fitted and the
    // report lists the bus.
    session.Declare(0, {{0, kFormatStereo}});
    session.AddLayer(session.AddEvent(0), "Tone", 0.0f, 1.0f, kFormatStereo);
    session.Repack();
    return session;
}

// Without layers there is nothing to place, but declared tracks are delivered even when empty: 0
// source tracks become 2. It also covers the plural wording of the report's first line.
PlanSession TwoEmptyDeclaringBusses() {
    PlanSession session({"A", "B"});
    session.Declare(0, {{1, kFormatMono}});
    session.Declare(1, {{1, kFormatMono}});
    return session;
}

PlanSession UndeclaredSession() {
    PlanSession session = CrowdedSession();
    // Removing the slots after the session is complete leaves the layers as they were, so the only
    // difference from the crowded session is the absent declaration.
    session.document->trackLayout.buses[0].slotCount = 0;
    return session;
}

// Follows the list of folds once, however many there are, and comes before the warning about
// layers that found no place. Reports without folds do not contain it.
const char* const kFoldNote =
    "\n"
    "Every folded clip carries the Revert-to-Source manifest of its\n"
    "members, so it can be exploded back into them - in-project, or from\n"
    "the exported BWAV after a round trip through Pro Tools.\n";

struct PlanCase {
    const char* name;
    // A function rather than a finished session, so each case builds its own, and one fixture can
    // serve several cases with different options.
    std::function<PlanSession()> session;
    bool keepSourceChannels;
    // False when the session ships at full width, either because no bus declares tracks or because
    // source channels are kept. Then deliveredTracks equals sourceTracks.
    bool fitted;
    int sourceTracks;
    int deliveredTracks;
    int folds;
    // Layers that found no track. They are counted apart from folds, and the report names them in
    // its warning.
    int deferred;
    std::string report;
};

// Reports are compared character for character, so column padding and line breaks are part of what
// is expected. Delivered tracks are the declared ones plus those of free busses: the surround
// session has 2 stereo + 1 5.1 on Ambience and 1 on Foley, which makes 4.
std::vector<PlanCase> PlanCases() {
    return {
        {"mono", MonoSession, false, true, 3, 1, 1, 0,
         std::string("Delivery: 1 bus declares tracks\n"
                     "Session 3 tracks -> delivery 1 tracks, 1 fold\n"
                     "\n"
                     "Busses\n"
                     "  Hits                 declares 1 mono                    1 used\n"
                     "\n"
                     "Folds\n"
                     "  L1 +1  (spectral merge, 2 layers)\n"
                     "      L1                                           0.00s   2.00s\n"
                     "      L2                                           1.00s   2.00s\n") +
             kFoldNote},
        {"stereo and 5.1 beside a free bus", SurroundSession, false, true, 4, 4, 0, 0,
         "Delivery: 1 bus declares tracks\n"
         "Session 4 tracks -> delivery 4 tracks, 0 folds\n"
         "\n"
         "Busses\n"
         "  Ambience             declares 2 stereo + 1 5.1          3 used\n"
         "  Foley                free  (1 track, as the session)\n"},
        {"more layers than tracks", CrowdedSession, false, true, 4, 1, 1, 1,
         std::string("Delivery: 1 bus declares tracks\n"
                     "Session 4 tracks -> delivery 1 tracks, 1 fold\n"
                     "\n"
                     "Busses\n"
                     "  Impacts              declares 1 stereo                  1 used\n"
                     "\n"
                     "Folds\n"
                     "  Boom +1  (last resort: separability given up to fit, 2 layers)\n"
                     "      Boom                                         0.00s   0.50s\n"
                     "      Rumble                                       0.00s   3.00s\n") +
             kFoldNote +
             "\n"
             "*** WARNING: 1 layer could not be placed and are NOT in this\n"
             "delivery. Raise the declaration on the bus that is full, or bounce\n"
             "events together on the timeline.\n"
             "      Whoosh                                       0.20s   1.80s\n"},
        {"a slot of no tracks", ZeroSlotSession, false, true, 1, 1, 0, 0,
         "Delivery: 1 bus declares tracks\n"
         "Session 1 tracks -> delivery 1 tracks, 0 folds\n"
         "\n"
         "Busses\n"
         "  Spare                declares 0 stereo                  0 used\n"},
        {"two declaring busses without layers", TwoEmptyDeclaringBusses, false, true, 0, 2, 0, 0,
         "Delivery: 2 busses declare tracks\n"
         "Session 0 tracks -> delivery 2 tracks, 0 folds\n"
         "\n"
         "Busses\n"
         "  A                    declares 1 mono                    0 used\n"
         "  B                    declares 1 mono                    0 used\n"},
        {"no declaration", UndeclaredSession, false, false, 4, 4, 0, 0,
         "Delivery: no bus declares tracks - the session ships at full width (4 tracks).\n"},
        {"source channels kept", SurroundSession, true, false, 4, 4, 0, 0,
         "Delivery: Channels = \"Keep source channels\" - every layer ships with its own channels, at full width "
         "(4 tracks). Nothing folded, nothing converted. Bus declarations apply to \"Conform to layout\" deliveries "
         "and are not used by this export.\n"},
    };
}

TEST(BuildDeliveryPlan, FixtureSessionsGiveTheirFiguresAndReports) {
    for (const PlanCase& c : PlanCases()) {
        SCOPED_TRACE(c.name);
        const PlanSession session = c.session();
        const DeliveryPlan plan = session.Build(c.keepSourceChannels);
        EXPECT_EQ(plan.fitted, c.fitted);
        EXPECT_EQ(plan.sourceTracks, c.sourceTracks);
        EXPECT_EQ(plan.deliveredTracks, c.deliveredTracks);
        EXPECT_EQ(static_cast<int>(plan.folds.size()), c.folds);
        EXPECT_EQ(plan.deferred, c.deferred);
        EXPECT_EQ(plan.report, c.report);
        // The session's layers are copied at their own indices and left as they were.
        ASSERT_EQ(plan.sessionLayerCount, static_cast<int>(session.document->layers.size()));
        // Stops at the session's own layers, since comps behind them have no counterpart in the
        // document. The state checked on the document shows that folding marks only the plan's
        // copies.
        for (int i = 0; i < plan.sessionLayerCount; ++i) {
            EXPECT_EQ(plan.layers[i].id, session.document->layers[i].id);
            EXPECT_EQ(session.document->layers[i].foldState, kFoldNone);
        }
        ASSERT_EQ(plan.busNames.size(), static_cast<std::size_t>(session.document->trackLayout.busCount));
        EXPECT_EQ(plan.busNames[0], session.document->trackLayout.buses[0].name);
        // No engine was passed, so comps exist as layers but have no rendered audio.
        EXPECT_TRUE(plan.compVoices.empty());
    }
}

TEST(BuildDeliveryPlan, FoldedMembersTakeTheirCompsTrackAndMutedLayersKeepTheirRouting) {
    const PlanSession session = MonoSession();
    const DeliveryPlan plan = session.Build();
    // Three session layers and one comp, which therefore sits at index 3. The members point to it
    // through foldIndex.
    ASSERT_EQ(plan.layers.size(), 4u);
    const Layer& comp = plan.layers[3];
    EXPECT_EQ(comp.foldState, kFoldComp);
    EXPECT_EQ(comp.name, "L1 +1");
    EXPECT_EQ(comp.groupTrack, 0);
    EXPECT_EQ(comp.track, 0);
    for (const int member : {0, 1}) {
        EXPECT_EQ(plan.layers[member].foldState, kFoldFolded);
        EXPECT_EQ(plan.layers[member].foldIndex, 3);
        EXPECT_EQ(plan.layers[member].group, comp.group);
        EXPECT_EQ(plan.layers[member].track, comp.track);
    }
    const Layer& muted = plan.layers[2];
    EXPECT_TRUE(muted.muted);
    EXPECT_EQ(muted.foldState, kFoldNone);
    // A muted layer takes no part in fitting, so it keeps the track number it had in the session
    // even though the bus now delivers a single track.
    EXPECT_EQ(muted.track, session.document->layers[2].track);
    EXPECT_FALSE(session.document->layers[2].muted);
    // The delivered layout declares one track on the bus.
    EXPECT_EQ(plan.layout.buses[0].tracksUsed, 1);
}

TEST(BuildDeliveryPlan, LayersGoToTheNearestFormatAndOverflowIntoTheNextGroup) {
    const PlanSession session = SurroundSession();
    const DeliveryPlan plan = session.Build();
    struct Expected {
        int layer;
        int groupTrack;
        int fmt;
        // Set only when the layer's format was changed to that of its track, otherwise -1. Rain C
        // goes from stereo to 5.1, so it keeps stereo here.
        int srcFmt;
    };
    const Expected expected[] = {
        {0, 2, kFormat51, -1},                // Wind: the 5.1 track
        {1, 0, kFormatStereo, kFormatMono},   // Bird: the stereo group (score 3 against 11)
        {2, 0, kFormatStereo, -1},            // Rain A
        {3, 1, kFormatStereo, -1},            // Rain B
        {4, 2, kFormat51, kFormatStereo},     // Rain C, offered to the 5.1 group after Wind ends
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(plan.layers[e.layer].name);
        EXPECT_EQ(plan.layers[e.layer].foldState, kFoldNone);
        EXPECT_EQ(plan.layers[e.layer].group, 0);
        EXPECT_EQ(plan.layers[e.layer].groupTrack, e.groupTrack);
        // The two numbers agree because this is the first bus and its tracks start at 0. On a
        // later bus the tracks of the earlier ones are added, as Step shows below.
        EXPECT_EQ(plan.layers[e.layer].track, e.groupTrack);
        EXPECT_EQ(plan.layers[e.layer].fmt, e.fmt);
        EXPECT_EQ(plan.layers[e.layer].srcFmt, e.srcFmt);
    }
    // The free bus keeps the session's routing, after the three declared tracks.
    const Layer& step = plan.layers[5];
    EXPECT_EQ(step.group, 1);
    EXPECT_EQ(step.track, 3);
    EXPECT_EQ(step.fmt, kFormatMono);
    EXPECT_EQ(step.srcFmt, -1);
}

TEST(BuildDeliveryPlan, LayersThatFitNowhereAreDeferredAndFilelessOnesAreLeftAlone) {
    const PlanSession session = CrowdedSession();
    const DeliveryPlan plan = session.Build();
    // Four session layers and the comp of Boom and Rumble at index 4.
    ASSERT_EQ(plan.layers.size(), 5u);
    EXPECT_EQ(plan.layers[2].foldState, kFoldDeferred);  // Whoosh, never folded
    EXPECT_EQ(plan.layers[2].groupTrack, 0);
    // -1 marks a layer without a delivery track. groupTrack stays at 0, so it cannot be used to
    // tell whether a layer was placed.
    EXPECT_EQ(plan.layers[2].track, -1);
    EXPECT_EQ(plan.layers[3].foldState, kFoldNone);      // Sketch has no file
    EXPECT_EQ(plan.layers[3].track, session.document->layers[3].track);
    // Boom (the hero's transient and loudest layer) is merged only by the last resort.
    ASSERT_EQ(plan.folds.size(), 1u);
    EXPECT_EQ(plan.folds[0].members, (std::vector<int>{0, 1}));
    EXPECT_EQ(plan.layers[4].track, 0);
}

// With no track to fit into, the layer is neither folded nor deferred. It still takes one track in
// the delivered layout, although the report shows 0 used for the declared slot.
TEST(BuildDeliveryPlan, ASlotOfNoTracksFormsNoGroup) {
    const PlanSession session = ZeroSlotSession();
    const DeliveryPlan plan = session.Build();
    EXPECT_EQ(plan.layers[0].foldState, kFoldNone);
    EXPECT_EQ(plan.deferred, 0);
    EXPECT_EQ(plan.layout.buses[0].tracksUsed, 1);
}

// A member voice of layer `layer` on the engine: a tone of `seconds` from `start`.
void AddMemberVoice(MixEngine& engine, int layer, float start, float seconds, bool lowBand = false) {
    Voice voice;
    InitVoice(voice);
    // Voices are made at 48000 frames per second, so 2 s become 96000 frames. start and duration
    // are in seconds and must describe the same length.
    const int frames = static_cast<int>(seconds * 48000);
    // Only the left channel is filled, with a steady tone at a peak of 0.25.
    voice.left.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) voice.left[i] = 0.25f * std::sin(0.02f * static_cast<float>(i));
    voice.frameCount = frames;
    voice.start = start;
    voice.placedStart = start;
    voice.duration = seconds;
    voice.layerIndex = layer;
    // Marks the voice alone. The layer has band energies of its own, which a test has to set
    // separately.
    if (lowBand) voice.bandEnergy[0] = 1.0f;
    engine.voices.push_back(std::move(voice));
    // Attack and release times are lists beside the voices, matched by position. Each voice needs
    // one entry in both, or later voices would be read with the wrong times.
    engine.attackTimes.push_back(0.01f);
    engine.releaseTimes.push_back(0.02f);
}

TEST(BuildDeliveryPlan, RenderedCompsTakeTheirVoicesExtentAndStamp) {
    const PlanSession session = MonoSession();
    const auto engine = std::make_unique<MixEngine>();
    AddMemberVoice(*engine, 0, 0.0f, 2.0f);
    AddMemberVoice(*engine, 1, 1.0f, 2.0f);
    // With an engine given and the last argument true, the comp is also mixed from its members'
    // voices instead of only being planned.
    const DeliveryPlan plan = session.Build(false, engine.get(), true);
    ASSERT_EQ(plan.compVoices.size(), 1u);
    const Voice& voice = plan.compVoices[0];
    const Layer& comp = plan.layers[3];
    EXPECT_EQ(comp.foldState, kFoldComp);
    // The index refers to the plan's layer list, where the comp is number 3; the session has no
    // layer with that index.
    EXPECT_EQ(voice.layerIndex, 3);
    EXPECT_EQ(voice.layerId, comp.id);
    EXPECT_EQ(voice.group, comp.group);
    EXPECT_EQ(voice.track, comp.groupTrack);
    EXPECT_EQ(voice.eventIdx, comp.eventIdx);
    EXPECT_FLOAT_EQ(comp.startTime, voice.start);
    EXPECT_FLOAT_EQ(comp.duration, voice.duration);
    // The members cover 0 to 2 s and 1 to 3 s, so the comp spans 0 to 3 s. The tolerance of 0.001
    // s is 48 frames at 48000 per second.
    EXPECT_NEAR(comp.duration, 3.0f, 0.001f);
    EXPECT_GT(comp.fadeIn, 0.0f);
    EXPECT_GT(comp.fadeOut, 0.0f);
    EXPECT_GT(voice.frameCount, 0);
}

// With one silent member the comp is rendered from the other, and the silent one goes back to
// unfolded. With no audio at all the comp itself is given up and both members go back. Each
// outcome is also announced on standard output, which is checked as well.
TEST(BuildDeliveryPlan, MembersWithoutAudioShipUnfolded) {
    struct Case {
        const char* name;
        bool firstHasVoice;
        bool secondHasVoice;
        int compState;
        int firstState;
        int secondState;
        std::size_t compVoices;
        const char* line;
    };
    const Case cases[] = {
        {"one member without audio", true, false, kFoldComp, kFoldFolded, kFoldNone, 1,
         "[Delivery] fold member 1 had no cached audio - shipping it unfolded\n"},
        {"no member with audio", false, false, kFoldDeferred, kFoldNone, kFoldNone, 0,
         "[Delivery] fold comp 3 had no audio - 2 member(s) reverted to unfolded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanSession session = MonoSession();
        const auto engine = std::make_unique<MixEngine>();
        if (c.firstHasVoice) AddMemberVoice(*engine, 0, 0.0f, 2.0f);
        if (c.secondHasVoice) AddMemberVoice(*engine, 1, 1.0f, 2.0f);
        testing::internal::CaptureStdout();
        const DeliveryPlan plan = session.Build(false, engine.get(), true);
        // Capturing ends before the first check, so failure messages reach the real output and the
        // next row can start a capture of its own.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(plan.layers[3].foldState, c.compState);
        EXPECT_EQ(plan.layers[0].foldState, c.firstState);
        EXPECT_EQ(plan.layers[1].foldState, c.secondState);
        EXPECT_EQ(plan.compVoices.size(), c.compVoices);
        // Reverted members keep the comp's track; a comp without audio is not counted as deferred.
        EXPECT_EQ(plan.layers[1].track, plan.layers[3].track);
        EXPECT_EQ(plan.deferred, 0);
        // The fold is still reported.
        EXPECT_NE(plan.report.find("  L1 +1  (spectral merge, 2 layers)\n"), std::string::npos);
    }
}

// Channel index of the LFE in a comp's channel list, -1 none.
int LfeChannel(const Voice& voice) {
    // Looks the channel up by role, so the test does not depend on where the LFE stands in the
    // channel order.
    for (std::size_t c = 0; c < voice.channelRoles.size(); ++c) {
        if (voice.channelRoles[c] == kRoleLFE) return static_cast<int>(c);
    }
    return -1;
}

// Two overlapping 5.1 layers on a single 5.1 track have to fold, giving one surround comp per
// pass. The passes differ only in the band energies of layers and voices, so any signal in the LFE
// comes from the low-band rule.
TEST(BuildDeliveryPlan, ASurroundCompSendsToTheLfeOnlyWhenItsFirstMemberIsLowBandDominant) {
    for (const bool lowBand : {false, true}) {
        SCOPED_TRACE(lowBand ? "low band" : "not low band");
        PlanSession session({"Sub"});
        session.Declare(0, {{1, kFormat51}});
        const int event = session.AddEvent(0);
        const int first = session.AddLayer(event, "Drop", 0.0f, 1.0f, kFormat51);
        const int second = session.AddLayer(event, "Hum", 0.5f, 1.0f, kFormat51);
        if (lowBand) {
            for (const int layer : {first, second}) {
                // Clearing the other bands first gives band 0 a share of 1, well above the 0.3
                // that dominance needs.
                for (float& band : session.LayerAt(layer).bandEnergy) band = 0.0f;
                session.LayerAt(layer).bandEnergy[0] = 1.0f;
            }
        }
        session.Repack();
        const auto engine = std::make_unique<MixEngine>();
        AddMemberVoice(*engine, first, 0.0f, 1.0f, lowBand);
        AddMemberVoice(*engine, second, 0.5f, 1.0f, lowBand);
        const DeliveryPlan plan = session.Build(false, engine.get(), true);
        ASSERT_EQ(plan.compVoices.size(), 1u);
        const Voice& comp = plan.compVoices[0];
        const int lfe = LfeChannel(comp);
        // The channel must exist in both passes, since the comp is 5.1 either way; only its
        // content may differ.
        ASSERT_GE(lfe, 0);
        float peak = 0.0f;
        for (const float s : comp.channelData[static_cast<std::size_t>(lfe)]) peak = std::max(peak, std::fabs(s));
        if (lowBand) {
            EXPECT_GT(peak, 0.01f);
        } else {
            // Exactly zero, without a tolerance: when nothing is sent to the LFE its samples are
            // never more than silence. The low-band pass asks for a peak above 0.01, far below the
            // 0.25 of the tones.
            EXPECT_EQ(peak, 0.0f);
        }
    }
}

}  // namespace
