/*
 * Builds two kinds of iXML text as strings. Both start with OpenDocument, which leaves the USER
 * element open, so CloseUser has to follow before the document ends. An export puts its recipe
 * block after USER, while a variation puts its keyword and category elements inside it.
 */
#include "export/wav/ixml_document.h"

#include "foundation/text_helpers.h"
#include "provenance/embed/recipe_block.h"

namespace {

// Lines 1 to 6: up to and including the Description.
void OpenDocument(std::string& out, const std::string& description) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<BWFXML>\n";
    out += "  <IXML_VERSION>1.5</IXML_VERSION>\n";
    out += "  <PROJECT>Quorvane</PROJECT>\n";
    out += "  <USER>\n";
    out += "    <Description>" + XmlEscape(description) + "</Description>\n";
}

void CloseUser(std::string& out) {
    out += "    <Designer>Quorvane</Designer>\n";
    out += "  </USER>\n";
}

void AddElement(std::string& out, const char* name, const std::string& text) {
    // An empty value drops the whole element, so no empty tags are written.
    if (text.empty()) return;
    out += std::string("    <") + name + ">" + XmlEscape(text) + "</" + name + ">\n";
}

}  // namespace

std::string BuildExportIXML(const std::vector<Event>& events, const std::string& description) {
    const std::string recipe = BuildRecipeBlock(events);
    // Without a recipe there is no document, not even the description; SetIXMLChunk sets nothing
    // for an empty text.
    if (recipe.empty()) return {};
    std::string out;
    OpenDocument(out, description);
    CloseUser(out);
    // Added without XmlEscape, so the block has to be finished markup already.
    out += "  " + recipe + "\n";
    out += "</BWFXML>\n";
    return out;
}

std::string BuildVariationIXML(const std::string& description, const std::string& keywords, const std::string& catId,
                               const std::string& category, const std::string& subCategory) {
    std::string out;
    OpenDocument(out, description);
    AddElement(out, "Keywords", keywords);
    AddElement(out, "CatID", catId);
    AddElement(out, "Category", ToUpperCopy(category));
    AddElement(out, "SubCategory", ToUpperCopy(subCategory));
    CloseUser(out);
    out += "</BWFXML>\n";
    return out;
}
