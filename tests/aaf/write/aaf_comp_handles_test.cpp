/*
 * Checks how RenderCompHandles takes the audio just before and after a comp's region from its
 * members' source files, and how AccumulateAafSample adds one sample to a mono, stereo or
 * six-channel output. HandleSession writes a real WAV, describes it as a folded member layer with
 * a matching voice and builds the comp voice, and Render passes all of it to the code under test.
 * The 3-second source and the region's place in it fix the expected lengths. The global
 * spatialAmount is set to 0 before handles are rendered, since the expected gains are computed for
 * that value.
 */
#include "aaf/write/aaf_comp_handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "aaf/write/aaf_export_fixtures.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_pan.h"
#include "audio/source/render_preferences.h"
#include "support/temp_dir.h"

namespace {

constexpr int kHandleRate = 48000;
constexpr float kCompStart = 10.0f;

// A comp at layer 2 of the list with one member (layer 0) whose region is 0.5 s .. 1.5 s of a
// 3-second source, rendered as one second from the comp's start.
struct HandleSession {
    // Declared first, so it exists before the constructor writes member.wav into it and is
    // destroyed after the other members.
    qvtest::TempDir dir;
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    std::vector<Layer> layers = std::vector<Layer>(3);
    std::vector<std::vector<float>> source;
    Voice comp;

    HandleSession(int compFormat, bool stereoMember, float memberStart = kCompStart) {
        source.push_back(aaftest::TestTone(3 * kHandleRate, 0.0007, 0.3));
        if (stereoMember) source.push_back(aaftest::TestTone(3 * kHandleRate, 0.0011, 0.9, -1.0f));
        const std::string path = dir.File("member.wav");
        EXPECT_TRUE(aaftest::WriteTestWav(path, source, kHandleRate));
        Layer& member = layers[0];
        member.filepath = path;
        member.sourceOffset = 0.5f;
        member.sourceDuration = 1.0f;
        member.foldState = kFoldFolded;
        member.foldIndex = 2;
        member.fmt = stereoMember ? kFormatStereo : kFormatMono;
        layers[2].foldState = kFoldComp;
        // The voice must hold the same stretch that sourceOffset and sourceDuration name: samples
        // 24000 to 71999 of the file's 144000. That leaves 24000 samples before the region and
        // 72000 after it.
        std::vector<float> body(source[0].begin() + kHandleRate / 2, source[0].begin() + kHandleRate / 2 + kHandleRate);
        std::vector<float> right;
        if (stereoMember) right.assign(source[1].begin() + kHandleRate / 2, source[1].begin() + kHandleRate / 2 + kHandleRate);
        engine->voices.push_back(aaftest::TestVoice(0, memberStart, body, right));
        engine->attackTimes.push_back(0.02f);
        engine->releaseTimes.push_back(0.03f);

        // The constant 0.1 is unlike the tones in the file, so handle samples taken from the
        // comp's own audio would miss the expected values.
        comp = aaftest::TestVoice(2, kCompStart, std::vector<float>(kHandleRate, 0.1f));
        if (compFormat >= kFormatStereo) {
            comp.right = comp.left;
            comp.stereo = true;
        }
        if (compFormat == kFormat51) {
            comp.channelData.assign(6, comp.left);
            comp.channelRoles = {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs};
            comp.hasChannelData = true;
        }
    }

    CompHandles Render(float handleSeconds) {
        return RenderCompHandles(layers, 2, comp, *engine, kHandleRate, handleSeconds, 0.0f);
    }
};

}  // namespace

TEST(RenderCompHandles, HandleLengthsOverLayouts) {
    spatialAmount.store(0.0f);
    struct Case {
        int compFormat;
        bool stereoMember;
        float handleSeconds;
        int pre, post;
        std::size_t channels;
    };
    // At 48000 samples per second, 0.25 s asks for 12000 on each side, which the source has. 2 s
    // asks for 96000, but the file holds only 24000 before the region and 144000 - 72000 = 72000
    // after it. The channel count follows the comp's format, not the member's: a stereo member in
    // a mono comp gives one channel.
    const Case cases[] = {
        {kFormatMono, false, 0.0f, 0, 0, 0},          // no handles
        {kFormatMono, false, 0.25f, 12000, 12000, 1},  // shorter than the source has
        {kFormatMono, false, 2.0f, 24000, 72000, 1},   // only 0.5 s before the region
        {kFormatMono, false, -1.0f, 24000, 72000, 1},  // 10 s asked, the source limits it
        {kFormatStereo, true, 2.0f, 24000, 72000, 2},
        {kFormatMono, true, 2.0f, 24000, 72000, 1},
        {kFormat51, false, 2.0f, 24000, 72000, 6},
        {kFormat51, true, 0.25f, 12000, 12000, 6},
    };
    for (const Case& c : cases) {
        HandleSession session(c.compFormat, c.stereoMember);
        const CompHandles handles = session.Render(c.handleSeconds);
        SCOPED_TRACE(testing::Message() << "format " << c.compFormat << " stereo " << c.stereoMember << " handle "
                                        << c.handleSeconds);
        EXPECT_EQ(handles.preLength, c.pre);
        EXPECT_EQ(handles.postLength, c.post);
        // A side without length has no channels at all, rather than channels of zero samples.
        EXPECT_EQ(handles.preChannels.size(), c.pre > 0 ? c.channels : 0u);
        EXPECT_EQ(handles.postChannels.size(), c.post > 0 ? c.channels : 0u);
        for (const auto& channel : handles.preChannels) EXPECT_EQ(channel.size(), static_cast<std::size_t>(c.pre));
        for (const auto& channel : handles.postChannels) EXPECT_EQ(channel.size(), static_cast<std::size_t>(c.post));
    }
}

TEST(RenderCompHandles, HandlesCarryTheSourceAroundTheRegionPanned) {
    spatialAmount.store(0.0f);
    for (bool stereoMember : {false, true}) {
        HandleSession session(kFormatMono, stereoMember);
        const CompHandles handles = session.Render(2.0f);
        ASSERT_EQ(handles.preLength, 24000);
        const Voice& member = session.engine->voices[0];
        float gLL = 0, gLR = 0, gRL = 0, gRR = 0;
        // The gains come from the member's own azimuth and spread, so the expectation holds
        // whatever position the fixture gives the voice.
        ComputeStereoPan(member.azimuth, member.spread, stereoMember, 0.0f, gLL, gLR, gRL, gRR);
        const auto expected = [&](std::size_t s) {
            const float left = session.source[0][s];
            const float right = stereoMember ? session.source[1][s] : 0.0f;
            const float toLeft = left * gLL + right * gRL;
            const float toRight = left * gLR + right * gRR;
            return (toLeft + toRight) * 0.70710677f;
        };
        SCOPED_TRACE(stereoMember ? "stereo member" : "mono member");
        // The pre handle uses all 24000 samples before the region, so its index j is source sample
        // j. The post handle begins at sample 72000, so its last index, 71999, is source sample
        // 143999, the end of the file.
        for (std::size_t j : {0u, 1u, 12345u, 23999u}) EXPECT_NEAR(handles.preChannels[0][j], expected(j), 1e-5f) << j;
        for (std::size_t j : {0u, 500u, 71999u}) {
            EXPECT_NEAR(handles.postChannels[0][j], expected(72000 + j), 1e-5f) << j;
        }
    }
}

TEST(RenderCompHandles, MembersThatCannotGiveHandlesAddNothing) {
    spatialAmount.store(0.0f);
    {
        // Starts one second after the comp and ends before its end: reaches neither edge.
        HandleSession session(kFormatMono, false, kCompStart + 1.0f);
        // left and frameCount have to change together. The comp now runs from 10 s to 13 s and the
        // member from 11 s to 12 s.
        session.comp.left.assign(3 * kHandleRate, 0.1f);
        session.comp.frameCount = 3 * kHandleRate;
        const CompHandles handles = session.Render(2.0f);
        EXPECT_EQ(handles.preLength, 0);
        EXPECT_EQ(handles.postLength, 0);
    }
    // The unchanged session gives 24000 and 72000, so a sum of 0 shows that the one altered field
    // is enough to rule the member out.
    for (int kind = 0; kind < 3; ++kind) {
        HandleSession session(kFormatMono, false);
        if (kind == 0) session.layers[0].procMode = kProcFill;
        if (kind == 1) session.layers[0].procMode = kProcAlloy;
        if (kind == 2) session.layers[0].filepath.clear();
        const CompHandles handles = session.Render(2.0f);
        EXPECT_EQ(handles.preLength + handles.postLength, 0) << kind;
    }
    HandleSession session(kFormatMono, false);
    session.comp.frameCount = 0;
    EXPECT_EQ(session.Render(2.0f).preLength, 0);
    // Index 7 lies past the three layers and has to give an empty result.
    EXPECT_EQ(RenderCompHandles(session.layers, 7, session.comp, *session.engine, kHandleRate, 2.0f, 0.0f).postLength, 0);
}

TEST(RenderCompHandles, TrailingSilenceIsCut) {
    HandleSession session(kFormatMono, false);
    // Silence from 100 samples after the region's end on.
    std::vector<std::vector<float>> source = session.source;
    for (std::size_t i = kHandleRate * 3 / 2 + 100; i < source[0].size(); ++i) source[0][i] = 0.0f;
    // The file is replaced before Render because the handles are read from it; the member's voice
    // holds only the region itself.
    ASSERT_TRUE(aaftest::WriteTestWav(session.layers[0].filepath, source, kHandleRate));
    const CompHandles handles = session.Render(2.0f);
    EXPECT_EQ(handles.postLength, 100);
    EXPECT_EQ(handles.preLength, 24000);
}

TEST(AccumulateAafSample, PlacesOneSampleByTheLayout) {
    AafHandlePlacement pan;
    pan.stereoSource = true;
    pan.gLL = 0.8f;
    pan.gLR = 0.2f;
    pan.gRL = 0.1f;
    pan.gRR = 0.9f;
    std::vector<std::vector<float>> stereo(2, std::vector<float>(3, 0.0f));
    // The gain of 2.0 turns the inputs 1.0 and 0.5 into 2.0 and 1.0. The left output gets 1.6 +
    // 0.1 = 1.7 and the right 0.4 + 0.9 = 1.3; only index 1 may change.
    AccumulateAafSample(stereo, 1, 1.0f, 0.5f, 2.0f, pan);
    EXPECT_FLOAT_EQ(stereo[0][1], 2.0f * 0.8f + 1.0f * 0.1f);
    EXPECT_FLOAT_EQ(stereo[1][1], 2.0f * 0.2f + 1.0f * 0.9f);
    EXPECT_EQ(stereo[0][0], 0.0f);

    std::vector<std::vector<float>> mono(1, std::vector<float>(2, 0.0f));
    AccumulateAafSample(mono, 0, 1.0f, 0.5f, 2.0f, pan);
    EXPECT_FLOAT_EQ(mono[0][0], (1.7f + 1.3f) * 0.70710677f);

    AafHandlePlacement spatial;
    spatial.multichannel = true;
    spatial.stereoSource = false;
    // Row 0 weights the left input for each output channel and row 1 the right. The scaled left
    // input is 0.5 * 2.0 = 1.0, so the result equals row 0; using the right input too would add
    // 0.9 * 2.0 = 1.8 to each channel.
    spatial.spatial = {{0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
    std::vector<std::vector<float>> six(6, std::vector<float>(1, 0.0f));
    AccumulateAafSample(six, 0, 0.5f, 0.9f, 2.0f, spatial);
    const std::vector<float> expected = {0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f};  // the right row is not used
    for (std::size_t j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(six[j][0], expected[j]) << j;
}
