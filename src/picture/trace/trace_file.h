#pragma once
// The trace files of a picture read (".qvtrace"): one reading of the picture with where it came
// from, the analysis head, the detector's parameters, every analysed frame and the suggested events,
// each with a summary of the frames around it.
//
// Design note (asymmetry): the writer prints one fixed layout (numbers in the "C" locale, a fixed
// number of decimals per column) and replaces the target only once the whole text is on disk. The
// reader parses the text as JSON and takes only what it needs: frames by column position, whatever
// "frame_columns" says, events with defaults for anything missing or not a number, and the legacy
// type name "Sweep". It derives the rest (each frame's brightness change, the keep scores), so a
// file edited by hand reads as long as it has its "frames" and "events" members.

#include <string>
#include <string_view>

#include "picture/trace/trace_analysis.h"

// Where the trace came from, written as the file's "source".
struct TraceSource {
    std::string path;        // the project's video path
    std::string appVersion;
    float sourceFps = 25;    // the project's frame rate (25 when it has none)
    float tcStartSec = 0;    // timecode in seconds of video time 0
    int width = 0;
    int height = 0;
};

// Writes the analysis as a trace file at path, replacing any file there. False, with nothing
// written, when the file cannot be made.
bool WriteTraceFile(const std::string& path, const TraceAnalysisHead& analysis, const TraceParams& params,
                    const TraceSource& source);

// Appends text to the file's text as a JSON string: a quote, a backslash before a quote or a
// backslash, every byte below 0x20 escaped (\n, \r, \t or \u00XX), every other byte as it is, a quote.
void WriteJsonStringToFile(std::string& file, std::string_view text);

// Reads a trace file into the analysis, replacing what it held. False, leaving the analysis as it
// was, when the file is missing, empty, too large for its records, or not an object with both
// "frames" and "events"; false, with the analysis cleared, when it holds neither a frame nor an
// event. Values that are missing or not numbers take their defaults.
bool LoadTraceFile(const std::string& path, TraceAnalysis& analysis);

// Clears the analysis before a file is read into it: not valid, no frames or events, maxComposite 0,
// view scales 1. The duration, rate and frame count are left for the reader.
void ResetTraceAnalysis(TraceAnalysisHead& analysis);

// The file name without its folder (after the last '/' or '\') and without its extension (from its
// last '.'): "clip.final.mov" gives "clip.final", ".mov" gives "".
std::string FileStemOfPath(const std::string& path);

// The part before the last '/' or '\'; "." when there is neither.
std::string ParentFolderOfPath(const std::string& path);

// The folder a picture read's trace file goes into: the project's folder when the project has a
// path, else appDataDir + "/Traces"; empty (nowhere) without either.
std::string TraceFileFolder(const std::string& projectPath, const std::string& appDataDir);

// The trace file of a video in a folder: folder + "/" + the video's stem + "_trace.qvtrace".
std::string TraceFilePath(const std::string& folder, const std::string& videoPath);
