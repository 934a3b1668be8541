#pragma once
// The recipe block of a written file's iXML document: the events that made the file, without their
// layers, so that the file can be made again from the library ("Revert to Recipe", clip sources,
// reconform without a manifest). The block is "<QUORVANE_RECIPE>", the standard base64 of the recipe
// JSON (never compressed, so no codec attribute) and "</QUORVANE_RECIPE>", on one line. The recipe
// JSON is a line feed, then an object of "qv_recipe_version" 1, "app", "app_version" and "events"
// (event objects of provenance_json.h with their times as held), then the closing brace.
//
// When a document's budget is short the recipe block is the first thing dropped, since a manifest
// carries the same events (manifest_block.h). Stateless; any thread may call these.

#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "project/event.h"

// The recipe JSON of the events.
std::string BuildRecipeJson(const std::vector<Event>& events);

// The block, or empty when there are no events or the base64 text would exceed
// kMaxEmbeddedPayloadChars (which says so on standard output).
std::string BuildRecipeBlock(const std::vector<Event>& events);

// Reads the first recipe block of the text. True when it holds at least one event; the events are
// then appended to `events`. Any failure (no block, no closing tag, a payload that is empty, not
// base64 or not a well-formed JSON object, no events) gives false and appends nothing. Reading may
// hash pinned files whose stored id is empty (regular files only).
bool ReadRecipeFromIXML(const std::string& ixmlText, std::vector<Event>& events,
                        FileIdRegistry& registry = GetFileIdRegistry());

// The document with the recipe block on its own line before its last "</BWFXML>"; the host unchanged
// when there is no block or no closing root tag (an empty host stays empty). No budget check: the
// manifest insertion that follows applies the budget to the whole document.
std::string BuildIXMLWithRecipe(const std::string& host, const std::vector<Event>& events);

// The text with its first recipe block cut out, together with the spaces and tabs before it and the
// line breaks after it, so that cutting an inserted block gives the document as it was before.
// Unchanged when there is no complete block.
std::string ExtractRecipeBlock(const std::string& text);
