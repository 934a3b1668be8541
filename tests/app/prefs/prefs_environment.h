#pragma once
// A test with its own per-user and user content folders: the folder variables point into a fresh
// temporary folder, and every global the preferences touch starts from its defaults.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qvtest {

// Sets an environment variable, or removes it for nullopt.
void SetVariable(const std::string& name, const std::optional<std::string>& value);

// The variables that place the per-user folders, with their values now (nullopt when unset), to
// give back to SetVariable when the test ends.
std::map<std::string, std::optional<std::string>> SaveFolderVariables();

// The application state, document, engine, device, library and renderer copies back to defaults.
void ResetPrefsGlobals();

class PrefsTest : public ::testing::Test {
protected:
    PrefsTest();
    ~PrefsTest() override;

    std::string AppDataDir() const { return dir_.File("appdata") + "/Quorvane"; }
    std::string PrefsFile() const { return AppDataDir() + "/com.quorvane.prefs"; }
    std::string ProfileDir() const { return dir_.File("profile"); }
    std::string ContentDir() const { return ProfileDir() + "/Documents/Quorvane"; }

    // Writes the preferences file with the given text, making its folder.
    void WritePrefsFile(const std::string& text) const;
    std::string ReadPrefsFile() const { return ReadFileBytes(PrefsFile()); }

    // A fresh start: every global back to defaults, then LoadPrefs, as the first frame does.
    void Restart() const;

    TempDir dir_;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qvtest
