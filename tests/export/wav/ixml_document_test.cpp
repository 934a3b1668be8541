#include "export/wav/ixml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/fixed_text.h"
#include "project/event.h"
#include "provenance/embed/recipe_block.h"

namespace {

const char* const kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<BWFXML>\n"
    "  <IXML_VERSION>1.5</IXML_VERSION>\n"
    "  <PROJECT>Quorvane</PROJECT>\n"
    "  <USER>\n";

// The export document line by line, with the recipe block that reads back to the events; none
// without events.
TEST(BuildExportIXML, LinesAndRecipeBlock) {
    Event event;
    InitEvent(event);
    CopyFixedText(event.keywords, "door slam");
    const std::vector<Event> events = {event};
    const std::string document = BuildExportIXML(events, "Doors & <Locks>");
    const std::string expected = std::string(kDocumentHead) +
                                 "    <Description>Doors &amp; &lt;Locks&gt;</Description>\n"
                                 "    <Designer>Quorvane</Designer>\n"
                                 "  </USER>\n"
                                 "  " + BuildRecipeBlock(events) + "\n"
                                 "</BWFXML>\n";
    EXPECT_EQ(document, expected);
    std::vector<Event> read;
    ASSERT_TRUE(ReadRecipeFromIXML(document, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_STREQ(read[0].keywords, "door slam");

    EXPECT_EQ(BuildExportIXML({}, "anything"), "");
}

// The variation document: Description always, the other four only when given, category and
// subcategory raised (ASCII only), the CatID as it is, apostrophes escaped.
TEST(BuildVariationIXML, OptionalElementsAndCase) {
    struct Case {
        const char* what;
        std::string description, keywords, catId, category, subCategory;
        std::string user;  // the lines between <USER> and the Designer
    };
    const Case cases[] = {
        {"all", "Slam", "door's, wood", "DOORWood", "doors", "wood",
         "    <Description>Slam</Description>\n    <Keywords>door&apos;s, wood</Keywords>\n"
         "    <CatID>DOORWood</CatID>\n    <Category>DOORS</Category>\n    <SubCategory>WOOD</SubCategory>\n"},
        {"empty description and category", "", "k", "", "", "m\xC3\xA9tal",
         "    <Description></Description>\n    <Keywords>k</Keywords>\n"
         "    <SubCategory>M\xC3\xA9TAL</SubCategory>\n"},
        {"nothing", "", "", "", "", "", "    <Description></Description>\n"},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string(kDocumentHead) + c.user +
                                     "    <Designer>Quorvane</Designer>\n"
                                     "  </USER>\n"
                                     "</BWFXML>\n";
        EXPECT_EQ(BuildVariationIXML(c.description, c.keywords, c.catId, c.category, c.subCategory), expected)
            << c.what;
    }
}

}  // namespace
