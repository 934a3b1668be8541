#pragma once
// The three operations that change which project is open - a new empty project, opening a project
// file (with recovery from its newest backup after a crash), saving to a path (Save and Save As) -
// and what they share. All run on the UI thread; none joins the background threads.

#include <string>

#include "app/app_state.h"
#include "library/sound_library.h"
#include "project/project_document.h"
#include "project/project_file_writer.h"

// Starts an empty project: empties the document, the engine's voices and caches, the undo history,
// the selection and the view, releases the lock of the project that was open and shows "New
// project".
void NewProject();

// Opens the project file at path (UTF-8). True when it was loaded; on failure the error is the
// toast and the project that was open stays as it was.
bool OpenProject(const std::string& path);

// Writes the open project to path (".qvproj" added when missing, moved into a folder of its own
// name) and makes it the open project's path. True when written; on failure the toast is "Save
// failed" and nothing changes.
bool SaveProject(std::string path);

// Where a project saved to path goes: path itself when its folder is named after it, else
// <folder>/<name>/<file name>, the folder created (errors ignored).
std::string PlaceProjectInOwnFolder(const std::string& path);

// Clears the per-project state of the picture read and the marker import.
void ResetProjectUiState(AppState& app);

// Gives every event filter item that names a palette by one of its previous names that palette's
// current name; items are trimmed of spaces and joined with "," when the filter changed.
void RemapEventLibFilters(const SoundLibrary& library, ProjectDocument& document);

// What SaveProject and AutoSave hand the writer: the open document with the application state and
// the engine settings that a project keeps.
ProjectSaveContext BuildProjectSaveContext();

// path with its last ".qvproj" replaced by ".thumb.png" (appended when there is none).
std::string MakeThumbnailPath(const std::string& path);
