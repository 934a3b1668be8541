#pragma once
// What the writer and the readers of the project file share: the format's name and versions, the
// bounds an opened file is held to, and the loading of a file's text into a JSON tree.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/json_reader.h"
#include "foundation/record_budget.h"

inline constexpr const char kProjectFormatName[] = "Quorvane";
inline constexpr int kProjectFormatVersion = 9;
inline constexpr int kProjectMinReaderVersion = 1;

// Larger files are refused before they are read: the parsed tree takes several times the text.
inline constexpr std::uint64_t kMaxProjectFileBytes = 256ull << 20;
// The records a project file may turn into (events, layers, user shapes, file identities, the
// picture read) are held to the file record budget (foundation/record_budget.h).

// Scenes past this many are not read.
inline constexpr int kMaxProjectScenes = 10000;

// The records a project file turns into when it is read, counted from its text or from a document.
struct ProjectRecordCounts {
    std::size_t events = 0;  // bounce sources included: each is a whole event record
    std::size_t layers = 0;
    std::size_t userShapes = 0;
    std::size_t texts = 0;   // library paths, banned files and their ids
    std::size_t linkedGroups = 0;
    std::size_t traceFrames = 0;
    std::size_t traceEvents = 0;
};

// Roughly the memory those records take; the reader refuses, and the writer does not write, a
// project over kMaxFileRecordBytes.
std::size_t EstimateProjectRecordBytes(const ProjectRecordCounts& counts);

enum class ProjectTextStatus : int { Ok = 0, CannotOpen = 1, TooLarge = 2, Empty = 3 };

// Reads the file at path and parses it into root (null unless Ok). `damaged`, when given, tells
// whether the text was not one whole, well-formed JSON value (cut short, or holding what JSON cannot:
// NaN, Infinity); such a text is still read as far as it goes. textBytes, when given,
// receives the length of the text.
ProjectTextStatus LoadProjectJson(const std::string& path, JsonValue& root, bool* damaged = nullptr,
                                  std::size_t* textBytes = nullptr);

// The folder that holds the project file, against which its relative paths are resolved; "." for
// a bare file name.
std::string ProjectFolderOf(const std::string& path);
