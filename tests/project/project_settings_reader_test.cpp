/*
 * Feeds JSON texts to ReadProjectSettings and checks the ProjectFileSettings record that comes
 * back. Text goes through a real file: ReadSettingsText writes it to a temporary folder and reads
 * it again, so a test states only its JSON and the expected fields. ExpectDefaults describes the
 * record left when nothing usable was read. The tests then cover members taken as stored, members
 * of the wrong type, which keep their defaults, and numbers held to a range.
 */
#include "project/project_settings_reader.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qvtest::TempDir;

// A failed write is reported with EXPECT_TRUE because the ASSERT macros need a function that
// returns void. The settings come back by value, so callers do not need the local folder.
ProjectFileSettings ReadSettingsText(const std::string& text) {
    TempDir dir;
    const std::string path = dir.File("Film.qvproj");
    EXPECT_TRUE(qvtest::WriteFileBytes(path, text));
    return ReadProjectSettings(path);
}

void ExpectDefaults(const ProjectFileSettings& s) {
    EXPECT_TRUE(s.exportSwitches.exportWithHandles);
    EXPECT_EQ(s.exportSwitches.handleDuration, 1.0f);
    EXPECT_FALSE(s.exportSwitches.handleFullSource);
    EXPECT_FLOAT_EQ(s.exportSwitches.fadeInDuration, 0.01f);
    EXPECT_FLOAT_EQ(s.exportSwitches.fadeOutDuration, 0.05f);
    EXPECT_TRUE(s.exportSwitches.snapToFrames);
    EXPECT_FALSE(s.exportSwitches.exportFillVirtual);
    EXPECT_TRUE(s.exportSwitches.exportFormatWAV);
    EXPECT_TRUE(s.exportSwitches.exportAAFSourceChannels);
    // A work area of -1 at both ends is what a file without one gives; 0 would be a real time.
    EXPECT_EQ(s.workAreaIn, -1.0f);
    EXPECT_EQ(s.workAreaOut, -1.0f);
    EXPECT_TRUE(s.scenes.empty());
    EXPECT_EQ(s.masterGain, 1.0f);
    for (float gain : s.groupGains) EXPECT_EQ(gain, 1.0f);
    EXPECT_TRUE(s.reverb.enabled);
    EXPECT_EQ(s.reverb.size, 0.5f);
    // Compared with a fresh ReverbSettings, so this check follows the default of the struct
    // instead of fixing a number here.
    EXPECT_EQ(s.reverb.macro, ReverbSettings{}.macro);
}

TEST(ProjectSettingsReader, UnreadableFilesGiveTheDefaultsWithoutAnyCheck) {
    TempDir dir;
    ExpectDefaults(ReadProjectSettings(dir.File("missing.qvproj")));
    ExpectDefaults(ReadSettingsText(""));
    // The array is well-formed JSON but has no members to look up, so it ends like an empty file.
    ExpectDefaults(ReadSettingsText("[1, 2]"));
    // No check of the format: a foreign file's settings are read all the same.
    EXPECT_EQ(ReadSettingsText(R"({"format": "other", "masterGain": 2})").masterGain, 2.0f);
}

TEST(ProjectSettingsReader, ReadsSwitchesGainsAndScenes) {
    const ProjectFileSettings s = ReadSettingsText(R"({
        "exportWithHandles": false, "handleFullSource": true, "snapToFrames": false, "exportAAFMarkers": true,
        "exportFormatWAV": 0, "exportWavStems": true, "workAreaIn": 2.5, "workAreaOut": 9,
        "masterGain": 1000, "refGain": -1, "groupGain0": 0.5, "groupGain15": 3, "groupGain16": 0.1,
        "scenes": [{"name": "Opening", "inTime": 1, "outTime": 4, "keywords": "city night"},
                   {"name": "Empty", "inTime": 4, "outTime": 4}, {"outTime": 2}, 7]})");
    EXPECT_FALSE(s.exportSwitches.exportWithHandles);
    EXPECT_TRUE(s.exportSwitches.handleFullSource);
    EXPECT_FALSE(s.exportSwitches.snapToFrames);
    EXPECT_TRUE(s.exportSwitches.exportAAFMarkers);
    EXPECT_TRUE(s.exportSwitches.exportFormatWAV);  // only a boolean counts
    EXPECT_TRUE(s.exportSwitches.exportWavStems);
    EXPECT_EQ(s.workAreaIn, 2.5f);
    EXPECT_EQ(s.workAreaOut, 9.0f);
    // Gains are held to a range: 1000 comes down to 100 and -1 comes up to 0.
    EXPECT_EQ(s.masterGain, 100.0f);
    EXPECT_EQ(s.refGain, 0.0f);
    EXPECT_EQ(s.groupGains[0], 0.5f);
    // The text has no groupGain1, so this gain stays at 1 between its stored neighbours.
    EXPECT_EQ(s.groupGains[1], 1.0f);
    EXPECT_EQ(s.groupGains[15], 3.0f);
    ASSERT_EQ(s.scenes.size(), 2u);  // a scene that ends where it starts is dropped
    EXPECT_STREQ(s.scenes[0].name, "Opening");
    EXPECT_STREQ(s.scenes[0].keywords, "city night");
    // The third entry has no inTime and reads as 0 to 2, which is long enough to keep. The bare 7
    // is no scene and is skipped.
    EXPECT_EQ(s.scenes[1].inTime, 0.0f);
    EXPECT_EQ(s.scenes[1].outTime, 2.0f);
}

TEST(ProjectSettingsReader, HoldsValuesToThePreferenceRanges) {
    const ProjectFileSettings s = ReadSettingsText(R"({
        "handleDuration": 100, "fadeInDuration": -1, "fadeOutDuration": 45,
        "reverb": {"enabled": false, "size": 5, "decay": -2, "damping": 0.25, "preDelay": 1, "diffusion": 2,
                   "modulation": "x", "groupSends": [0.1, 3, -1, "x", 0.4]}})");
    // Each limit is its own: 100 is cut to 60 here, while a fade of 45 is cut to 30 and a fade of
    // -1 is raised to 0.
    EXPECT_EQ(s.exportSwitches.handleDuration, 60.0f);
    EXPECT_EQ(s.exportSwitches.fadeInDuration, 0.0f);
    EXPECT_EQ(s.exportSwitches.fadeOutDuration, 30.0f);
    EXPECT_FALSE(s.reverb.enabled);
    EXPECT_EQ(s.reverb.size, 1.0f);
    EXPECT_EQ(s.reverb.decay, 0.0f);
    EXPECT_EQ(s.reverb.damping, 0.25f);
    EXPECT_FLOAT_EQ(s.reverb.preDelay, 0.2f);
    EXPECT_EQ(s.reverb.diffusion, 1.0f);
    // Text is not a number, so the default 0.5 applies and no clamping takes place.
    EXPECT_EQ(s.reverb.modulation, 0.5f);
    // Every stored send is read; the others keep their defaults.
    const float sends[6] = {0.1f, 1.0f, 0.0f, 0.2f, 0.4f, 0.2f};
    // By index: 0.1 is kept, 3 becomes 1, -1 becomes 0, "x" gives the default 0.2, 0.4 is kept,
    // and index 5 lies past the stored list.
    for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(s.reverb.groupSends[j], sends[j]) << j;
    EXPECT_FLOAT_EQ(s.reverb.groupSends[15], 0.2f);

    const ProjectFileSettings small = ReadSettingsText(R"({"handleDuration": 0, "reverb": {}})");
    // The shortest handle is 0.01, so a stored 0 is raised to it.
    EXPECT_FLOAT_EQ(small.exportSwitches.handleDuration, 0.01f);
    EXPECT_TRUE(small.reverb.enabled);
    EXPECT_FLOAT_EQ(small.reverb.preDelay, 0.015f);
}

}  // namespace
