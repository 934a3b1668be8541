#pragma once
// The first reader of a project file: it checks the file, fills the open document and returns what
// else the file holds for the application (picture, description, library folders, missing files,
// the picture read with its settings, linked groups). It is the only reader that can refuse a file,
// and a refused file leaves the document untouched.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "foundation/json_reader.h"
#include "picture/trace/trace_analysis.h"
#include "project/project_document.h"
#include "project/project_file_format.h"
#include "project/project_load_result.h"
#include "project/project_settings_reader.h"

// The stored events with their bounce sources, each of which becomes a whole event record.
std::size_t CountStoredEvents(const JsonValue& events);
// The records that reading root would make, counted for the memory budget.
ProjectRecordCounts CountStoredProjectRecords(const JsonValue& root);
// A project file read apart from any document: when result is ok, fields hold what goes into one.
struct ProjectFileRead {
    ProjectLoadResult result;
    ProjectDocumentFields fields;
};

// Reads the project file at path without touching a document, registering the file identities it
// names with registry. currentLayout is the track layout of the document the read will go into (what
// the file does not name stays as it is). settings, when given, receives what ReadProjectSettings(path)
// would give, whether or not the file is accepted. The slow part of an open runs here, so that no
// lock the player needs is held while a large file is parsed.
ProjectFileRead ReadProjectFileApart(const std::string& path, const TrackLayout& currentLayout,
                                     ProjectFileSettings* settings, FileIdRegistry& registry = GetFileIdRegistry());

// Puts an accepted read into document in one step, under its layers mutex; read.fields is emptied.
void CommitProjectFileRead(ProjectDocument& document, ProjectFileRead& read);

// Reads the project file at path (UTF-8) into document. The document changes only when the result
// is ok; the file identities the file names are registered with registry.
ProjectLoadResult ReadProjectFile(const std::string& path, ProjectDocument& document,
                                  FileIdRegistry& registry = GetFileIdRegistry());

// ReadProjectFile and ReadProjectSettings of the same file from one reading of its text, for an open
// that reads the project file itself rather than a backup: settings is what ReadProjectSettings(path)
// would give, whether or not the file is accepted.
ProjectLoadResult ReadProjectFileAndSettings(const std::string& path, ProjectDocument& document,
                                             ProjectFileSettings& settings,
                                             FileIdRegistry& registry = GetFileIdRegistry());
