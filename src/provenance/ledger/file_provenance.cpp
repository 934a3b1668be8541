/*
 * Finds the events and layers behind an audio file by reading its iXML text and, where that gives
 * no answer, looking up the ledger of prints. The revert path goes through ReadEmbeddedManifest,
 * whose yes or no HasEmbeddedManifest keeps in a mutex-guarded map until it is cleared. The
 * reconform path goes through ReadFileProvenance, which also accepts a recipe and reports which
 * kind of source answered.
 */
#include "provenance/ledger/file_provenance.h"

#include <map>
#include <memory>
#include <mutex>

#include "audio/source/ixml_chunk_reader.h"
#include "audio/source/sndfile_open.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "provenance/embed/recipe_block.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/ledger_recovery.h"
#include "provenance/ledger/print_lookup.h"

namespace {

constexpr const char* kManifestTag = "<QUORVANE_MANIFEST";
constexpr const char* kRecipeTag = "<QUORVANE_RECIPE>";

// The answers of HasEmbeddedManifest by pinned file text. The event menu asks on the UI thread;
// the mutex only keeps a call from another thread from tearing the map.
struct ManifestAnswerCache {
    std::mutex mutex;
    std::map<std::string, bool> answers;
};

ManifestAnswerCache& AnswerCache() {
    static ManifestAnswerCache cache;
    return cache;
}

// kind 0 from a ledger record, as the reconform reads it: events and layers as recorded.
bool FillFromLedger(const std::string& path, const std::string& clipName, FileIdRegistry& registry,
                    FileProvenance& result) {
    ProvenanceInfo info;
    // A record with layers but no events counts as not found here, and `result` is still untouched
    // at this point, so callers keep the kind they had.
    if (!RecoverFromLedger(GetLedgerUserFolder(), path, info, clipName, registry) || info.events.empty()) {
        return false;
    }
    result.kind = kProvenanceEvents;
    // A clip's record is placed from the clip's start, as a manifest is.
    result.events = info.heldClip ? CopyEventsRebased(info.events, info.t0) : std::move(info.events);
    // Must match the choice made for the events: with t0 12.0, a held clip's event recorded at
    // 15.0 is stored as 3.0 and needs the 12.0 to be placed again. Other records keep their
    // recorded times, so their offset is 0.
    result.t0 = info.heldClip ? info.t0 : 0.0f;
    result.layers = std::move(info.layers);
    result.printId = std::move(info.printId);
    result.fromAafExport = info.operation == "export_aaf";
    result.reauthoredDownstream = path.empty() || ParseSourceStamp(PathFileName(path)).empty();
    return true;
}

}  // namespace

std::string ReadFileIXML(const std::string& path) {
    if (path.empty()) return {};
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenRegularSndFileForRead(path, info));
    if (!file) return {};
    return ReadIXMLChunk(file.get());
}

bool RecoverRebasedFromLedger(const std::string& path, ProvenanceInfo& info, const std::string& nameHint,
                              FileIdRegistry& registry) {
    if (!RecoverFromLedger(GetLedgerUserFolder(), path, info, nameHint, registry)) return false;
    // A record keeps its events at their project times; a manifest keeps them relative to t0.
    info.events = CopyEventsRebased(info.events, info.t0);
    return true;
}

bool ReadEmbeddedManifest(const std::string& path, ProvenanceInfo& info, FileIdRegistry& registry) {
    if (path.empty()) return false;
    const std::string ixml = ReadFileIXML(path);
    // A manifest without events is accepted here, whereas ReadFileProvenance passes over it.
    if (ixml.find(kManifestTag) != std::string::npos && ReadManifestFromIXML(ixml, info, registry)) return true;
    return RecoverRebasedFromLedger(path, info, "", registry);
}

bool HasEmbeddedManifest(const Event& event) {
    if (event.shape != kShapeClip || event.pinnedFile[0] == '\0') return false;
    const std::string path(FixedTextView(event.pinnedFile));
    ManifestAnswerCache& cache = AnswerCache();
    {
        // Held for the look-up only, so no thread waits on the lock while a file is read. Two
        // threads may then work out the same answer, and the later one is stored.
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto known = cache.answers.find(path);
        if (known != cache.answers.end()) return known->second;
    }
    ProvenanceInfo info;
    const bool answer = ReadEmbeddedManifest(path, info);
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A false answer is kept as well, so a file without provenance is not opened again on each
    // frame.
    cache.answers[path] = answer;
    return answer;
}

void ClearEmbeddedManifestCache() {
    ManifestAnswerCache& cache = AnswerCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.answers.clear();
}

FileProvenance ReadFileProvenance(const std::string& path, const std::string& clipName, FileIdRegistry& registry) {
    FileProvenance result;
    if (path.empty()) {
        if (clipName.empty() || !FillFromLedger("", clipName, registry, result)) result.kind = kProvenanceNoMedia;
        return result;
    }
    const std::string ixml = ReadFileIXML(path);
    std::vector<Event> recipeEvents;
    // Held as a fallback: a manifest with events, read next, replaces these events and the kind.
    if (ixml.find(kRecipeTag) != std::string::npos && ReadRecipeFromIXML(ixml, recipeEvents, registry)) {
        result.kind = kProvenanceRecipeOnly;
        result.events = std::move(recipeEvents);
    }
    ProvenanceInfo manifest;
    if (ixml.find(kManifestTag) != std::string::npos && ReadManifestFromIXML(ixml, manifest, registry) &&
        !manifest.events.empty()) {
        result.kind = kProvenanceEvents;
        result.events = std::move(manifest.events);
        result.layers = std::move(manifest.layers);
        result.t0 = manifest.t0;
        result.printId = std::move(manifest.printId);
        return result;
    }
    // A recipe ends the search before the ledger, so its result has no layers and no print id.
    if (result.kind == kProvenanceRecipeOnly) return result;
    // The return value can be ignored: on failure `result` still has its initial kind,
    // kProvenanceNotFound.
    FillFromLedger(path, clipName, registry, result);
    return result;
}
