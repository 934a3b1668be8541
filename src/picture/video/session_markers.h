#pragma once
// The markers of an imported session text, which the application state holds, and the reader of
// the session text's markers listing that fills them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One marker of an imported session text, and one scene boundary of it.
struct SessionMarker {
    int32_t kind = 0;  // EventShape of the event to create: 0 Spot, 1 Bloom
    float time = 0;
    float duration = 3.0f;
    float weightCenter = 0.3f;
    float spread = -1.0f;     // -1 keeps the event's default
    float gain = -1.0f;       // -1 gives 1.0
    float syncRatio = -1.0f;  // -1 keeps the event's default
    char text[128] = {};
    char name[128] = {};
    char recipeName[64] = {};
    bool enabled = true;
};

struct SceneMarker {
    float time = 0;
    char name[64] = {};
    char text[128] = {};
};

// Lower-casing byte by byte (C locale); trimming of blanks, TABs, CR and LF at both ends.
std::string LowerCaseWord(std::string_view text);
std::string TrimMarkerWord(std::string_view text);
std::string TrimMarkerColumn(std::string_view text);

// Sets kind, weightCenter, text and recipeName of a marker from its name: a leading recipe name
// (before the first comma, any case) followed by words, or kind ("spot", "bloom"; "contour",
// "fill", "scatter", "clip", "bed" count as one and are dropped) and band words ("sub" .. "air")
// among the words, the first of each whatever their order. The words left over become the text.
void ClassifyMarker(std::string_view nameText, const std::vector<std::string>& recipeNames, SessionMarker& marker);

// Reads the markers listing of a session text (already in memory) into markers and scene markers,
// both emptied first; fps is the frame rate of timecodes until a "TIMECODE FORMAT:" line changes it.
// Rows with too few columns or no name are skipped; a time that does not read gives 0 s.
void ParseSessionTextMarkers(std::string_view text, float fps, std::vector<SessionMarker>& markers,
                             std::vector<SceneMarker>& sceneMarkers, const std::vector<std::string>& recipeNames);

// The same from a file. False, with both lists empty and the reason in error, when the file cannot be
// read.
bool ImportSessionTextMarkers(const std::string& path, float fps, std::vector<SessionMarker>& markers,
                              std::vector<SceneMarker>& sceneMarkers, const std::vector<std::string>& recipeNames,
                              std::string* error);
