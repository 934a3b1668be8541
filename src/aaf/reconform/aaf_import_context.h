#pragma once
// The state of one AAF timeline import, shared by the walk, the media search and the extraction of
// embedded essence.

#include "aaf/read/aaf_stored_reader.h"
#include "aaf/reconform/session_import.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

struct AafImportContext {
    const AafStoredFile* file = nullptr;
    const AafObject* header = nullptr;
    std::string aafFolder;  // the folder that holds the AAF file
    std::string mediaFolder;  // where embedded essence is written
    SessionImport* session = nullptr;
    // Keyed by MobIdToHex of the file source mob.
    std::unordered_map<std::string, std::string> mediaByMob;  // the media path found (empty too)
    std::unordered_map<std::string, std::string> clipNameByMob;
    std::unordered_map<std::string, std::string> sourceNameByMob;  // non-empty chain names only
    std::unordered_map<std::string, bool> embeddedByMob;  // the media was extracted from the AAF
    std::unordered_map<std::string, std::string> mediaIndex;  // lower-cased file name -> path
    bool mediaIndexBuilt = false;
    // Lookups built once per import: the content's mobs and essence data by mob id, and the first
    // source clip below each (mob, slot id) a chain has passed (null when there is none).
    std::map<AafMobId, const AafObject*> mobsById;
    std::map<AafMobId, const AafObject*> essenceById;
    std::map<std::pair<const AafObject*, std::uint32_t>, std::pair<bool, const AafObject*>> slotClips;
    // Embedded essence (aaf_essence_extract.h): the files this import extracted or reused, by the
    // size and content hash of their stream; the bytes it wrote; and the most it may write, the AAF
    // file's own size (no bound when that is not known).
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> extractedByContent;
    std::uint64_t extractedBytes = 0;
    std::uint64_t extractLimit = UINT64_MAX;
};

// Frees the maps and the folder texts.
void DestroyAafImportContext(AafImportContext& context);

// The 32 bytes of a mob id as 64 lower-case hex digits, first byte first.
std::string MobIdToHex(const AafMobId& mobId);
