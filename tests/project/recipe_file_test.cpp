// Recipe files: the written layout, the tolerant reader on fixture texts, the folder listing, and
// the shared save that never replaces another record's file.

#include "project/recipe_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/fixed_text.h"
#include "project/preset_files.h"
#include "project/project_limits.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and
// registry. Within one test the registry is shared by the Read calls, and ids registered by one
// text are still known to the next.
class RecipeFileTest : public ::testing::Test {
protected:
    // Writes text as a file of the test folder and reads it as a recipe.
    EventPreset Read(const std::string& text, const std::string& name = "r.qvrecipe") {
        // Calls that use the default name write over the same file, so a test that needs two files
        // at once must pass names.
        const std::string path = dir_.File(name);
        EXPECT_TRUE(qvtest::WriteFileBytes(path, text));
        return LoadRecipe(path, registry_);
    }

    qvtest::TempDir dir_;
    FileIdRegistry registry_;
};

// A clip recipe with distinctive values in its fields, so that a member lost or swapped on the way
// through a file shows up. The shape has to be clip, because the clip members are not read for
// other shapes.
EventPreset FullClipRecipe() {
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door Slam");
    CopyFixedText(p.keywords, "door slam wood");
    p.shape = kShapeClip;
    p.intensityMode = 2;
    p.duration = 1.25f;
    p.syncOffset = 0.2f;
    p.spread = 0.4f;
    p.weightCenter = 0.6f;
    p.intensityScale = 0.8f;
    p.weightOffset = -0.1f;
    p.alloyMorph = 0.5f;
    p.pitchVariation = 0.25f;
    p.reverbSend = 0.3f;
    p.fillLayers = 3;
    p.groupOverride = 7;
    // 0 is a stored choice and differs from the -1 that a file without the member gives, so the
    // writer must not leave it out as it does a pitchVariation of 0.
    p.fmtOverride = 0;
    CopyFixedText(p.pinnedFile, "/lib/door.wav");
    p.pinnedFileId = "00112233445566aa";
    p.clipSourceOffset = 0.5f;
    p.clipSourceDuration = 2.0f;
    p.clipFadeIn = 0.02f;
    p.clipFadeOut = 0.1f;
    p.clipPitchRate = 1.5f;
    p.clipReverse = true;
    p.clipWeight = 0.7f;
    CopyFixedText(p.libFilter, "Foley");
    p.pinnedFiles = {"/lib/a.wav", "/lib/b.wav"};
    p.pinnedFileIds = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb"};
    p.bedLayerLoop = {1, 0};
    // 0.25 is used because the reader turns a layer weight of 0.5 into -1, which would not come
    // back unchanged.
    p.bedLayerWeight = {0.25f, -1.0f};
    for (int i = 0; i < kCurvePoints; ++i) {
        // One curve rises from 0 in steps of 1/255 and the other falls from 1 in steps of 1/512,
        // so exchanged curves cannot pass for each other.
        p.weight[i] = static_cast<float>(i) / 255.0f;
        p.intensity[i] = 1.0f - static_cast<float>(i) / 512.0f;
    }
    return p;
}

// Bytes outside the plain set are dropped, not replaced. Removing the slash from "Door / Slam #2"
// therefore leaves two spaces side by side, and each of the two bytes of an accented letter goes.
// When nothing is left, the name becomes "recipe".
TEST(RecipeFileName, KeepsOnlyPlainBytes) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Door / Slam #2", "Door  Slam 2"},
        {"!!!", "recipe"},
        {"", "recipe"},
        {"\xC3\xA9t\xC3\xA9-hit_1", "t-hit_1"},
    };
    for (const Case& c : cases) {
        EventPreset p = InitEventPreset();
        CopyFixedText(p.name, c.name);
        EXPECT_EQ(SanitiseRecipeFileName(p), c.file) << c.name;
    }
}

TEST_F(RecipeFileTest, WritesTheLayoutWithoutGainOrPath) {
    EventPreset p = FullClipRecipe();
    // Gain and path get values that would be easy to find in the text if the writer let them
    // through.
    p.gain = 0.5f;
    p.filePath = "/somewhere/else.qvrecipe";
    p.pitchVariation = 0.0f;
    const std::string text = BuildRecipeFileText(p, registry_);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // exact header with its order and indentation.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"QuorvaneRecipe\",\n  \"formatVersion\": 1,\n  \"createdBy\": \"", 0), 0u);
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find("\"gain\""), std::string::npos);
    EXPECT_EQ(text.find("else.qvrecipe"), std::string::npos);
    // The value was set to 0 above, and a zero pitchVariation is left out of the file.
    EXPECT_EQ(text.find("pitchVariation"), std::string::npos);
    // Unknown ids are written with zero identities.
    EXPECT_NE(text.find("\"0000000000000000\""), std::string::npos);
    // Member order is part of the layout and is checked by comparing positions in the text.
    EXPECT_LT(text.find("\"fmtOverride\""), text.find("\"pinnedFile\""));
    EXPECT_LT(text.find("\"clipWeight\""), text.find("\"libFilter\""));
    EXPECT_LT(text.find("\"libFilter\""), text.find("\"pinnedFiles\""));
    EXPECT_LT(text.find("\"bedLayerWeight\""), text.find("\"weight\": "));
}

TEST_F(RecipeFileTest, SavedAndReadBackGivesTheSameRecord) {
    // Only this id is registered before writing, so its hash and size can be looked up and stored;
    // the other ids of the recipe have no entry.
    FileRef known{"aaaaaaaaaaaaaaaa", "/lib/a.wav", 0x1234abcdULL, 4096};
    RegisterFileRef(known, registry_);
    const EventPreset p = FullClipRecipe();
    const std::string text = BuildRecipeFileText(p, registry_);
    // The hash is written as 16 hexadecimal digits with leading zeros, and the size as decimal
    // digits in quotes.
    EXPECT_NE(text.find("\"000000001234abcd\""), std::string::npos);
    EXPECT_NE(text.find("\"4096\""), std::string::npos);

    // The file is read into an empty registry, so identities found there afterwards can only have
    // come from the file.
    FileIdRegistry fresh;
    const std::string path = dir_.File("Door Slam.qvrecipe");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, text));
    const EventPreset r = LoadRecipe(path, fresh);
    EXPECT_EQ(r.filePath, path);
    EXPECT_STREQ(r.name, p.name);
    EXPECT_STREQ(r.keywords, p.keywords);
    EXPECT_EQ(r.shape, p.shape);
    EXPECT_EQ(r.intensityMode, p.intensityMode);
    EXPECT_FLOAT_EQ(r.duration, p.duration);
    EXPECT_FLOAT_EQ(r.syncOffset, p.syncOffset);
    EXPECT_FLOAT_EQ(r.spread, p.spread);
    EXPECT_FLOAT_EQ(r.weightCenter, p.weightCenter);
    EXPECT_FLOAT_EQ(r.intensityScale, p.intensityScale);
    EXPECT_FLOAT_EQ(r.weightOffset, p.weightOffset);
    EXPECT_FLOAT_EQ(r.alloyMorph, p.alloyMorph);
    EXPECT_FLOAT_EQ(r.pitchVariation, p.pitchVariation);
    EXPECT_FLOAT_EQ(r.reverbSend, p.reverbSend);
    EXPECT_EQ(r.fillLayers, p.fillLayers);
    EXPECT_EQ(r.groupOverride, p.groupOverride);
    EXPECT_EQ(r.fmtOverride, p.fmtOverride);
    EXPECT_STREQ(r.pinnedFile, p.pinnedFile);
    EXPECT_EQ(r.pinnedFileId, p.pinnedFileId);
    EXPECT_FLOAT_EQ(r.clipSourceOffset, p.clipSourceOffset);
    EXPECT_FLOAT_EQ(r.clipSourceDuration, p.clipSourceDuration);
    EXPECT_FLOAT_EQ(r.clipFadeIn, p.clipFadeIn);
    EXPECT_FLOAT_EQ(r.clipFadeOut, p.clipFadeOut);
    EXPECT_FLOAT_EQ(r.clipPitchRate, p.clipPitchRate);
    EXPECT_EQ(r.clipReverse, p.clipReverse);
    EXPECT_FLOAT_EQ(r.clipWeight, p.clipWeight);
    EXPECT_STREQ(r.libFilter, p.libFilter);
    EXPECT_EQ(r.pinnedFiles, p.pinnedFiles);
    EXPECT_EQ(r.pinnedFileIds, p.pinnedFileIds);
    EXPECT_EQ(r.bedLayerLoop, p.bedLayerLoop);
    EXPECT_EQ(r.bedLayerWeight, p.bedLayerWeight);
    for (int i = 0; i < kCurvePoints; ++i) {
        // The tolerance of 0.001 allows for rounding in the text, yet is smaller than one step of
        // either ramp (about 0.0039 and 0.0020), so a curve shifted by one point would fail.
        EXPECT_NEAR(r.weight[i], p.weight[i], 1e-3f);
        EXPECT_NEAR(r.intensity[i], p.intensity[i], 1e-3f);
    }
    // The stored identities reach the registry.
    FileRef found;
    ASSERT_TRUE(FindFileRef("aaaaaaaaaaaaaaaa", found, fresh));
    EXPECT_EQ(found.hash, 0x1234abcdULL);
    EXPECT_EQ(found.size, 4096u);
    // Written again, the text is the same.
    EXPECT_EQ(BuildRecipeFileText(r, fresh).substr(text.find("\"name\"")), text.substr(text.find("\"name\"")));
}

TEST_F(RecipeFileTest, FixtureMembersReadByTheirRules) {
    // Shape 4 reads as spot, and so do numbers outside the known shapes, such as 9 and -1. Only a
    // missing shape gives bloom.
    EXPECT_EQ(Read(R"({"shape": 4})").shape, kShapeSpot);
    EXPECT_EQ(Read(R"({"shape": 9})").shape, kShapeSpot);
    EXPECT_EQ(Read(R"({"shape": -1})").shape, kShapeSpot);
    EXPECT_EQ(Read(R"({"shape": 6})").shape, kShapeBed);
    EXPECT_EQ(Read(R"({"name": "x"})").shape, kShapeBloom);
    // A missing syncOffset is derived as half the duration: 3 gives 1.5, and the default duration
    // of 2 gives 1.
    EXPECT_FLOAT_EQ(Read(R"({"duration": 3})").syncOffset, 1.5f);
    EXPECT_FLOAT_EQ(Read(R"({})").syncOffset, 1.0f);
    EXPECT_FLOAT_EQ(Read(R"({})").alloyMorph, 0.35f);
    // The writer leaves gain out, but the reader still takes it from a file that has it.
    EXPECT_FLOAT_EQ(Read(R"({"gain": 0.5})").gain, 0.5f);
    // A true "stereo" member stands in for fmtOverride and gives 1; with neither present the value
    // is -1.
    EXPECT_EQ(Read(R"({"stereo": true})").fmtOverride, 1);
    EXPECT_EQ(Read(R"({})").fmtOverride, -1);
    // The override is held between -1 and 1, so 5 becomes 1 and -7 becomes -1.
    EXPECT_EQ(Read(R"({"fmtOverride": 5})").fmtOverride, 1);
    EXPECT_EQ(Read(R"({"fmtOverride": -7})").fmtOverride, -1);
    EXPECT_EQ(Read(R"({"fillLayers": 99, "intensityMode": 7})").fillLayers, 24);
    // Unlike fillLayers, which is cut from 99 to 24, the group number is passed through as stored.
    EXPECT_EQ(Read(R"({"groupOverride": 99})").groupOverride, 99);
    EXPECT_FLOAT_EQ(Read(R"({"pitchVariation": 4})").pitchVariation, 1.0f);
}

// No value is converted from another type: the text "3" is not shape 3, the number 1 is not a true
// "stereo", and true is not one fill layer. Each such member takes the default of a missing one,
// and the file as a whole is reported as damaged.
TEST_F(RecipeFileTest, MistypedMembersTakeDefaults) {
    const std::string path = dir_.File("typed.qvrecipe");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, R"({"name": 5, "shape": "3", "duration": "long", "spread": [1],
        "stereo": 1, "pinnedFiles": "a.wav", "weight": {"a": 1}, "fillLayers": true})"));
    bool damaged = false;
    const EventPreset r = LoadRecipe(path, registry_, &damaged);
    EXPECT_TRUE(damaged);
    EXPECT_STREQ(r.name, "");
    // Bloom is the default for a missing shape; spot would mean that the text had been taken as a
    // number out of range.
    EXPECT_EQ(r.shape, kShapeBloom);
    EXPECT_FLOAT_EQ(r.duration, 2.0f);
    EXPECT_FLOAT_EQ(r.spread, 0.3f);
    EXPECT_EQ(r.fmtOverride, -1);
    EXPECT_TRUE(r.pinnedFiles.empty());
    EXPECT_FLOAT_EQ(r.weight[0], 0.5f);
    EXPECT_EQ(r.fillLayers, 0);
}

// A file is damaged when its text is no well-formed JSON value or a value has the wrong type; the
// value then takes its default. Missing members and numbers of any size JSON allows are healthy.
TEST_F(RecipeFileTest, DamagedFilesAreToldFromHealthyOnes) {
    const std::string healthy = BuildRecipeFileText(FullClipRecipe(), registry_);
    // The gain column shows which value survives. The tiny 1e-400 falls to 0 and is healthy, while
    // 1e999 is too large to hold, so it counts as damage and gives the default 1. The healthy text
    // has no gain member and also reads as 1.
    const struct Case {
        const char* name;
        std::string text;
        bool damaged;
        float gain;
    } cases[] = {
        {"written", healthy, false, 1.0f},
        {"no members", "{}", false, 1.0f},
        {"underflow", R"({"gain": 1e-400})", false, 0.0f},
        {"negative zero", R"({"gain": -0})", false, 0.0f},
        {"upper-case exponent", R"({"gain": 5E-1})", false, 0.5f},
        {"cut short", healthy.substr(0, healthy.size() / 2), true, 1.0f},
        {"text for a number", R"({"gain": "loud"})", true, 1.0f},
        {"null for a number", R"({"gain": null})", true, 1.0f},
        {"overflow", R"({"gain": 1e999})", true, 1.0f},
        {"text for a curve", R"({"weight": "rising"})", true, 1.0f},
        {"number in a file list", R"({"pinnedFiles": [5]})", true, 1.0f},
        {"array for the record", "[]", true, 1.0f},
        {"null for the record", "null", true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File("d.qvrecipe");
        ASSERT_TRUE(qvtest::WriteFileBytes(path, c.text));
        // Starts as the opposite of the expected answer, so a LoadRecipe that never sets the flag
        // fails in every case.
        bool damaged = !c.damaged;
        // GoogleTest allows one capture of a stream at a time, so the output is collected right
        // after the load, before the next case starts its own.
        testing::internal::CaptureStdout();
        const EventPreset r = LoadRecipe(path, registry_, &damaged);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_FLOAT_EQ(r.gain, c.gain);
        // A damaged file must print something and a healthy one nothing.
        EXPECT_EQ(printed.empty(), !c.damaged) << printed;
    }
}

// Follows a damaged file through listing, saving over it, and saving again. The original bytes
// must survive the first save, and later saves must not pile up further copies.
TEST_F(RecipeFileTest, ASaveOverADamagedRecipeKeepsItAside) {
    const std::string folder = dir_.File("Recipes");
    fs::create_directories(folder);
    const std::string damagedText = R"({"name": "Door", "duration": "long", "keywords": "door slam"})";
    const std::string path = folder + "/Door.qvrecipe";
    ASSERT_TRUE(qvtest::WriteFileBytes(path, damagedText));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/Step.qvrecipe", R"({"name": "Step"})"));

    std::vector<EventPreset> list;
    std::vector<std::string> damaged;
    testing::internal::CaptureStdout();
    LoadRecipesFolder(folder, list, registry_, &damaged);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Door.qvrecipe is damaged"), std::string::npos);
    // The damaged recipe is still listed with whatever could be read from it; its path is reported
    // in addition.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(damaged, std::vector<std::string>{path});

    std::string written;
    std::string error;
    testing::internal::CaptureStdout();
    // The save must land on the damaged file's own path, not on a numbered name beside it.
    ASSERT_TRUE(WritePresetFile(folder, "Door", kRecipeExtension, "Door", R"({"name": "Door", "duration": 1})",
                                written, error))
        << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, path);
    // The kept copy holds the old bytes exactly, including the mistyped duration, so the text can
    // still be repaired by hand.
    EXPECT_EQ(qvtest::ReadFileBytes(path + ".damaged"), damagedText);
    // The kept copy is no recipe of the folder, and the next save has nothing more to keep.
    ASSERT_TRUE(WritePresetFile(folder, "Door", kRecipeExtension, "Door", R"({"name": "Door", "duration": 2})",
                                written, error))
        << error;
    // The first save left a healthy file behind, so the second replaces it without keeping a copy.
    EXPECT_FALSE(fs::exists(path + ".damaged2"));
    // Both lists are emptied so that the counts below come from the second listing alone.
    list.clear();
    damaged.clear();
    LoadRecipesFolder(folder, list, registry_, &damaged);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(damaged.empty());
    // A healthy recipe is replaced without a copy.
    ASSERT_TRUE(WritePresetFile(folder, "Step", kRecipeExtension, "Step", R"({"name": "Step", "duration": 2})",
                                written, error))
        << error;
    EXPECT_FALSE(fs::exists(folder + "/Step.qvrecipe.damaged"));
}

TEST_F(RecipeFileTest, TimesAndLengthsAreHeldToTheProjectLimit) {
    // Shape 5 with a pinned file is used so that the clip members are read at all.
    const EventPreset r = Read(R"({"shape": 5, "pinnedFile": "/x.wav", "pinnedFileId": "1", "duration": 1e30,
        "syncOffset": -1e30, "clipSourceOffset": -4, "clipSourceDuration": 1e12, "clipFadeIn": 1e9})");
    EXPECT_FLOAT_EQ(r.duration, kMaxProjectSeconds);
    // A sync offset may be negative, so its limit applies on both sides, while a clip source
    // offset stops at 0.
    EXPECT_FLOAT_EQ(r.syncOffset, -kMaxProjectSeconds);
    EXPECT_FLOAT_EQ(r.clipSourceOffset, 0.0f);
    EXPECT_FLOAT_EQ(r.clipSourceDuration, kMaxProjectSeconds);
    EXPECT_FLOAT_EQ(r.clipFadeIn, kMaxProjectSeconds);
    EXPECT_FLOAT_EQ(Read(R"({"gain": 40})").gain, 1.0f);
}

TEST_F(RecipeFileTest, ClipRegionTakesTheOlderKeysOnlyWithoutTheNewOnes) {
    const EventPreset older = Read(R"({"shape": 5, "pinnedFile": "/x.wav", "pinnedFileId": "1", "placeFadeIn": 0.2})");
    EXPECT_FLOAT_EQ(older.clipFadeIn, 0.2f);
    // A fade that is not in the file reads as -1, which keeps it apart from a fade of length 0.
    EXPECT_FLOAT_EQ(older.clipFadeOut, -1.0f);
    const EventPreset both =
        Read(R"({"shape": 5, "pinnedFile": "/x.wav", "pinnedFileId": "1", "placeFadeIn": 0.2, "clipFadeIn": 0.4})");
    // With both keys present, clipFadeIn decides and placeFadeIn is ignored.
    EXPECT_FLOAT_EQ(both.clipFadeIn, 0.4f);
    // Clip members are not read for other shapes.
    const EventPreset spot = Read(R"({"shape": 0, "pinnedFile": "/x.wav", "clipFadeIn": 0.4, "clipWeight": 1})");
    EXPECT_STREQ(spot.pinnedFile, "");
    EXPECT_FLOAT_EQ(spot.clipFadeIn, -1.0f);
    EXPECT_FLOAT_EQ(spot.clipWeight, -1.0f);
}

// The parallel lists are matched to the files that remain, not to their places in the stored path
// list. The empty path and the number 3 drop out, leaving a, b and c, so the second id belongs to
// /b.wav although that path is stored fourth.
TEST_F(RecipeFileTest, PinnedListsFollowTheFilesKept) {
    const EventPreset three = Read(R"({"shape": 6, "pinnedFiles": ["/a.wav", "", 3, "/b.wav", "/c.wav"],
        "pinnedFileIds": ["1111111111111111", "2222222222222222", "3333333333333333"],
        "pinnedFileHashes": ["ff", "", "zz"], "pinnedFileSizes": ["12", "abc", "7"],
        "bedLayerLoop": [1, 0, 2], "bedLayerWeight": [0.5, 0.8, 2]})");
    EXPECT_EQ(three.pinnedFiles, (std::vector<std::string>{"/a.wav", "/b.wav", "/c.wav"}));
    EXPECT_EQ(three.pinnedFileIds,
              (std::vector<std::string>{"1111111111111111", "2222222222222222", "3333333333333333"}));
    EXPECT_EQ(three.bedLayerLoop, (std::vector<uint8_t>{1, 0, 1}));
    // By layer: 0.5 becomes -1, 0.8 is kept, and 2 is cut to 1. The loop flags are reduced to 0 or
    // 1 in the same way, so a stored 2 gives 1.
    EXPECT_EQ(three.bedLayerWeight, (std::vector<float>{-1.0f, 0.8f, 1.0f}));
    FileRef ref;
    ASSERT_TRUE(FindFileRef("2222222222222222", ref, registry_));
    EXPECT_EQ(ref.path, "/b.wav");
    EXPECT_EQ(ref.size, 0u);  // a size without digits
    ASSERT_TRUE(FindFileRef("1111111111111111", ref, registry_));
    // The hash text is read as hexadecimal, so "ff" is 255, while the size text is decimal.
    EXPECT_EQ(ref.hash, 0xffu);
    EXPECT_EQ(ref.size, 12u);

    const EventPreset two = Read(R"({"shape": 6, "pinnedFiles": ["/a.wav", "/b.wav"], "pinnedFileIds": ["1", "2"],
        "bedLayerWeight": [0.5, 0.8, 2], "bedLayerLoop": [1]})");
    // There are only two files, so the third weight is dropped.
    EXPECT_EQ(two.bedLayerWeight, (std::vector<float>{-1.0f, 0.8f}));
    // A short list is made as long as the files.
    EXPECT_EQ(two.bedLayerLoop, (std::vector<uint8_t>{1, 0}));

    // A file that cannot be read keeps an empty id.
    const EventPreset unread = Read(R"({"pinnedFiles": ["/no/such/file.wav"]})");
    // The empty entry has to stay in the list, because ids are matched to paths by position.
    EXPECT_EQ(unread.pinnedFileIds, (std::vector<std::string>{""}));
}

TEST_F(RecipeFileTest, NewerFormatPrintsOneLineAndLoads) {
    const std::string path = dir_.File("new.qvrecipe");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, R"({"formatVersion": 2, "name": "Future", "duration": 4})"));
    ::testing::internal::CaptureStderr();
    const EventPreset r = LoadRecipe(path, registry_);
    // The notice goes to the error stream and is compared whole, so a second line or changed
    // wording would fail.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Recipe '" + path + "' was saved by a newer version (format 2, this build supports 1). Loading what we can.\n");
    EXPECT_STREQ(r.name, "Future");
    EXPECT_FLOAT_EQ(r.duration, 4.0f);

    // When both members are present, formatVersion decides: its 1 is supported, so the 3 under
    // "version" causes no notice.
    ASSERT_TRUE(qvtest::WriteFileBytes(path, R"({"version": 3, "formatVersion": 1})"));
    ::testing::internal::CaptureStderr();
    LoadRecipe(path, registry_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(RecipeFileTest, UnreadableEmptyAndOversizedFilesGiveDefaults) {
    const std::string missing = dir_.File("missing.qvrecipe");
    // A file that is not there still leaves its path in the record, whereas the empty and
    // oversized files below leave filePath empty.
    EXPECT_EQ(LoadRecipe(missing, registry_).filePath, missing);

    const EventPreset empty = Read("");
    EXPECT_EQ(empty.filePath, "");
    EXPECT_EQ(empty.shape, kShapeBloom);

    const std::string big = dir_.File("big.qvrecipe");
    ASSERT_TRUE(qvtest::WriteFileBytes(big, R"({"name": "Big"})"));
    // Growing the file to one byte over the limit keeps the JSON at its start, so the empty name
    // below shows that the size alone turned the file away.
    fs::resize_file(big, kMaxPresetFileBytes + 1);
    const EventPreset oversized = LoadRecipe(big, registry_);
    EXPECT_EQ(oversized.filePath, "");
    EXPECT_STREQ(oversized.name, "");

    // The text ends in the middle of a key; members completed before the break are still used.
    const EventPreset broken = Read(R"({"name": "Half", "duration": 3, "spr)");
    EXPECT_STREQ(broken.name, "Half");
    EXPECT_FLOAT_EQ(broken.duration, 3.0f);
}

TEST_F(RecipeFileTest, FolderListsItsRecipesSortedWithoutRegardToCase) {
    const std::string folder = dir_.File("Recipes");
    fs::create_directories(folder);
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/b.qvrecipe", R"({"name": "bravo"})"));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/a.qvrecipe", R"({"name": "Charlie"})"));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/c.json", R"([1, 2])"));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/d.QVRECIPE", R"({"name": "Delta"})"));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/e.txt", R"({"name": "Echo"})"));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/f.qvrecipe", R"({"name": "alpha"})"));
    std::vector<EventPreset> list;
    LoadRecipesFolder(folder, list, registry_);
    std::vector<std::string> names;
    for (const EventPreset& p : list) names.emplace_back(FixedTextView(p.name));
    // Sorting is by recipe name, not file name, and Charlie follows bravo because case is ignored.
    // The array in c.json is listed as a nameless recipe. The upper-case extension and the .txt
    // file are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"", "alpha", "bravo", "Charlie"}));
    EXPECT_EQ(list[0].filePath, folder + "/c.json");

    std::vector<EventPreset> none;
    LoadRecipesFolder(dir_.File("NoSuchFolder"), none, registry_);
    LoadRecipesFolder("", none, registry_);
    EXPECT_TRUE(none.empty());
}

TEST_F(RecipeFileTest, SavingNeverReplacesAnotherRecordsFile) {
    // The test never creates this folder, so the first save has to make both levels.
    const std::string folder = dir_.File("Recipes/deep");
    std::string first;
    std::string second;
    std::string again;
    std::string error;
    // The preset only serves to derive the file name. The unchanged record name is passed
    // separately, which lets the save tell two records apart when their file names come out equal.
    auto save = [&](const char* name, const std::string& text, std::string& path) {
        EventPreset p = InitEventPreset();
        CopyFixedText(p.name, name);
        return WritePresetFile(folder, SanitiseRecipeFileName(p), kRecipeExtension, name, text, path, error);
    };
    // "Door/Slam" loses its slash and becomes "DoorSlam", the same file name as the next record,
    // which must therefore move on to "DoorSlam 2".
    ASSERT_TRUE(save("Door/Slam", R"({"name": "Door/Slam", "duration": 1})", first)) << error;
    ASSERT_TRUE(save("DoorSlam", R"({"name": "DoorSlam", "duration": 2})", second)) << error;
    EXPECT_EQ(first, folder + "/DoorSlam.qvrecipe");
    EXPECT_EQ(second, folder + "/DoorSlam 2.qvrecipe");
    // The record's own file is replaced in place.
    ASSERT_TRUE(save("DoorSlam", R"({"name": "DoorSlam", "duration": 3})", again)) << error;
    EXPECT_EQ(again, second);
    EXPECT_FLOAT_EQ(LoadRecipe(first, registry_).duration, 1.0f);
    // The duration is 3, not 2, because the third save replaced the second record's file; the
    // first record still has its 1.
    EXPECT_FLOAT_EQ(LoadRecipe(second, registry_).duration, 3.0f);
}

TEST_F(RecipeFileTest, AFailedWriteIsReported) {
    const std::string blocker = dir_.File("NotAFolder");
    // A plain file stands where the folder should be, so nothing can be written below it whatever
    // rights the test runs with.
    ASSERT_TRUE(qvtest::WriteFileBytes(blocker, "x"));
    std::string path;
    std::string error;
    EXPECT_FALSE(WritePresetFile(blocker, "x", kRecipeExtension, "x", "{}", path, error));
    EXPECT_FALSE(error.empty());
    // On failure the caller gets a message and no path, so an unwritten file cannot be mistaken
    // for a saved one.
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(WritePresetFile(blocker + "/sub", "x", kRecipeExtension, "x", "{}", path, error));
}

}  // namespace
