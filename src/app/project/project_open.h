#pragma once
// Open: a project file in place of the open one, with recovery from its newest backup after a
// crash. Runs on the UI thread. The files of a project and what each operation may delete or
// overwrite: see project_save.h.

#include <string>

// Opens the project file at path (UTF-8). True when it was loaded; on failure the error is the
// toast and the project that was open stays as it was.
bool OpenProject(const std::string& path);
