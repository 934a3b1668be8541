// What a load implies beyond the stored values: spatial seeding, switches that start off, the
// monitor set-up, recent projects that are gone, library folders and fonts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/prefs/preferences_read.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/source_cache.h"
#include "library/records/sound_library.h"
#include "prefs_environment.h"
#include "support/fake_audio_backend.h"

namespace {

using qvtest::PrefsTest;

// Writes a preferences file, loads it and checks the globals that the load changes beyond the
// plain values. Much of the outcome depends on what is in memory beforehand: palettes, font tables
// and the audio device are prepared before LoadPrefs, because the load matches stored entries
// against them or reopens the device. Tests with several cases use Restart or ResetPrefsGlobals so
// that no case inherits values from the one before. The last two tests run the load on a second
// thread, to show that it neither hangs on an odd file nor holds up on the engine mutex while
// reading.
TEST_F(PrefsTest, SwitchesThatStartOffAreOffAfterEveryLoad) {
    WritePrefsFile("destructiveEQ=1\nshowSpectralHeatmap=1\n");
    gEngine.deconBypassRequested.store(true);
    gApp.heatmapPreDeconflict = true;
    LoadPrefs();
    EXPECT_FALSE(gApp.destructiveEQ);
    EXPECT_FALSE(gApp.showSpectralHeatmap);
    EXPECT_FALSE(gApp.heatmapPreDeconflict);
    EXPECT_FALSE(gEngine.deconBypassRequested.load());
    SavePrefs();
    EXPECT_NE(ReadPrefsFile().find("\ndestructiveEQ=0\n"), std::string::npos);
}

TEST_F(PrefsTest, OlderFilesSeedTheSpatialValuesFromTheirMode) {
    struct Case {
        const char* text;
        float diffuse;
        float amount;
    };
    // Mode 2 seeds full diffusion and turns an amount of 0 into 0.9. Mode 1 leaves diffusion at 0
    // and keeps its 0.5. The spatialEnhanced switch seeds the diffusion but not the amount.
    const Case cases[] = {
        {"exportSpatialMode=2\nspatialAmount=0\n", 1.0f, 0.9f},
        {"exportSpatialMode=1\nspatialAmount=0.5\n", 0.0f, 0.5f},
        {"spatialEnhanced=1\n", 1.0f, 0.0f},
        {"exportSpatialMode=2\nspatialDiffuse=0\n", 0.0f, 0.0f},  // a diffusion line: no seeding
    };
    for (const Case& c : cases) {
        WritePrefsFile(c.text);
        Restart();
        EXPECT_EQ(spatialDiffuse.load(), c.diffuse) << c.text;
        EXPECT_EQ(spatialAmount.load(), c.amount) << c.text;
    }
}

TEST_F(PrefsTest, RecentProjectsThatAreGoneAreDroppedAndTheFileRewrittenAtOnce) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        const std::string project = dir_.File("p" + std::to_string(i) + ".qvproj");
        // The files must really exist, since the load drops entries whose project is gone.
        ASSERT_TRUE(qvtest::WriteFileBytes(project, "{}"));
        text += "recentProject=" + project + "\n";
    }
    WritePrefsFile(text);
    LoadPrefs();
    EXPECT_EQ(gApp.recentProjects.size(), 12u);  // only AddRecentProject cuts the list
    EXPECT_TRUE(gApp.recentMenuDirty);
    // The text written here holds nothing but recentProject lines. A save would have added the
    // other keys, so an unchanged file proves that none took place.
    EXPECT_EQ(ReadPrefsFile(), text) << "nothing was dropped, so nothing was saved";

    std::filesystem::remove(dir_.File("p3.qvproj"));
    Restart();
    EXPECT_EQ(gApp.recentProjects.size(), 11u);
    // Nothing in this test calls SavePrefs, so the missing p3 entry shows that the load rewrote
    // the file itself.
    const std::string saved = ReadPrefsFile();
    EXPECT_EQ(saved.find("p3.qvproj"), std::string::npos);
    EXPECT_NE(saved.find("p11.qvproj"), std::string::npos);
}

TEST_F(PrefsTest, LibraryFoldersSetTheirPaletteOrWaitForAScan) {
    // The last two fields are taken from the right, so a folder name may contain a bar:
    // "/sfx/a|b|1|2" is the folder "/sfx/a|b" with in-project 1 and group 2.
    WritePrefsFile("libraryEx=D:\\SFX|0|3\nlibraryEx=/sfx/a|b|1|2\nlibraryEx=/sfx/new|0|5\nlibrary=/old\n");
    // The palettes come before the load and in another order than the lines, so an entry can find
    // its palette only by the folder path.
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
    // The two folders without a palette are kept in file order until a scan can use them.
    ASSERT_EQ(pendingLibraryFolders.size(), 2u);
    EXPECT_EQ(pendingLibraryFolders[0].folder, "/sfx/new");
    EXPECT_FALSE(pendingLibraryFolders[0].inProject);
    EXPECT_EQ(pendingLibraryFolders[0].group, 5);
    EXPECT_EQ(pendingLibraryFolders[1].folder, "/old");
}

TEST_F(PrefsTest, TheAutomaticFontPresetWinsWhileItIsOn) {
    // A made-up address; the test only compares it.
    auto* body = reinterpret_cast<ImFont*>(0x300);
    gApp.autoFontPreset = 0;
    // Row 0 belongs to preset 0, the automatic one here, and column 1 holds the body font.
    gApp.boldFontTable[0][1] = body;
    WritePrefsFile("fontSizePreset=2\n");
    LoadPrefs();
    // The file asks for preset 2, but without a fontSizeAuto=0 line the automatic preset 0 wins.
    EXPECT_EQ(gApp.fontSizePreset, 0);
    EXPECT_EQ(gApp.fontBody, body);

    WritePrefsFile("fontSizePreset=2\nfontSizeAuto=0\n");
    Restart();
    EXPECT_EQ(gApp.fontSizePreset, 2);
}

// The global device on a fake back-end with one output of the given channel count.
std::shared_ptr<FakeBackendState> UseFakeDevice(int outputs, std::atomic<bool>& playing) {
    // The test and the fake back-end share this object, so a test can make the device refuse opens
    // later and can read back how each one went.
    auto state = std::make_shared<FakeBackendState>();
    FakeOutputDevice output;
    output.id = 7;
    output.name = "Room";
    output.outputChannels = outputs;
    output.sampleRates = {48000};
    state->devices = {output};
    state->defaultId = 7;
    // Lets the fake note the state of the transport at each open, which a test reads as
    // playingAtOpen.
    state->watchedPlaying = &playing;
    gDevice.backend = MakeFakeBackend(state);
    gDevice.playingFlag = &playing;
    gDevice.deviceId = 7;
    gDevice.projectRate = 48000;
    // Comes after the back-end is in place, because the device list is filled from it.
    RefreshAudioDeviceList(gDevice);
    return state;
}

TEST_F(PrefsTest, MonitorSetUpReopensTheDeviceForTheStoredFormat) {
    struct Case {
        const char* text;
        int outputs;
        int channelsOpen;
        int monitorFormat;
        int monitorLayout;
        bool binaural;
    };
    // Opening follows the layout: 5.1 takes 6 channels and 7.1.4 takes 12, even where the device
    // has 8. Stereo takes what the device offers, so 16 becomes 12 and 2 stays 2. In the headphone
    // case the engine runs format 2 on two channels while the chosen layout stays 1.
    const Case cases[] = {
        {"monitorLayout=0\n", 16, 12, 0, 0, false},  // stereo on the device's channels, at most 12
        {"monitorLayout=0\n", 2, 2, 0, 0, false},
        {"monitorLayout=1\n", 8, 6, 1, 1, false},    // 5.1
        {"monitorLayout=2\n", 12, 12, 2, 2, false},  // 7.1.4
        {"monitorLayout=2\n", 2, 2, 0, 0, false},    // a stereo device: back to stereo
        {"monitorBinaural=1\nmonitorLayout=1\n", 2, 2, 2, 1, true},  // headphones: 7.1.4 virtual
    };
    for (const Case& c : cases) {
        WritePrefsFile(c.text);
        qvtest::ResetPrefsGlobals();
        std::atomic<bool> playing{true};
        const auto state = UseFakeDevice(c.outputs, playing);
        LoadPrefs();
        ASSERT_FALSE(state->opens.empty()) << c.text;
        // The flag starts as true, must read false while the device opens and must be true again
        // afterwards: the load pauses the transport around the reopen and then restores it.
        EXPECT_FALSE(state->opens.back().playingAtOpen) << "the transport ran during the reopen";
        EXPECT_TRUE(playing.load()) << c.text;
        EXPECT_EQ(gDevice.channels, c.channelsOpen) << c.text << c.outputs;
        EXPECT_EQ(gEngine.monitorFormat.load(), c.monitorFormat) << c.text << c.outputs;
        EXPECT_EQ(gApp.monitorLayout, c.monitorLayout) << c.text << c.outputs;
        EXPECT_EQ(gEngine.binaural.load(), c.binaural) << c.text;
        EXPECT_EQ(gDevice.statusMessage, "") << c.text;
        // The stream is closed while playing still exists, since the device holds a pointer to
        // this local flag.
        CloseAudioDevice(gDevice);
    }
}

TEST_F(PrefsTest, AReopenThatFallsShortOrFailsLeavesStereo) {
    // The device refuses six channels and opens with two: stereo, and nothing to report.
    WritePrefsFile("monitorLayout=1\n");
    std::atomic<bool> playing{false};
    auto state = UseFakeDevice(8, playing);
    // The stored 5.1 layout needs exactly the six channels that are refused here.
    state->devices[0].refusedChannels = {6};
    LoadPrefs();
    EXPECT_EQ(gDevice.channels, 2);
    EXPECT_EQ(gApp.monitorLayout, 0);
    EXPECT_EQ(gDevice.statusMessage, "");
    CloseAudioDevice(gDevice);

    // The device refuses every open after the first: the message says so.
    qvtest::ResetPrefsGlobals();
    // The preferences file from the first half still exists, so the next load asks for 5.1 again.
    state = UseFakeDevice(8, playing);
    // This open must succeed before refusesOpen is set; only then is the failure in the load a
    // failed reopen.
    ASSERT_TRUE(OpenAudioStream(gDevice, 7, 48000));
    state->devices[0].refusesOpen = true;
    LoadPrefs();
    EXPECT_EQ(gDevice.statusMessage, "Could not reopen the audio device for this monitor format");
    EXPECT_EQ(gApp.monitorLayout, 0);
    CloseAudioDevice(gDevice);
}

TEST_F(PrefsTest, TheSourceCacheBudgetIsAPreference) {
    // The default is written down twice, in megabytes here and in bytes in the cache. This keeps
    // the two equal.
    EXPECT_EQ(std::size_t(AppState().sourceCacheMegabytes) << 20, kSourceCacheDefaultByteBudget);
    const struct {
        const char* line;
        int megabytes;
    } cases[] = {{"sourceCacheMB=512\n", 512}, {"sourceCacheMB=1\n", 256}, {"sourceCacheMB=99999999\n", 65536}};
    for (const auto& c : cases) {
        WritePrefsFile(c.line);
        Restart();
        EXPECT_EQ(gApp.sourceCacheMegabytes, c.megabytes) << c.line;
        // The cast comes before the shift because 65536 megabytes is 2 to the power of 36 bytes,
        // more than a 32-bit int can hold. A stored 1 is raised to 256 and 99999999 is cut to
        // 65536.
        EXPECT_EQ(GetSourceCacheByteBudget(), std::size_t(c.megabytes) << 20) << c.line;
    }
    // gApp still holds the result of the last case, so the clamped 65536 is saved and not the
    // number from the file.
    SavePrefs();
    EXPECT_NE(ReadPrefsFile().find("\nsourceCacheMB=65536\n"), std::string::npos);
}

TEST_F(PrefsTest, AFileThatIsNotARegularFileIsNotRead) {
    // A FIFO with no writer and an endless device: neither may hang the load or grow its memory.
    std::filesystem::create_directories(AppDataDir());
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::ResetPrefsGlobals();
        // Both mkfifo and create_symlink fail if the name is taken. For a link, remove deletes the
        // link and not its target.
        std::filesystem::remove(PrefsFile());
        c.make(PrefsFile());
        // The explicit launch policy matters: a deferred task would not start until someone waits
        // for it, and wait_for would never report it as ready.
        auto load = std::async(std::launch::async, [] { LoadPrefs(); });
        if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "LoadPrefs did not return";
            // Free a reader stuck on the FIFO so the test can end.
            const int fd = ::open(PrefsFile().c_str(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing succeeds only if a reader has the FIFO open. Closing
            // it again gives that reader an end of file, so a stuck load can return.
            if (fd >= 0) ::close(fd);
        }
        load.wait();
        // A file that cannot be used still counts as a finished load, with the defaults in place.
        EXPECT_TRUE(gApp.prefsLoaded);
        EXPECT_EQ(gApp.varCount, AppState().varCount);
    }
    std::filesystem::remove(PrefsFile());
}

TEST_F(PrefsTest, TheFileIsReadWithoutTheEngineLockWhichIsTakenOnlyToStoreTheReverb) {
    // The order of the lines carries the test: the amount stands before the reverb line and the
    // diffusion after it. All three numbers are exact in binary, so they can be compared with ==.
    WritePrefsFile("spatialAmount=0.625\nreverbSize=0.125\nspatialDiffuse=0.25\n");
    // If the amount were 0.625 already, the wait below would end at once and prove nothing.
    ASSERT_NE(spatialAmount.load(), 0.625f);
    std::unique_lock<std::mutex> player(gEngine.mutex);
    std::thread load([] { LoadPrefs(); });
    // While the player holds the engine mutex the read still goes on: the value of a line read
    // before the reverb line becomes visible. Waits on that progress; the bound only ends a failure.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (spatialAmount.load() != 0.625f && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    EXPECT_EQ(spatialAmount.load(), 0.625f) << "the read waited for the engine mutex";
    // Must come before the join: the load needs this mutex to store the reverb, so joining first
    // would wait forever.
    player.unlock();
    load.join();
    // Read only after the join, when the loading thread can no longer write to it.
    EXPECT_EQ(gEngine.reverbSettings.size, 0.125f);
    EXPECT_EQ(spatialDiffuse.load(), 0.25f);
}

}  // namespace
