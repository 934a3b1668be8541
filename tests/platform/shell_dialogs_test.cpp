// The dialogs and shell actions with fake helper programs on PATH that record their argument vectors:
// every character of a title or a path arrives as it was given, none is interpreted by a shell.
#include "platform/shell_actions.h"
#include "platform/shell_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Records its arguments NUL-separated in $QV_FAKE_DIR/<name>.log (then <name>.log.done), prints
// $QV_FAKE_REPLY and exits with $QV_FAKE_EXIT; a question exits with $QV_FAKE_QUESTION_EXIT. Only
// shell built-ins: PATH holds nothing but the fakes.
const char* const kFakeHelper = R"SH(#!/bin/sh
log="$QV_FAKE_DIR/${0##*/}.log"
: > "$log"
for a in "$@"; do printf '%s\0' "$a" >> "$log"; done
: > "$log.done"
for a in "$@"; do
  case "$a" in --question|--warningyesno) exit "${QV_FAKE_QUESTION_EXIT:-1}";; esac
done
printf '%s\n' "$QV_FAKE_REPLY"
exit "${QV_FAKE_EXIT:-0}"
)SH";

// Ends a part at each NUL, so an empty argument survives as an empty string and bytes after the
// last NUL are dropped: "a\0\0b\0" gives "a", "" and "b". Empty input gives an empty list.
std::vector<std::string> SplitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Replaces PATH with a folder that holds only the helpers a test installs, so a real zenity or
// kdialog on the machine is not found through it. The member order matters: dir_ is built first
// because the constructor body already calls bin().
class FakeHelpers : public ::testing::Test {
protected:
    // The old PATH is copied in the initialiser list, before the body overwrites it. The null
    // check is needed because a std::string cannot be built from a null pointer.
    FakeHelpers() : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", bin().c_str(), 1);
        mkdir(bin().c_str(), 0755);
        // Values set by an earlier test stay in the process environment. Without them the script
        // uses its defaults: a dialog exits with 0 and a question with 1.
        unsetenv("QV_FAKE_EXIT");
        unsetenv("QV_FAKE_QUESTION_EXIT");
        // gApp is shared by the whole test program, so it is reset at both ends to keep a project
        // path or a toast from reaching the next test.
        InitAppState(gApp);
    }
    ~FakeHelpers() override {
        setenv("PATH", savedPath_.c_str(), 1);
        InitAppState(gApp);
    }
    std::string bin() const { return dir_.File("bin"); }
    std::string Log(const std::string& name) const { return dir_.File(name + ".log"); }

    // The same script serves for every helper, because it takes the name of its log from the name
    // it was started under. A failed assertion leaves only this function, not the calling test.
    void Install(const std::string& name) {
        const std::string path = bin() + "/" + name;
        ASSERT_TRUE(qvtest::WriteFileBytes(path, kFakeHelper));
        chmod(path.c_str(), 0755);
        setenv("QV_FAKE_DIR", dir_.path().c_str(), 1);
    }
    // Reads the log at once, so it suits helpers that have already finished. The script empties
    // its log at each start, so only the latest call is seen.
    std::vector<std::string> Arguments(const std::string& name) const {
        return SplitNul(qvtest::ReadFileBytes(Log(name)));
    }
    // For the helpers started on their own thread: waits until the fake has written its record.
    std::vector<std::string> WaitForArguments(const std::string& name) const {
        // Gives up after 2000 rounds of 10 ms with an empty list, so a helper that never starts
        // fails the comparison instead of hanging the test.
        for (auto waited = 0ms; waited < 20s; waited += 10ms) {
            struct stat info {};
            // The script creates the .done file after its last argument. Looking for the log
            // itself could catch a half-written list.
            if (stat((Log(name) + ".done").c_str(), &info) == 0) return Arguments(name);
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }
    void Reply(const std::string& text) { setenv("QV_FAKE_REPLY", text.c_str(), 1); }

    qvtest::TempDir dir_;
    std::string savedPath_;
};

// If a shell saw these strings, it would split them at the spaces, expand $HOME and run id, and
// the recorded arguments would no longer equal the originals.
const std::string kHostileTitle = "Open \"my\" take; rm -rf $HOME `id` 'x' \\ | & *";
const std::string kHostilePath = "/tmp/a b/\"quoted\" it's; $HOME `id` & * ?.wav";

TEST_F(FakeHelpers, ZenityGetsEveryCharacterVerbatim) {
    Install("zenity");
    Reply(kHostilePath);
    EXPECT_EQ(OpenFileDialog(kHostileTitle.c_str(), " wav, aif ,, flac "), kHostilePath);
    // The blanks around the entries and the empty entry between the two commas are gone. Each
    // letter becomes a pair such as [wW], so the pattern matches TAKE.WAV as well as take.wav.
    EXPECT_EQ(Arguments("zenity"),
              (std::vector<std::string>{"--file-selection", "--title=" + kHostileTitle,
                                        "--file-filter=Files | *.[wW][aA][vV] *.[aA][iI][fF] *.[fF][lL][aA][cC]"}));

    // None of these lists leaves a usable extension, so no filter argument may appear. The cast
    // gives the braced list one element type, which a bare nullptr would prevent.
    for (const char* list : {static_cast<const char*>(nullptr), "", " , ,, ", "a b, *, x|y"}) {
        Reply("/x/y.wav");
        EXPECT_EQ(OpenFileDialog("T", list), "/x/y.wav");
        EXPECT_EQ(Arguments("zenity"), (std::vector<std::string>{"--file-selection", "--title=T"})) << (list ? list : "null");
    }

    // A "*" entry offers all files as a second filter, and only beside a filter of its own.
    Reply("/x/clip.MOV");
    EXPECT_EQ(OpenFileDialog("V", "mp4,mov,*"), "/x/clip.MOV");
    // A digit has no second case, so mp4 becomes [mM][pP]4.
    EXPECT_EQ(Arguments("zenity"), (std::vector<std::string>{"--file-selection", "--title=V",
                                                             "--file-filter=Files | *.[mM][pP]4 *.[mM][oO][vV]",
                                                             "--file-filter=All Files | *"}));

    Reply("/films");
    EXPECT_EQ(PickFolderDialog(), "/films");
    EXPECT_EQ(Arguments("zenity"), (std::vector<std::string>{"--file-selection",
                                                             "--title=Select a folder containing audio files to scan",
                                                             "--directory"}));
}

TEST_F(FakeHelpers, ExportSuggestsTheProjectName) {
    Install("zenity");
    Reply("/out/Mix");
    gApp.projectPath = "/P/Scene 4.take.qvproj";
    EXPECT_EQ(ExportSaveDialog(), "/out/Mix");
    // Only the last extension is cut off: "Scene 4.take.qvproj" becomes "Scene 4.take".
    EXPECT_EQ(Arguments("zenity"), (std::vector<std::string>{"--file-selection", "--title=Export", "--save",
                                                             "--confirm-overwrite", "--filename=Scene 4.take"}));
    // Here the only dot is the leading one, so nothing is left before it and the fallback name is
    // used.
    EXPECT_EQ(ExportSuggestedName("/P/.hidden"), "Untitled");
    EXPECT_EQ(ExportSuggestedName(""), "Untitled");
    // A backslash ends a folder name too, whatever the platform.
    EXPECT_EQ(ExportSuggestedName("C:\\P\\Reel 2.qvproj"), "Reel 2");
    EXPECT_EQ(ExportSuggestedName("/P/noext"), "noext");

    // A project never saved is named after its picture, not "Untitled".
    gApp.projectPath.clear();
    gApp.videoPath = "/films/Reel 3 v2.mov";
    EXPECT_EQ(ExportSaveDialog(), "/out/Mix");
    EXPECT_EQ(Arguments("zenity").back(), "--filename=Reel 3 v2");
    EXPECT_EQ(ExportSuggestedName("/P/Scene.qvproj", "/films/Reel 3.mov"), "Scene");
    EXPECT_EQ(ExportSuggestedName("", "/films/.mov"), "Untitled");
}

TEST_F(FakeHelpers, SaveAppendsTheExtensionAndAsksBeforeReplacing) {
    Install("zenity");
    const std::string bare = dir_.File("Take 1");
    Reply(bare);
    EXPECT_EQ(SaveFileDialog("Save Project", "qvproj"), bare + ".qvproj");
    EXPECT_EQ(Arguments("zenity"), (std::vector<std::string>{"--file-selection", "--title=Save Project", "--save",
                                                             "--confirm-overwrite",
                                                             "--file-filter=Files | *.[qQ][vV][pP][rR][oO][jJ]"}));
    Reply(bare + ".other");
    EXPECT_EQ(SaveFileDialog("Save Project", "qvproj"), bare + ".other");  // a typed extension stays

    // The name with the appended extension exists: the user is asked, and "no" cancels.
    ASSERT_TRUE(qvtest::WriteFileBytes(bare + ".qvproj", "{}"));
    // The dialog now starts the helper twice: first to choose the file, then with --question. The
    // second run overwrites the log, which is why the arguments read below are those of the
    // question.
    Reply(bare);
    setenv("QV_FAKE_QUESTION_EXIT", "1", 1);
    EXPECT_EQ(SaveFileDialog("Save Project", "qvproj"), "");
    const std::vector<std::string> question = Arguments("zenity");
    ASSERT_GE(question.size(), 2u);
    EXPECT_EQ(question[0], "--question");
    setenv("QV_FAKE_QUESTION_EXIT", "0", 1);
    EXPECT_EQ(SaveFileDialog("Save Project", "qvproj"), bare + ".qvproj");
}

TEST_F(FakeHelpers, KdialogWhenThereIsNoZenityAndNothingWithoutEither) {
    // Nothing is installed yet, so PATH leads to an empty folder.
    EXPECT_EQ(FindDialogHelper(), DialogHelper::None);
    gApp.statusToast = StatusToast{};
    EXPECT_EQ(OpenFileDialog("T", "wav"), "");
    EXPECT_EQ(gApp.statusToast.text, kNoDialogHelperToast);  // said, not silently nothing
    EXPECT_GT(gApp.statusToast.secondsLeft, 0.0f);
    EXPECT_EQ(PickFolderDialog(), "");

    Install("kdialog");
    Reply(kHostilePath);
    EXPECT_EQ(OpenFileDialog(kHostileTitle.c_str(), "wav,aiff"), kHostilePath);
    EXPECT_EQ(Arguments("kdialog"), (std::vector<std::string>{"--title=" + kHostileTitle, "--getopenfilename", ".",
                                                              "Files (*.[wW][aA][vV] *.[aA][iI][fF][fF])"}));
    gApp.projectPath = "/P/-rf.qvproj";
    Reply("/out/x");
    EXPECT_EQ(ExportSaveDialog(), "/out/x");
    // A name that starts with a dash would be read as an option, so "-rf" is passed as "./-rf".
    EXPECT_EQ(Arguments("kdialog"), (std::vector<std::string>{"--title=Export", "--getsavefilename", "./-rf"}));
    Reply("/x/a.mkv");
    EXPECT_EQ(OpenFileDialog("V", "mkv,*"), "/x/a.mkv");
    // With two filters the form changes to pattern, bar and label, one filter to a line, instead
    // of the label with its patterns in brackets.
    EXPECT_EQ(Arguments("kdialog"), (std::vector<std::string>{"--title=V", "--getopenfilename", ".",
                                                              "*.[mM][kK][vV]|Files\n*|All Files"}));
}

TEST_F(FakeHelpers, CancelAndNonsenseGiveNothing) {
    Install("zenity");
    Reply("/x/y.wav");
    // The helper still prints a path here, so the exit code has to be what decides.
    setenv("QV_FAKE_EXIT", "1", 1);
    EXPECT_EQ(OpenFileDialog("T", "wav"), "");
    EXPECT_EQ(SaveFileDialog("T", "wav"), "");
    setenv("QV_FAKE_EXIT", "0", 1);
    Reply("");
    EXPECT_EQ(PickFolderDialog(), "");
    // Exit code 0 is not enough either: an answer that is not an absolute path is dropped.
    Reply("relative/path");
    EXPECT_EQ(PickFolderDialog(), "");
}

TEST(ShellOpenTarget, OnlyWebAddressesAndExistingPaths) {
    qvtest::TempDir dir;
    const std::string file = dir.File("guide; $x.pdf");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, "%PDF"));
    struct Case {
        std::string input;
        std::string target;
    };
    // Web addresses come back unchanged whatever the case of their scheme, other schemes give an
    // empty target, and a local path has to exist.
    const std::vector<Case> cases = {
        {"https://example.test/changelog/?a=1&b=$x", "https://example.test/changelog/?a=1&b=$x"},
        {"HTTP://example.test/", "HTTP://example.test/"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"mailto:someone@example.test", ""},
        {"smb://server/share", ""},
        {"", ""},
        {file, file},
        {dir.File("missing.pdf"), ""},
        {"-help", ""},  // relative, and no such file here
    };
    for (const Case& c : cases) EXPECT_EQ(ShellOpenTarget(c.input), c.target) << c.input;
    // The comma has to be escaped because dbus-send splits array values at commas. The é is two
    // bytes in UTF-8, so it becomes two escapes.
    EXPECT_EQ(FileUriFromPath("/a b/c,d;é%.wav"), "file:///a%20b/c%2Cd%3B%C3%A9%25.wav");
}

TEST_F(FakeHelpers, ShellOpenHandsTheTargetToXdgOpen) {
    Install("xdg-open");
    const std::string file = dir_.File("a b; $c.pdf");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, "%PDF"));
    ShellOpen(file);
    EXPECT_EQ(WaitForArguments("xdg-open"), (std::vector<std::string>{file}));
    // Without this the second wait would find the old marker and return the arguments of the first
    // call.
    std::remove((Log("xdg-open") + ".done").c_str());
    ShellOpen("https://example.test/x?y=1");
    EXPECT_EQ(WaitForArguments("xdg-open"), (std::vector<std::string>{"https://example.test/x?y=1"}));
}

TEST_F(FakeHelpers, RevealAsksTheFileManagerThenFallsBackToTheFolder) {
    Install("dbus-send");
    // Installed although the first call must not use it, so that a needless fallback would leave a
    // log.
    Install("xdg-open");
    const std::string file = dir_.File("take, \"one\".wav");
    std::promise<bool> shown;
    // The callback refers to a local promise, so the test waits on the future before reading any
    // log.
    RevealInExplorer(file, [&](bool byFileManager) { shown.set_value(byFileManager); });
    EXPECT_TRUE(shown.get_future().get());
    const std::vector<std::string> call = Arguments("dbus-send");
    ASSERT_FALSE(call.empty());
    EXPECT_EQ(call[call.size() - 2], "array:string:" + FileUriFromPath(file));
    EXPECT_EQ(Arguments("xdg-open"), std::vector<std::string>{});

    setenv("QV_FAKE_EXIT", "1", 1);  // no file manager answers
    std::promise<bool> fallback;
    RevealInExplorer(file, [&](bool byFileManager) { fallback.set_value(byFileManager); });
    EXPECT_FALSE(fallback.get_future().get());
    // Read without waiting, so this relies on the callback coming after xdg-open has written its
    // record.
    EXPECT_EQ(Arguments("xdg-open"), (std::vector<std::string>{dir_.path().string()}));
}

}  // namespace
