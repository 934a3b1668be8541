#pragma once
// The second reader of a project file: the settings that the application state and the engine keep
// (export switches, handles, fades, work area, scenes, reverb and gains). It checks nothing and never
// fails: whatever it cannot read takes its default.

#include <string>
#include <vector>

#include "foundation/json_reader.h"
#include "project/bus_layout.h"
#include "project/export_switches.h"
#include "project/project_document.h"
#include "project/reverb_settings.h"

struct ProjectFileSettings {
    ExportSwitches exportSwitches;
    ReverbSettings reverb;
    float workAreaIn = -1.0f;
    float workAreaOut = -1.0f;
    std::vector<Scene> scenes;
    float masterGain = 1.0f;
    float refGain = 1.0f;
    float groupGains[kMaxBusses] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// Reads the settings of the project file at path (UTF-8); the defaults when it cannot be read.
ProjectFileSettings ReadProjectSettings(const std::string& path);

// The same from a parsed document root.
ProjectFileSettings ReadProjectSettingsJson(const JsonValue& root);

// The stored "scenes" of a document root: those that end after they start, at most kMaxProjectScenes.
std::vector<Scene> ReadProjectScenes(const JsonValue& root);
