#pragma once
// The argument vector that asks a dialog helper (zenity or kdialog) for a file or a folder.

#include <string>
#include <vector>

// The desktop's dialog helper that the dialogs run (platform/shell_dialogs.h), if any.
enum class DialogHelper { None, Zenity, KDialog };

// What a file dialog asks for: its kind, its title, the extensions it shows (none for all files),
// whether "All Files" is offered as a second choice beside them, and the name it suggests for a save.
struct DialogRequest {
    enum class Kind { Open, Save, Folder } kind = Kind::Open;
    std::string title;
    std::vector<std::string> extensions;
    bool allFilesChoice = false;
    std::string suggestedName;
};

// The helper's arguments for the request, program name first; the filter matches each extension
// in any case.
std::vector<std::string> DialogHelperArguments(DialogHelper helper, const DialogRequest& request);
