#pragma once
// Writing the essence embedded in an AAF file out as a WAV file in the reconform media folder.
//
// Design note: the essence is streamed into the file in pieces of 1 MiB, never held whole. The file
// is written under a temporary name and moved to its own name only when that name is free, so an
// earlier extraction (the user's media by now) is never replaced, and a crash leaves no half file
// under a media name. The name comes from the file mob's name, cleaned so that it stays a plain file
// name inside the media folder whatever the AAF holds. A result that does not open as sound is
// removed again.

#include "aaf/reconform/aaf_import_context.h"

#include <string>

// The path of the WAV file written for `fileMob`'s embedded essence, or empty (with a message).
std::string ExtractEmbeddedEssence(AafImportContext& context, const AafObject& fileMob, const AafObject* descriptor,
                                   const std::string& name);

// The file name an extraction starts from: `name` (the mob id's first 16 hex digits when empty) with
// separators, ":" and control characters replaced by "_", cut to 200 bytes on a character boundary.
std::string EmbeddedEssenceFileStem(const std::string& name, const AafMobId& mobId);
