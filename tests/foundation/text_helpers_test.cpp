/*
 * Pins the small text functions: escaping of TSV fields and XML, ASCII case folding, word lists,
 * searching, trimming and renaming in comma lists. Each test calls its function directly, mostly
 * over a table of inputs and results, and escapers are also checked by reading their output back.
 * Two rules run through the tables: letter case is folded for ASCII letters alone, and bytes from
 * 0x80 up are not altered by escaping or folding. The functions that append work on a string or
 * list the caller already holds, so some cases start with content that must stay.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(TsvFieldTest, EscapesSeparatorsAndBackslashes) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb\\", "a\\tb\\\\"},
        {"line\r\nnext", "line\\r\\nnext"},
        {"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
        {"", ""},
    };
    // One table serves both directions, so each pair must hold for escaping and for reading back.
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(EscapeTsvField(text), escaped);
        EXPECT_EQ(UnescapeTsvField(escaped), text);
    }
}

TEST(TsvFieldTest, UnescapeCopiesWhatIsNotAnEscape) {
    // Reading goes left to right and takes a backslash together with the byte after it. Of three
    // backslashes the first two become one and the third, with nothing after it, is copied, which
    // leaves two.
    const std::pair<std::string, std::string> cases[] = {
        {"\\x", "\\x"},
        {"ab\\", "ab\\"},              // backslash at the very end
        {"\\", "\\"},
        {"\\\\n", "\\n"},              // an escaped backslash, then a plain n
        {"\\q\\t", "\\q\t"},           // the byte after an unknown escape is read on its own
        {"\\\\\\", "\\\\"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(UnescapeTsvField(text), expected) << text;
}

TEST(TsvFieldTest, EachSpecialByteIsFoundAtAnyPlaceInALongField) {
    // Long fields are searched eight bytes at a time: each byte to escape, and bytes next to them in
    // value, at every place of fields up to three words long.
    const std::pair<char, std::string> specials[] = {
        {'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\x08', "\x08"}, {'\x0b', "\x0b"},
        {'\x0e', "\x0e"}, {'[', "["}, {'\xdc', "\xdc"}, {'\x8d', "\x8d"}, {'\0', std::string(1, '\0')},
    };
    // Sizes 1 to 24 cover one, two and three full words and every shorter tail, so the byte is met
    // in each position of a word and of a tail.
    for (std::size_t size = 1; size <= 24; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            // 0xdc and 0x8d are the backslash and the carriage return with the top bit set. A
            // word-wise search that ignored that bit would escape them wrongly.
            for (const auto& [byte, escapedByte] : specials) {
                std::string text(size, 'a');
                text[at] = byte;
                const std::string expected = std::string(at, 'a') + escapedByte + std::string(size - at - 1, 'a');
                // The byte is printed as a number because control characters and NUL would not
                // show in the message.
                EXPECT_EQ(EscapeTsvField(text), expected) << size << " " << at << " " << int(byte);
                // The raw tab already in the string is a separator between fields and must stay
                // raw: only the appended text is escaped.
                std::string appended = "x\t";
                AppendEscapedTsvField(appended, text);
                EXPECT_EQ(appended, "x\t" + expected);
            }
        }
    }
}

TEST(TsvFieldTest, RoundTripsAwkwardTexts) {
    std::string everyByte;
    // The list below needs this string for NUL and the bytes from 0x80 up, which its short texts
    // lack.
    for (int v = 0; v < 256; ++v) everyByte += static_cast<char>(v);
    const std::string texts[] = {
        "\\", "\\\\t", "\t\t", "a\\nb", "\\\n", "end\\", "\\\\\\", "\r", "\n\\r", everyByte,
    };
    for (const std::string& text : texts) {
        const std::string escaped = EscapeTsvField(text);
        // This is what lets an escaped field stand in a row: no raw tab can end the field and no
        // line break can end the row.
        EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos) << escaped;
        EXPECT_EQ(UnescapeTsvField(escaped), text) << escaped;
    }
}

TEST(GetXmlElementTextTest, FindsAndDecodesTheFirstElement) {
    struct Case {
        std::string xml;
        std::string name;
        std::string expected;
    };
    // An empty result stands for a missing element, an unclosed one and an empty one alike. The
    // tag is matched whole, so "<AB>" is not taken for "<A>". Entities outside the predefined
    // five, and those without a semicolon, stay as written.
    const Case cases[] = {
        {"<A>x &amp; y</A>", "A", "x & y"},
        {"<r><NOTE>&lt;b&gt; &quot;q&quot; &apos;s&apos;</NOTE></r>", "NOTE", "<b> \"q\" 's'"},
        {"<A>&#38; &unknown; &amp &</A>", "A", "&#38; &unknown; &amp &"},
        {"<A>&amp;lt;</A>", "A", "&lt;"},                  // decoded once, left to right
        {"<A x=\"1\">v</A>", "A", ""},                      // attributes are not matched
        {"<A >v</A>", "A", ""},
        {"<A>no end", "A", ""},
        {"no start</A>", "A", ""},
        {"</A><A>v</A>", "A", "v"},                        // the closing tag must follow the opening one
        {"<A><A>in</A>out</A>", "A", "<A>in"},             // the first closing tag ends the element
        {"<AB>x</AB><A>y</A>", "A", "y"},
        {"<A></A>", "A", ""},
        {"<A>one</A><A>two</A>", "A", "one"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetXmlElementText(c.xml, c.name), c.expected) << c.xml;
}

// The five predefined entities are written; every other byte passes as it is, and what is written
// reads back through GetXmlElementText.
TEST(XmlEscapeTest, EscapesTheFiveAndCopiesTheRest) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // An ampersand is escaped even where it already begins an entity, so "&amp;" becomes
    // "&amp;amp;". Escaping must therefore happen exactly once for each text.
    const Case cases[] = {
        {"Door & <Slam>", "Door &amp; &lt;Slam&gt;"},
        {"it's \"big\"", "it&apos;s &quot;big&quot;"},
        {"tab\tline\n\x01", "tab\tline\n\x01"},
        {"K\xC3\xB6ln \xE2\x86\x92", "K\xC3\xB6ln \xE2\x86\x92"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
        // The reader decodes once, which undoes one escaping; the tags are added after it, so they
        // stay markup.
        EXPECT_EQ(GetXmlElementText("<A>" + XmlEscape(c.text) + "</A>", "A"), c.text) << c.text;
    }
}

TEST(ToUpperCopyTest, RaisesOnlyAsciiLetters) {
    // The bytes C3 A9 of the accented letter pass through, while the plain 't' between two of them
    // is raised.
    EXPECT_EQ(ToUpperCopy("door wood-2 \xC3\xA9t\xC3\xA9"), "DOOR WOOD-2 \xC3\xA9T\xC3\xA9");
    EXPECT_EQ(ToUpperCopy(""), "");
}

TEST(TokenizeWordsTest, CollectsLowerCaseWordsOnce) {
    struct Case {
        Words before;
        std::string text;
        Words expected;
    };
    // A word is a run of ASCII letters and digits at least two bytes long, so "2", "a" and "b" are
    // dropped while "x2" and "42" stay. In the first case '-' and '_' split, and "BIG" is dropped
    // because its lower-case form is already listed. The last word needs no separator after it.
    const Case cases[] = {
        {{}, "Door-Slam 2 big_BIG", {"door", "slam", "big"}},
        {{"slam"}, "slam DOOR slam", {"slam", "door"}},   // the list is not cleared first
        {{}, "x2 42 a b", {"x2", "42"}},
        {{}, "caf\xC3\xA9 na\xC3\xAFve", {"caf", "na", "ve"}},   // every byte >= 0x80 splits
        {{}, "", {}},
        {{}, "end", {"end"}},
    };
    for (const Case& c : cases) {
        Words words = c.before;
        TokenizeWords(words, c.text);
        EXPECT_EQ(words, c.expected) << c.text;
    }
}

TEST(TokenizeWordsTest, FlushClearsTheWordEvenWhenNotAdded) {
    Words words = {"door"};
    // The three starts are a word too short to keep, one already listed and a new one. If a
    // rejected word were not cleared, the next one would be glued to it: "x" and then "door" would
    // give "xdoor".
    for (const std::string start : {"x", "door", "oak"}) {
        std::string word = start;
        FlushWordToken(word, words);
        EXPECT_TRUE(word.empty());
    }
    EXPECT_EQ(words, (Words{"door", "oak"}));
}

TEST(AppendWordUnlessPresentTest, AppendsOnlyNewWords) {
    struct Case {
        std::string text;
        std::string word;
        std::string expected;
    };
    // Trailing blanks are cut off the word before the search, which is why "door " is found in
    // "wood door". A word that is empty after the cut adds nothing. The joining space is written
    // only when the text already holds something, so "oak" added to "" has no blank in front.
    const Case cases[] = {
        {"wood door", "door ", "wood door"},
        {"", "oak", "oak"},
        {"wood", "oak\r\n\t ", "wood oak"},
        {"wood", " \t\n", "wood"},
        {"wood", " oak", "wood  oak"},      // leading blanks stay
        {"doorway", "door", "doorway"},     // any substring counts
        {"Door", "door", "Door door"},      // exact bytes
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        AppendWordUnlessPresent(text, c.word);
        EXPECT_EQ(text, c.expected) << '"' << c.word << '"';
    }
}

TEST(FindNoCaseTest, FoldsOnlyAsciiLetters) {
    constexpr std::size_t kNone = std::string::npos;
    struct Case {
        std::string text;
        std::string needle;
        std::size_t start;
        std::size_t expected;
    };
    // An empty needle is never found, unlike with std::string::find. A start beyond the text, up
    // to npos itself, gives npos rather than a read past the end. '[' and '{' differ by 0x20 just
    // as 'A' and 'a' do, and so do the last bytes of the two accented letters, so folding by that
    // bit alone would match them.
    const Case cases[] = {
        {"door slam", "SLAM", 0, 5},
        {"Door Slam", "door", 0, 0},
        {"abab", "AB", 1, 2},
        {"abab", "ab", 3, kNone},
        {"abc", "c", 2, 2},
        {"abc", "abc", 0, 0},
        {"x", "", 0, kNone},
        {"ab", "abc", 0, kNone},
        {"abc", "a", 4, kNone},
        {"abc", "a", kNone, kNone},
        {"[x]", "{X}", 0, kNone},                      // only A-Z fold, not the neighbouring symbols
        {"caf\xC3\x89", "caf\xC3\xA9", 0, kNone},      // non-ASCII bytes compare exactly
        {"caf\xC3\xA9", "CAF\xC3\xA9", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindNoCase(c.text, c.needle, c.start), c.expected) << c.text << " / " << c.needle;
    }
}

TEST(ContainsStringTest, ExactMatchOnly) {
    // The empty string is an item like any other here: it is found because the list holds it.
    const Words list = {"door", "Slam", ""};
    EXPECT_TRUE(ContainsString(list, "door"));
    EXPECT_TRUE(ContainsString(list, ""));
    EXPECT_FALSE(ContainsString(list, "slam"));
    EXPECT_FALSE(ContainsString(list, "doo"));
    EXPECT_FALSE(ContainsString({}, "door"));
}

TEST(TrimWhitespaceTest, TrimsBlanksAndLineBreaksAtBothEnds) {
    // Space, tab, carriage return and line feed are trimmed; vertical tab and form feed are not,
    // although isspace counts them as blanks.
    const std::pair<std::string, std::string> cases[] = {
        {" \t\r\nab c\n ", "ab c"},
        {" \t\r\n", ""},
        {"", ""},
        {"\vx\f", "\vx\f"},
        {"x", "x"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TrimWhitespace(text), expected);
}

TEST(ToLowerStringTest, LowersAsciiLettersOnly) {
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range one too wide would change
    // them.
    EXPECT_EQ(ToLowerString("AbC-Z@[\xC3\x89"), "abc-z@[\xC3\x89");
    EXPECT_EQ(ToLowerString(""), "");
}

}  // namespace

namespace {

TEST(ReplaceInCommaListTest, RenamesMatchingItemsTrimmedAndJoinedWithoutBlanks) {
    struct Case {
        const char* list;
        const char* from;
        const char* to;
        const char* expected;
    };
    // Each item is trimmed, compared whole and joined again with a bare comma. An empty new name
    // leaves an empty item. The empty list is not treated as one empty item, or an empty old name
    // would turn it into "Impacts".
    const Case cases[] = {
        {"Hits, Foley", "Hits", "Impacts", "Impacts,Foley"},
        {"Foley ,  Hits  ", "Hits", "Impacts", "Foley,Impacts"},
        {"Hits,Hits", "Hits", "Impacts", "Impacts,Impacts"},
        {"Hits,,Foley", "Hits", "Impacts", "Impacts,,Foley"},   // empty items stay
        {"HitsX, Hit", "Hits", "Impacts", "HitsX,Hit"},         // whole items only
        {"hits", "Hits", "Impacts", "hits"},                     // case counts
        {"Foley , Rain", "Hits", "Impacts", "Foley,Rain"},      // rejoined even without a match
        {"", "", "Impacts", ""},                                 // an empty list stays empty
        {"Hits", "Hits", "", ""},
    };
    for (const Case& c : cases) {
        // The function edits the caller's buffer in place, so each case is copied into a writable
        // array first.
        char list[64];
        std::snprintf(list, sizeof list, "%s", c.list);
        ReplaceInCommaList(list, sizeof list, c.from, c.to);
        EXPECT_STREQ(list, c.expected) << c.list;
    }
}

TEST(ReplaceInCommaListTest, CutsTheResultToTheBufferWithoutSplittingACharacter) {
    // The size counts the terminating NUL, so 8 bytes hold 7 characters: "a,Impacts" has 9 and
    // loses its last two.
    char list[8] = "a,Hits";
    ReplaceInCommaList(list, sizeof list, "Hits", "Impacts");
    EXPECT_STREQ(list, "a,Impac");
    char accented[8] = "a,Hits";
    ReplaceInCommaList(accented, sizeof accented, "Hits", "Impa\xC3\xA9");  // the é would end past the cut
    // "a,Impa" takes 6 bytes and C3 would be the seventh, but A9 no longer fits, so both bytes are
    // dropped and the text ends one short of the limit.
    EXPECT_STREQ(accented, "a,Impa");
}

}  // namespace
