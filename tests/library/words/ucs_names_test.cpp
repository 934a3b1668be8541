/*
 * Checks the three names built from one set of keywords and words: a display name in title case, a
 * short lower-case name and a file name led by a CatID. The keywords choose the category through
 * ClassifyUcsCategory, and the words, cleaned by FilterNameKeywords, supply the rest. The filter
 * drops what the category already says, so the same words can give different names under another
 * category. The smaller helpers for singular forms and title case are tested on their own.
 */
#include "library/words/ucs_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(UcsNamesTest, ComposesTheDocumentedNames) {
    struct Case {
        Words keywords;
        Words words;
        const char* displayName;
        const char* shortName;
        const char* fileName;
    };
    // The display name takes the singular category and at most two words here, so "angry" is
    // missing from "Animal Dog Bark" but present in the file name. "small", "big" and "loud" are
    // descriptors and are dropped from all three. The short name of the glass case starts with the
    // whole CatID and omits "break", while the door case starts with the CatShort and keeps
    // "wood".
    const Case cases[] = {
        {{"door", "slam", "wood"},
         {"door", "slam", "wood"},
         "Door Slam Wood",
         "door_slam_wood",
         "DOORWood_Slam_Wood"},
        {{"glass", "break"},
         {"glass", "break", "shatter", "small"},
         "Glass Break Shatter",
         "glasbrk_shatter",
         "GLASBrk_Break_Shatter"},
        {{"dog", "bark"},
         {"dog", "bark", "big", "angry"},
         "Animal Dog Bark",
         "anml_dog_bark",
         "ANMLDog_Dog_Bark_Angry"},
        {{"whoosh"}, {"whoosh", "fast"}, "Whoosh", "dsgn_whoosh", "DSGNMisc_Whoosh"},
        {{"loop"}, {"loop"}, "", "dsgn", "DSGNMisc"},
        {{}, {}, "", "", "DSGNMisc"},  // no words at all: the callers name it themselves
        {{}, {"01"}, "", "dsgn", "DSGNMisc"},
        // Found category with nothing left of the words: the category alone.
        {{"wood"}, {"wood", "loud"}, "Wood", "wood", "WOODBrk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(AutoNameFromKeywords(c.keywords, c.words), c.displayName);
        EXPECT_EQ(ComposeUcsShortName(c.keywords, c.words), c.shortName);
        // The empty text means that no CatID is given, so the classification supplies it. The
        // limit of 4 counts the words after the CatID.
        EXPECT_EQ(ComposeUcsFileName(c.keywords, c.words, "", 4), c.fileName);
    }
}

TEST(UcsNamesTest, AFoundDesignedMatchWithoutWordsIsNamedDesigned) {
    // "designed" itself is a stop word: a subcategory only the designed category has finds it.
    const UcsMatch match = ClassifyUcsCategory({"drone"});
    ASSERT_TRUE(match.found);
    EXPECT_EQ(match.CatID, "DSGNDron");
    EXPECT_EQ(AutoNameFromKeywords({"drone"}, {}), "Designed");
    // Once a usable word is left, the category name is not put in front: "loud" is dropped as a
    // descriptor and "Designed" does not appear.
    EXPECT_EQ(AutoNameFromKeywords({"drone"}, {"drone", "loud", "eerie"}), "Drone Eerie");
    // The CatID already says "drone", so the short name leaves that word out, unlike the display
    // name.
    EXPECT_EQ(ComposeUcsShortName({"drone"}, {"drone", "eerie"}), "dsgndron_eerie");
}

TEST(UcsNamesTest, AGivenCatIdLeadsTheFileNameAndSteersTheFilter) {
    struct Case {
        const char* catIdText;
        Words keywords;
        Words words;
        int maxWords;
        const char* fileName;
    };
    // With WOODCrsh given, the wood category does the filtering, so "door" survives even though
    // the keywords point to doors; "heavy" goes as a descriptor. Lower-case input comes out in the
    // table's spelling. When the keywords decide instead, "door" is removed. A limit of 2 keeps
    // two words after the CatID, and 0 leaves the CatID alone.
    const Case cases[] = {
        {"WOODCrsh",
         {"door", "slam"},
         {"door", "slam", "heavy", "old"},
         4,
         "WOODCrsh_Door_Slam_Old"},
        {"woodcrsh",
         {"door", "slam"},
         {"door", "slam", "heavy", "old"},
         4,
         "WOODCrsh_Door_Slam_Old"},
        // Unknown or too short: the classification's CatID, and its category filters.
        {"NOPEXxx", {"door", "slam"}, {"door", "slam", "heavy", "old"}, 4, "DOORAntq_Slam_Old"},
        {"IR", {"door", "slam", "wood"}, {"door", "slam", "wood"}, 4, "DOORWood_Slam_Wood"},
        {"WOODCrsh", {}, {"door", "slam", "old", "creak", "oak"}, 2, "WOODCrsh_Door_Slam"},
        {"WOODCrsh", {}, {"door"}, 0, "WOODCrsh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeUcsFileName(c.keywords, c.words, c.catIdText, c.maxWords), c.fileName)
            << c.catIdText;
    }
}

TEST(UcsNamesTest, FilterNameKeywordsLeavesOutWhatCannotNameTheSound) {
    UcsMatch doors;
    doors.Category = "doors";
    doors.SubCategory = "wood";
    struct Case {
        Words keywords;
        // True widens the filter: the subcategory's words are removed as well, so "wood"
        // disappears in the second case.
        bool includeSubcategory;
        int maxCount;
        Words taken;
    };
    // Words are lower-cased before they are compared, so "Door" is dropped as the singular of
    // "doors" and "Slam" as a repeat of "slam". The limit counts words that are kept, not words
    // that are read. Zero and negative limits both give an empty list.
    const Case cases[] = {
        {{"Door", "SLAM", "wood"}, false, 4, {"slam", "wood"}},
        {{"door", "slam", "wood"}, true, 4, {"slam"}},
        {{"a", "x2", "loop", "heavy", "slam", "Slam", "creak"}, false, 4, {"slam", "creak"}},
        {{"slam", "creak", "bang"}, false, 2, {"slam", "creak"}},
        {{"slam"}, false, 0, {}},
        {{"slam"}, false, -1, {}},
        {{"old oak", "door"}, false, 4, {"old oak"}},  // keywords are not split
        {{}, false, 4, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterNameKeywords(c.keywords, doors, c.includeSubcategory, c.maxCount), c.taken);
    }
    EXPECT_EQ(UcsDescriptorWords.front(), "sub");
    EXPECT_EQ(UcsDescriptorWords.back(), "medium");
}

TEST(UcsNamesTest, SingularTitleWordsDropsPluralEndings) {
    struct Case {
        const char* text;
        bool singularize;
        const char* result;
    };
    // The endings are cut by rule, without a dictionary, so "horses" becomes "Hors". "axes" loses
    // just its "s", where cutting "es" would leave two letters. Words ending in "ss", "us" or "is"
    // stay whole. The "&" and single letters are left out, so "a b" gives an empty text.
    const Case cases[] = {
        {"boxes", true, "Box"},
        {"whooshes", true, "Whoosh"},
        {"glasses", true, "Glass"},
        {"horses", true, "Hors"},
        {"animals", true, "Animal"},
        {"vehicles", true, "Vehicle"},
        {"guns", true, "Gun"},
        {"glass", true, "Glass"},
        {"status", true, "Status"},
        {"debris", true, "Debris"},
        {"bus", true, "Bus"},
        {"dirt & sand", true, "Dirt Sand"},
        {"doors", false, "Doors"},
        {"USER INTERFACE", true, "User Interface"},
        {"", true, ""},
        {"axes", true, "Axe"},
        {"a b", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingularTitleWords(c.text, c.singularize), c.result) << c.text;
}

TEST(UcsNamesTest, TitleCaseWordRaisesOnlyTheFirstLetter) {
    struct Case {
        const char* word;
        const char* result;
    };
    // The letters after the first are lowered, including those of a second word. A first character
    // that is a digit or lies outside ASCII is left unchanged.
    const Case cases[] = {{"", ""},         {"door", "Door"},
                          {"DOOR", "Door"}, {"dOOR sLAM", "Door slam"},
                          {"9mm", "9mm"},   {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
    for (const Case& c : cases) EXPECT_EQ(TitleCaseWord(c.word), c.result) << c.word;
}

TEST(UcsNamesTest, FileNamesHoldNoCharacterAFileSystemRefuses) {
    // Refused characters are removed from within a word, so "a/b\c" becomes "Abc", and words made
    // of dots and spaces vanish. The word with invalid UTF-8 is dropped whole, while the valid
    // accented letter is kept.
    const Words hostile = {"../../etc", "a/b\\c",     "co:lon",      "wh?at*",
                           "<pipe|>",   "\"quoted\"", "tab\there",   "..",
                           " . ",       "\xFF\xFEzz", "caf\xC3\xA9", "  door  "};
    // The limit of 20 is above the number of words, so each of them has to pass the cleaning and
    // none is cut off by the count.
    const std::string fileName = ComposeUcsFileName({}, hostile, "", 20);
    const std::string shortName = ComposeUcsShortName({}, hostile);
    for (const std::string& name : {fileName, shortName}) {
        SCOPED_TRACE(name);
        for (const char c : name) {
            // Where char is signed, the bytes of the accented letter would be negative and wrongly
            // fall below 0x20; the cast prevents that.
            const unsigned char byte = static_cast<unsigned char>(c);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << int(byte);
            EXPECT_EQ(std::string_view("<>:\"/\\|?*").find(c), std::string_view::npos) << c;
        }
        // Windows strips a final dot or space from file names, so the stored name would differ
        // from the composed one.
        EXPECT_NE(name.back(), '.');
        EXPECT_NE(name.back(), ' ');
    }
    EXPECT_EQ(fileName, "DSGNMisc_Etc_Abc_Colon_What_Pipe_Quoted_Tabhere_Caf\xC3\xA9_Door");
    EXPECT_EQ(shortName, "dsgn_etc_abc");
}

}  // namespace
