/*
 * Tests the recipe block, which carries a list of events as base64 of JSON between QUORVANE_RECIPE
 * tags inside an iXML document. The tests follow it from building the JSON and the block, through
 * insertion before the closing root tag, to reading the events back and cutting the block out
 * again. Size limits, unusable hosts and damaged payloads are covered too, where the expected
 * result is an unchanged document or an unchanged list. Tag lengths of 17 and 18 characters recur
 * as plain numbers in the slicing.
 */
#include "provenance/embed/recipe_block.h"

#include "foundation/fixed_text.h"
#include "foundation/text_encoding.h"
#include "provenance/embed/ixml_blocks.h"
#include "provenance_records.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Tests compare documents with this text byte for byte, so its indentation and final line break
// matter.
const std::string kRecipeHost =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n  <PROJECT>Host</PROJECT>\n</BWFXML>\n";

// Wraps any text in the tags, valid recipe or not, so the reader can be given payloads that the
// builder would not produce.
std::string RecipeBlockOfText(const std::string& json) {
    return "<QUORVANE_RECIPE>" + EncodeBase64(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()) +
           "</QUORVANE_RECIPE>";
}

// Events whose recipe JSON has exactly `bytes` bytes: plain Spots whose keywords take up the rest.
std::vector<Event> EventsWithRecipeJsonSize(std::size_t bytes) {
    Event plain;
    InitEvent(plain);
    // Every further event adds the same text.
    const std::size_t one = BuildRecipeJson({plain}).size();
    const std::size_t each = BuildRecipeJson({plain, plain}).size() - one;
    // Takes as many events as fit, then pads. If one event gave 400 bytes and each further one
    // 100, a target of 1050 would give 650 / 100 + 1 = 7 events, or 1000 bytes, with 50 missing.
    // The target must be at least the size for one event, or the unsigned subtraction wraps.
    std::vector<Event> events((bytes - one) / each + 1, plain);
    std::size_t missing = bytes - BuildRecipeJson(events).size();
    for (Event& event : events) {
        // The letter k needs no JSON escape, so each one adds exactly one byte. At most 255 go
        // into one event, and the check after the loop catches a remainder that did not fit.
        const std::size_t take = std::min<std::size_t>(missing, 255);
        CopyFixedText(event.keywords, std::string(take, 'k'));
        missing -= take;
    }
    EXPECT_EQ(missing, 0u);
    return events;
}

TEST(RecipeBlock, EventsComeBackAsWrittenWithTheirTimes) {
    const std::vector<Event> events = provtest::EventsOfEveryKind();
    const std::string document = BuildIXMLWithRecipe(kRecipeHost, events);
    EXPECT_EQ(provtest::CheckXmlWellFormed(document), "");
    // The block stands on a line of its own, indented by two spaces, directly before the closing
    // root tag.
    EXPECT_NE(document.find("\n  <QUORVANE_RECIPE>"), std::string::npos);
    EXPECT_NE(document.find("</QUORVANE_RECIPE>\n</BWFXML>\n"), std::string::npos);

    FileIdRegistry registry;
    std::vector<Event> read;
    ASSERT_TRUE(ReadRecipeFromIXML(document, read, registry));
    ASSERT_EQ(read.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        provtest::ExpectSameEvent(events[i], read[i]);
    }
}

TEST(RecipeBlock, JsonLayout) {
    Event event;
    InitEvent(event);
    const std::string json = BuildRecipeJson({event});
    // rfind with position 0 can only match at the start, so this is a prefix test. The text stops
    // inside app_version, leaving its value open.
    EXPECT_EQ(json.rfind("\n{\n  \"qv_recipe_version\": 1,\n  \"app\": \"Quorvane\",\n  \"app_version\": \"", 0), 0u);
    EXPECT_EQ(json.back(), '}');
    for (const char* absent : {"\"t0\"", "\"results\"", "\"fileRefs\""}) EXPECT_EQ(json.find(absent), std::string::npos);
}

TEST(RecipeBlock, EmbedsUpToTheLimitAndNotOneGroupMore) {
    struct RecipeLimitCase {
        std::size_t jsonBytes;
        std::size_t base64Chars;
        bool embedded;
    };
    // Base64 of n bytes takes 4 * ceil(n / 3) characters: 675,000 bytes give exactly the limit.
    const RecipeLimitCase cases[] = {{675000, 900000, true}, {675001, 900004, false}};
    for (const RecipeLimitCase& c : cases) {
        SCOPED_TRACE(c.jsonBytes);
        const std::vector<Event> events = EventsWithRecipeJsonSize(c.jsonBytes);
        ASSERT_EQ(BuildRecipeJson(events).size(), c.jsonBytes);
        // The capture starts after the events are built and ends right after the one call, so only
        // output of BuildRecipeBlock is compared.
        CaptureStdout();
        const std::string block = BuildRecipeBlock(events);
        const std::string said = GetCapturedStdout();
        if (c.embedded) {
            // The opening tag has 17 characters and the closing one 18, so the largest block is
            // 900,035 characters long.
            EXPECT_EQ(block.size(), c.base64Chars + 17 + 18);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(block, "");
            EXPECT_EQ(said, "[Recipe] blob too large to embed (" + std::to_string(c.base64Chars) + " b64 bytes, " +
                                std::to_string(events.size()) + " events) - skipping\n");
            // An oversized recipe leaves the host document exactly as it was.
            EXPECT_EQ(BuildIXMLWithRecipe(kRecipeHost, events), kRecipeHost);
        }
    }
}

TEST(RecipeBlock, NothingToEmbedOrNowhereToPutIt) {
    const std::vector<Event> events = provtest::EventsOfEveryKind();
    // An empty event list is skipped silently, unlike an oversized one, which prints a message.
    CaptureStdout();
    EXPECT_EQ(BuildRecipeBlock({}), "");
    EXPECT_EQ(BuildIXMLWithRecipe(kRecipeHost, {}), kRecipeHost);
    EXPECT_EQ(GetCapturedStdout(), "");
    // These hosts have no complete closing BWFXML tag, so there is no place for the block and they
    // come back unchanged.
    EXPECT_EQ(BuildIXMLWithRecipe("", events), "");
    EXPECT_EQ(BuildIXMLWithRecipe("<BWFXML>", events), "<BWFXML>");
    EXPECT_EQ(BuildIXMLWithRecipe("</BWFXM", events), "</BWFXM");

    // Two closing root tags: the block goes before the last.
    const std::string twice = "<BWFXML>\n</BWFXML>\n</BWFXML>\n";
    const std::string document = BuildIXMLWithRecipe(twice, events);
    EXPECT_EQ(document.rfind("<BWFXML>\n</BWFXML>\n  <QUORVANE_RECIPE>", 0), 0u);
    // The 29 characters are 18 for the closing recipe tag, 9 for the closing root tag and one for
    // each of the two line breaks.
    EXPECT_EQ(document.substr(document.size() - 29), "</QUORVANE_RECIPE>\n</BWFXML>\n");
}

TEST(RecipeBlock, UnreadableBlocksAppendNothing) {
    Event event;
    InitEvent(event);
    const std::string good = RecipeBlockOfText(BuildRecipeJson({event}));
    // Drops the 17 characters of the opening tag and, with 35 less in total, the 18 of the closing
    // tag.
    const std::string payload = good.substr(17, good.size() - 35);
    // A tab between base64 characters is refused here, although line breaks in the same place are
    // accepted in the next test.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no block", "<BWFXML></BWFXML>"},
        {"no closing tag", "<QUORVANE_RECIPE>" + payload},
        {"closing tag before the opening one", "</QUORVANE_RECIPE><QUORVANE_RECIPE>" + payload},
        {"empty payload", "<QUORVANE_RECIPE></QUORVANE_RECIPE>"},
        {"only spacing", "<QUORVANE_RECIPE> \t\r\n </QUORVANE_RECIPE>"},
        {"tab inside the base64", "<QUORVANE_RECIPE>" + payload.substr(0, 8) + "\t" + payload.substr(8) +
                                      "</QUORVANE_RECIPE>"},
        {"character outside base64", "<QUORVANE_RECIPE>" + payload.substr(0, 8) + "*" + payload.substr(8) +
                                         "</QUORVANE_RECIPE>"},
        {"not an object", RecipeBlockOfText("[1, 2]")},
        {"not JSON", RecipeBlockOfText("recipe")},
        {"cut short", RecipeBlockOfText(BuildRecipeJson({event}).substr(0, 200))},
        {"events not an array", RecipeBlockOfText(R"({"events": {"time": 1}})")},
        {"no events", RecipeBlockOfText(R"({"qv_recipe_version": 1, "events": []})")},
        {"lower-case tag", "<quorvane_recipe>" + payload + "</quorvane_recipe>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileIdRegistry registry;
        // The list starts with one marked event, so a failed read that cleared, replaced or
        // extended it would be noticed.
        std::vector<Event> read(1);
        read[0].time = 99.0f;
        EXPECT_FALSE(ReadRecipeFromIXML(c.text, read, registry));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].time, 99.0f);
    }
}

TEST(RecipeBlock, ReadsAnyVersionSpacingAndTheFirstBlock) {
    const std::string json = R"({"qv_recipe_version": 7, "events": [{"time": 3.5, "shape": 2}]})";
    std::string wrapped = RecipeBlockOfText(json);
    // The first break comes after the tag and 4 payload characters, the second 10 characters
    // later. That is 14 characters in, in the middle of a base64 group of four, so groups may be
    // split across lines.
    const std::string split = wrapped.substr(0, 21) + "\r\n" + wrapped.substr(21, 10) + "\n" + wrapped.substr(31);
    // Has a different time from the first block, so reading the wrong one, or both, fails the
    // checks below.
    const std::string second = RecipeBlockOfText(R"({"events": [{"time": 9}]})");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"version 7", wrapped},
        {"split over lines", split},
        {"spacing around the payload", "<QUORVANE_RECIPE>\n \t" + wrapped.substr(17, wrapped.size() - 35) +
                                           "\r\n </QUORVANE_RECIPE>"},
        {"first of two blocks", "<BWFXML>" + wrapped + second + "</BWFXML>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileIdRegistry registry;
        std::vector<Event> read;
        ASSERT_TRUE(ReadRecipeFromIXML(c.text, read, registry));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].time, 3.5f);
        EXPECT_EQ(read[0].shape, kShapeContour);
    }
}

TEST(RecipeBlock, CuttingAnInsertedBlockGivesTheDocumentBack) {
    const std::vector<Event> events = provtest::EventsOfEveryKind();
    // The hosts differ in their line ends: a final line break, none at all, and CRLF throughout.
    const std::string hosts[] = {kRecipeHost, "<BWFXML>\n</BWFXML>", "<BWFXML>\r\n</BWFXML>\r\n"};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        const std::string document = BuildIXMLWithRecipe(host, events);
        // Makes sure that a block was really inserted; without it the next check would also pass
        // if nothing had been added.
        ASSERT_NE(document, host);
        EXPECT_EQ(ExtractRecipeBlock(document), host);
    }
    // Spaces and tabs before the block and line breaks after it go with it; nothing else does.
    EXPECT_EQ(ExtractRecipeBlock("<a>\n \t<QUORVANE_RECIPE>QQ==</QUORVANE_RECIPE>\r\n\r\n  </a>"), "<a>\n  </a>");
    const std::string unclosed = "<a> <QUORVANE_RECIPE>QQ==</a>";
    // Without a closing tag nothing is cut, not even the space before the block.
    EXPECT_EQ(ExtractRecipeBlock(unclosed), unclosed);
    EXPECT_EQ(ExtractRecipeBlock("no block"), "no block");
}

}  // namespace
