#pragma once
// Prints recorded in the ledger the way the program's renders and exports record them, for tests
// that read provenance back (reconform, revert): a stereo WAV with no embedded blocks and its record.

#include <string>
#include <vector>

#include "project/event.h"
#include "project/layer.h"
#include "provenance/record/print_identity.h"

namespace qvtest {

// Writes a short stereo WAV at `path` (content following `seed`) and records it below `userFolder`
// (whose prints folder is made) as `operation` with the events and layers. The identity's printId is
// empty when the record could not be written.
PrintIdentity RecordLedgerPrint(const std::string& userFolder, const std::string& path, const std::string& operation,
                                const std::vector<Event>& events, const std::vector<Layer>& layers, int seed);

}  // namespace qvtest
