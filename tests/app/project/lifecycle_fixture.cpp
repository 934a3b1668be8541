/*
 * Sets up and tears down the world that the project lifecycle tests run in. The constructor saves
 * the folder variables before redirecting them, resets the globals and then loads preferences; the
 * destructor resets again and puts the variables back. The helpers are const, yet they write
 * straight into gDoc, gEngine and gApp, so a test sees their effect there and not in the fixture.
 */
#include "lifecycle_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "app/edit/event_clipboard.h"
#include "app/edit/event_commands.h"
#include "app/prefs/preferences_read.h"
#include "app/prefs/prefs_environment.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/waveform_overview.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/wav_fixture.h"

namespace qvtest {

void ResetLifecycleGlobals() {
    gApp.crashLockPath.clear();  // a test's lock is its own folder's, removed with it
    ResetDocumentGlobals();
    InitSoundLibrary(gLibrary);
    pendingLibraryFolders.clear();
    CloseAudioDevice(gDevice);
    gDevice.projectRate = 0;
    gDevice.statusMessage.clear();
    spatialAmount.store(0.0f);
    spatialDiffuse.store(0.0f);
    shownVideo = VideoReference{};
    ClearEventClipboard();
    ClearWaveformOverviews();
}

// LoadPrefs comes last because it must run with the variables already pointing into the temporary
// folder.
LifecycleTest::LifecycleTest() : saved_(SaveFolderVariables()) {
    SetVariable("APPDATA", dir_.File("appdata"));
    SetVariable("USERPROFILE", std::nullopt);
    SetVariable("XDG_DATA_HOME", dir_.File("data"));
    SetVariable("HOME", dir_.File("home"));
    ResetLifecycleGlobals();
    LoadPrefs();
}

// The body runs before dir_ is destroyed, so the folder still exists while the globals are reset.
LifecycleTest::~LifecycleTest() {
    ResetLifecycleGlobals();
    for (const auto& [name, value] : saved_) SetVariable(name, value);
}

std::string LifecycleTest::LibraryWav(const std::string& name) const {
    const std::string path = dir_.File("lib/" + name);
    // An existing file is returned untouched, so content that ChangeSource wrote survives later
    // calls. By length, "hit.wav" gets 0.17 s and "clip.wav" 0.18 s.
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(dir_.File("lib"));
        // Lengths differ by name: equal content would make two names one file identity.
        EXPECT_TRUE(WriteTestWav(path, 0.1 + 0.01 * static_cast<double>(name.size()), 48000, 1));
    }
    return path;
}

// Expects an empty document, since the lines below address the added events as 0 and 1.
void LifecycleTest::BuildOpenProject() const {
    AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    AddEvent(gDoc, 3.0f, kShapeClip, 0.5f);
    CopyFixedText(gDoc.events[0].keywords, "one");
    CopyFixedText(gDoc.events[1].keywords, "two");
    CopyFixedText(gDoc.events[1].pinnedFile, LibraryWav("clip.wav"));
    gDoc.events[1].pinned = true;
    Layer layer;
    layer.eventIdx = 0;
    layer.filepath = LibraryWav("hit.wav");
    layer.duration = 0.1f;
    gDoc.layers.push_back(layer);
    gDoc.built = true;
    Scene scene;
    CopyFixedText(scene.name, "Intro");
    scene.outTime = 4.0f;
    gDoc.scenes.push_back(scene);
    gDoc.totalDuration = 42.0f;

    // The voice names its layer by index and by id, and the attack and release lists get one entry
    // alongside it, matching the voice count of 1.
    Voice voice;
    voice.layerIndex = 0;
    voice.layerId = gDoc.layers[0].id;
    voice.eventIdx = 0;
    voice.eventIntensity = gDoc.events[0].intensity;
    gEngine.voices.push_back(voice);
    gEngine.attackTimes.push_back(0.01f);
    gEngine.releaseTimes.push_back(0.1f);
    gEngine.voiceCount.store(1);

    gApp.projectDescription = "a chase";
    gApp.exportSwitches.handleDuration = 2.5f;
    gApp.exportSwitches.exportWavStems = true;
    gApp.workAreaIn = 1.0f;
    gApp.workAreaOut = 9.0f;
    gApp.projectSampleRate = 96000;
    gApp.linkedGroups = {"doors"};
    gEngine.masterGain.store(0.5f);
    gEngine.groupGain[1].store(0.25f);
    gEngine.reverbSettings.size = 0.9f;
    gApp.projectDirty = true;
}

void LifecycleTest::ChangeSource(double seconds) const {
    EXPECT_TRUE(WriteTestWav(LibraryWav("hit.wav"), seconds, 48000, 1));
    // After a save and reopen the layer names the project's copy under Audio, so it is pointed
    // back at the library file; the id is cleared because it belonged to the earlier content.
    gDoc.layers[0].filepath = LibraryWav("hit.wav");
    gDoc.layers[0].fileId.clear();
    gApp.projectDirty = true;
}

// GoogleTest allows one capture of standard output at a time, so fn must not capture it too.
std::string CaptureOutput(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace qvtest
