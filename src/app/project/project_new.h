#pragma once
// New: an empty project in place of the open one. Runs on the UI thread. The files of a project
// and what each operation may delete or overwrite: see project_save.h.

#include "app/state/app_state.h"

// Starts an empty project: empties the document, the engine's voices and caches, the undo history,
// the selection and the view, releases the lock of the project that was open and shows "New
// project".
void NewProject();

// Clears the per-project state of the picture read and the marker import.
void ResetProjectUiState(AppState& app);
