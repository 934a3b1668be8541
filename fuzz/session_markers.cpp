// Arbitrary bytes as a session text's markers listing: reading must never crash, hang or throw, and
// every text must stay terminated inside its field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/video/session_markers.h"
#include "reader_checks.h"

#define Check(condition) FuzzCheckAt("session_markers", (condition), __LINE__)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> recipes = {"Door Slam", "wind"};
    std::vector<SessionMarker> markers;
    std::vector<SceneMarker> scenes;
    ParseSessionTextMarkers(std::string_view(reinterpret_cast<const char*>(data), size), 25.0f, markers, scenes, recipes);
    for (const SessionMarker& marker : markers) {
        Check(marker.kind == 0 || marker.kind == 1);
        Check(marker.text[sizeof marker.text - 1] == '\0' && marker.name[sizeof marker.name - 1] == '\0');
        Check(marker.recipeName[sizeof marker.recipeName - 1] == '\0');
    }
    for (const SceneMarker& scene : scenes) Check(scene.text[sizeof scene.text - 1] == '\0');
    return 0;
}
