#pragma once
// The picture reference as far as the program entry needs it: the shown reference, unloaded at
// shut-down, and the hook that mixes its sound.

#include <functional>
#include <string>
#include <vector>

#include "foundation/texture.h"
#include "picture/video/session_markers.h"

struct VideoReference {
    bool loaded = false;
    float duration = 0;
    float fps = 0;
    int width = 0;
    int height = 0;
    float videoStartTime = 0;   // timeline time of video time 0; kept by UnloadVideo
    TextureId texture = 0;
    float currentFrameTime = -1.0f;
    bool decodeFailed = false;  // the decoder found that frames cannot be decoded
};

// The reference that is drawn, played and sought.
extern VideoReference shownVideo;

// Loads a picture file into the reference; true when it can be shown.
bool LoadVideo(VideoReference& reference, const std::string& path);

// Whether pictures can be loaded at all; while not, the UI offers no load and blames no file.
bool VideoLoadingAvailable();

// Moves the shown picture to a timeline time (its video time clamped to the picture's length);
// nothing when no picture is loaded. Cheap enough for every frame of a scrub.
void SeekVideo(VideoReference& reference, float timelineTime);

// Frees the decoder and the frame texture and resets the reference, keeping its start time.
void UnloadVideo(VideoReference& reference);

// The open-file dialog of the platform: a title and comma-separated extensions in, the chosen path
// out (empty when cancelled).
using OpenFileDialogHook = std::function<std::string(const char* title, const char* extensions)>;

// Asks through the dialog for a picture file ("Select a video file for reference"); empty when
// cancelled or when no dialog is given.
std::string ShowVideoOpenDialog(const OpenFileDialogHook& openFileDialog);

// Advances a pending seek or playback; returns the timeline time of the shown frame.
float UpdateVideo(VideoReference& reference);

// How far the running load has come, 0..1.
float GetVideoLoadProgress();

// The gain of the picture's reference audio in the mix.
void SetReferenceAudioGain(VideoReference& reference, float gain);

// Starts picture playback from the pending seek or the current frame; stops it.
void PlayVideo(VideoReference& reference);
void PauseVideo(VideoReference& reference);

// Reads the markers listing of a session text into markers and scene markers at the frame rate;
// markers may name saved recipes. False, with the reason in error, when it cannot be read.
bool ImportSessionTextMarkers(const std::string& path, float fps, std::vector<SessionMarker>& markers,
                              std::vector<SceneMarker>& sceneMarkers, const std::vector<std::string>& recipeNames,
                              std::string* error);

// Adds the picture's reference audio at (time - videoStartTime) into a planar stereo block.
void MixVideoRefAudioAtTimelineTime(float* left, float* right, int frames, double time, int rate);
