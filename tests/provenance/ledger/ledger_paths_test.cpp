/*
 * Pins down the strings the ledger builds: its folder and file paths, year and month folders,
 * timestamps, library root names, and the machine and operator names. Fixed inputs are compared
 * with exact text, while results that depend on the clock or the host are checked only for shape
 * or for not being empty. The last test changes the process environment, so it wraps each variable
 * in a scoped object that puts the old value back before the next block runs.
 */
#include "provenance/ledger/ledger_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(LedgerPathsTest, LedgerFilesLieBelowAnAbsolutePerUserFolderOnly) {
    EXPECT_EQ(GetPrintsDir("/home/u/.local/share/Quorvane"), "/home/u/.local/share/Quorvane/Prints");
    EXPECT_EQ(GetPrintIndexPath("/data"), "/data/Prints/index.tsv");
    EXPECT_EQ(GetPrintSourcesPath("/data"), "/data/Prints/sources.tsv");
    // No per-user folder, or a relative one: no ledger, and never a path in the working folder or root.
    for (const char* folder : {"", "relative/folder", "."}) {
        EXPECT_EQ(GetPrintsDir(folder), "") << folder;
        EXPECT_EQ(GetPrintIndexPath(folder), "") << folder;
        EXPECT_EQ(GetPrintSourcesPath(folder), "") << folder;
    }
}

TEST(LedgerPathsTest, SplitRecordDateTakesYearAndMonthOrFilesUnderUnknown) {
    struct Case {
        std::string text, year, month;
    };
    // The shortest text that splits has 7 characters with a dash at index 4: "1999-1x" gives
    // "1999" and "1x", while "1999-1" is one short.
    const Case cases[] = {
        {"2024-05-17T09:03:41Z", "2024", "05"},
        {"2024-5", "unknown", "00"},            // exactly 6 characters
        {"20240517T090341Z", "unknown", "00"},  // no dashes
        {"abcd-ef", "abcd", "ef"},              // the digits are not checked
        {"", "unknown", "00"},
        {"1999-1", "unknown", "00"},
        {"1999-1x", "1999", "1x"},
    };
    for (const Case& c : cases) {
        // Both outputs start with a wrong value, so a fallback that left either of them untouched
        // would fail.
        std::string year = "stale", month = "stale";
        SplitRecordDate(c.text, year, month);
        EXPECT_EQ(year, c.year) << c.text;
        EXPECT_EQ(month, c.month) << c.text;
    }
}

TEST(LedgerPathsTest, RecordPathFilesTheRecordByYearAndMonth) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(MakeRecordPath(id, "2024-05-17T09:03:41Z"), "records/2024/05/" + id + ".json");
    // "garbage" is long enough at 7 characters, but index 4 holds 'a' and not a dash, so it takes
    // the unknown/00 folder.
    EXPECT_EQ(MakeRecordPath(id, "garbage"), "records/unknown/00/" + id + ".json");
}

TEST(LedgerPathsTest, UtcTimestampOfFixedTimes) {
    // -1 must step back into the previous day rather than round toward zero, and 4102444799
    // doesn't fit in a signed 32-bit count.
    const std::pair<long long, std::string> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1715936621, "2024-05-17T09:03:41Z"},
        {951782400, "2000-02-29T00:00:00Z"},   // leap day
        {4102444799, "2099-12-31T23:59:59Z"},  // past 2038
        {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatUtcTimestamp(seconds), text) << seconds;
    const std::string now = FormatUtcTimestamp();
    // Fatal on purpose: the checks below index up to position 10, which a shorter string might not
    // have.
    ASSERT_EQ(now.size(), 20u);
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
}

TEST(LedgerPathsTest, LibraryRootIsTheLastComponentOfTheLongestMatchingRoot) {
    struct Case {
        std::vector<std::string> roots;
        std::string path, expected;
    };
    // In the first case both roots are prefixes of the path, with 6 and 12 characters; the longer
    // one wins and its last component is "Foley".
    const Case cases[] = {
        {{"D:\\SFX", "D:\\SFX\\Foley"}, "D:\\SFX\\Foley\\steps.wav", "Foley"},
        {{"D:\\SFX", "D:\\SFX\\Foley"}, "D:\\SFX\\door.wav", "SFX"},
        {{"D:\\SFX", "D:\\SFX\\Foley"}, "D:\\Other\\x.wav", ""},
        {{"D:\\SFX\\"}, "D:\\SFX\\door.wav", ""},  // a root ending in a separator names itself empty
        {{"d:\\sfx"}, "D:\\SFX\\door.wav", ""},    // case matters
        {{"/lib/sfx", "/lib/sfx/foley"}, "/lib/sfx/foley/a.wav", "foley"},
        {{"", "/lib"}, "/lib/a.wav", "lib"},                 // empty roots never match
        {{"/lib/a", "/lib/b"}, "/lib/a", "a"},               // the path may equal the root
        {{"/x/lib", "/y/lib"}, "/x/lib/a.wav", "lib"},
        {{"/lib/sfx/foley"}, "/lib/sfx", ""},                // a root longer than the path
        {{"plain"}, "plainfile.wav", "plain"},               // a byte prefix, not a folder test
        {{}, "/lib/a.wav", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FindLibraryRootOf(c.path, c.roots), c.expected) << c.path;
}

// Sets or clears an environment variable for the life of the object, restoring it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Read and copied before setenv runs, since changing the environment may invalidate the
        // pointer getenv returned.
        const char* old = std::getenv(name);
        // The flag tells a variable that was set to empty text from one that was not set at all.
        if (old != nullptr) old_ = old, hadOld_ = true;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Objects in one block are destroyed in reverse order, so nested changes to the same variable
    // would also unwind correctly.
    ~ScopedEnvironment() {
        if (hadOld_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

TEST(LedgerPathsTest, MachineAndOperatorComeFromTheirVariablesFirst) {
    {
        ScopedEnvironment machine("COMPUTERNAME", "MIXSTAGE-2");
        ScopedEnvironment user("USERNAME", "dana");
        EXPECT_EQ(GetMachineName(), "MIXSTAGE-2");
        EXPECT_EQ(GetOperatorName(), "dana");
    }
    {
        ScopedEnvironment machine("COMPUTERNAME", nullptr);
        ScopedEnvironment user("USERNAME", nullptr);
        // USER is consulted only once USERNAME is gone, which is why the line above clears it
        // first.
        ScopedEnvironment unixUser("USER", "lee");
        EXPECT_FALSE(GetMachineName().empty());  // the host name
        EXPECT_EQ(GetOperatorName(), "lee");
    }
    {
        ScopedEnvironment user("USERNAME", nullptr);
        ScopedEnvironment unixUser("USER", nullptr);
        EXPECT_FALSE(GetOperatorName().empty());  // the account of the process's user
    }
}

}  // namespace
