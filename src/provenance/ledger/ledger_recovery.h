#pragma once
// Recovering a file's events and layers from the ledger, for files whose embedded manifest is gone.
//
// The file is looked for by these keys, in order, each only while nothing was found: the print stamp
// in the name hint (a clip name from a session), the stamp in the file's own name, the token in its
// bext chunk, its content signature, its PCM hash, and finally a sidecar near the file, which is
// imported into the local ledger before the keys are tried once more. Several matches are narrowed by
// the content signature only; anything still ambiguous is refused rather than guessed. A print whose
// file at audioPath a later export replaced is read as the print that replaced it (CurrentPrintRows).
// The PCM hash decodes the whole file, so it is taken only when the cheaper keys found nothing.

#include <string>

#include "foundation/file_identity.h"
#include "provenance/embed/manifest_block.h"

// Fills info from the print record of the file at audioPath (or named by nameHint; either may be
// empty, not both) found in the ledger below userFolder, registering the record's file references.
// True when a print was found and yielded at least one layer; the record's events are appended even
// when it has none.
bool RecoverFromLedger(const std::string& userFolder, const std::string& audioPath, ProvenanceInfo& info,
                       const std::string& nameHint, FileIdRegistry& registry = GetFileIdRegistry());
