// Arbitrary bytes as a compound file: every stream it lists is read whole and in pieces, each as
// long as its entry says, or refused with a reason. The same bytes as an AAF file through the
// stored-format reader: it must never crash, hang or grow without bound; an accepted file must hold only weak references whose paths come from its
// table, collections whose keys match their elements, and added pids of 0x8000 and above. An
// accepted file is then imported as a reconform timeline (its embedded essence extracted into a
// scratch folder that is emptied after every input); every clip it gives must name its track.

#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "aaf/file/aaf_model.h"
#include "aaf/read/aaf_compound_reader.h"
#include "aaf/read/aaf_stored_reader.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "foundation/path_parts.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("aaf_reader", (condition), __LINE__)

std::string& ScratchFolder() {
    static std::string folder;
    return folder;
}

void ImportTimeline(const std::uint8_t* data, std::size_t size) {
    AafStoredFile file;
    std::string error;
    AafReadOptions options;
    options.deferDataStreams = true;
    if (!ReadAafStoredMemory(data, size, file, error, options)) return;
    SessionImport session;
    ImportAafStoredTimeline(file, ScratchFolder() + "/input.aaf", ScratchFolder() + "/media", session);
    for (const SessionClip& clip : session.clips) {
        Check(clip.trackIndex >= 0 && std::size_t(clip.trackIndex) < session.trackNames.size());
        Check(clip.mediaPath.empty() || clip.embedded || PathExists(clip.mediaPath));
    }
    for (const std::string& name : ListFolderEntries(ScratchFolder() + "/media"))
        RemovePath(ScratchFolder() + "/media/" + name);
}

void ReadEveryStream(const std::uint8_t* data, std::size_t size) {
    CompoundFile file;
    std::string error;
    if (!OpenCompoundMemory(data, size, file, error)) {
        Check(!error.empty());
        return;
    }
    Check(!file.entries.empty() && file.entries[0].type == kCompoundRoot);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t e = 0; e < file.entries.size(); ++e) {
        const CompoundEntry& entry = file.entries[e];
        for (std::uint32_t child : entry.children) Check(FindCompoundChild(file, e, file.entries[child].name) >= 0);
        if (entry.type != kCompoundStream) continue;
        Check(entry.size <= size);
        error.clear();
        if (!ReadCompoundStream(file, e, bytes, error)) {
            Check(!error.empty());
            continue;
        }
        Check(bytes.size() == entry.size);
        std::uint64_t handed = 0;
        const std::uint64_t copied = CopyCompoundStream(file, e, 700, [&](const std::uint8_t* piece, std::size_t n) {
            Check(n <= 700 && handed + n <= bytes.size() && std::equal(piece, piece + n, bytes.begin() + handed));
            handed += n;
            return true;
        });
        Check(copied == bytes.size());
    }
}

void Walk(const AafStoredFile& file, const AafObject& object, int depth) {
    Check(depth <= 80);
    for (const AafProperty& p : object.properties) {
        if (p.form == kAafFormWeakRef || p.form == kAafFormWeakVector || p.form == kAafFormWeakSet) {
            Check(p.weakTableIndex >= 0 && std::size_t(p.weakTableIndex) < file.referencedPaths.size());
            for (const auto& key : p.keys) ResolveAafWeak(file.root, p.targetPath, key);
        }
        if (p.form == kAafFormStrongSet) Check(p.keys.size() == p.objects.size());
        if (p.form == kAafFormStrongRef) Check(p.objects.size() == 1);
        for (const auto& child : p.objects) Walk(file, *child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char scratch[] = "/tmp/qv-fuzz-aaf-XXXXXX";
    if (mkdtemp(scratch)) ScratchFolder() = scratch;
    std::atexit([] {
        RemovePath(ScratchFolder() + "/media");
        RemovePath(ScratchFolder());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadEveryStream(data, size);
    AafStoredFile file;
    std::string error;
    if (!ReadAafStoredMemory(data, size, file, error)) {
        Check(!error.empty());
        return 0;
    }
    for (const auto& entry : file.dynamicPids) Check(entry.first >= 0x8000);
    Walk(file, file.root, 0);
    if (!ScratchFolder().empty()) ImportTimeline(data, size);
    return 0;
}
