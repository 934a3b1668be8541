/*
 * Builds a small project in the program's globals out of generated door sounds, so that tests can
 * work on real layers and voices. The sounds are written as WAV files and analysed into a palette,
 * the keyword index is rebuilt over it, events asking for "door" are added, and a full build is
 * run on the calling thread. The session lives in gLibrary, gDoc, gEngine and gApp, so a test that
 * starts one has to end it as well. Redirecting the user folders is independent of this and lasts
 * as long as its object.
 */
#include "app/engine/built_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/edit/event_commands.h"
#include "app/engine/render_changed_events.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/source/render_preferences.h"
#include "foundation/fixed_text.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/generation_random.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "support/document_globals.h"
#include "support/sound_file.h"

namespace qvtest {

namespace {

constexpr int kSessionRate = 48000;

// The text is copied because a later setenv may invalidate the pointer from getenv. The separate
// flag tells a variable that was not set from one set to an empty text, so that the restore can
// remove it again.
void SaveEnv(const char* name, std::string& value, bool& had) {
    const char* old = std::getenv(name);
    had = old != nullptr;
    if (had) value = old;
}

void RestoreEnv(const char* name, const std::string& value, bool had) {
    if (had) {
        setenv(name, value.c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// A quiet decaying hit between 40 ms of silence at each end, its pitch set by `pitch`.
bool AddDoorSound(LibraryPalette& palette, const std::string& folder, const std::string& stem, float seconds,
                  float pitch) {
    SoundFileShape shape;
    shape.rate = kSessionRate;
    shape.frames = static_cast<int64_t>(seconds * kSessionRate);
    const std::string path = folder + "/" + stem + ".wav";
    const int64_t edge = kSessionRate / 25;
    // The lambda ignores the channel, so all channels would carry the same signal. The partials
    // add up to at most 0.9, which the factor 0.25 keeps below 0.225 of full scale.
    const bool written = WriteSoundFile(path, shape, [&](int64_t frame, int) {
        if (frame < edge || frame >= shape.frames - edge) return 0.0f;
        // Time counts from the end of the leading silence, so the sine waves start at 0 and the
        // hit begins at its loudest envelope.
        const float t = float(frame - edge) / float(kSessionRate);
        const float partials = 0.5f * std::sin(6.2831853f * pitch * t) + 0.4f * std::sin(6.2831853f * 2.7f * pitch * t);
        return 0.25f * std::exp(-3.0f * t) * partials;
    });
    if (!written) return false;
    LibraryFile row = InitLibraryFile();
    row.path = path;
    row.name = stem;
    // The row joins the palette only after its analysis has succeeded; a failure leaves the
    // palette as it was.
    if (!AnalyseAudioFile(path, row)) return false;
    palette.files.push_back(row);
    return true;
}

}  // namespace

// The old values must be saved before the variables are overwritten. dir_ is a member, so it
// exists before this body runs and is destroyed only after the destructor has restored the
// environment.
UserFoldersInTemp::UserFoldersInTemp() {
    SaveEnv("APPDATA", oldAppData_, hadAppData_);
    SaveEnv("USERPROFILE", oldProfile_, hadProfile_);
    setenv("APPDATA", dir_.File("appdata").c_str(), 1);
    setenv("USERPROFILE", dir_.File("profile").c_str(), 1);
}

UserFoldersInTemp::~UserFoldersInTemp() {
    RestoreEnv("APPDATA", oldAppData_, hadAppData_);
    RestoreEnv("USERPROFILE", oldProfile_, hadProfile_);
}

std::string UserFoldersInTemp::BouncesFolder() const { return dir_.File("profile") + "/Documents/Quorvane/Bounces"; }

std::string UserFoldersInTemp::PrintsFolder() const { return dir_.File("appdata") + "/Quorvane/Prints"; }

bool BuildDoorSession(const std::string& soundFolder, int events) {
    // Starts from empty globals, so a session left by an earlier test cannot add events or sounds
    // to this one.
    ResetDocumentGlobals();
    InitSoundLibrary(gLibrary);
    // A constant clock keeps the time of the run from influencing what the build generates.
    SetGenerationClock([] { return int64_t{1700000000}; });
    spatialAmount.store(0.0f);
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Doors";
    palette.folder = soundFolder;
    const char* const stems[] = {"DOORWood_Door Slam_01",  "DOORWood_Door Slam_02",  "DOORWood_Door Knock_03",
                                 "DOORWood_Door Bang_04",  "DOORWood_Door Slam_05",  "DOORWood_Door Knock_06",
                                 "DOORWood_Door Bang_07",  "DOORWood_Door Shut_08"};
    // Each sound differs in length and pitch: 1.0 s at 220 Hz for the first, up to 1.35 s at 640
    // Hz for the eighth. An early return leaves the clock and globals changed, so EndDoorSession
    // is needed after a failure too.
    for (int i = 0; i < 8; ++i) {
        if (!AddDoorSound(palette, soundFolder, stems[i], 1.0f + 0.05f * static_cast<float>(i), 220.0f + 60.0f * i)) {
            return false;
        }
    }
    // The palette is copied in once its files are complete, and the index is rebuilt after that,
    // because the events find their sounds through it.
    gLibrary.palettes.push_back(palette);
    RebuildKeywordIndex(gLibrary);
    gDoc.normalizeLUFS = false;
    for (int i = 0; i < events; ++i) {
        const int e = AddEvent(gDoc, 2.0f + static_cast<float>(i), kShapeSpot, 0.5f);
        CopyFixedText(gDoc.events[static_cast<size_t>(e)].keywords, "door");
    }
    BuildJob job;
    job.mode = kBuildAll;
    job.full = true;
    RenderChangedEvents(job);
    // The build ran directly and not as a background task, so its finished flag is lowered here
    // and is not left for later code to find.
    gApp.busyTask.done.store(false);
    // A build that produced no voices counts as a failure, even when the document is marked as
    // built.
    return gDoc.built && !gEngine.voices.empty();
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code code;
    // The error code form yields no entries for a missing folder where the plain form would throw.
    // The order of directory entries is unspecified, hence the sort below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void EndDoorSession() {
    SetGenerationClock({});
    spatialAmount.store(0.0f);
    InitSoundLibrary(gLibrary);
    ResetDocumentGlobals();
}

}  // namespace qvtest
