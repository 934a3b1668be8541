/*
 * Makes a print for tests to find later: a tone is written as a WAV, then recorded in the ledger
 * under a new identity. A failure of either step is told only by an empty printId in the identity
 * returned.
 */
#include "support/ledger_prints.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "export/wav/bwf_writers.h"
#include "project/project_document.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_recording.h"

namespace qvtest {

PrintIdentity RecordLedgerPrint(const std::string& userFolder, const std::string& path, const std::string& operation,
                                const std::vector<Event>& events, const std::vector<Layer>& layers, int seed) {
    // 4800 frames at 48000 Hz last 0.1 s, which matches the 0.1 given to RecordRenderInLedger
    // below.
    constexpr std::int64_t kFrames = 4800;
    std::vector<float> left(static_cast<std::size_t>(kFrames));
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Seed 0 advances the left sine by 0.001 radians a frame, seed 1 by 0.002.
        left[i] = static_cast<float>(0.5 * std::sin(0.001 * (seed + 1) * double(i)));
        right[i] = static_cast<float>(0.25 * std::cos(0.003 * (seed + 2) * double(i)));
    }
    PrintIdentity identity = NewPrintIdentity();
    std::error_code error;
    std::filesystem::create_directories(GetPrintsDir(userFolder), error);
    if (!WriteBWFStereo(path, left.data(), right.data(), kFrames, 48000, 0.0, "Print", nullptr)) {
        identity.printId.clear();
        return identity;
    }
    ProjectDocumentFields document;
    document.events = events;
    document.layers = layers;
    PrintJobSnapshot job;
    job.userFolder = userFolder;
    // The job only points at the local document, which therefore has to outlive the record call.
    job.document = &document;
    if (RecordRenderInLedger(job, identity, path, operation, events, layers, 48000, 2, 24, 0.1, "").empty()) {
        identity.printId.clear();
    }
    return identity;
}

}  // namespace qvtest
