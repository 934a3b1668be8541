#pragma once
// Writing the essence embedded in an AAF file out as a WAV file in the reconform media folder.
//
// Design note: the essence is streamed into the file in pieces of 1 MiB, never held whole. The file
// is written under a temporary name and moved to its own name only when that name is free, so an
// earlier extraction (the user's media by now) is never replaced, and a crash leaves no half file
// under a media name. The name comes from the file mob's name, cleaned so that it stays a plain file
// name inside the media folder whatever the AAF holds. A result that does not open as sound is
// removed again.
//
// Several entries of one AAF may hold the same essence (a crafted file points every entry at one
// stream), and every reconform of a file meets the essence it met before. So before anything is
// written, a stream whose content this import or an earlier one already extracted gives that file
// again: within an import by its size and content hash, across imports by comparing the files of its
// name in the media folder with what would be written. What one import writes is bounded by the AAF
// file's own size, and nothing is written that would leave less than 64 MiB free on the media
// folder's disk; an essence refused so is named in the import's messages.

#include "aaf/reconform/aaf_import_context.h"

#include <string>

// The path of the WAV file written for `fileMob`'s embedded essence, or empty (with a message).
std::string ExtractEmbeddedEssence(AafImportContext& context, const AafObject& fileMob, const AafObject* descriptor,
                                   const std::string& name);

// The file name an extraction starts from: `name` (the mob id's first 16 hex digits when empty) with
// separators, ":" and control characters replaced by "_", cut to 200 bytes on a character boundary.
std::string EmbeddedEssenceFileStem(const std::string& name, const AafMobId& mobId);
