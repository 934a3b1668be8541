#pragma once
// Where the program keeps its files: the per-user state folder, the user content folder with its
// standard sub-folders, and the folder of the executable with the read-only resources. Every
// folder is computed from the environment on each call; an empty text means "not available".

#include <string>

// The per-user state folder: $APPDATA/Quorvane, else $USERPROFILE/AppData/Roaming/Quorvane,
// else $XDG_DATA_HOME/Quorvane, else $HOME/.local/share/Quorvane. Relative or empty variables
// count as unset. Not created here.
std::string GetAppDataDir();

// The user content folder: $USERPROFILE/Documents/Quorvane, else $HOME/Documents/Quorvane.
// Not created here.
std::string GetDocumentsDir();

// User content + "/Recipes" and "/Chains"; empty without a content folder. Not created here.
std::string GetRecipesDir();
std::string GetChainsDir();

// User content + "/Bounces", created with its parents (errors ignored); empty without a content
// folder.
std::string GetBouncesDir();

// <folder of the open project, else the user content folder>/Variations/<name>, created with its
// parents (errors ignored); empty without a base folder. A '/' in the name becomes '_', and a
// name of "." or ".." becomes "_", so the result always lies inside "Variations".
std::string GetVariationsDir(const std::string& name);

// A folder as a toast names it: under the home folder it starts with "~", and a text still longer
// than 48 bytes keeps its last two folders after "…/" ("…/Variations/Door Slam").
std::string ShortFolderText(const std::string& folder);

// The folder of the running executable without a trailing separator; empty when it cannot be read.
std::string GetExeDirUtf8();
// The same as UTF-16.
std::u16string GetExeDirWide();
