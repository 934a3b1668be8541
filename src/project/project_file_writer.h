#pragma once
// The only writer of the project file: the whole document and the project state that lives beside
// it (picture, library folders, mixer, export switches, work area, linked groups, the picture read),
// collected audio and all, written atomically.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "picture/trace/trace_analysis.h"
#include "project/audio_collection.h"
#include "project/bus_layout.h"
#include "project/export_switches.h"
#include "project/project_document.h"
#include "project/project_file_format.h"
#include "project/reverb_settings.h"

// What the callers hand the writer, filled from the document, the application state and the engine.
struct ProjectSaveContext {
    ProjectDocument* document = nullptr;  // the document to write; its audio is collected
    AudioFileCheck isAudioFile;           // which sources may be copied; none when empty
    std::function<void()> afterAudioCollected;  // called between collecting and writing (tests stop there)
    std::string videoPath;                // empty when there is no picture
    float videoStartTime = 0;             // timeline time at which the picture starts
    std::vector<std::string> libraryPaths;  // library root folders, in library order
    std::string projectDescription;
    int32_t projectSampleRate = 48000;
    ExportSwitches exportSwitches;
    ReverbSettings reverb;
    float workAreaIn = -1.0f;              // negative: unset
    float workAreaOut = -1.0f;
    std::vector<Scene> scenes;
    const TraceAnalysisHead* trace = nullptr;  // the picture read; none when null
    float opticalDetail = 0.35f;
    bool traceKeepAbove = true;
    float spatialAmount = 0;
    float spatialDiffuse = 0;
    std::set<std::string> linkedGroups;
    float masterGain = 1.0f;
    float refGain = 1.0f;
    float groupGains[kMaxBusses] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// How a write went beyond its result.
struct ProjectWriteReport {
    CollectReport collect;  // sources not collected, copies made
    std::string error;      // why the project was refused, for the user; empty otherwise
    int code = 0;           // the system's error number when the file could not be written
    std::set<std::string> named;  // the paths the written file names (AddNamedPaths), when written
};

// Collects the project's audio beside path, then writes the file atomically; true when it is in
// place. A failed write leaves the previous file as it was. A project that the readers would refuse
// as too large is not written.
bool WriteProjectFile(const std::string& path, const ProjectSaveContext& context,
                      FileIdRegistry& registry = GetFileIdRegistry(), ProjectWriteReport* report = nullptr);

// The records the readers would make of this project, counted as they count a file: the writer does
// not write what the readers would refuse.
ProjectRecordCounts CountProjectRecords(const ProjectSaveContext& context);

// The text WriteProjectFile writes for a project in projectFolder whose audio went where collectMap
// says.
std::string BuildProjectFileText(const ProjectSaveContext& context, const std::string& projectFolder,
                                 const CollectedPathMap& collectMap, FileIdRegistry& registry = GetFileIdRegistry());
