// The program the crash test kills: it opens a project and keeps editing it, saving it and backing
// it up through the frame's autosave check, until it is killed. A journal records each step as it
// completes, so the test knows what the project on disk must hold at least and at most.
//
//   qv_crash_child <project path> <journal path> <seed>
//
// Every edit makes a new revision r of the project: the work area ends at r, and event (r - 1) mod
// kCrashChildEvents (added when missing) takes the keywords "r<r>", so the whole project follows
// from its revision. Journal lines: "R" once the project is open; "E r" once revision r is made;
// "S r" once a save of revision r completed; "A r" once a backup of revision r completed.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/autosave.h"
#include "app/event_commands.h"
#include "app/preferences.h"
#include "app/project_lifecycle.h"
#include "app/undo.h"
#include "crash_child/crash_child.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"

namespace {

int journal = -1;

// One line, appended with a single write: whatever the kill interrupts, a line is whole or absent.
void Record(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(journal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

int EditOnce() {
    PushUndoSnapshot();
    const int revision = static_cast<int>(gApp.workAreaOut) + 1;
    const int index = (revision - 1) % kCrashChildEvents;
    if (index >= static_cast<int>(gDoc.events.size())) AddEvent(gDoc, 0.5f * static_cast<float>(index + 1), kShapeSpot, 0.5f);
    CopyFixedText(gDoc.events[index].keywords, CrashChildKeywords(revision));
    gApp.workAreaOut = static_cast<float>(revision);
    Record("E " + std::to_string(revision));
    return revision;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[1];
    journal = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (journal < 0) return 2;
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));

    LoadPrefs();
    if (!OpenProject(path)) return 4;
    gApp.autoSaveInterval = 30.0f;
    Record("R");

    std::uniform_real_distribution<double> frameSeconds(0.0, 20.0);
    std::uniform_int_distribution<int> oneIn(0, 5);
    for (;;) {
        const std::string revision = std::to_string(EditOnce());
        if (oneIn(random) == 0) {
            if (SaveProject(path)) Record("S " + revision);
            continue;
        }
        gApp.statusToast = {};
        RunAutoSaveCheck(frameSeconds(random));
        if (gApp.statusToast.text == "Auto-saved (backup)") Record("A " + revision);
    }
}
