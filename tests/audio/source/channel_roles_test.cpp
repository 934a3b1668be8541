/*
 * Checks how each channel of a sound file gets its speaker role, from the single channel map value
 * up to files written and reopened with libsndfile. The rules are tried first without a file, by
 * channel count, order and interpretation, then with hand-made maps, then on real WAV, WAVEX and
 * CAF headers. Besides the roles the tests compare the flags that tell whether a layout was found,
 * whether the channels are ambisonic or discrete, and whether the file itself decided.
 */
#include "audio/source/channel_roles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/source/sound_fixtures.h"
#include "support/temp_dir.h"

namespace {

using Roles = std::vector<int>;

// Side and rear positions get different roles, Ls and Rs against Lrs and Rrs, which decides how a
// 5.1 map with rear surrounds comes out further down. Positions without a role of their own, such
// as rear centre, and unknown values such as 999 give kRoleNone.
TEST(ChannelRoles, EveryChannelMapValueHasItsRole) {
    const struct {
        int value;
        int role;
    } cases[] = {
        {SF_CHANNEL_MAP_LEFT, kRoleL},           {SF_CHANNEL_MAP_FRONT_LEFT, kRoleL},
        {SF_CHANNEL_MAP_RIGHT, kRoleR},          {SF_CHANNEL_MAP_FRONT_RIGHT, kRoleR},
        {SF_CHANNEL_MAP_CENTER, kRoleC},         {SF_CHANNEL_MAP_FRONT_CENTER, kRoleC},
        {SF_CHANNEL_MAP_LFE, kRoleLFE},          {SF_CHANNEL_MAP_SIDE_LEFT, kRoleLs},
        {SF_CHANNEL_MAP_SIDE_RIGHT, kRoleRs},    {SF_CHANNEL_MAP_REAR_LEFT, kRoleLrs},
        {SF_CHANNEL_MAP_REAR_RIGHT, kRoleRrs},   {SF_CHANNEL_MAP_TOP_FRONT_LEFT, kRoleLtf},
        {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, kRoleRtf}, {SF_CHANNEL_MAP_TOP_REAR_LEFT, kRoleLtr},
        {SF_CHANNEL_MAP_TOP_REAR_RIGHT, kRoleRtr},
        {SF_CHANNEL_MAP_INVALID, kRoleNone},     {SF_CHANNEL_MAP_MONO, kRoleNone},
        {SF_CHANNEL_MAP_REAR_CENTER, kRoleNone}, {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, kRoleNone},
        {SF_CHANNEL_MAP_TOP_CENTER, kRoleNone},  {SF_CHANNEL_MAP_TOP_FRONT_CENTER, kRoleNone},
        {SF_CHANNEL_MAP_AMBISONIC_B_W, kRoleNone}, {SF_CHANNEL_MAP_AMBISONIC_B_Z, kRoleNone},
        {999, kRoleNone},
    };
    for (const auto& c : cases) EXPECT_EQ(SpeakerRoleOfChannelMapValue(c.value), c.role) << c.value;
}

// In the cases order 1 is film order, with the centre second and the LFE last; 0 and 2 both put
// the LFE fourth. Interpretation 0 leaves the choice to the rules, 1 reads as surround, 2 as
// discrete and 3 as ambisonic.
struct RuleCase {
    const char* name;
    int channels;
    int order;
    int interpret;
    Roles roles;
    bool hasLayout, ambisonic, discrete;
};

// Rules without a file: mono, the user's interpretations, stereo and the fallback tables by count.
TEST(ChannelRoles, RulesByCountOrderAndInterpretation) {
    const Roles none4(4, kRoleNone), none2(2, kRoleNone), none7(7, kRoleNone);
    // The cases fix the precedence. One channel is centre whatever the interpretation; after that
    // discrete and ambisonic win over the count tables. With interpretation 0, 9 and 16 channels
    // count as ambisonic, while 9 read as surround finds no table and gets no layout. Rows written
    // as plain numbers list the role values themselves, so 7.1.4 is simply roles 0 to 11 in order.
    const RuleCase cases[] = {
        {"mono beats every interpretation", 1, 0, 3, {kRoleC}, true, false, false},
        {"mono discrete is still centre", 1, 1, 2, {kRoleC}, true, false, false},
        {"discrete stereo", 2, 0, 2, none2, false, false, true},
        {"ambisonic stereo", 2, 0, 3, none2, false, true, false},
        {"plain stereo", 2, 1, 0, {kRoleL, kRoleR}, true, false, false},
        {"discrete wins over a count table", 6, 0, 2, Roles(6, kRoleNone), false, false, true},
        {"ambisonic quad", 4, 0, 3, none4, false, true, false},
        {"quad", 4, 0, 0, {kRoleL, kRoleR, kRoleLs, kRoleRs}, true, false, false},
        {"quad film order", 4, 1, 0, {kRoleL, kRoleR, kRoleLs, kRoleRs}, true, false, false},
        {"LCR", 3, 0, 0, {kRoleL, kRoleR, kRoleC}, true, false, false},
        {"LCR film", 3, 1, 0, {kRoleL, kRoleC, kRoleR}, true, false, false},
        {"5.0", 5, 0, 0, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, true, false, false},
        {"5.0 film", 5, 1, 0, {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs}, true, false, false},
        {"5.1", 6, 0, 0, {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}, true, false, false},
        {"5.1 order 2 is LFE fourth", 6, 2, 0, {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}, true, false,
         false},
        {"5.1 film", 6, 1, 0, {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLFE}, true, false, false},
        {"7.1", 8, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7}, true, false, false},
        {"7.1 film", 8, 1, 0, {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLrs, kRoleRrs, kRoleLFE}, true, false,
         false},
        {"7.1.2", 10, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true, false, false},
        {"7.1.4", 12, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true, false, false},
        {"10 channels in film order have no table", 10, 1, 0, Roles(10, kRoleNone), false, false, false},
        {"7 channels have no table", 7, 0, 0, none7, false, false, false},
        {"9 channels are second-order ambisonic", 9, 0, 0, Roles(9, kRoleNone), false, true, false},
        {"16 channels are third-order ambisonic", 16, 1, 0, Roles(16, kRoleNone), false, true, false},
        {"9 channels as surround have no table", 9, 0, 1, Roles(9, kRoleNone), false, false, false},
        {"no channels", 0, 0, 0, {}, false, false, false},
    };
    for (const RuleCase& c : cases) {
        // Without a file there is no map to read, so fromFileMap has to stay false in every case.
        const ChannelRoles r = ResolveChannelRoles(nullptr, c.channels, c.order, c.interpret);
        EXPECT_EQ(r.roles, c.roles) << c.name;
        EXPECT_EQ(r.hasLayout, c.hasLayout) << c.name;
        EXPECT_EQ(r.ambisonic, c.ambisonic) << c.name;
        EXPECT_EQ(r.discrete, c.discrete) << c.name;
        EXPECT_FALSE(r.fromFileMap) << c.name;
    }
}

// The arguments after the map are the B-format flag, the channel count, the order and the
// interpretation.
TEST(ChannelRoles, MapRules) {
    const std::vector<int> bFormat = {SF_CHANNEL_MAP_AMBISONIC_B_W, SF_CHANNEL_MAP_AMBISONIC_B_X,
                                      SF_CHANNEL_MAP_AMBISONIC_B_Y, SF_CHANNEL_MAP_AMBISONIC_B_Z};
    ChannelRoles r = ResolveChannelRolesFromMap(&bFormat, false, 4, 0, 0);
    EXPECT_TRUE(r.ambisonic);
    EXPECT_TRUE(r.fromFileMap);
    // Ambisonic channels are components of a sound field and not speakers, so there is no layout
    // although the file's map decided.
    EXPECT_FALSE(r.hasLayout);

    // Read as surround, a B-format map names no speaker and the count decides.
    r = ResolveChannelRolesFromMap(&bFormat, false, 4, 0, 1);
    EXPECT_FALSE(r.ambisonic);
    EXPECT_FALSE(r.fromFileMap);
    EXPECT_EQ(r.roles, (Roles{kRoleL, kRoleR, kRoleLs, kRoleRs}));

    // A map that mixes speakers and unknown positions keeps the unknown ones at 12.
    const std::vector<int> partial = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_CENTER,
                                      SF_CHANNEL_MAP_TOP_FRONT_LEFT, SF_CHANNEL_MAP_TOP_FRONT_RIGHT};
    r = ResolveChannelRolesFromMap(&partial, false, 5, 1, 0);
    EXPECT_TRUE(r.hasLayout);
    EXPECT_TRUE(r.fromFileMap);
    // The order is 1 here, and the five-channel film table would put the centre second. The map
    // wins, and one unknown position does not discard the speakers it does name.
    EXPECT_EQ(r.roles, (Roles{kRoleL, kRoleR, kRoleNone, kRoleLtf, kRoleRtf}));

    // A map of nothing but unknown positions falls back to the count tables.
    const std::vector<int> unknown(5, SF_CHANNEL_MAP_TOP_CENTER);
    r = ResolveChannelRolesFromMap(&unknown, false, 5, 1, 0);
    EXPECT_FALSE(r.fromFileMap);
    // Here the film order does count: the centre comes second, as in the table for five channels.
    // A map therefore has to name at least one speaker, or be B-format, to be used.
    EXPECT_EQ(r.roles, (Roles{kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs}));

    // Discrete and ambisonic interpretations ignore the map.
    r = ResolveChannelRolesFromMap(&partial, false, 5, 0, 2);
    EXPECT_TRUE(r.discrete);
    // The same map gave a layout above, so it is the interpretation alone that drops it.
    EXPECT_FALSE(r.hasLayout);

    // A declared B-format file without a map is ambisonic, unless read as surround.
    EXPECT_TRUE(ResolveChannelRolesFromMap(nullptr, true, 4, 0, 0).ambisonic);
    EXPECT_FALSE(ResolveChannelRolesFromMap(nullptr, true, 4, 0, 1).ambisonic);
}

// No interpretation field: RolesOfFile passes 0, so these cases show what the header and the order
// decide between them.
struct FileCase {
    const char* name;
    int format;
    int channels;
    std::vector<int> map;
    bool bFormat;
    int order;
    Roles roles;
    bool hasLayout, ambisonic, fromFileMap;
};

// Returns an empty result when the file does not open. It uses EXPECT_NE because the ASSERT macros
// return without a value and cannot stand in a function that returns one.
ChannelRoles RolesOfFile(const std::string& path, int order) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return {};
    ChannelRoles r = ResolveChannelRoles(file, info.channels, order, 0);
    sf_close(file);
    return r;
}

// What libsndfile reports for real files: WAVEX and CAF carry maps, plain WAV does not.
TEST(ChannelRoles, RolesOfWrittenFiles) {
    qvtest::TempDir dir;
    const int wavex = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    const int caf = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    const int wav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::vector<int> map51 = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                    SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    const std::vector<int> map71 = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_CENTER,
                                    SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT,  SF_CHANNEL_MAP_REAR_RIGHT,
                                    SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    const std::vector<int> mapTop = {SF_CHANNEL_MAP_TOP_FRONT_LEFT, SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                                     SF_CHANNEL_MAP_TOP_REAR_LEFT, SF_CHANNEL_MAP_TOP_REAR_RIGHT};
    const std::vector<int> mapB = {SF_CHANNEL_MAP_AMBISONIC_B_W, SF_CHANNEL_MAP_AMBISONIC_B_X,
                                   SF_CHANNEL_MAP_AMBISONIC_B_Y, SF_CHANNEL_MAP_AMBISONIC_B_Z};
    // The map names its surrounds as rear, so they become Lrs and Rrs, where the 5.1 count table
    // gives Ls and Rs. This difference shows whether the map or the table was used.
    const Roles fromMap51 = {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLrs, kRoleRrs};
    // The 5.1 and 7.1 map cases pass order 1 on purpose: film order would move the centre and the
    // LFE, and the expected roles show that the map overrides it. The height map has four
    // channels, which the count table would read as a quad. The WAVEX B-format case writes no map,
    // yet expects fromFileMap, so the flag in the header counts as the file's own statement.
    const std::vector<FileCase> cases = {
        {"wavex 5.1 map", wavex, 6, map51, false, 1, fromMap51, true, false, true},
        {"caf 5.1 map", caf, 6, map51, false, 1, fromMap51, true, false, true},
        {"wavex 7.1 map with sides", wavex, 8, map71, false, 1,
         {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLrs, kRoleRrs, kRoleLs, kRoleRs}, true, false, true},
        {"wavex height map", wavex, 4, mapTop, false, 0, {kRoleLtf, kRoleRtf, kRoleLtr, kRoleRtr},
         true, false, true},
        {"caf B-format map", caf, 4, mapB, false, 0, Roles(4, kRoleNone), false, true, true},
        {"wavex B-format flag", wavex, 4, {}, true, 0, Roles(4, kRoleNone), false, true, true},
        {"plain wav 5.1, LFE fourth", wav, 6, {}, false, 0,
         {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}, true, false, false},
        {"plain wav 5.1, film order", wav, 6, {}, false, 1,
         {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLFE}, true, false, false},
        {"caf without map, 5.0", caf, 5, {}, false, 0, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs},
         true, false, false},
        {"plain wav quad", wav, 4, {}, false, 1, {kRoleL, kRoleR, kRoleLs, kRoleRs}, true, false,
         false},
        {"plain wav 7.1 film", wav, 8, {}, false, 1,
         {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLrs, kRoleRrs, kRoleLFE}, true, false, false},
        {"stereo wavex", wavex, 2, {}, false, 0, {kRoleL, kRoleR}, true, false, false},
        {"mono wav", wav, 1, {}, false, 0, {kRoleC}, true, false, false},
    };
    int n = 0;
    for (const FileCase& c : cases) {
        // The running number keeps the paths apart. WAVEX files also get .wav, since only the CAF
        // container is told apart here.
        std::string name = std::to_string(n++);
        name += (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF ? ".caf" : ".wav";
        const std::string path = dir.File(name);
        qvtest::SoundFileShape shape;
        shape.format = c.format;
        shape.channels = c.channels;
        // Only the header matters to the roles, so a few silent frames are enough.
        shape.frames = 16;
        shape.channelMap = c.map;
        shape.bFormat = c.bFormat;
        // ASSERT and not EXPECT, because the checks below would mean nothing for a file libsndfile
        // refused to write.
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](std::int64_t, int) { return 0.0f; })) << c.name;
        const ChannelRoles r = RolesOfFile(path, c.order);
        EXPECT_EQ(r.roles, c.roles) << c.name;
        EXPECT_EQ(r.hasLayout, c.hasLayout) << c.name;
        EXPECT_EQ(r.ambisonic, c.ambisonic) << c.name;
        EXPECT_EQ(r.fromFileMap, c.fromFileMap) << c.name;
    }
}

}  // namespace
