#include "app/engine/missing_sources_refresh.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "provenance/ledger/file_provenance.h"

namespace {

constexpr double kMissingSourcesInterval = 2.0;

}  // namespace

void RefreshMissingSources(bool force) {
    if (!force && gApp.uiClock < gApp.missingSourcesNextRefresh) return;
    gApp.missingSourcesNextRefresh = gApp.uiClock + kMissingSourcesInterval;
    gApp.missingSources = CollectMissingSources(gDoc, gLibrary);
    // A file may have been replaced or relinked since the event menu last asked about it.
    ClearEmbeddedManifestCache();
}
