#pragma once
// Choosing what to read when a project is opened: the project file itself, or its newest backup
// when the last run that held the project crashed after backing up changes it never saved.

#include <string>

struct ProjectReadChoice {
    std::string fileToRead;  // the project file, or backup slot 1
    bool recovered = false;  // the backup was chosen
};

// The file OpenProject reads for the project at path. Backup slot 1 is read only when the lock
// file is there, no running instance of this program holds it, and the backup was written after
// the project file; it prints "[Recovery] Crash lock detected - loading backup: %s".
ProjectReadChoice ChooseProjectFileToRead(const std::string& path);
