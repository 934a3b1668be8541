/*
 * Gives each preferences test private folders and default globals. The constructor saves the
 * folder variables, points two of them into the temporary folder and resets the globals; the
 * destructor restores the variables and resets again, so nothing leaks into the next test. Restart
 * repeats the reset and then loads the file, as a new run would.
 */
#include "prefs_environment.h"

#include <cstdlib>
#include <filesystem>

#include "app/engine/recipe_previews.h"
#include "app/prefs/preferences_read.h"
#include "app/state/app_state.h"
#include "audio/device/audio_device.h"
#include "audio/source/render_preferences.h"
#include "audio/source/source_cache.h"
#include "library/records/sound_library.h"
#include "support/document_globals.h"

namespace qvtest {

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

std::map<std::string, std::optional<std::string>> SaveFolderVariables() {
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"APPDATA", "USERPROFILE", "XDG_DATA_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        // Copied into a string because a later setenv or unsetenv may invalidate the pointer
        // getenv returned.
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    return saved;
}

void ResetPrefsGlobals() {
    // A preview render still writing into the test's folders ends first.
    JoinRecipePreviewThread();
    ResetDocumentGlobals();
    InitSoundLibrary(gLibrary);
    pendingLibraryFolders.clear();
    ResetDeviceGlobal();
    channelOrderFallback.store(0);
    spatialAmount.store(0.0f);
    spatialDiffuse.store(0.0f);
    extendShortSources.store(true);
    SetSourceCacheByteBudget(kSourceCacheDefaultByteBudget);
}

// The variables are saved in the initializer list, before the body overwrites them.
PrefsTest::PrefsTest() : saved_(SaveFolderVariables()) {
    SetVariable("APPDATA", dir_.File("appdata"));
    SetVariable("USERPROFILE", ProfileDir());
    ResetPrefsGlobals();
}

PrefsTest::~PrefsTest() {
    for (const auto& [name, value] : saved_) SetVariable(name, value);
    ResetPrefsGlobals();
}

void PrefsTest::WritePrefsFile(const std::string& text) const {
    std::filesystem::create_directories(AppDataDir());
    // A failed ASSERT returns only from this helper; the calling test goes on.
    ASSERT_TRUE(WriteFileBytes(PrefsFile(), text));
}

void PrefsTest::Restart() const {
    ResetPrefsGlobals();
    LoadPrefs();
}

}  // namespace qvtest
