// The program the crash test and the kill-loop tool kill: it opens a project and keeps editing it,
// saving it and backing it up through the frame's autosave check, until it is killed. A journal
// records each step as it completes, so the killer knows what the project on disk must hold at least
// and at most.
//
//   qv_crash_child <project path> <source path> <journal path> <seed> <mode>
//
// Every edit makes a new revision r of the project: the work area ends at r, and event (r - 1) mod
// kCrashChildEvents (added when missing) takes the keywords "r<r>", so the whole project follows
// from its revision. Whenever r / 3 changes, the source file gets the sound of that audio revision
// (rewritten under the same name, as an outside editor would) and every layer is pointed at it.
// Mode 0 goes on until killed; mode 1 edits until the sound changes, then starts a save that stops
// for good between collecting the audio and writing the project file ("C r"), where it is killed.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/edit/event_commands.h"
#include "app/prefs/preferences_read.h"
#include "app/project/autosave.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/project/project_save_context.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "crash_child/crash_child.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/busy_task_runner.h"

namespace {

int journal = -1;
std::string source;

// One line, appended with a single write: whatever the kill interrupts, a line is whole or absent.
void Record(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(journal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

void GiveLayersNewSound(int revision) {
    if (!WriteFileAtomic(source, CrashChildWavBytes(CrashChildAudioRevision(revision)))) std::_Exit(5);
    for (Layer& layer : gDoc.layers) {
        layer.filepath = source;
        layer.fileId.clear();  // another content, another identity
    }
}

int EditOnce() {
    PushUndoSnapshot();
    const int revision = static_cast<int>(gApp.workAreaOut) + 1;
    const int index = (revision - 1) % kCrashChildEvents;
    if (index >= static_cast<int>(gDoc.events.size())) AddEvent(gDoc, 0.5f * static_cast<float>(index + 1), kShapeSpot, 0.5f);
    CopyFixedText(gDoc.events[index].keywords, CrashChildKeywords(revision));
    if (CrashChildAudioRevision(revision) != CrashChildAudioRevision(revision - 1)) GiveLayersNewSound(revision);
    gApp.workAreaOut = static_cast<float>(revision);
    Record("E " + std::to_string(revision));
    return revision;
}

// A save of the unsaved sound that stops for good once its audio is collected.
[[noreturn]] void StopBetweenCollectionAndWrite(const std::string& path) {
    int revision = EditOnce();
    while (CrashChildAudioRevision(revision) == CrashChildAudioRevision(revision - 1)) revision = EditOnce();
    ProjectSaveContext context = BuildProjectSaveContext();
    context.afterAudioCollected = [revision] {
        Record("C " + std::to_string(revision));
        for (;;) ::pause();
    };
    WriteProjectFile(path, context);
    std::_Exit(6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string path = argv[1];
    source = argv[2];
    journal = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (journal < 0) return 2;
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    const int mode = std::atoi(argv[5]);

    LoadPrefs();
    if (!OpenProject(path)) return 4;
    qvtest::RunBusyTaskToEnd();  // a built project loads its audio before the edits start
    gApp.autoSaveInterval = 30.0f;
    Record("R");
    if (mode == 1) StopBetweenCollectionAndWrite(path);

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
        if (gApp.statusToast.text.starts_with("Auto-saved (backup)")) Record("A " + revision);
    }
}
