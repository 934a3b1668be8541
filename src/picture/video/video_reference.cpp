#include "picture/video/video_reference.h"

#include <cstdio>

VideoReference shownVideo;

// Interim: pictures cannot be decoded until the picture reference lands.
bool LoadVideo(VideoReference&, const std::string& path) {
    std::printf("[Video] Loading pictures is not available yet: %s\n", path.c_str());
    return false;
}

// Interim: pictures cannot be decoded until the picture reference lands.
bool VideoLoadingAvailable() { return false; }

// Interim: through the open-file hook, without the "All Files" choice, until the picture reference
// lands.
std::string ShowVideoOpenDialog(const OpenFileDialogHook& openFileDialog) {
    if (!openFileDialog) return std::string();
    return openFileDialog("Select a video file for reference", "mp4,mov,m4v,avi,mkv,wmv,webm,mxf");
}

// Interim: nothing is ever loaded until the picture reference lands, so only the fields reset.
void UnloadVideo(VideoReference& reference) {
    const float start = reference.videoStartTime;
    reference = VideoReference{};
    reference.videoStartTime = start;
}

// Interim: nothing is ever loaded until the picture reference lands, so there is nothing to move.
void SeekVideo(VideoReference&, float) {}

// Interim: adds nothing until the reference audio lands.
void MixVideoRefAudioAtTimelineTime(float*, float*, int, double, int) {}

// Interim: nothing is ever loaded until the picture reference lands, so there is nothing to move.
void PlayVideo(VideoReference&) {}
void PauseVideo(VideoReference&) {}

// Interim: the session-text reader is not available until the marker import lands.
bool ImportSessionTextMarkers(const std::string&, float, std::vector<SessionMarker>&, std::vector<SceneMarker>&,
                              const std::vector<std::string>&, std::string* error) {
    if (error) *error = "Importing session-text markers is not available yet";
    return false;
}

// Interim: nothing is ever loaded until the picture reference lands, so no frame is shown.
float UpdateVideo(VideoReference& reference) { return reference.currentFrameTime; }

// Interim: no load makes progress until the picture reference lands.
float GetVideoLoadProgress() { return 0.0f; }

// Interim: there is no reference audio to scale until the reference audio lands.
void SetReferenceAudioGain(VideoReference&, float) {}
