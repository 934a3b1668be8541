#pragma once
// What the launcher shows beside each recent project: the file's date and the project's description,
// each read once per run of the program and kept (a failure too, as an empty text). UI thread.

#include <string>

// The file's last-write time in local time as "%b %d, %Y  %H:%M"; empty when it cannot be read.
const std::string& FileDateString(const std::string& path);

// The "projectDescription" text of the project file at path; empty when the file cannot be read,
// is not a JSON object or has no such member.
const std::string& ReadProjectDescriptionCached(const std::string& path);

// Empties both caches (for tests).
void ClearLauncherInfoCaches();
