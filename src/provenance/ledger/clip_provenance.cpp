/*
 * Gives a clip event the events that made its file, taking the first of recipe, manifest and
 * ledger record that yields some; the iXML text is read once and serves both embedded blocks.
 */
#include "provenance/ledger/clip_provenance.h"

#include <utility>
#include <vector>

#include "project/event.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/embed/recipe_block.h"
#include "provenance/ledger/file_provenance.h"

bool ReadClipProvenance(Event& clipEvent, const std::string& path) {
    if (!clipEvent.bounceSource.empty() || path.empty()) return false;
    const std::string ixml = ReadFileIXML(path);
    std::vector<Event> events;
    if (ixml.find("<QUORVANE_RECIPE>") != std::string::npos && ReadRecipeFromIXML(ixml, events)) {
        clipEvent.bounceSource = std::move(events);
        return true;
    }
    ProvenanceInfo manifest;
    // Searched without its closing ">", so an opening tag with attributes matches too. A manifest
    // that reads well but holds no events falls through to the ledger.
    if (ixml.find("<QUORVANE_MANIFEST") != std::string::npos && ReadManifestFromIXML(ixml, manifest) &&
        !manifest.events.empty()) {
        clipEvent.bounceSource = std::move(manifest.events);
        return true;
    }
    ProvenanceInfo record;
    if (RecoverRebasedFromLedger(path, record, "") && !record.events.empty()) {
        clipEvent.bounceSource = std::move(record.events);
        return true;
    }
    return false;
}
