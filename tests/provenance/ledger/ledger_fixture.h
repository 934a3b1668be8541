#pragma once
// Files and records for the ledger tests: WAV files written by the program's Broadcast WAV writer,
// the same samples re-wrapped by another writer, and a project copy with events and layers to record.

#include <cstdint>
#include <string>

#include "project/project_document.h"
#include "provenance/ledger/print_recording.h"
#include "provenance/record/exported_file.h"
#include "provenance/record/print_identity.h"

namespace ledgertest {

// A 24-bit stereo WAV of `frames` frames through WriteBWFStereo; its samples follow seed. A valid
// identity goes into the bext chunk as an export puts it there (printRef and coding history).
bool WritePrintWav(const std::string& path, const PrintIdentity& identity, int seed, std::int64_t frames = 4800);

// The samples of `from` written into a new 24-bit WAV with a title chunk and no bext: other bytes, same samples.
bool RewrapWav(const std::string& from, const std::string& to);

// A project copy with one pinned event and two layers whose files have ids.
ProjectDocumentFields SampleDocument();

// A snapshot of that document for the ledger below userFolder, with two library roots.
PrintJobSnapshot SnapshotFor(const std::string& userFolder, const ProjectDocumentFields& document);

// An exported stereo file of one second at 48 kHz.
ExportedFile ExportedStereo(const std::string& path, const PrintIdentity& identity, const std::string& kind);

// Copies a file byte for byte; false when it cannot be read or written.
bool CopyBytes(const std::string& from, const std::string& to);

}  // namespace ledgertest
