#pragma once
// What a project file holds beside the document, for the application, and whether the file was
// accepted: the first reader (project/project_file_reader.h) checks the file, the document reader
// (project/project_document_reader.h) fills the rest.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "picture/trace/trace_analysis.h"

struct ProjectLoadResult {
    bool ok = false;          // the file was accepted and the document filled
    std::string error;        // why the file was refused
    std::string warning;      // set for a file that asks for a newer reader
    bool damaged = false;     // the text was cut short or held what JSON cannot, or a value of the wrong
                              // type (which took its default); read as far as it goes
    std::string videoPath;    // made absolute
    float videoStartTime = 0;
    std::vector<std::string> libraryPaths;  // as stored
    std::vector<std::string> missingFiles;  // layer sources and the picture that are missing
    int32_t projectSampleRate = 48000;
    std::string projectDescription;
    TraceAnalysisHead trace;  // the stored picture read
    float opticalDetail = 0.35f;
    bool traceKeepAbove = true;
    float spatialAmount = -1.0f;   // negative: not in the file
    float spatialDiffuse = -1.0f;  // negative: not in the file
    std::set<std::string> linkedGroups;
};
