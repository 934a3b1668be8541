#pragma once
// File and folder dialogs through the desktop's dialog helper: zenity when present, else kdialog.
// Each call runs the helper with an argument vector and waits for it; an empty result means the user
// cancelled, the dialog failed, or neither helper is installed (which a toast then says). UI thread.

#include <string>
#include <vector>

#include "platform/dialog_helper_arguments.h"

// The toast a dialog shows instead when neither helper is installed.
inline constexpr const char* kNoDialogHelperToast = "File dialogs are missing: install zenity or kdialog";

// The helper that the dialogs use now.
DialogHelper FindDialogHelper();

// "Select a folder containing audio files to scan".
std::string PickFolderDialog();

// The export target, suggesting the open project's name (see ExportSuggestedName).
std::string ExportSaveDialog();

// A file to open; extensions is a comma-separated list without dots, or null or empty for all files;
// a "*" in the list offers "All Files" as a second choice beside the extensions.
std::string OpenFileDialog(const char* title, const char* extensions);

// A file to save; with an extension (no dot), a typed name without one gets it appended, and the
// user is asked before an existing file of that name is replaced.
std::string SaveFileDialog(const char* title, const char* extension);

// The pieces of a comma-separated extension list, trimmed, without empty pieces and without pieces
// that cannot be a plain extension (white space, glob or filter characters, longer than 63 bytes).
std::vector<std::string> SplitDialogExtensions(const char* extensions);

// True when the comma-separated list holds a "*" entry.
bool OffersAllFiles(const char* extensions);

// The project's file name without folder and extension; for a project never saved (or one whose
// name leaves nothing) the reference picture's name the same way; "Untitled" when neither gives one.
std::string ExportSuggestedName(const std::string& projectPath, const std::string& videoPath = std::string());
