/*
 * Lengthens the project and widens the view to fit imported items, keeping the earlier view and
 * length for RestorePreMarkerView.
 */
#include "app/project/project_length.h"

#include <algorithm>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "project/project_document.h"

void ExtendProjectLength(const std::vector<ImportedItemSpan>& importedItems) {
    float end = 0.0f;
    for (const ImportedItemSpan& item : importedItems) end = std::max(end, item.time + item.length);
    if (gDoc.totalDuration >= end) return;
    // A second import must not overwrite the saved values with the already widened view.
    if (gApp.preImportViewStart < 0.0f) {
        gApp.preImportViewStart = gApp.viewStart;
        gApp.preImportViewSpan = gApp.viewSpan;
        gApp.preImportLength = gDoc.totalDuration;
    }
    gApp.viewStart = 0.0f;
    gDoc.totalDuration = end + 1.0f;
    gApp.viewSpan = end + 1.0f;
}
