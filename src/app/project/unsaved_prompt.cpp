#include "app/project/unsaved_prompt.h"

#include <utility>

#include "app/engine/background_threads.h"
#include "app/prefs/preferences_write.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "project/project_document.h"

namespace {

void Quit() {
    if (!gApp.titleBar.quitApp) return;
    SavePrefs();
    JoinBackgroundThreads();
    gApp.titleBar.quitApp();
}

// Shows the prompt holding one action: a path to open, quit, or (neither) a new project.
void ShowUnsavedPrompt(const std::string& heldPath, bool quit) {
    gApp.heldOpenPath = heldPath;
    gApp.quitAfterPrompt = quit;
    gApp.unsavedPrompt = 1;
}

}  // namespace

bool HasUnsavedWork() { return gApp.projectDirty && !gDoc.events.empty(); }

void RequestOpenProject(const std::string& path) {
    if (path.empty()) return;
    if (HasUnsavedWork()) {
        ShowUnsavedPrompt(path, false);
        return;
    }
    OpenProject(path);
}

void RequestNewProject() {
    if (HasUnsavedWork()) {
        ShowUnsavedPrompt(std::string(), false);
        return;
    }
    NewProject();
}

void TakeCloseRequest() {
    if (!gApp.quitRequested) return;
    gApp.quitRequested = false;
    if (HasUnsavedWork()) {
        ShowUnsavedPrompt(std::string(), true);
        return;
    }
    Quit();
}

void TakePendingOpenPath() {
    if (gApp.pendingOpenPath.empty()) return;
    // A project named on the command line or handed over is what the user asked for: the launcher
    // would only cover it.
    gApp.launcherOpen = false;
    RequestOpenProject(std::exchange(gApp.pendingOpenPath, std::string()));
}

void ContinueAfterUnsavedPrompt() {
    if (gApp.quitAfterPrompt) {
        gApp.quitAfterPrompt = false;
        gApp.unsavedPrompt = 0;
        Quit();
    } else if (!gApp.heldOpenPath.empty()) {
        const std::string path = std::exchange(gApp.heldOpenPath, std::string());
        gApp.unsavedPrompt = 0;
        OpenProject(path);
    } else {
        gApp.unsavedPrompt = 0;
        NewProject();
    }
}

void SaveFromUnsavedPrompt() {
    std::string path = gApp.projectPath;
    if (path.empty() && gApp.saveFileDialog) path = gApp.saveFileDialog("Save Quorvane Project", "qvproj");
    if (path.empty()) return;
    // A failed save keeps the prompt: continuing would lose the work it was meant to keep.
    if (!SaveProject(path)) return;
    ContinueAfterUnsavedPrompt();
}

void DismissUnsavedPrompt() {
    gApp.unsavedPrompt = 0;
    gApp.quitAfterPrompt = false;
    gApp.heldOpenPath.clear();
}
