#include "project/project_file_format.h"

#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "picture/trace/trace_analysis.h"
#include "project/project_document.h"

ProjectTextStatus LoadProjectJson(const std::string& path, JsonValue& root, bool* damaged, std::size_t* textBytes) {
    root = JsonValue();
    if (damaged) *damaged = false;
    if (textBytes) *textBytes = 0;
    std::string text;
    switch (ReadWholeFile(path, kMaxProjectFileBytes, text)) {
    case FileReadStatus::CannotOpen: return ProjectTextStatus::CannotOpen;
    case FileReadStatus::TooLarge: return ProjectTextStatus::TooLarge;
    case FileReadStatus::Ok: break;
    }
    if (text.empty()) return ProjectTextStatus::Empty;
    if (textBytes) *textBytes = text.size();
    const bool wellFormed = ParseJsonDocument(text, root);
    if (damaged) *damaged = !wellFormed;
    return ProjectTextStatus::Ok;
}

std::string ProjectFolderOf(const std::string& path) {
    std::string folder = PathParent(path);
    return folder.empty() ? std::string(".") : folder;
}

// A layer read from a file takes its record and at most a block for each curve a file stores (an
// intensity array of one number fills a whole block).
constexpr std::size_t kStoredLayerBytes =
    sizeof(Layer) + sizeof(float) * (kLayerCurvePoints + kFillGainPoints + kShortCurvePoints);

std::size_t EstimateProjectRecordBytes(const ProjectRecordCounts& counts) {
    std::size_t bytes = counts.events * sizeof(Event);
    bytes += counts.layers * kStoredLayerBytes;
    bytes += counts.userShapes * sizeof(UserShape);
    bytes += counts.texts * sizeof(std::string);
    bytes += counts.linkedGroups * 4 * sizeof(std::string);  // a set node and its text
    bytes += counts.traceFrames * sizeof(TraceFrame);
    bytes += counts.traceEvents * sizeof(TraceEvent);
    return bytes;
}
