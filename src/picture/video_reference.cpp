#include "picture/video_reference.h"

VideoReference shownVideo;

// Interim: nothing is ever loaded until the picture reference lands, so only the fields reset.
void UnloadVideo(VideoReference& reference) {
    const float start = reference.videoStartTime;
    reference = VideoReference{};
    reference.videoStartTime = start;
}

// Interim: adds nothing until the reference audio lands.
void MixVideoRefAudioAtTimelineTime(float*, float*, int, double, int) {}
