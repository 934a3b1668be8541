/*
 * Reads session text markers into the application state and undoes the view change that
 * ExtendProjectLength makes for imported items. The two parts share the preImport values, where a
 * negative start means that nothing is saved.
 */
#include "app/project/marker_import.h"

#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "foundation/fixed_text.h"
#include "picture/video/session_markers.h"
#include "project/project_document.h"

namespace {
constexpr float kMarkerFallbackFps = 25.0f;
constexpr float kMarkerToastSeconds = 4.0f;
}  // namespace

std::string SessionTextFileName(const std::string& path) {
    // Both separators count, so "C:\mix/a.txt" gives "a.txt"; a path ending in one gives an empty
    // name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool PickAndReadSessionMarkers(bool& markersRead) {
    markersRead = false;
    if (!gApp.openFileDialog) return false;
    const std::string path = gApp.openFileDialog("Import Pro Tools Session Text", "txt");
    if (path.empty()) return false;
    gApp.markerSessionPath = path;
    gApp.sessionMarkers.clear();
    std::vector<std::string> recipeNames;
    for (const EventPreset& recipe : RecipeList) recipeNames.emplace_back(FixedTextView(recipe.name));
    // A zero or negative project rate would be no use for the import, so 25 stands in.
    const float fps = gDoc.fps > 0.0f ? gDoc.fps : kMarkerFallbackFps;
    std::string error;
    if (!ImportSessionTextMarkers(path, fps, gApp.sessionMarkers, gApp.sceneMarkers, recipeNames, &error))
        ShowStatusToast(gApp.statusToast, error, kMarkerToastSeconds, ToastTone::Failed);
    for (SessionMarker& marker : gApp.sessionMarkers) marker.enabled = true;
    markersRead = !gApp.sessionMarkers.empty();
    if (markersRead) gApp.traceImportSource = -1;
    // True even when reading failed or found nothing; callers tell that from markersRead.
    return true;
}

void RestorePreMarkerView() {
    if (gApp.preImportViewStart < 0.0f) return;
    gApp.viewStart = gApp.preImportViewStart;
    gApp.viewSpan = gApp.preImportViewSpan;
    gDoc.totalDuration = gApp.preImportLength;
    // Marks the saved view as used, so the next lengthening import saves a fresh one.
    gApp.preImportViewStart = -1.0f;
    gApp.preImportViewSpan = -1.0f;
    gApp.preImportLength = -1.0f;
}
