#pragma once
// The members that recipe files and the events of chain files share: the writers of the design
// fields, the Clip block and the pinned-file lists with their identities, and the tolerant readers
// of the same. Stored times and lengths are held to the project limit as the project reader holds
// them; the list lengths are held to kMaxPresetPinnedFiles.

#include <cstddef>
#include <span>
#include <string>

#include "foundation/file_identity.h"
#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "project/event_presets.h"

// Pinned files a stored record keeps at most; a Bed holds far fewer.
constexpr std::size_t kMaxPresetPinnedFiles = 4096;

// "spread", "weightCenter", "intensityScale", "weightOffset", "alloyMorph", "pitchVariation" (only
// above 0.001) and "reverbSend".
void WritePresetShapeNumbers(JsonWriter& writer, const EventPreset& p);

// The Clip block of a Clip with a file: file, id when set, region, fades, rate when not 1, reverse
// when set, and the clip weight when withWeight and it is 0 or more. Nothing for other records.
void WritePresetClipBlock(JsonWriter& writer, const EventPreset& p, bool withWeight);

// "pinnedFileIds" with "pinnedFileHashes" and "pinnedFileSizes" from the registry (16 lower-case hex
// digits and a decimal string; an unknown id gives sixteen zeros and "0").
void WritePinnedFileIdentities(JsonWriter& writer, std::span<const std::string> ids, FileIdRegistry& registry);

// "bedLayerLoop" and "bedLayerWeight", each only when not empty.
void WriteBedLayerLists(JsonWriter& writer, const EventPreset& p);

// The design members shared by both readers, with their defaults: keywords, shape, intensity mode,
// duration, spread, weight centre, intensity scale, weight offset, alloy morph, pitch variation,
// reverb send, gain, fill layers, group override, format override (with the older "stereo"),
// library filter and both curves. The sync offset is the caller's.
void ReadPresetDesign(const JsonValue& value, EventPreset& p);

// The Clip block. legacyKeys also takes the region and fades from the older "place*" keys and reads
// "clipWeight". An empty id of a set file is computed from the file's content.
void ReadPresetClipBlock(const JsonValue& value, EventPreset& p, bool legacyKeys, FileIdRegistry& registry);

// The pinned files with their ids, identities and Bed lists. Empty and non-string files are
// dropped; computeMissingIds fills an empty id from its file's content (else it stays empty). Every
// file with an id is registered with the stored hash and size. Bed lists that are present are made
// as long as the file list.
void ReadPresetPinnedLists(const JsonValue& value, EventPreset& p, bool computeMissingIds,
                           FileIdRegistry& registry);
