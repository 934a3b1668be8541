/*
 * Checks the single voice that RenderFoldComps mixes out of the voices of a fold's member layers,
 * mostly by comparing its samples with a second mix made voice by voice. CompSession takes over a
 * list of voices, stores fade times beside them in the engine and names the member layers;
 * ReferenceMix then renders the chosen voices into zeroed buffers whose first sample lies at the
 * comp's start. The comp's samples are peak-normalised, so they must be multiplied by comp.gain
 * before they match the mixed level. The spatial amount is shared state, not an argument, and has
 * to stay the same across both renders.
 */
#include "export/render/fold_comp_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/source/render_preferences.h"
#include "project/event.h"

namespace {

// Member sample counts and the reference mix share this rate, so 0.5 s is sample 24000 in both.
constexpr int kCompRate = 48000;

// A member voice of layer `layerIndex`: a deterministic tone of `seconds` from `start`.
Voice MemberVoice(int layerIndex, float start, float seconds, bool stereo, float amplitude = 0.5f) {
    Voice voice;
    // Comes before the assignments below, so that it cannot overwrite them.
    InitVoice(voice);
    // Truncates; zero seconds gives a voice with no frames, which the missing-member test relies
    // on.
    const int frames = static_cast<int>(seconds * kCompRate);
    voice.left.resize(static_cast<std::size_t>(frames));
    // One period is about 628 samples. Each layer is shifted by 37 samples, so layer 1 starts at
    // sin(0.37): two members are never the same signal, and a member mixed twice in place of
    // another changes the sum.
    for (int i = 0; i < frames; ++i) {
        voice.left[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(0.01 * (i + 37 * layerIndex)));
    }
    // The right side has another frequency than the left, so swapped or duplicated sides show up
    // in a comparison.
    if (stereo) {
        voice.right.resize(voice.left.size());
        for (int i = 0; i < frames; ++i) {
            voice.right[static_cast<std::size_t>(i)] = amplitude * static_cast<float>(std::cos(0.013 * i));
        }
        voice.stereo = true;
    }
    voice.frameCount = frames;
    voice.start = start;
    voice.placedStart = start;
    // Taken from the whole frame count rather than from `seconds`, so that duration and samples
    // agree after the truncation.
    voice.duration = static_cast<float>(frames) / kCompRate;
    voice.layerIndex = layerIndex;
    voice.eventIdx = 0;
    return voice;
}

// An engine holding the voices, with fade times per voice, and a plan of enough layers.
struct CompSession {
    // The engine owns the voices; fold.members holds layer indices, which are matched to voices
    // through Voice::layerIndex and need not equal positions in engine->voices.
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    DeliveryPlan plan;
    Fold fold;

    explicit CompSession(std::vector<Voice> voices) {
        // Fade times are parallel to the voices by index, so the three lists must grow together.
        // Attack and release differ, which lets a test tell a swapped fade-in and fade-out apart.
        for (Voice& voice : voices) {
            engine->voices.push_back(std::move(voice));
            engine->attackTimes.push_back(0.02f);
            engine->releaseTimes.push_back(0.03f);
        }
        // Eight layers give the comp's index 7 a slot. Members 0 to 2 are a default that tests
        // replace when they use another set.
        plan.layers.resize(8);
        for (int i = 0; i < 3; ++i) fold.members.push_back(i);
        fold.comp = 7;
    }
};

// The members rendered one by one, as the comp should mix them, from `origin` for `frames`.
void ReferenceMix(const CompSession& session, const std::vector<int>& voiceIndices, const std::vector<bool>& atStart,
                  const std::vector<bool>& atEnd, bool flat, float origin, std::vector<float>& left,
                  std::vector<float>& right) {
    // atStart[k] and atEnd[k] say whether voice k begins or ends where the comp does. Those edges
    // are treated apart because the comp reports its own fade-in and fade-out; a fade inside the
    // comp belongs in the samples.
    SpatialRenderArgs args;
    args.spatialAmount = spatialAmount.load();
    // Each voice is added to the same pair of buffers, so the caller must pass them zeroed and
    // equally long. The indices here are positions in engine->voices, not layer indices.
    for (std::size_t k = 0; k < voiceIndices.size(); ++k) {
        float* pair[2] = {left.data(), right.data()};
        const int v = voiceIndices[k];
        RenderVoiceToBuffers(session.engine->voices[static_cast<std::size_t>(v)], v, *session.engine, pair, 2,
                             static_cast<int64_t>(left.size()), kCompRate, 1.0f, origin, args, atStart[k], atEnd[k],
                             nullptr, nullptr, flat);
    }
}

}  // namespace

TEST(RenderFoldComps, TheMixIsTheSumOfTheMembersWithTheCompsFades) {
    struct Case {
        const char* what;
        std::vector<Voice> voices;
        std::vector<bool> atStart, atEnd;
        float start, end;
    };
    std::vector<Case> cases;
    // The members span 1.0 to 1.5 s and 1.2 to 1.8 s, so the first touches the comp's start, the
    // second its end, and the comp lasts 0.8 s.
    cases.push_back({"two mono", {MemberVoice(0, 1.0f, 0.5f, false), MemberVoice(1, 1.2f, 0.6f, false)},
                     {true, false}, {false, true}, 1.0f, 1.8f});
    // The third member runs from 1.1 to 1.4 s, inside the comp on both sides, so neither of its
    // flags is set.
    cases.push_back({"three, one stereo and placed",
                     {MemberVoice(0, 1.0f, 0.5f, false), MemberVoice(1, 1.2f, 0.6f, false),
                      MemberVoice(2, 1.1f, 0.3f, true)},
                     {true, false, false}, {false, true, false}, 1.0f, 1.8f});
    // These edits reach the case just added and must stay ahead of the next push_back.
    cases.back().voices[2].azimuth = 0.6f;
    cases.back().voices[2].spread = 0.3f;
    cases.back().voices[1].gain = 0.7f;
    cases.push_back({"two together", {MemberVoice(0, 2.0f, 0.4f, true), MemberVoice(1, 2.0f, 0.4f, false)},
                     {true, true}, {true, true}, 2.0f, 2.4f});
    for (Case& c : cases) {
        CompSession session(std::move(c.voices));
        // Counted from the flags because c.voices has just been moved from.
        const int members = static_cast<int>(c.atStart.size());
        session.fold.members.resize(static_cast<std::size_t>(members));
        Voice comp;
        // Values no fade can have, so an output that is left unwritten fails the checks at the
        // end.
        float fadeIn = -1.0f, fadeOut = -1.0f;
        std::vector<int> missing;
        RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, &fadeIn,
                        &fadeOut, false, nullptr, nullptr, &missing);
        EXPECT_TRUE(missing.empty()) << c.what;
        // Rounds instead of truncating: 1.8f - 1.0f is slightly below 0.8, which times 48000 falls
        // just short of 38400 and would be cut to 38399.
        const int frames = static_cast<int>((c.end - c.start) * kCompRate + 0.5f);
        ASSERT_EQ(comp.frameCount, frames) << c.what;
        ASSERT_EQ(comp.left.size(), static_cast<std::size_t>(frames));
        ASSERT_EQ(comp.right.size(), static_cast<std::size_t>(frames));
        EXPECT_FLOAT_EQ(comp.start, c.start) << c.what;
        EXPECT_NEAR(comp.duration, c.end - c.start, 1e-4) << c.what;
        EXPECT_TRUE(comp.stereo);

        std::vector<int> indices;
        for (int m = 0; m < members; ++m) indices.push_back(m);
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f), right(left);
        ReferenceMix(session, indices, c.atStart, c.atEnd, false, c.start, left, right);
        // One worst deviation over both sides keeps a failure to a single message instead of one
        // per sample.
        float worst = 0.0f;
        for (int i = 0; i < frames; ++i) {
            worst = std::max(worst, std::fabs(comp.left[static_cast<std::size_t>(i)] * comp.gain - left[i]));
            worst = std::max(worst, std::fabs(comp.right[static_cast<std::size_t>(i)] * comp.gain - right[i]));
        }
        EXPECT_LT(worst, 1e-5f) << c.what;

        // Normalised to -1 dBFS and played back down to the mixed level.
        float peak = 0.0f;
        // Both sides share one scale, so the louder one alone reaches the target. This needs
        // members loud enough to get there within the boost limit that
        // PeakNormalisationAndItsLimits checks.
        for (const float s : comp.left) peak = std::max(peak, std::fabs(s));
        for (const float s : comp.right) peak = std::max(peak, std::fabs(s));
        EXPECT_NEAR(peak, kCompPeakTarget, 1e-4) << c.what;
        // These stay neutral because the members' levels are already in the samples; another gain
        // on the comp would count twice.
        EXPECT_FLOAT_EQ(comp.loudnessGain, 1.0f);
        EXPECT_FLOAT_EQ(comp.eventGain, 1.0f);
        EXPECT_EQ(comp.eventIntensity, nullptr);

        // The comp's fades are those of the members at its edges.
        EXPECT_FLOAT_EQ(fadeIn, 0.02f) << c.what;
        EXPECT_FLOAT_EQ(fadeOut, 0.03f) << c.what;
    }
}

TEST(RenderFoldComps, AMemberInsideKeepsItsOwnFadeIn) {
    // A constant mono member starting after the comp's start: its fade-in is in the mix.
    std::vector<Voice> voices = {MemberVoice(0, 0.0f, 1.0f, false), MemberVoice(1, 0.5f, 0.4f, false)};
    std::fill(voices[1].left.begin(), voices[1].left.end(), 0.25f);
    std::fill(voices[0].left.begin(), voices[0].left.end(), 0.0f);
    voices[0].left[100] = 0.9f;  // so the comp is not silent before member 1
    CompSession session(std::move(voices));
    session.fold.members = {0, 1};
    Voice comp;
    RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, nullptr,
                    nullptr, false, nullptr, nullptr, nullptr);
    // The comp starts at 0 s, so the member's start time converts directly into an index, 24000.
    const std::size_t memberStart = static_cast<std::size_t>(0.5 * kCompRate);
    const float centre = 0.25f * std::sqrt(0.5f);  // a centred mono voice
    // One sample into a 960-sample fade. The wide tolerance leaves the fade's shape open.
    EXPECT_NEAR(comp.left[memberStart + 1] * comp.gain, 0.0f, 0.01f);          // fading in
    // Sample 4800 of the member's 19200 also lies well before its 1440-sample fade-out, so the
    // plain level of about 0.177 is expected.
    EXPECT_NEAR(comp.left[memberStart + 4800] * comp.gain, centre, 1e-4);      // 0.1 s in: past the 0.02 s fade
    EXPECT_NEAR(comp.right[memberStart + 4800] * comp.gain, centre, 1e-4);
}

TEST(RenderFoldComps, OneEventsSharedCurveTravelsAsTheClipGain) {
    // Voices keep pointers to these arrays. The second holds equal values at another address, to
    // show that a shared intensity is recognised by its array and not by its contents.
    static float intensity[kCurvePoints];
    static float otherIntensity[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) {
        intensity[i] = static_cast<float>(i) / (kCurvePoints - 1);
        otherIntensity[i] = intensity[i];
    }
    struct Case {
        const char* what;
        bool clipGain;
        int secondEvent;
        float secondStart;
        int curve;  // 0 the shared intensity, 1 equal intGain curves, 2 differing intGain, 3 two intensity arrays
        bool carried;
    };
    // A curve is carried when clip gain is asked for and the members agree in event, start and
    // curve. Each row expecting false breaks one of these conditions.
    const Case cases[] = {
        {"one event, one curve", true, 0, 3.0f, 0, true},
        {"no clip gain", false, 0, 3.0f, 0, false},
        {"two events", true, 1, 3.0f, 0, false},
        {"later start", true, 0, 3.5f, 0, false},
        {"equal intGain", true, 0, 3.0f, 1, true},
        {"differing intGain", true, 0, 3.0f, 2, false},
        {"equal values, other curve", true, 0, 3.0f, 3, false},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices = {MemberVoice(0, 3.0f, 0.5f, false), MemberVoice(1, c.secondStart, 0.5f, true)};
        voices[1].eventIdx = c.secondEvent;
        for (int v = 0; v < 2; ++v) {
            Voice& voice = voices[static_cast<std::size_t>(v)];
            if (c.curve == 0 || c.curve == 3) {
                voice.eventIntensity = c.curve == 3 && v == 1 ? otherIntensity : intensity;
                voice.eventIntensityCount = kCurvePoints;
                voice.intensityScale = 0.8f;
            } else {
                voice.hasIntGain = true;
                // Rises by 0.003 a point, so point 100 is 0.5, the value checked below.
                for (int k = 0; k < kLayerCurvePoints; ++k) voice.intGain[k] = 0.2f + 0.003f * k;
                // One differing point is enough to stop the curve from being carried.
                if (c.curve == 2 && v == 1) voice.intGain[9] = 0.9f;
            }
        }
        CompSession session(std::move(voices));
        session.fold.members = {0, 1};
        Voice comp;
        // Starts as the opposite of the expected answer, so a flag that is never written fails.
        bool carried = !c.carried;
        float curve[kLayerCurvePoints] = {};
        RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, nullptr,
                        nullptr, c.clipGain, &carried, curve, nullptr);
        EXPECT_EQ(carried, c.carried) << c.what;
        // A carried curve leaves through the output array and is not set on the comp as well.
        EXPECT_FALSE(comp.hasIntGain) << c.what;
        // Intensity is scaled, capped at 1 and mapped to a gain from 0.3 to 1. Halfway along the
        // ramp, 0.8 x 0.5 = 0.4 gives 0.3 + 0.28 = 0.58; the silent end of the ramp still keeps
        // 0.3.
        if (c.carried && c.curve == 0) {
            for (int k = 0; k < kLayerCurvePoints; k += 51) {
                const float value = std::min(1.0f, 0.8f * static_cast<float>(k) / (kLayerCurvePoints - 1));
                EXPECT_NEAR(curve[k], 0.3f + 0.7f * value, 1e-5) << c.what << " " << k;
            }
        }
        if (c.carried && c.curve == 1) {
            // An intGain curve is already a gain and comes back unchanged, without the 0.3 to 1
            // mapping.
            EXPECT_FLOAT_EQ(curve[100], 0.5f) << c.what;
        }
        // Mixed without the curve exactly when it is carried.
        const int frames = comp.frameCount;
        // Both members last 0.5 s, so equal starts put both on both edges of the comp. With the
        // start at 3.5 s, the first touches just the start and the second just the end.
        const bool together = c.secondStart == 3.0f;
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f), right(left);
        // c.carried is passed as `flat`. A curve in both the samples and the clip gain would apply
        // twice, and one in neither would be lost.
        ReferenceMix(session, {0, 1}, {true, together}, {together, true}, c.carried, comp.start, left, right);
        float worst = 0.0f;
        for (int i = 0; i < frames; ++i) {
            worst = std::max(worst, std::fabs(comp.left[static_cast<std::size_t>(i)] * comp.gain - left[i]));
        }
        EXPECT_LT(worst, 1e-5f) << c.what;
    }
}

TEST(RenderFoldComps, PeakNormalisationAndItsLimits) {
    struct Case {
        const char* what;
        float level;     // constant sample value of the one mono member
        float expected;  // scale applied to the samples
    };
    // A centred mono member reaches each side at level x 0.7071.
    const float side = std::sqrt(0.5f);
    // The scale is the 0.8913 target over the peak: 0.8913 / 0.1 = 8.913. A peak of 0.001 would
    // need 891 and is held at 15.85, which is +24 dB. Silence has no peak to divide by and keeps
    // scale 1.
    const Case cases[] = {
        {"peak 0.1", 0.1f / side, 8.913f},
        {"quiet: at most +24 dB", 0.001f / side, 15.85f},
        {"already at -1 dBFS", 0.8913f / side, 1.0f},
        {"silent", 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        std::vector<Voice> voices = {MemberVoice(0, 0.0f, 0.3f, false), MemberVoice(1, 0.1f, 0.1f, false)};
        std::fill(voices[0].left.begin(), voices[0].left.end(), c.level);
        // The second member is silent, so the peak is set by the first one alone.
        std::fill(voices[1].left.begin(), voices[1].left.end(), 0.0f);
        CompSession session(std::move(voices));
        session.fold.members = {0, 1};
        Voice comp;
        RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, nullptr,
                        nullptr, false, nullptr, nullptr, nullptr);
        // Sample 7200 of 14400, far from either edge and its fades.
        const std::size_t middle = comp.left.size() / 2;
        EXPECT_NEAR(comp.left[middle], c.level * side * c.expected, 1e-4) << c.what;
        // The gain is the inverse of the scale, 1 / 8.913 = 0.112 in the first row, so playback
        // returns to the mixed level.
        EXPECT_NEAR(comp.gain, 1.0f / c.expected, 1e-4) << c.what;
    }
}

// Members around the listener: mono ones either side of the centre, stereo ones toward the rear
// corners.
std::vector<Voice> SurroundMembers() {
    std::vector<Voice> voices = {MemberVoice(0, 0.0f, 0.4f, false), MemberVoice(1, 0.1f, 0.4f, true),
                                 MemberVoice(2, 0.05f, 0.4f, true), MemberVoice(3, 0.02f, 0.3f, false)};
    // Angles are in radians, positive to the left: 0.3 is about 17 degrees and 2.4 about 137.
    // Together with the spread, this puts signal on every non-LFE channel of the surround formats,
    // as FormatsOfTheComp expects.
    voices[0].azimuth = 0.3f;
    voices[3].azimuth = -0.3f;
    voices[1].azimuth = 2.4f;
    voices[2].azimuth = -2.4f;
    voices[1].spread = voices[2].spread = 0.4f;
    return voices;
}

TEST(RenderFoldComps, FormatsOfTheComp) {
    struct Case {
        int format;
        int channels;  // 0: no channel data
        float lfeGain;
    };
    // A format below mono is handled as mono, and the unknown format 9 yields eight channels like
    // 7.1. Its zero LFE gain also covers a silent LFE channel.
    const Case cases[] = {{kFormatMono, 0, 0.0f}, {-3, 0, 0.0f}, {kFormatStereo, 0, 0.0f},
                          {kFormat51, 6, 0.3162278f}, {kFormat71, 8, 0.3162278f}, {9, 8, 0.0f}};
    const float savedAmount = spatialAmount.load();
    // Full placement lets the members' azimuths and spreads decide which channels they reach.
    spatialAmount.store(1.0f);
    for (const Case& c : cases) {
        CompSession session(SurroundMembers());
        session.fold.members = {0, 1, 2, 3};
        Voice comp;
        RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, c.format, c.lfeGain, &comp, nullptr,
                        nullptr, false, nullptr, nullptr, nullptr);
        const std::size_t frames = static_cast<std::size_t>(comp.frameCount);
        ASSERT_GT(frames, 0u) << c.format;
        if (c.format <= kFormatMono) {
            // The equal-power fold of the stereo mix.
            CompSession again(SurroundMembers());
            again.fold.members = {0, 1, 2, 3};
            Voice stereo;
            RenderFoldComps(again.plan, again.fold, *again.engine, kCompRate, kFormatStereo, 0.0f, &stereo, nullptr,
                            nullptr, false, nullptr, nullptr, nullptr);
            EXPECT_FALSE(comp.stereo);
            EXPECT_TRUE(comp.right.empty());
            EXPECT_FALSE(comp.hasChannelData);
            // The mono and stereo comps are normalised to their own peaks, so each is brought back
            // by its own gain before comparing. Equal sides of 0.2 fold to 0.4 x 0.7071 = 0.283.
            for (std::size_t i = 0; i < frames; i += 997) {
                const float expected = (stereo.left[i] + stereo.right[i]) * stereo.gain * std::sqrt(0.5f);
                EXPECT_NEAR(comp.left[i] * comp.gain, expected, 1e-5) << c.format << " " << i;
            }
            continue;
        }
        EXPECT_TRUE(comp.stereo) << c.format;
        // Surround comps keep a full stereo pair beside their channel data.
        EXPECT_EQ(comp.right.size(), frames);
        EXPECT_EQ(comp.hasChannelData, c.channels > 0) << c.format;
        ASSERT_EQ(comp.channelData.size(), static_cast<std::size_t>(c.channels)) << c.format;
        ASSERT_EQ(comp.channelRoles.size(), static_cast<std::size_t>(c.channels)) << c.format;
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::vector<float>& channel = comp.channelData[static_cast<std::size_t>(ch)];
            ASSERT_EQ(channel.size(), frames) << c.format << " " << ch;
            EXPECT_EQ(comp.channelRoles[static_cast<std::size_t>(ch)], ch) << c.format;
            float energy = 0.0f;
            for (const float s : channel) energy += s * s;
            // Channel 3 is the LFE; it carries signal exactly when the LFE gain is above zero.
            if (ch == 3) {
                EXPECT_EQ(energy > 0.0f, c.lfeGain > 0.0f) << "LFE of " << c.format;
            } else {
                EXPECT_GT(energy, 0.0f) << c.format << " channel " << ch;
            }
        }
    }
    spatialAmount.store(savedAmount);
}

TEST(RenderFoldComps, MissingMembersAndNothingToRender) {
    std::vector<Voice> voices = {MemberVoice(0, 1.0f, 0.5f, false), MemberVoice(2, 1.2f, 0.5f, false),
                                 MemberVoice(1, 1.1f, 0.0f, false)};  // layer 1's voice has no frames
    CompSession session(std::move(voices));
    session.fold.members = {0, 1, 2, 5, -4, 40};
    Voice comp;
    std::vector<int> missing;
    RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, nullptr,
                    nullptr, false, nullptr, nullptr, &missing);
    // Listed in member order: layer 1's voice is empty, layer 5 has a slot in the plan but no
    // voice, and -4 and 40 lie outside the eight layers. The remaining members are still mixed.
    EXPECT_EQ(missing, (std::vector<int>{1, 5, -4, 40}));
    EXPECT_EQ(comp.frameCount, static_cast<int>(0.7f * kCompRate + 0.5f));  // members 0 and 2 rendered

    struct Case {
        const char* what;
        std::vector<int> members;
        int rate;
    };
    const Case nothing[] = {{"no members", {}, kCompRate}, {"rate 0", {0, 2}, 0}, {"rate below 0", {0}, -5},
                            {"no member audio", {1, 6}, kCompRate}};
    for (const Case& c : nothing) {
        session.fold.members = c.members;
        // The outputs start with wrong values, and on the first pass comp still holds the previous
        // render, so the checks prove that a call with nothing to render clears them.
        float fadeIn = 1.0f, fadeOut = 1.0f;
        bool carried = true;
        comp.frameCount = 99;
        RenderFoldComps(session.plan, session.fold, *session.engine, c.rate, kFormatStereo, 0.0f, &comp, &fadeIn,
                        &fadeOut, true, &carried, nullptr, nullptr);
        EXPECT_EQ(comp.frameCount, 0) << c.what;
        EXPECT_TRUE(comp.left.empty()) << c.what;
        EXPECT_EQ(fadeIn, 0.0f) << c.what;
        EXPECT_EQ(fadeOut, 0.0f) << c.what;
        EXPECT_FALSE(carried) << c.what;
    }

    // A voice at no number of seconds is missing too.
    session.engine->voices[0].start = std::nanf("");
    session.fold.members = {0, 2};
    missing.clear();
    RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, nullptr,
                    nullptr, false, nullptr, nullptr, &missing);
    EXPECT_EQ(missing, (std::vector<int>{0}));
    // The comp's span comes from layer 2's voice alone, 0.5 s; a NaN start must not enter the
    // start and end calculation.
    EXPECT_EQ(comp.frameCount, static_cast<int>(0.5f * kCompRate + 0.5f));
    session.engine->voices[0].start = 1.0f;

    // Voice times hours apart (a damaged plan) ask for no buffer of hours.
    session.engine->voices[1].start = 30000.0f;
    session.fold.members = {0, 2};
    // A span of almost 30000 s would be about 1.44 billion frames, which still fits an int, so the
    // length needs its own limit. The result is an empty comp, not one that drops the distant
    // member.
    RenderFoldComps(session.plan, session.fold, *session.engine, kCompRate, kFormatStereo, 0.0f, &comp, nullptr,
                    nullptr, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(comp.frameCount, 0);
}
