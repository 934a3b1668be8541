// The metadata of a rendered variation: description, keywords, UCS candidate and classification
// from the take's sources (their names or their library descriptions) and the events' keywords.

#include "export/wav/variation_metadata.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/fixed_text.h"
#include "library/records/library_records.h"
#include "library/records/sound_library.h"

namespace {

// One layer of the take together with the library row that may describe it. The defaults make it
// an audible source of event 0, the event the test asks for.
struct SourceCase {
    const char* name;         // the layer's name
    const char* fileId;       // may be empty
    const char* description;  // the library's description; empty: the library does not know it
    int eventIdx = 0;
    bool muted = false;
};

// The sources and eventKeywords are the input; the fields from candidate on are the expected
// result. keywordText and keywords follow different rules: the first holds capitalised words and
// CatIDs, the second lower-case words that may be short or contain digits.
struct MetadataCase {
    const char* label;
    std::vector<SourceCase> sources;
    const char* eventKeywords;
    const char* candidate;
    const char* description;
    const char* keywordText;
    std::vector<std::string> keywords;
    // Null where the case does not fix a CatID; the test then only asks that there is one.
    const char* catId;  // the classification's CatID
};

// Example, third case: the CatID comes from the name, the words from the library. "2x," and
// "DOOR_ok" drop out of the description and of keywordText, while keywords splits the latter,
// skips the repeated "door" and keeps "2x" and "ok". In the second case the event's "glass break"
// reaches both keyword results but not the description.
const MetadataCase kMetadataCases[] = {
    {"two sources of one prefix CatID, no descriptions",
     {{"DOORWood_Slam_Heavy", "a1", ""}, {"DOORWood_Slam_Light.wav", "a2", ""}},
     "",
     "DOORWood",
     "Quorvane variation, DOORWood, Slam Heavy, Slam Light",
     "DOORWood, Slam, Heavy, Light",
     {"slam", "heavy", "light"},
     "DOORWood"},
    {"two prefix CatIDs once each: no candidate, the keywords classify",
     {{"DOORWood_Slam", "b1", ""}, {"GLASBrk_Smash", "b2", ""}},
     "glass break",
     "",
     "Quorvane variation, DOORWood, GLASBrk, Slam, Smash",
     "DOORWood, GLASBrk, Slam, Smash, Glass, Break",
     {"slam", "smash", "glass", "break"},
     "GLASBrk"},
    {"a library description replaces the name's words",
     {{"DOORWood_Slam_01", "c1", "Heavy wooden door, slammed hard 2x, DOOR_ok"}},
     "",
     "DOORWood",
     "Quorvane variation, DOORWood, Heavy wooden door, slammed hard",
     "DOORWood, Heavy, Wooden, Door, Slammed, Hard",
     {"heavy", "wooden", "door", "slammed", "hard", "2x", "ok"},
     "DOORWood"},
    {"excluded and one-letter event keywords add nothing; muted, repeated and other events' sources are "
     "left out",
     {{"Creak 1", "d1", ""},
      {"Creak 1", "d1", ""},
      {"METLCrsh_Bang", "d2", "", 0, true},
      {"GLASBrk_Other", "d3", "", 1}},
     "door -metal a creak",
     "",
     "Quorvane variation, Creak",
     "Creak, Door",
     {"creak", "door"},
     "DOORCreak"},
    {"a name without a UCS prefix keeps its first word",
     {{"Rumble-Gust_Strong", "", ""}},
     "",
     "",
     "Quorvane variation, Rumble Gust Strong",
     "Rumble, Gust, Strong",
     {"rumble", "gust", "strong"},
     nullptr},
};

TEST(VariationMetadataTest, DescriptionsAndKeywordsFollowTheSourcesAndEvents) {
    for (const MetadataCase& c : kMetadataCases) {
        SCOPED_TRACE(c.label);
        SoundLibrary library;
        LibraryPalette palette = InitLibraryPalette();
        std::vector<Layer> layers;
        for (const SourceCase& source : c.sources) {
            Layer layer;
            layer.name = source.name;
            layer.fileId = source.fileId;
            // Layer and library row share this path as well as the file id, so the row can be
            // matched to its layer.
            layer.filepath = std::string("/lib/") + source.name;
            layer.eventIdx = source.eventIdx;
            layer.muted = source.muted;
            layers.push_back(layer);
            // Without a description no row is added, and the words have to come from the layer's
            // name.
            if (source.description[0] != '\0') {
                LibraryFile row = InitLibraryFile();
                row.path = layer.filepath;
                row.fileId = source.fileId;
                row.description = source.description;
                palette.files.push_back(row);
            }
        }
        library.palettes.push_back(palette);
        std::vector<Event> events(2);
        CopyFixedText(events[0].keywords, c.eventKeywords);
        // Event 1 is not selected below, so "whoosh" turning up in a result would show that
        // keywords leak in from other events.
        CopyFixedText(events[1].keywords, "whoosh");

        const VariationMetadata metadata = BuildVariationMetadata(layers, {0}, events, library);
        EXPECT_EQ(metadata.catIdCandidate, c.candidate);
        EXPECT_EQ(metadata.description, c.description);
        EXPECT_EQ(metadata.keywordText, c.keywordText);
        EXPECT_EQ(metadata.keywords, c.keywords);
        if (c.catId != nullptr) {
            EXPECT_EQ(metadata.catId, c.catId);
        }
        // Holds for each case, even "Rumble-Gust_Strong", which has neither a CatID prefix nor
        // event keywords: a classification is always filled in.
        EXPECT_FALSE(metadata.catId.empty());
        EXPECT_FALSE(metadata.category.empty());
    }
}

// A word that breaks a rule goes as a whole: "take2" leaves no "take", and "Door_Slam hit" leaves
// just "hit". Hyphens and commas stay, and a run of blanks or tabs becomes one space. Underscores
// in a layer's name behave differently, as the table above shows: there they separate words that
// are kept.
TEST(VariationMetadataTest, DescriptionWordsDropDigitsUnderscoresAndCatIds) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Slam  Heavy\tdoor", "Slam Heavy door"},
        {"take2 Slam", "Slam"},
        {"DOORWood Slam", "Slam"},
        {"Door_Slam hit", "hit"},
        {"rock-n-roll, yes", "rock-n-roll, yes"},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildVariationDescription(c.text), c.expected) << c.text;
}

TEST(VariationMetadataTest, TitleWordsNeedThreeLettersWithoutDigitsOnce) {
    VariationWordCollections words;
    CollectTitleWords(words, "a ab abc ABC x9yz DOORWood gust");
    // "a" and "ab" are too short, "ABC" repeats "abc" whatever its case, "x9yz" has a digit and
    // DOORWood is a CatID.
    EXPECT_EQ(words.titleWords, (std::vector<std::string>{"Abc", "Gust"}));
    CollectVariationKeywords(words, "a ab Ab x9yz");
    // Here two letters are enough and digits are allowed; "Ab" repeats "ab". The title words
    // collected before into the same object do not show up in this list.
    EXPECT_EQ(words.keywords, (std::vector<std::string>{"ab", "x9yz"}));
    EXPECT_EQ(TrimBlanks(" \t x y \t"), "x y");
    // Only ASCII letters change case; the bytes of é pass through, so UTF-8 text stays intact.
    EXPECT_EQ(ToUpperCopy("aZ9é"), "AZ9é");
    EXPECT_EQ(ToLowerCopy("aZ9É"), "az9É");
}

}  // namespace
