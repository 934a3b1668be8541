#pragma once
// What a save and an autosave hand the project writer.

#include "project/project_file_writer.h"

// What SaveProject and AutoSave hand the writer: the open document with the application state and
// the engine settings that a project keeps.
ProjectSaveContext BuildProjectSaveContext();
