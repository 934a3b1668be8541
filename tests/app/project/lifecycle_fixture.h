#pragma once
// Tests of New, Open, Save and the backups: the folder variables point into a fresh temporary
// folder, every global the operations touch starts from its defaults, and the preferences have been
// loaded (from nothing) so that saves write them.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qvtest {

class LifecycleTest : public ::testing::Test {
protected:
    LifecycleTest();
    ~LifecycleTest() override;

    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string PrefsFile() const { return dir_.File("appdata") + "/Quorvane/com.quorvane.prefs"; }

    // A sound file in the temporary "lib" folder (a short mono sine whose length depends on the
    // name), made once; its path.
    std::string LibraryWav(const std::string& name) const;

    // The open project: events "one" (Spot at 1 s) and "two" (Clip at 3 s pinned to lib/clip.wav), a
    // layer of event 0 on lib/hit.wav with its voice, a scene, settings that differ from every
    // default, and unsaved changes.
    void BuildOpenProject() const;

    // The library sound of the open project's first layer gets new content (a sine of seconds) under
    // the same name, and the project unsaved changes.
    void ChangeSource(double seconds) const;

    TempDir dir_;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Runs fn and returns what it printed on standard output.
std::string CaptureOutput(const std::function<void()>& fn);

// Every global of the document side, the engine, the library, the picture and the clipboard back
// to its defaults, and the lock that a test left behind forgotten.
void ResetLifecycleGlobals();

}  // namespace qvtest
