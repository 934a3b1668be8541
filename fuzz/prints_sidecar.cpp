// Arbitrary bytes as a prints sidecar found beside a dropped file. Splitting must never crash, and
// every record it cuts is a slice of the text from a '{' to its matching '}'. An import from the
// sidecar must never write anywhere but the ledger's records folder and its two index files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/json_reader.h"
#include "provenance/ledger/prints_sidecar.h"
#include "reader_checks.h"

#define Check(condition) FuzzCheckAt("prints_sidecar", (condition), __LINE__)

namespace {

namespace fs = std::filesystem;

// <root>/export/Stems/door.wav with the sidecar beside it, and <root>/user as the per-user folder. The
// root lies a few folders below the scratch folder that is checked, so that a path climbing out of the
// ledger lands where the check sees it.
struct SidecarScratch {
    fs::path top;
    fs::path root;
    std::string user;
    std::string audio;
    std::string sidecar;
};

const SidecarScratch& Scratch() {
    static const SidecarScratch scratch = [] {
        SidecarScratch s;
        s.top = fs::path(MakeFuzzScratchPath("sidecar", "x")).parent_path();
        s.root = s.top / "a" / "b" / "c" / "d" / "e" / "f";
        fs::create_directories(s.root / "export" / "Stems");
        fs::create_directories(s.root / "user");
        s.user = (s.root / "user").string();
        s.audio = (s.root / "export" / "Stems" / "door.wav").string();
        s.sidecar = (s.root / "export" / "Stems" / "f.qvprints.json").string();
        PutFile(s.audio, "not audio");
        return s;
    }();
    return scratch;
}

void CheckRecordSlices(std::string_view text) {
    for (const std::string& record : SplitSidecarRecords(text)) {
        Check(record.size() >= 2 && record.front() == '{' && record.back() == '}');
        Check(text.find(record) != std::string_view::npos);
        JsonValue value;
        ParseJsonDocument(record, value);  // must not crash whatever the slice holds
    }
}

void CheckLedgerStaysInPlace(const SidecarScratch& s) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(s.top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_directory()) continue;
        const std::string relative = it->path().lexically_relative(s.root).generic_string();
        const bool allowed = relative == "export/Stems/door.wav" || relative == "export/Stems/f.qvprints.json" ||
                             relative.rfind("user/Prints/records/", 0) == 0 ||
                             relative == "user/Prints/index.tsv" || relative == "user/Prints/sources.tsv";
        Check(allowed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckRecordSlices(text);
    if (SplitSidecarRecords(text).empty()) return 0;  // nothing an import could match

    const SidecarScratch& s = Scratch();
    if (!PutFile(s.sidecar, text)) return 0;
    ImportPrintFromSidecar(s.user, s.audio, "~QVAAAAAAAA", 0x00000000000000aaULL, "1111111111111111");
    CheckLedgerStaysInPlace(s);
    std::error_code error;
    fs::remove_all(fs::path(s.user) / "Prints", error);
    return 0;
}
