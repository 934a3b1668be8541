#pragma once
// The iXML documents of written audio: the export document (exported and bounced audio, with the
// recipe block of the events that made it) and the variation document (with the sound-library
// metadata of a variation and no block). Lines end with a line feed, no byte-order mark, two spaces
// of indent per level; every text between tags is XML-escaped. The provenance blocks are inserted
// before the closing "</BWFXML>" afterwards (provenance/embed).

#include <string>
#include <vector>

#include "project/event.h"

// The declaration, "<BWFXML>", IXML_VERSION 1.5, PROJECT Quorvane, USER with Description and
// Designer Quorvane, then the recipe block of the events on its own line and "</BWFXML>". Empty
// when the events give no recipe block (none, or too large to embed).
std::string BuildExportIXML(const std::vector<Event>& events, const std::string& description);

// The same skeleton with no block; inside USER after the Description (written also when empty)
// come Keywords and CatID as given, Category and SubCategory in upper case (ASCII a to z only),
// each only when not empty.
std::string BuildVariationIXML(const std::string& description, const std::string& keywords, const std::string& catId,
                               const std::string& category, const std::string& subCategory);
