#pragma once
// Pitch detection of a rendered layer and the shift that moves it onto the project's scale.

struct Layer;
struct Voice;

struct DetectedPitch {
    bool found = false;
    float frequency = 0.0f;   // Hz, 20..10000 when found
    float confidence = 0.0f;  // above 0.25 when found
};

// Estimates the pitch of the voice's loudest stretch (mono, or the mean of a stereo pair) from up
// to three segments of at most 32768 frames, 8192 apart, starting at the loudest 4096-frame window.
// Three results give the median, two the more confident; none: not found.
DetectedPitch DetectVoicePitch(const Voice& voice, int rate);

// Analyses the voice and, when a pitch is found, stores it in the layer (detectedPitch, detectedNote,
// detectedCents, pitchConfidence) and sets scaleSnap and pitchShift = scaleSnap + pitchVarShift.
// The snap is 0 when `scaleOff` (the event forces tuning off) or the scale has no degrees. Nothing
// changes when no pitch is found.
void SnapLayerToScale(Layer& layer, const Voice& voice, int rate, int scaleType, int scaleRoot, bool scaleOff);
