#pragma once
// The document part of a project file that the first reader accepted: timeline and generation
// settings, events, layers (their sources found again), user shapes, banned files and what the
// file holds beside them for the application.

#include <string>

class JsonValue;
struct FileIdRegistry;
struct ProjectDocumentFields;
struct ProjectLoadResult;

// Reads root into fields and the rest of result (picture, description, library folders, missing
// files, linked groups, the picture read); folder resolves relative paths and version is the file's.
void ReadProjectDocumentJson(ProjectDocumentFields& fields, ProjectLoadResult& result, const JsonValue& root,
                             const std::string& folder, int version, FileIdRegistry& registry);
