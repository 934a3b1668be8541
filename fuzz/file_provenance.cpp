// Arbitrary bytes as an audio file whose provenance is read back: the iXML chunk reader, the
// embedded-manifest reader, the session-file reader and the clip reader must never crash or hang.
// The chunk text stays within the read cap and ends in no zero byte; with no ledger the answers
// come from the file alone: a kind of 0, 1 or 2, layers only from an embedded manifest (kind 0),
// events for kinds 0 and 1, no print id for a recipe, and a clip's events only when the file gave
// any.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "audio/source/ixml_chunk_reader.h"
#include "audio/source/sndfile_open.h"
#include "project/event.h"
#include "provenance/ledger/clip_provenance.h"
#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/ledger_paths.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("file_provenance", (condition), __LINE__)

const std::string& AudioPath() {
    static const std::string path = MakeFuzzScratchPath("provenance", "Fuzz.wav");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = AudioPath();
    if (!PutFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    SetLedgerUserFolder("");  // no ledger: the file alone answers
    FileIdRegistry registry;

    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
    if (file) {
        const std::string text = ReadIXMLChunk(file.get(), 4096);
        Check(text.size() <= 4096);
        Check(text.empty() || text.back() != '\0');
    }
    file.reset();
    const std::string text = ReadFileIXML(path);
    Check(text.size() <= kIXMLReadCap && (text.empty() || text.back() != '\0'));

    const FileProvenance read = ReadFileProvenance(path, "", registry);
    Check(read.kind >= kProvenanceEvents && read.kind <= kProvenanceNotFound);
    Check(read.kind == kProvenanceEvents || read.layers.empty());
    Check(!read.reauthoredDownstream && !read.fromAafExport);
    Check((read.kind == kProvenanceNotFound) == read.events.empty());
    Check(read.kind != kProvenanceRecipeOnly || read.printId.empty());

    ProvenanceInfo manifest;
    if (ReadEmbeddedManifest(path, manifest, registry)) Check(!manifest.layers.empty());

    Event clip;
    const bool filled = ReadClipProvenance(clip, path);
    Check(filled == !clip.bounceSource.empty());
    Check(filled == (read.kind != kProvenanceNotFound));
    std::fflush(stdout);
    return 0;
}
