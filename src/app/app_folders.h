#pragma once
// Folders of the program.

#include <string>

// The folder of the running executable without a trailing separator; empty when it cannot be read.
std::string GetExeDirUtf8();
