/*
 * Wraps the file registry's relink calls for the UI and applies their results to the open project.
 * Each action returns a refusal while the busy flag is set, otherwise a count or an outcome. The
 * caller then hands the count to FinishMissingSourceRelink, which updates paths, list and voices
 * in that order.
 */
#include "app/engine/missing_source_relinks.h"

#include <cstdio>

#include "app/engine/missing_sources_refresh.h"
#include "app/engine/render_passes.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_relink.h"
#include "library/scan/folder_scan.h"
#include "project/project_document.h"
#include "project/source_relink.h"

namespace {

constexpr float kRelinkToastSeconds = 4.0f;

bool Busy() { return gApp.busyTask.busy.load(); }

}  // namespace

int RelinkAllMissingSources() { return Busy() ? -1 : RecheckMissingFileRefs(); }

LocateFileOutcome LocateMissingFile(const std::string& fileId, const std::string& chosenPath) {
    if (Busy()) return LocateFileOutcome::Refused;
    switch (RelinkFileRef(fileId, chosenPath)) {
        case RelinkResult::Relinked: return LocateFileOutcome::Relinked;
        case RelinkResult::DifferentContent: return LocateFileOutcome::DifferentContent;
        // Every result other than the two above lands here, so a result added to RelinkResult also
        // reads as unreadable.
        default: return LocateFileOutcome::Unreadable;
    }
}

int ForceLocateMissingFile(const std::string& fileId, const std::string& chosenPath) {
    if (Busy()) return -1;
    return ForceRelinkFileRef(fileId, chosenPath) == RelinkResult::Relinked ? 1 : 0;
}

int LocateMissingInFolder(const std::string& folder) {
    if (Busy()) return -1;
    return RelinkMissingFromFolder(folder, [](const std::string& extension) { return IsSupportedAudioExtension(extension); });
}

void FinishMissingSourceRelink(int relinked) {
    if (Busy()) return;
    // Paths are rewritten before the list is collected from gDoc, so the list reflects the new
    // paths; true skips the refresh interval.
    RelinkLayerSources(gDoc);
    RefreshMissingSources(true);
    if (relinked <= 0) {
        ShowStatusToast(gApp.statusToast, "No matching files found", kRelinkToastSeconds, ToastTone::Refused);
        return;
    }
    RenderAllLayers(true);
    char text[64];
    std::snprintf(text, sizeof text, "Relinked %d file%s", relinked, relinked == 1 ? "" : "s");
    ShowStatusToast(gApp.statusToast, text, kRelinkToastSeconds);
}
