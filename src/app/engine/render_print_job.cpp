/*
 * Gathers what a print needs into one RenderPrintJob: the document's fields, the engine's live
 * values, the library roots and the project and video details. The layers mutex and the engine
 * mutex are taken one after the other, never together.
 */
#include "app/engine/render_print_job.h"

#include <mutex>

#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "library/records/sound_library.h"
#include "picture/video/video_reference.h"
#include "provenance/ledger/print_record.h"

void CaptureRenderPrintJob(RenderPrintJob& out) {
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        out.document = static_cast<const ProjectDocumentFields&>(gDoc);
    }
    PrintJobSnapshot& job = out.job;
    job = PrintJobSnapshot{};
    job.userFolder = GetAppDataDir();
    // The job points into out itself, so out must stay alive and in place while job.document is
    // used.
    job.document = &out.document;
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        // The bus count comes from the copy just taken, so it matches the captured document.
        CopyEngineValuesForPrint(gEngine, out.document.trackLayout.busCount, job.live);
    }
    job.live.spatialAmount = spatialAmount.load();
    job.live.spatialDiffuse = spatialDiffuse.load();
    job.live.libraryRoots = CollectLibraryRoots(gLibrary);
    job.projectPath = gApp.projectPath;
    job.videoPath = gApp.videoPath;
    job.videoStartTime = shownVideo.videoStartTime;
}
