// What a load implies beyond the stored values: spatial seeding, switches that start off, the
// monitor set-up, recent projects that are gone, library folders and fonts.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/preferences.h"
#include "audio/audio_device.h"
#include "audio/mix_engine.h"
#include "audio/render_preferences.h"
#include "library/sound_library.h"
#include "prefs_environment.h"

namespace {

using qvtest::PrefsTest;

TEST_F(PrefsTest, SwitchesThatStartOffAreOffAfterEveryLoad) {
    WritePrefsFile("destructiveEQ=1\nshowSpectralHeatmap=1\n");
    // The file has no line for these two, so they can end up false only if the load itself clears
    // them.
    gEngine.deconBypassRequested.store(true);
    gApp.heatmapPreDeconflict = true;
    LoadPrefs();
    EXPECT_FALSE(gApp.destructiveEQ);
    EXPECT_FALSE(gApp.showSpectralHeatmap);
    EXPECT_FALSE(gApp.heatmapPreDeconflict);
    EXPECT_FALSE(gEngine.deconBypassRequested.load());
    SavePrefs();
    // The save must replace the stored 1. The newline on each side makes the search match a whole
    // line, not the end of a longer key or value.
    EXPECT_NE(ReadPrefsFile().find("\ndestructiveEQ=0\n"), std::string::npos);
}

// The struct's numbers are the values expected after the load, both in gApp and in the separate
// atomics, which must agree with it.
TEST_F(PrefsTest, OlderFilesSeedTheSpatialValuesFromTheirMode) {
    struct Case {
        const char* text;
        float diffuse;
        float amount;
    };
    // Mode 2 seeds full diffusion and turns a stored amount of 0 into 0.9, while mode 1 keeps its
    // 0.5 and gets no diffusion. The third case has no mode line: spatialEnhanced alone seeds the
    // diffusion and leaves the amount at 0.
    const Case cases[] = {
        {"exportSpatialMode=2\nspatialAmount=0\n", 1.0f, 0.9f},
        {"exportSpatialMode=1\nspatialAmount=0.5\n", 0.0f, 0.5f},
        {"spatialEnhanced=1\n", 1.0f, 0.0f},
        {"exportSpatialMode=2\nspatialDiffuse=0\n", 0.0f, 0.0f},  // a diffusion line: no seeding
    };
    for (const Case& c : cases) {
        WritePrefsFile(c.text);
        Restart();
        EXPECT_EQ(gApp.spatialDiffuse, c.diffuse) << c.text;
        EXPECT_EQ(gApp.spatialAmount, c.amount) << c.text;
        EXPECT_EQ(spatialDiffuse.load(), c.diffuse) << c.text;
        EXPECT_EQ(spatialAmount.load(), c.amount) << c.text;
    }
}

TEST_F(PrefsTest, RecentProjectsThatAreGoneAreDroppedAndTheFileRewrittenAtOnce) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        const std::string project = dir_.File("p" + std::to_string(i) + ".qvproj");
        // The projects must exist on disk, as a load drops the entries whose file is gone.
        ASSERT_TRUE(qvtest::WriteFileBytes(project, "{}"));
        text += "recentProject=" + project + "\n";
    }
    WritePrefsFile(text);
    LoadPrefs();
    EXPECT_EQ(gApp.recentProjects.size(), 12u);  // only AddRecentProject cuts the list
    EXPECT_TRUE(gApp.recentMenuDirty);
    // The file holds nothing but recentProject lines, so a save, which also writes other settings,
    // would change its text.
    EXPECT_EQ(ReadPrefsFile(), text) << "nothing was dropped, so nothing was saved";

    // One missing file is enough to trigger the rewrite: 12 entries become 11, and the last one,
    // p11, must survive the removal in the middle.
    std::filesystem::remove(dir_.File("p3.qvproj"));
    Restart();
    EXPECT_EQ(gApp.recentProjects.size(), 11u);
    const std::string saved = ReadPrefsFile();
    EXPECT_EQ(saved.find("p3.qvproj"), std::string::npos);
    EXPECT_NE(saved.find("p11.qvproj"), std::string::npos);
}

TEST_F(PrefsTest, LibraryFoldersSetTheirPaletteOrWaitForAScan) {
    // The last two fields are split off from the right, as a folder may itself contain a bar:
    // "/sfx/a|b|1|2" gives the folder "/sfx/a|b", inProject 1 and group 2. The plain library line
    // carries a folder only.
    WritePrefsFile("libraryEx=D:\\SFX|0|3\nlibraryEx=/sfx/a|b|1|2\nlibraryEx=/sfx/new|0|5\nlibrary=/old\n");
    // The palettes stand before the load so that lines can match them by folder. "/other" has no
    // line and keeps group -1; "/sfx/new" and "/old" match no palette and wait in file order.
    gLibrary.palettes.resize(3);
    gLibrary.palettes[0].folder = "/other";
    gLibrary.palettes[1].folder = "D:\\SFX";
    gLibrary.palettes[2].folder = "/sfx/a|b";
    LoadPrefs();
    EXPECT_FALSE(gLibrary.palettes[1].inProject);
    EXPECT_EQ(gLibrary.palettes[1].group, 3);
    EXPECT_TRUE(gLibrary.palettes[2].inProject);
    EXPECT_EQ(gLibrary.palettes[2].group, 2);
    EXPECT_EQ(gLibrary.palettes[0].group, -1);
    ASSERT_EQ(pendingLibraryFolders.size(), 2u);
    EXPECT_EQ(pendingLibraryFolders[0].folder, "/sfx/new");
    EXPECT_FALSE(pendingLibraryFolders[0].inProject);
    EXPECT_EQ(pendingLibraryFolders[0].group, 5);
    EXPECT_EQ(pendingLibraryFolders[1].folder, "/old");
}

TEST_F(PrefsTest, TheAutomaticFontPresetWinsWhileItIsOn) {
    // A made-up address that differs from null; the test only compares it and never reads through
    // it.
    auto* body = reinterpret_cast<ImFont*>(0x300);
    gApp.autoFontPreset = 0;
    gApp.boldFontTable[0][1] = body;
    WritePrefsFile("fontSizePreset=2\n");
    LoadPrefs();
    EXPECT_EQ(gApp.fontSizePreset, 0);
    EXPECT_EQ(gApp.fontBody, body);

    // The first file has no fontSizeAuto line, so automatic was on by default and preset 0 beat
    // the stored 2. Switched off here, the stored 2 counts.
    WritePrefsFile("fontSizePreset=2\nfontSizeAuto=0\n");
    Restart();
    EXPECT_EQ(gApp.fontSizePreset, 2);
}

TEST_F(PrefsTest, MonitorSetUpFollowsTheStoredFormat) {
    std::atomic<bool> playing{true};
    // Resets the globals first, then puts in one selected device with the given number of outputs.
    // It has to run before each load, or the state left by the previous format would carry over.
    const auto withDevice = [&](int outputs) {
        qvtest::ResetPrefsGlobals();
        gDevice.devices = {AudioDeviceEntry{7, "Room", false, outputs}};
        gDevice.selectedIndex = 0;
        gDevice.playingFlag = &playing;
    };

    // Stereo: the device's own channels, at most 12; the transport keeps playing.
    WritePrefsFile("monitorLayout=0\n");
    withDevice(16);
    LoadPrefs();
    EXPECT_EQ(gDevice.channelsRequested, 12);
    EXPECT_TRUE(playing.load());

    // 5.1 asks for six channels; a stream of two or fewer falls back to stereo.
    WritePrefsFile("monitorLayout=1\n");
    // Eight outputs are enough for 5.1, so six channels are requested. That request stays visible
    // after the fallback, while the layout and the engine's format both return to 0.
    withDevice(8);
    LoadPrefs();
    EXPECT_EQ(gDevice.channelsRequested, 6);
    EXPECT_EQ(gApp.monitorLayout, 0);
    EXPECT_EQ(gEngine.monitorFormat.load(), 0);
    EXPECT_EQ(gDevice.statusMessage, "Could not reopen the audio device for this monitor format");

    // Headphones: 7.1.4 virtual speakers on a stereo device.
    WritePrefsFile("monitorBinaural=1\n");
    // The 12 virtual speakers are 7 + 1 + 4. They exist only in the engine, so the device is still
    // asked for two channels.
    withDevice(2);
    LoadPrefs();
    EXPECT_TRUE(gEngine.binaural.load());
    EXPECT_EQ(gEngine.monitorFormat.load(), 2);
    EXPECT_EQ(gEngine.virtualSpeakerCount, 12);
    EXPECT_EQ(gDevice.channelsRequested, 2);
}

}  // namespace
