// Recipe previews: the render a save starts, the preview's place, pruning, loading and playback.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/engine/recipe_preview_render.h"
#include "app/engine/recipe_previews.h"
#include "app/prefs/prefs_environment.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/sndfile_open.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "project/event_presets.h"
#include "project/recipe_file.h"
#include "support/analysed_sound.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/thread_start_failure.h"

namespace {

namespace fs = std::filesystem;

// What a preview file holds, as libsndfile reads it.
struct PreviewFileRead {
    // Stays false for a file that does not open and for one that is not mono, so a test asserting
    // it also checks the channel count. `samples` is empty in both cases.
    bool opened = false;
    SF_INFO info{};
    std::vector<float> samples;
};

PreviewFileRead ReadPreviewFile(const std::string& path) {
    PreviewFileRead read;
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, read.info));
    if (!file || read.info.channels != 1) return read;
    read.opened = true;
    read.samples.resize(static_cast<size_t>(read.info.frames));
    // The header only promises a frame count. The second resize cuts the buffer to the frames the
    // read delivered; in a mono file one frame is one sample.
    read.samples.resize(static_cast<size_t>(sf_readf_float(file.get(), read.samples.data(), read.info.frames)));
    return read;
}

// Names only, without their folder. With the error code overload a folder that does not exist
// yields no entries, so it counts as holding no temporary files instead of throwing.
std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".tmp") found.push_back(entry.path().filename().string());
    }
    return found;
}

class RecipePreviewsTest : public qvtest::PrefsTest {
protected:
    // Makes the project long enough for the events that DoorRecipe places at 3 s.
    RecipePreviewsTest() { gDoc.totalDuration = 120.0f; }
    ~RecipePreviewsTest() override {
        // Joined before anything is reset, so that no render is still running when the hook is
        // taken away and the next test begins.
        JoinRecipePreviewThread();
        SetRecipePreviewTempFileHook({});
        // A test that ends at a failed ASSERT while the flag is set would otherwise leave it set
        // for the tests after it.
        gLibrary.scanning.store(false);
    }

    std::string RecipesDir() const { return ContentDir() + "/Recipes"; }
    // The caller passes the stem as it appears in file names: a recipe called "Door/Slam" has to
    // be asked for as "DoorSlam".
    std::string PreviewIn(const std::string& stem) const { return RecipesDir() + "/" + stem + "_preview.wav"; }

    // A palette of three analysed door slams, as the program's library.
    void LoadDoorLibrary() {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Doors";
        const struct {
            const char* stem;
            float seconds;
            float tilt;
        } sounds[] = {{"DOORWood_Door Slam Heavy_01", 1.2f, 0.0f},
                      {"DOORWood_Door Slam Oak_02", 0.9f, 0.3f},
                      {"DOORMetl_Door Slam Steel_03", 1.0f, -0.3f}};
        for (const auto& sound : sounds) {
            LibraryFile row;
            fs::create_directories(dir_.File("lib"));
            // A failed ASSERT here leaves only this helper, and the calling test goes on. The
            // palette joins the library after the loop, so a failure adds none of the sounds, not
            // some of them.
            ASSERT_TRUE(qvtest::WriteAnalysedSound(dir_.File(std::string("lib/") + sound.stem + ".wav"), sound.stem,
                                                   {sound.seconds, sound.tilt, 4.0f}, row));
            palette.files.push_back(row);
        }
        gLibrary.palettes.push_back(std::move(palette));
    }

    // The design of a door slam event of the open project, as the inspector saves it.
    static EventPreset DoorRecipe(const char* name, int shape = kShapeSpot, float duration = 1.0f) {
        // The event stays in gDoc after the call, so a test looping over cases leaves one event
        // for each of them. The recipe is returned as its own object, and tests may change it
        // without touching that event.
        const int row = AddEvent(gDoc, 3.0f, shape, 0.5f);
        Event& event = gDoc.events[row];
        CopyFixedText(event.keywords, "door slam");
        // Has to come before the preset is made from the event, or the recipe would not carry the
        // length the test asked for.
        event.duration = duration;
        EventPreset p = MakeEventPresetFromEvent(event);
        CopyFixedText(p.name, name);
        return p;
    }
};

TEST_F(RecipePreviewsTest, PreviewPathFollowsTheRecipeFileElseTheRecipesFolder) {
    struct Case {
        const char* name;
        std::string filePath;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Door/Slam", "/data/presets/something else.json", "/data/presets/DoorSlam_preview.wav"},
        {"Door Slam", "", PreviewIn("Door Slam")},
        {"???", "", PreviewIn("recipe")},
    };
    for (const Case& c : cases) {
        EventPreset p = InitEventPreset();
        CopyFixedText(p.name, c.name);
        p.filePath = c.filePath;
        EXPECT_EQ(GetRecipePreviewPath(p), c.expected) << c.name;
    }
}

TEST_F(RecipePreviewsTest, WithoutAnyFolderThereIsNoPreview) {
    qvtest::SetVariable("USERPROFILE", std::nullopt);
    qvtest::SetVariable("HOME", std::nullopt);
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door");
    EXPECT_EQ(GetRecipePreviewPath(p), "");
    EXPECT_FALSE(RecipePreviewExists(p));
    // There is no result to check; the call only has to return when the path is empty.
    DeleteRecipePreview(p);
    std::vector<float> samples;
    int rate = 0;
    EXPECT_FALSE(LoadRecipePreview(p, samples, rate));
    EXPECT_FALSE(PlayRecipePreview(p));
    // With sounds to render from, the lack of a folder is the reason the render fails, not an
    // empty library.
    LoadDoorLibrary();
    EXPECT_FALSE(RenderRecipePreview(p, gLibrary));
}

TEST_F(RecipePreviewsTest, SavedRecipeGetsAMonoPreviewBesideItStartingWithItsFirstLayer) {
    LoadDoorLibrary();
    struct Case {
        const char* name;
        float duration;
        float syncOffset;
        float maxSeconds;  // the event's length (at least 0.3 s) plus one second
    };
    const Case cases[] = {{"Door Slam", 1.0f, 0.0f, 2.0f}, {"Short", 0.1f, 0.0f, 1.3f}, {"Late", 1.0f, 0.4f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPreset p = DoorRecipe(c.name, kShapeSpot, c.duration);
        // An offset of 0.4 s is 19200 samples at 48 kHz. The check on the first heard sample below
        // allows fewer than 2400, so the offset must not turn into silence at the start.
        p.syncOffset = c.syncOffset;
        ASSERT_TRUE(SaveRecipe(p));
        // SaveRecipe returns while the render may still be running on its own thread, so the
        // preview can be examined only after the join.
        JoinRecipePreviewThread();
        EXPECT_FALSE(recipePreviewBusy.load());
        EXPECT_TRUE(RecipePreviewExists(p));
        const PreviewFileRead read = ReadPreviewFile(PreviewIn(c.name));
        ASSERT_TRUE(read.opened);
        EXPECT_EQ(read.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(read.info.samplerate, 48000);
        ASSERT_GE(read.samples.size(), 1u);
        // For "Short" the event's 0.1 s counts as 0.3 s, and one second more makes 1.3 s, about
        // 62400 samples. The other two cases may reach 96000.
        EXPECT_LE(read.samples.size(), static_cast<size_t>(c.maxSeconds * 48000));
        float peak = 0.0f;
        for (const float s : read.samples) peak = std::max(peak, std::fabs(s));
        // 0.708 is about -3 dB below full scale. The three cases must reach the same peak although
        // their lengths differ; the tolerance leaves room for 16-bit rounding.
        EXPECT_NEAR(peak, 0.708f, 1e-3f);
        size_t firstHeard = 0;
        while (firstHeard < read.samples.size() && std::fabs(read.samples[firstHeard]) < 1e-3f) ++firstHeard;
        // 48000 / 20 is 2400 samples, or 50 ms. Samples below 0.001 count as silence, so a soft
        // attack does not fail the test.
        EXPECT_LT(firstHeard, 48000u / 20) << "the preview starts with its first layer";
        EXPECT_TRUE(TemporaryFilesIn(RecipesDir()).empty());
    }
}

TEST_F(RecipePreviewsTest, ClipRecipePreviewsItsOwnFileWithoutTheLibrary) {
    LibraryFile row;
    const std::string file = dir_.File("take.wav");
    // The row is filled in but never added to gLibrary, so the render can find the sound only
    // through the recipe's pinned path.
    ASSERT_TRUE(qvtest::WriteAnalysedSound(file, "take", {1.5f, 0.0f, 1.0f}, row));
    EventPreset p = DoorRecipe("Take", kShapeClip, 1.5f);
    CopyFixedText(p.pinnedFile, file);
    p.clipSourceOffset = 0.25f;
    p.clipSourceDuration = 0.5f;
    ASSERT_TRUE(SaveRecipe(p));
    JoinRecipePreviewThread();
    const PreviewFileRead read = ReadPreviewFile(PreviewIn("Take"));
    ASSERT_TRUE(read.opened);
    // The half second of the file the clip plays, and no more.
    EXPECT_GT(read.samples.size(), 48000u / 4);
    // The length lies above 12000 and at most at 24000 samples. The event lasts 1.5 s, so a
    // preview bounded by the event's length alone could run well past the clip's half second.
    EXPECT_LE(read.samples.size(), 48000u / 2);
}

TEST_F(RecipePreviewsTest, SecondSaveWaitsForTheFirstRender) {
    LoadDoorLibrary();
    ASSERT_TRUE(SaveRecipe(DoorRecipe("First")));
    ASSERT_TRUE(SaveRecipe(DoorRecipe("Second")));
    // Checked before the join on purpose: the first preview must already be in place when the
    // second save returns, which shows that starting a render waits for the one before it.
    EXPECT_TRUE(fs::is_regular_file(PreviewIn("First")));
    JoinRecipePreviewThread();
    EXPECT_TRUE(fs::is_regular_file(PreviewIn("First")));
    EXPECT_TRUE(fs::is_regular_file(PreviewIn("Second")));
}

TEST_F(RecipePreviewsTest, RenderThatYieldsNothingKeepsTheOldPreview) {
    struct Case {
        const char* name;
        bool library;
        int shape;
        bool scanning;
    };
    const Case cases[] = {
        {"an empty library gives silent placeholders", false, kShapeSpot, false},
        {"a Bed without files gives no layer", true, kShapeBed, false},
        {"a library scan is running", true, kShapeSpot, true},
    };
    // Compared byte for byte afterwards, so it need not be playable sound; a rewrite of the file
    // in whatever form would show.
    const std::string oldBytes = "RIFF an earlier preview";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LoadDoorLibrary appends a palette, so the one from the case before has to go first,
        // above all for the case that wants an empty library.
        gLibrary.palettes.clear();
        if (c.library) LoadDoorLibrary();
        qvtest::PutFile(dir_, "profile/Documents/Quorvane/Recipes/Door_preview.wav", oldBytes);
        // Set only once the sounds are loaded and kept until after the join, so the render meets a
        // running scan at whatever moment it looks.
        gLibrary.scanning.store(c.scanning);
        ASSERT_TRUE(SaveRecipe(DoorRecipe("Door", c.shape)));
        JoinRecipePreviewThread();
        gLibrary.scanning.store(false);
        EXPECT_EQ(qvtest::ReadFileBytes(PreviewIn("Door")), oldBytes);
        EXPECT_TRUE(TemporaryFilesIn(RecipesDir()).empty());
    }
}

TEST_F(RecipePreviewsTest, FailedMoveRemovesTheTemporaryFileAndLeavesWhatIsThere) {
    LoadDoorLibrary();
    // A folder at the preview's name cannot be replaced by the rename.
    qvtest::PutFile(dir_, "profile/Documents/Quorvane/Recipes/Door_preview.wav/keep.txt", "mine");
    ASSERT_TRUE(SaveRecipe(DoorRecipe("Door")));
    JoinRecipePreviewThread();
    // The render was good and only its last step fails, so two things have to hold: the folder in
    // the way keeps its contents, and the finished temporary file does not stay behind.
    EXPECT_EQ(qvtest::ReadFileBytes(PreviewIn("Door") + "/keep.txt"), "mine");
    EXPECT_TRUE(TemporaryFilesIn(RecipesDir()).empty());
}

// Whatever the render throws stops at the thread's edge: no preview, no temporary file, the render
// no longer counted as running, and the program goes on.
TEST_F(RecipePreviewsTest, ARenderThatThrowsLeavesNothingAndTheProgramGoesOn) {
    LoadDoorLibrary();
    const struct {
        const char* name;
        // The second case throws an int, which a handler for std::exception alone would let
        // through. An exception that leaves a thread's function ends the whole program through
        // std::terminate.
        std::function<void()> thrower;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"not a standard exception", [] { throw 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook is called from within the render, so the throw comes up on the render's thread.
        // It refers to the current case, which outlives the call because the thread is joined
        // before the loop moves on.
        SetRecipePreviewTempFileHook([&](const std::string&) { c.thrower(); });
        // The message comes from the render thread, so the capture starts before the save and is
        // read only after the join.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(SaveRecipe(DoorRecipe("Door")));
        JoinRecipePreviewThread();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[Recipe] The preview render stopped"), std::string::npos) << log;
        EXPECT_TRUE(fs::is_regular_file(RecipesDir() + "/Door.qvrecipe"));
        EXPECT_FALSE(fs::exists(PreviewIn("Door")));
        EXPECT_TRUE(TemporaryFilesIn(RecipesDir()).empty());
        EXPECT_FALSE(recipePreviewBusy.load());
    }
    // The hook still refers to an element of `cases`, which ends with the test, so it is cleared
    // first.
    SetRecipePreviewTempFileHook({});
}

TEST_F(RecipePreviewsTest, ThreadThatCannotStartIsLoggedAndTheRecipeStaysSaved) {
    LoadDoorLibrary();
    {
        qvtest::ThreadStartFailure failure;
        // Makes sure that thread starts really fail here; otherwise an ordinary render would be
        // tested instead. The braces end the failure before the scan below.
        ASSERT_TRUE(failure.active());
        EXPECT_TRUE(SaveRecipe(DoorRecipe("Door")));
    }
    EXPECT_TRUE(fs::is_regular_file(RecipesDir() + "/Door.qvrecipe"));
    EXPECT_FALSE(fs::exists(PreviewIn("Door")));
    EXPECT_FALSE(recipePreviewBusy.load());
    // Pruning is not held up by a render that never ran.
    qvtest::PutFile(dir_, "profile/Documents/Quorvane/Recipes/Gone_preview.wav", "stale");
    ScanRecipeFolder();
    EXPECT_FALSE(fs::exists(PreviewIn("Gone")));
}

TEST_F(RecipePreviewsTest, PruningRemovesOnlyStalePreviewsAndLeftovers) {
    const std::string recipes = "profile/Documents/Quorvane/Recipes/";
    EventPreset kept = InitEventPreset();
    CopyFixedText(kept.name, "Kept");
    qvtest::PutFile(dir_, recipes + "Kept.qvrecipe", BuildRecipeFileText(kept));
    // The recipe's name differs from its file's name. Its preview is "Json Named_preview.wav", so
    // pruning has to go by the name inside the file; going by "other file" would delete a preview
    // in use.
    EventPreset named = InitEventPreset();
    CopyFixedText(named.name, "Json Named");
    qvtest::PutFile(dir_, recipes + "other file.json", BuildRecipeFileText(named));
    const std::string outside = qvtest::PutFile(dir_, "outside_preview.wav", "not ours to touch");
    struct Entry {
        std::string name;
        bool stays;
    };
    // Two kinds of file go: those ending in "_preview.wav" that belong to no recipe, and those
    // ending in ".tmp". The match is exact, so "_preview.WAV", a further ".bak" and a bare
    // "preview.wav" without the underscore stay.
    const std::vector<Entry> entries = {
        {"Kept_preview.wav", true},
        {"Json Named_preview.wav", true},
        {"Gone_preview.wav", false},
        {"Kept.qvrecipe.999-1.tmp", false},
        {"Gone_preview.wav.tmp", false},
        {"user.wav", true},
        {"Mine_preview.WAV", true},
        {"Gone_preview.wav.bak", true},
        {"notes.txt", true},
        {"preview.wav", true},
    };
    for (const Entry& e : entries) qvtest::PutFile(dir_, recipes + e.name, "bytes");
    // A link with a stale preview's name is removed itself, while the file it points to, outside
    // the recipes folder, must keep its bytes. A folder with such a name stays.
    ASSERT_EQ(::symlink(outside.c_str(), PreviewIn("Linked").c_str()), 0);
    fs::create_directories(PreviewIn("Folder"));

    ScanRecipeFolder();
    // Both recipes must have been read, or their previews would count as stale and the checks
    // below would fail for the wrong reason.
    ASSERT_EQ(RecipeList.size(), 2u);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(RecipesDir() + "/" + e.name), e.stays) << e.name;
    EXPECT_FALSE(fs::is_symlink(PreviewIn("Linked")));
    EXPECT_EQ(qvtest::ReadFileBytes(outside), "not ours to touch");
    EXPECT_TRUE(fs::is_directory(PreviewIn("Folder")));
}

TEST_F(RecipePreviewsTest, PruningWaitsForARunningRender) {
    LoadDoorLibrary();
    const std::string recipes = "profile/Documents/Quorvane/Recipes/";
    qvtest::PutFile(dir_, recipes + "Gone_preview.wav", "stale");
    qvtest::PutFile(dir_, recipes + "left.tmp", "leftover");
    // `made` carries the temporary file's path from the render thread to the test, and `release`
    // lets the render go on. Between the two the render stands still at a known point.
    std::promise<std::string> made;
    std::promise<void> release;
    // Shared because the hook is stored as a copyable function and a plain std::future can only be
    // moved. The hook holds its own copy.
    std::shared_future<void> released = release.get_future().share();
    // Lets the render go on however the test ends, before the fixture joins it.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void Now() {
            // A second set_value on the same promise throws, and from the destructor that would
            // end the program. The flag makes Now harmless after the test has already called it.
            if (!done) promise.set_value();
            done = true;
        }
        ~Release() { Now(); }
    } releaseGuard{release};
    SetRecipePreviewTempFileHook([&made, released](const std::string& temporary) {
        made.set_value(temporary);
        released.wait();
    });
    ASSERT_TRUE(SaveRecipe(DoorRecipe("Door")));
    // A scan right after the save, whether or not the thread has begun.
    ScanRecipeFolder();
    // The render counts as running from the moment the save returns, so this scan removes nothing
    // even if the thread has not yet reached the hook.
    EXPECT_TRUE(fs::exists(PreviewIn("Gone")));
    EXPECT_TRUE(fs::exists(RecipesDir() + "/left.tmp"));

    std::future<std::string> temporary = made.get_future();
    // The wait has a limit so that a render which never reaches the hook fails the test instead of
    // blocking it in get().
    ASSERT_EQ(temporary.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the render never wrote";
    const std::string temporaryPath = temporary.get();
    // Now the render is certainly held in the hook with its temporary file on disk. That file
    // would match the leftovers rule, so pruning here would take it away from under the render.
    ScanRecipeFolder();
    EXPECT_TRUE(fs::exists(temporaryPath));
    EXPECT_TRUE(fs::exists(PreviewIn("Gone")));
    EXPECT_TRUE(fs::exists(RecipesDir() + "/left.tmp"));

    // Must come before the join: the render is waiting for this promise, and the join would wait
    // for the render.
    releaseGuard.Now();
    JoinRecipePreviewThread();
    EXPECT_FALSE(fs::exists(temporaryPath));
    // With the render over, this scan does the pruning that the two before it put off. The
    // temporary file was already gone, moved to the preview's name.
    ScanRecipeFolder();
    EXPECT_TRUE(fs::is_regular_file(PreviewIn("Door")));
    EXPECT_FALSE(fs::exists(PreviewIn("Gone")));
    EXPECT_FALSE(fs::exists(RecipesDir() + "/left.tmp"));
}

TEST_F(RecipePreviewsTest, DeletingRemovesThePreviewAndOnlyALinkNotItsTarget) {
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door");
    qvtest::PutFile(dir_, "profile/Documents/Quorvane/Recipes/Door_preview.wav", "preview");
    // The file holds plain text, so existence is judged by the file being there and not by whether
    // it can be played.
    EXPECT_TRUE(RecipePreviewExists(p));
    DeleteRecipePreview(p);
    EXPECT_FALSE(RecipePreviewExists(p));

    const std::string target = qvtest::PutFile(dir_, "elsewhere.wav", "the user's");
    ASSERT_EQ(::symlink(target.c_str(), PreviewIn("Door").c_str()), 0);
    DeleteRecipePreview(p);
    // Asks about the link itself; a check that follows links would look at the target, which is
    // meant to remain.
    EXPECT_FALSE(fs::is_symlink(PreviewIn("Door")));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "the user's");
}

qvtest::SoundFileShape PreviewShape(int format, int rate, int channels, std::int64_t frames) {
    qvtest::SoundFileShape shape;
    shape.format = format;
    shape.rate = rate;
    shape.channels = channels;
    shape.frames = frames;
    return shape;
}

// A test tone whose value tells its frame and channel.
float PreviewFixtureSample(std::int64_t frame, int channel) {
    // The value stays within 0.25 + 0.07 = 0.32 of zero, so integer formats store it without
    // clipping. The channel part repeats after eight channels: channel 8 sounds like channel 0.
    return 0.25f * std::sin(0.01f * static_cast<float>(frame)) + 0.01f * static_cast<float>(channel % 8);
}

TEST_F(RecipePreviewsTest, LoadingReadsTheFirstMinuteAsTheMeanOfTheChannels) {
    struct Case {
        const char* name;
        qvtest::SoundFileShape shape;
        size_t expectedFrames;
        // Follows the sample format: a 16-bit step is about 0.00003 and a 24-bit step about
        // 0.0000001, while float files need room only for rounding in the mean.
        float tolerance;
    };
    const std::vector<Case> cases = {
        {"mono float", PreviewShape(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 1000), 1000, 1e-7f},
        {"stereo 16-bit", PreviewShape(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500), 500, 1e-4f},
        {"AIFF 24-bit, three channels", PreviewShape(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 96000, 3, 300), 300, 1e-6f},
        {"64 channels", PreviewShape(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 64, 20), 20, 1e-6f},
        {"90 seconds load as their first 60", PreviewShape(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 90 * 8000), 60 * 8000, 1e-4f},
    };
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door");
    fs::create_directories(RecipesDir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, the AIFF one too, so the loader has to recognise the
        // format by its content and not by the .wav ending.
        ASSERT_TRUE(qvtest::WriteSoundFile(PreviewIn("Door"), c.shape, PreviewFixtureSample));
        std::vector<float> samples;
        int rate = 0;
        ASSERT_TRUE(LoadRecipePreview(p, samples, rate));
        EXPECT_EQ(rate, c.shape.rate);
        // For the 90 second file, 720000 frames at 8000 Hz are cut to 480000. The limit is a time,
        // so the frame count depends on the file's own rate.
        ASSERT_EQ(samples.size(), c.expectedFrames);
        for (const size_t frame : {size_t{0}, size_t{7}, c.expectedFrames / 2, c.expectedFrames - 1}) {
            float mean = 0.0f;
            // For frame 0 of the stereo file the channels hold 0 and 0.01, so the loaded sample
            // must be 0.005; a plain sum or the first channel alone would miss the tolerance.
            for (int ch = 0; ch < c.shape.channels; ++ch) mean += PreviewFixtureSample(static_cast<int64_t>(frame), ch);
            EXPECT_NEAR(samples[frame], mean / static_cast<float>(c.shape.channels), c.tolerance) << frame;
        }
    }
}

TEST_F(RecipePreviewsTest, LoadingRefusesWhatIsNoUsablePreview) {
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door");
    fs::create_directories(RecipesDir());
    const std::string path = PreviewIn("Door");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // 65 channels is one more than the 64 that the loading test accepts. A fifo without a writer
    // would block an ordinary open for reading, so the loader has to turn it down without waiting.
    const std::vector<Case> cases = {
        {"missing", [] {}},
        {"65 channels",
         [&] { ASSERT_TRUE(qvtest::WriteSoundFile(path, PreviewShape(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 65, 10), PreviewFixtureSample)); }},
        {"no frames", [&] { ASSERT_TRUE(qvtest::WriteSoundFile(path, PreviewShape(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0), PreviewFixtureSample)); }},
        {"not sound", [&] { ASSERT_TRUE(qvtest::WriteFileBytes(path, "RIFF....WAVEfmt but nothing more")); }},
        {"a folder", [&] { fs::create_directories(path); }},
        {"a fifo without a writer", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        // Clears whatever the case before left, be it file, folder or fifo, as mkfifo needs a free
        // name. Nothing being there is no error.
        fs::remove_all(path, error);
        c.make();
        // Values that no failed load would produce by itself: they show that a refusal leaves both
        // outputs as they were, neither emptied nor set to zero.
        std::vector<float> samples = {1.0f};
        int rate = 7;
        EXPECT_FALSE(LoadRecipePreview(p, samples, rate));
        EXPECT_EQ(samples, std::vector<float>{1.0f});
        EXPECT_EQ(rate, 7);
        EXPECT_FALSE(PlayRecipePreview(p));
    }
}

TEST_F(RecipePreviewsTest, PlayingHandsThePreviewToTheEngineInItsOwnFrames) {
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door");
    fs::create_directories(RecipesDir());
    ASSERT_TRUE(qvtest::WriteSoundFile(PreviewIn("Door"), PreviewShape(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 4800),
                                       PreviewFixtureSample));
    const struct {
        int engineRate;
        int length;
    } cases[] = {{48000, 4800}, {96000, 9600}, {44100, 4410}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineRate);
        SetEngineSampleRate(gEngine, c.engineRate);
        ASSERT_TRUE(PlayRecipePreview(p));
        // The length counts engine frames, not file frames: 4800 frames at 48000 Hz last 0.1 s,
        // which is 9600 frames at 96000 Hz and 4410 at 44100 Hz.
        EXPECT_EQ(gEngine.recipePreviewLength.load(), c.length);
        EXPECT_EQ(gEngine.recipePreviewPos.load(), 0);
        EXPECT_EQ(gEngine.recipePreviewRate.load(), 48000);
        // The low bit of the index picks the buffer now in use. It holds the file's own 4800
        // samples at each engine rate, so the preview is handed over without resampling, together
        // with its rate.
        const std::vector<float>& playing = gEngine.recipePreviewBuffers[gEngine.recipePreviewBuffer.load() & 1];
        ASSERT_EQ(playing.size(), 4800u);
        EXPECT_FLOAT_EQ(playing[100], PreviewFixtureSample(100, 0));
    }
}

}  // namespace
