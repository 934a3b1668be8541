#pragma once
// The program's mutable global state, in one place, each with the thread that owns it and what
// guards it. "UI thread" means the thread that runs the frame loop (and, in tests, the test body).
//
// Globals of the folders below app/ cannot be declared here, since their own code reaches them and
// may not include app/: they stay beside their types, and this list names them so that the whole
// state can be read in one place. Including this header gives all of them but gDevice, shownVideo
// and those from the files read damaged on, which come with their own headers (the device and the
// video bring <memory>, which most includers do not need).
//
//   gDoc (project/project_document.h)    UI thread. `layers` and the build's fields: gDoc.layersMutex
//                                        (the build worker writes layers under it).
//   layerIdCounter (project/layer.h)     atomic; any thread that makes layers.
//   gEngine (audio/mix/mix_engine.h)     voices and mix settings under gEngine.mutex (the audio
//                                        callback only try-locks it); transport, gains and the
//                                        reverb settings are atomics.
//   gDevice (audio/device/audio_device.h) UI thread; the stream under device.streamMutex; frame
//                                        counters atomic (written by the audio callback).
//   mixVideoRefAudio (audio/mix/live_mix_steps.h) installed once by main before any stream opens.
//   channelOrderFallback, spatialAmount, spatialDiffuse, extendShortSources
//     (audio/source/render_preferences.h) atomics: written by the UI thread, read by render threads.
//   the layer render helpers (audio/mix/layer_render_pass.cpp) threads kept for the program's life;
//                                        their pass state under its own mutex, one pass at a time.
//   gLibrary, pendingLibraryFolders (library/records/sound_library.h) UI thread; a scan's results under
//                                        gLibrary.scanMutex, its progress counters atomic.
//   shownVideo (picture/video/video_reference.h) UI thread; its decoder's frame buffer under the
//                                        decoder's mutex. The video clock (SetVideoClock) UI thread.
//   the published reference sound, its start time and gain (picture/video/reference_audio.cpp)
//                                        atomics read by the audio thread; the owners of the sounds
//                                        under their own mutex, published and freed by the UI thread.
//   the video load progress (picture/video/video_load_progress.cpp) atomic: the load writes, the UI reads.
//   the shown picture's frame texture (app/picture/video_frame_upload.cpp) UI thread only.
//   the files read damaged (foundation/damaged_files.cpp) any thread, under its own mutex.
//   ledgerMutex (provenance/ledger/ledger_lock.h) any thread that writes the ledger's index files;
//                                        taken before the cross-process index lock.
//   the ledger's per-user folder (provenance/ledger/ledger_paths.cpp) set by main at start-up (tests
//                                        set their own); any thread reads it, under its own mutex.
//   the answers of HasEmbeddedManifest (provenance/ledger/file_provenance.cpp) UI thread; emptied by
//                                        RefreshMissingSources; under their own mutex.
//   the AAF segment counters (aaf/write/aaf_composition.h) atomics; the export thread writes them.
//   gsf_init (aaf/file/aaf_stored_writer.cpp) once, under a once flag, by the first AAF write.
//   the export failure reason (export/wav/export_failure.cpp) any thread (the export worker, the
//                                        busy-task worker's bounces and variations), under its own mutex.
//   pendingBextProvenance, pendingClipIXML (export/wav/bext_provenance.h) thread_local: each
//                                        writing thread sets, uses and clears its own.
//   availableBytesProbe (export/wav/export_failure.h) set by tests only while no export runs.
//   the AVX2 switch (audio/dsp/cpu_features.cpp) atomic; set by tests that compare the two copies.
//   gSessionImport (aaf/reconform/session_import.h) the reconform worker fills it while a reconform
//                                        runs; the UI thread reads it only after reconformReady is set.
//   gReconformResult (aaf/reconform/reconform_match.h) the same as gSessionImport: the worker writes
//                                        it before its release store of reconformReady; the UI thread
//                                        moves it out after an acquire load of the flag.
//
// The globals of app/'s rooms above its state room stay beside their types too, since this header
// sits in that room and may not include the rooms above it:
//   gEventClipboard (app/edit/event_clipboard.h) UI thread only.
//   gWeightProbe (app/engine/weight_probe.h)    its worker and the UI thread share the result under
//                                        gWeightProbe.resultMutex; its stop and running flags are
//                                        atomics; the rest is the UI thread's.
//   recipePreviewBusy (app/engine/recipe_previews.h) atomic: raised by the UI thread, lowered by the
//                                        preview thread. The preview thread's slot (its .cpp): UI
//                                        thread only. The render's test hook (recipe_preview_render.cpp):
//                                        set on the UI thread only while no render runs.
//   gPictureReadJob (app/picture/picture_read_worker.h) the UI thread fills it before it starts a
//                                        read; the read's worker owns it while pictureReadRunning is
//                                        set; the UI thread takes the result after seeing the flag
//                                        clear (acquire).
//   gCurrentDeliveryPlan, gDeliveryPlanValid (app/engine/delivery_preview_plan.h) UI thread only.
//   the finished bounce's slot (app/engine/bounce_job.cpp) under its own mutex: the busy-task worker
//                                        posts the result, the UI thread takes it.
//   the variation export's take hook (app/engine/variation_export.cpp): set by tests only while no
//                                        run goes on; read by the busy-task worker.
//   gTraceRecipeChoice (app/project/trace_import.h) UI thread only: the Trace tab's picker writes it,
//                                        the trace import reads it.
//
// Outside the program's own state, one global of the C library is declared where it is used:
//   environ (platform/child_process.cpp) the process environment; read only, by the thread that
//                                        starts a child (nothing here changes the environment).

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/theme_palette_size.h"
#include "app/state/undo_snapshot.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "library/records/sound_library.h"
#include "project/chain_file.h"
#include "project/event_presets.h"
#include "project/layer.h"
#include "project/project_document.h"

struct MainWindowPanels;
struct SDL_Window;

// The application state: UI thread; the fields other threads touch are atomics (see AppState).
extern AppState gApp;

// Undo and redo copies of the document, newest at the back: UI thread only.
extern std::deque<UndoSnapshot> UndoStack;
extern std::deque<UndoSnapshot> RedoStack;

// The saved recipes and chains, sorted by name, as the folder scans load them; entry i is what the
// Place Recipe (Place Chain) menu shows as its i-th entry. UI thread only.
extern std::vector<EventPreset> RecipeList;
extern std::vector<Chain> ChainList;

// The display scale (pixels = UI units x uiScale), set once at start-up before the first frame.
extern float uiScale;

// The colours of the current theme: UI thread only.
extern std::array<uint32_t, kThemePaletteSize> ThemePalette;

// Hash of the delivery declarations the shown preview was built from; -1 builds the next one
// afresh. UI thread only.
extern int gDeliveryPreviewHash;

// Window layer (defined in ui/ and platform/): UI thread only.
extern bool mainLoopRunning;                 // the frame loop runs (main sets and clears it)
extern bool textEntryActive;                 // a text field had the keyboard in the last frame
extern MainWindowPanels mainWindowPanels;    // the main window's panels, installed at start-up (ui/window/main_tabs.h)
extern SDL_Window* mainWindow;               // the program's one window
extern void* glContext;                      // its GL context (an SDL_GLContext)
