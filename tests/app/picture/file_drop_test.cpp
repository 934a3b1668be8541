// Dropped paths sorted into the pending fields, and the window's menu commands.
#include "app/frame/window_commands.h"
#include "app/picture/file_drop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/prefs/prefs_environment.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "support/temp_dir.h"

namespace {

// A dot counts only in the last part of the path, and both slash kinds end a folder name, so the
// dot in "/a.b/noext" yields nothing. The case of the text is kept: "Take.MOV" gives "MOV".
TEST(DropPathExtension, TakesTheTextAfterTheLastDotOfTheName) {
    struct Case {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"/clips/Take.MOV", "MOV"}, {"/a.b/noext", ""}, {"C:\\a.b\\noext", ""}, {"/x/y.tar.gz", "gz"},
        {"/x/.hidden", "hidden"},   {"noext", ""},      {"/x/trailing.", ""},    {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DropPathExtension(c.path), c.extension) << c.path;
    // The extension checks ignore case themselves, so callers can pass the text just as
    // DropPathExtension returns it.
    EXPECT_TRUE(IsDropVideoExtension("MxF"));
    EXPECT_TRUE(IsDropAudioExtension("AIFF"));
    EXPECT_FALSE(IsDropAudioExtension("qvtrace"));
    EXPECT_FALSE(IsDropVideoExtension(""));
}

// gApp is one global shared by the tests, so it is reset before and after each one. Otherwise
// pending paths from one drop would show up in the next test.
class DropTest : public ::testing::Test {
protected:
    DropTest() { InitAppState(gApp); }
    ~DropTest() override { InitAppState(gApp); }
    // Makes a real directory, because a folder is told from a file by looking at the disk. The
    // other dropped paths do not exist and are sorted by their text alone.
    std::string Folder(const std::string& name) const {
        const std::string path = dir_.File(name);
        mkdir(path.c_str(), 0755);
        return path;
    }
    qvtest::TempDir dir_;
};

TEST_F(DropTest, EachPathGoesWhereTheFirstMatchingRuleSends) {
    const std::string soundsFolder = Folder("Sounds.wav");
    const std::string reelFolder = Folder("Reel.mp4");
    const std::string plainFolder = Folder("Library");
    // Set beforehand so that the check below can see the drop clear them.
    gApp.dragHasAudio = gApp.dragHasVideo = gApp.dragHasFolder = true;
    const bool taken = TakeDroppedPaths(gApp,
                                        {"/v/one.mov", "/v/two.MKV", "/a/x.wav", "/a/y.FLAC", "/a/z.caf", "/t/x.QVTRACE",
                                         "/t/read.qvtrace", soundsFolder, reelFolder, plainFolder, "/n/notes.txt",
                                         "/a.b/noext", ""},
                                        true, 120.5f, 40.0f);
    EXPECT_TRUE(taken);
    // Three paths match the video rule, one.mov, two.MKV and Reel.mp4, and each overwrites the one
    // before, so the last stays.
    EXPECT_EQ(gApp.pendingVideoPath, reelFolder);  // the video rule comes before the folder rule
    EXPECT_EQ(gApp.pendingTracePath, "/t/read.qvtrace");
    EXPECT_EQ(gApp.droppedAudioFiles, (std::vector<std::string>{"/a/x.wav", "/a/y.FLAC", "/a/z.caf"}));
    // Sounds.wav is a directory, so the folder rule takes it before the audio rule can.
    EXPECT_EQ(gApp.droppedFolders, (std::vector<std::string>{soundsFolder, plainFolder}));
    EXPECT_TRUE(gApp.dropAltHeld);
    EXPECT_FLOAT_EQ(gApp.dropPointX, 120.5f);
    EXPECT_FLOAT_EQ(gApp.dropPointY, 40.0f);
    EXPECT_FALSE(gApp.dragHasAudio || gApp.dragHasVideo || gApp.dragHasFolder);

    // A second drop before the frame takes them: the lists grow, the paths are replaced.
    EXPECT_TRUE(TakeDroppedPaths(gApp, {"/v/three.webm", "/a/w.mp3"}, false, 0, 0));
    EXPECT_EQ(gApp.pendingVideoPath, "/v/three.webm");
    // Three files from the first drop and w.mp3 make four.
    EXPECT_EQ(gApp.droppedAudioFiles.size(), 4u);
    // This drop has audio, so it writes the Alt state anew.
    EXPECT_FALSE(gApp.dropAltHeld);
}

TEST_F(DropTest, AltOnlyCountsWithAudioAndUnknownPathsAreIgnored) {
    const std::string folder = Folder("Only");
    EXPECT_TRUE(TakeDroppedPaths(gApp, {folder}, true, 0, 0));
    EXPECT_FALSE(gApp.dropAltHeld);  // folders only: unchanged
    // The trace extension must be lower case, unlike the video and audio ones.
    EXPECT_FALSE(TakeDroppedPaths(gApp, {"/x/readme.txt", "/x/x.QVTRACE", "/a.b/noext"}, true, 0, 0));
    EXPECT_FALSE(gApp.dropAltHeld);
    EXPECT_TRUE(gApp.pendingTracePath.empty());
    EXPECT_FALSE(TakeDroppedPaths(gApp, {}, true, 0, 0));
}

using WindowCommandTest = qvtest::PrefsTest;

TEST_F(WindowCommandTest, ExitClearRecentAndOtherCommands) {
    WritePrefsFile("recentProject=" + dir_.File("a.qvproj") + "\n");
    // The project file exists before the restart, so the recent entry names a real file.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("a.qvproj"), "{}"));
    Restart();
    ASSERT_EQ(gApp.recentProjects.size(), 1u);

    RouteWindowCommand(gApp, kCommandClearRecent);
    EXPECT_TRUE(gApp.recentProjects.empty());
    EXPECT_TRUE(gApp.recentMenuDirty);
    EXPECT_EQ(ReadPrefsFile().find("recentProject="), std::string::npos);  // saved at once

    RouteWindowCommand(gApp, 0);
    EXPECT_EQ(gApp.pendingCommand.load(), 0);
    // An ordinary command is only stored in pendingCommand, while exit sets quitRequested.
    RouteWindowCommand(gApp, 1003);
    EXPECT_EQ(gApp.pendingCommand.load(), 1003);
    EXPECT_FALSE(gApp.quitRequested);
    RouteWindowCommand(gApp, kCommandExit);
    EXPECT_TRUE(gApp.quitRequested);
}

}  // namespace
