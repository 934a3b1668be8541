#pragma once
// The demo project: a short scene of events whose keywords match the demo library, not yet built,
// so the first Build shows the whole road from events to sound.

#include <string>

// Writes the project file at path. False, with a line on standard error, on failure.
bool WriteDemoProject(const std::string& path);
