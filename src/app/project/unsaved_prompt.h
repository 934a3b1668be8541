#pragma once
// The unsaved-changes prompt: the actions that would lose unsaved changes (quit, opening another
// project, a new project) wait behind it until the user saves, discards or dismisses. It holds at
// most one action: quit (quitAfterPrompt) or a project path (heldOpenPath); with neither, its
// continuation starts a new project. UI thread.

#include <string>

// True when leaving the open project would lose work: it has unsaved changes and events.
bool HasUnsavedWork();

// Opens the project at path, or, with unsaved work, holds the path behind the prompt.
void RequestOpenProject(const std::string& path);

// Starts a new project, or, with unsaved work, shows the prompt that continues with one.
void RequestNewProject();

// The frame's close request: with unsaved work the prompt is shown and quits afterwards; otherwise
// the preferences are saved, the background threads joined and the quit hook called.
void TakeCloseRequest();

// The frame's pending open path (command line, second instance), through RequestOpenProject; it
// closes the launcher.
void TakePendingOpenPath();

// Runs the held action after Save or Discard: quit, open the held path, or a new project.
void ContinueAfterUnsavedPrompt();

// The prompt's Save: saves to the project's path, or asks the save dialog for one; with a path
// saved it continues as ContinueAfterUnsavedPrompt. A cancelled dialog or a failed save leaves the
// prompt up.
void SaveFromUnsavedPrompt();

// The prompt's close button: drops the held action and hides the prompt.
void DismissUnsavedPrompt();
