/*
 * Builds the ledger's paths as text, checks record paths and makes their folders, and supplies the
 * time, machine, operator and library root names. GetPrintsDir decides whether there is a ledger
 * at all, and its empty answer passes through LedgerFile to both index paths. MakeRecordPath only
 * joins texts; IsSafeRecordPath judges the result by its text, and CreateRecordFolders adds a
 * check against the real folders. The only state kept between calls is the per-user folder, read
 * and set under one mutex.
 */
#include "provenance/ledger/ledger_paths.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace {

// The empty case is passed on, since adding the name to an empty folder would give "/index.tsv" at
// the file system's root.
std::string LedgerFile(const std::string& userFolder, const char* name) {
    const std::string folder = GetPrintsDir(userFolder);
    return folder.empty() ? std::string() : folder + name;
}

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

namespace {

// Created on first use, so it also works when called while other static objects are still being
// initialised.
std::mutex& LedgerUserFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference, so the caller has to hold LedgerUserFolderMutex for as long as it uses
// it.
std::string& LedgerUserFolderSlot() {
    static std::string folder;
    return folder;
}

}  // namespace

void SetLedgerUserFolder(const std::string& userFolder) {
    std::lock_guard<std::mutex> lock(LedgerUserFolderMutex());
    LedgerUserFolderSlot() = userFolder;
}

std::string GetLedgerUserFolder() {
    std::lock_guard<std::mutex> lock(LedgerUserFolderMutex());
    // The copy is made before the lock is released, so a later SetLedgerUserFolder cannot change
    // what the caller got.
    return LedgerUserFolderSlot();
}

std::string GetPrintsDir(const std::string& userFolder) {
    if (userFolder.empty() || userFolder.front() != '/') return {};
    return userFolder + "/Prints";
}

std::string GetPrintIndexPath(const std::string& userFolder) { return LedgerFile(userFolder, "/index.tsv"); }

std::string GetPrintSourcesPath(const std::string& userFolder) { return LedgerFile(userFolder, "/sources.tsv"); }

bool IsSafeRecordPath(std::string_view recordPath) {
    if (recordPath.empty() || recordPath.front() == '/' || recordPath.front() == '\\') return false;
    if (recordPath.size() >= 2 && recordPath[1] == ':') return false;
    std::size_t start = 0;
    // Compares whole components: "records/../x" is refused, "records/a..b" passes. With <= a path
    // ending in a separator gives one last empty component, which is harmless.
    while (start <= recordPath.size()) {
        std::size_t end = recordPath.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = recordPath.size();
        if (recordPath.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

namespace fs = std::filesystem;

bool CreateRecordFolders(const std::string& ledgerFolder, const std::string& recordPath, std::string& error) {
    error.clear();
    if (ledgerFolder.empty() || !IsSafeRecordPath(recordPath)) {
        error = "record path outside the ledger";
        return false;
    }
    std::error_code code;
    const fs::path recordsFolder = fs::path(ledgerFolder) / "records";
    // The records folder has to exist first, because canonical fails on a missing path.
    fs::create_directories(recordsFolder, code);
    const fs::path records = code ? fs::path() : fs::canonical(recordsFolder, code);
    if (code) {
        error = code.message();
        return false;
    }
    // A folder on the way may be a link: the folder the record lands in must still be one of the
    // records folder's, checked before anything is made below it and again once it exists.
    auto insideRecords = [&](const fs::path& folder) {
        // A comparison of texts alone, valid because both paths have their links resolved. Below
        // "/u/Prints/records", the folder "/u/Prints/records/2024/05" gives "2024/05" and is
        // inside; "/tmp/x" gives a path starting with ".." and is not.
        const fs::path relative = folder.lexically_relative(records);
        return !relative.empty() && *relative.begin() != "..";
    };
    const fs::path parent = fs::path(ledgerFolder + "/" + recordPath).parent_path();
    // Resolves links in the part of the path that exists and keeps the missing rest as text, so a
    // link leading out is noticed before create_directories follows it.
    const fs::path planned = fs::weakly_canonical(parent, code);
    if (!code && !insideRecords(planned)) {
        error = "record path outside the ledger";
        return false;
    }
    if (!code) fs::create_directories(parent, code);
    const fs::path made = code ? fs::path() : fs::canonical(parent, code);
    if (code) {
        error = code.message();
        return false;
    }
    if (!insideRecords(made)) {
        error = "record path outside the ledger";
        return false;
    }
    return true;
}

void SplitRecordDate(const std::string& createdUTC, std::string& year, std::string& month) {
    // "2024-05-17T08:00:00Z" gives "2024" and "05". More than 6 characters guarantee that both
    // month characters exist.
    if (createdUTC.size() > 6 && createdUTC[4] == '-') {
        year = createdUTC.substr(0, 4);
        month = createdUTC.substr(5, 2);
    } else {
        year = "unknown";
        month = "00";
    }
}

// Nothing is checked here: a createdUTC of "2024-.." gives the month "..", which IsSafeRecordPath
// then refuses.
std::string MakeRecordPath(const std::string& printId, const std::string& createdUTC) {
    std::string year;
    std::string month;
    SplitRecordDate(createdUTC, year, month);
    return "records/" + year + "/" + month + "/" + printId + ".json";
}

std::string FormatUtcTimestamp(std::int64_t secondsSince1970) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm parts {};
    // gmtime_r fills the caller's own struct, so threads do not share a buffer; it fails when the
    // year does not fit. 0 seconds gives "1970-01-01T00:00:00Z".
    if (gmtime_r(&seconds, &parts) == nullptr) return {};
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

std::string FormatUtcTimestamp() { return FormatUtcTimestamp(static_cast<std::int64_t>(std::time(nullptr))); }

std::string GetMachineName() {
    // A variable that is set but empty still wins, and the name is then empty.
    if (std::getenv("COMPUTERNAME") != nullptr) return EnvironmentText("COMPUTERNAME");
    // The zeroed buffer and the size one short keep a terminating zero even when the name is cut
    // off.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::string GetOperatorName() {
    if (std::getenv("USERNAME") != nullptr) return EnvironmentText("USERNAME");
    if (std::getenv("USER") != nullptr) return EnvironmentText("USER");
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 with found null means the user has no account entry. The name points into
    // buffer, so it is copied before returning.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
    return found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
}

std::string FindLibraryRootOf(std::string_view path, const std::vector<std::string>& roots) {
    const std::string* best = nullptr;
    for (const std::string& root : roots) {
        if (root.empty() || root.size() > path.size()) continue;
        if (path.compare(0, root.size(), root) != 0) continue;
        // Strictly longer, so the first of equal roots stays. For "/lib/fx/a.wav" the roots "/lib"
        // and "/lib/fx" both match, and the result is "fx".
        if (best == nullptr || root.size() > best->size()) best = &root;
    }
    if (best == nullptr) return {};
    const std::size_t separator = best->find_last_of("/\\");
    return separator == std::string::npos ? *best : best->substr(separator + 1);
}
