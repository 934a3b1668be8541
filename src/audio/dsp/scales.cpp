/*
 * Looks up semitone sets in a constant table and finds the shortest move from a pitch to a degree
 * of one. GetScaleIntervals does the range check and reports no degrees for a bad type, which
 * SnapToScale turns into a shift of 0. The functions keep no state.
 */
#include "audio/dsp/scales.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct ScaleRow {
    const char* name;
    int count;
    int semitones[12];
};

constexpr ScaleRow kScales[kScaleTypeCount] = {
    {"Off", 0, {}},
    {"Major", 7, {0, 2, 4, 5, 7, 9, 11}},
    {"Natural Minor", 7, {0, 2, 3, 5, 7, 8, 10}},
    {"Harmonic Minor", 7, {0, 2, 3, 5, 7, 8, 11}},
    {"Dorian", 7, {0, 2, 3, 5, 7, 9, 10}},
    {"Mixolydian", 7, {0, 2, 4, 5, 7, 9, 10}},
    {"Pentatonic", 5, {0, 2, 4, 7, 9}},
    {"Minor Pentatonic", 5, {0, 3, 5, 7, 10}},
    {"Blues", 6, {0, 3, 5, 6, 7, 10}},
    {"Whole Tone", 6, {0, 2, 4, 6, 8, 10}},
    {"Chromatic", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Maj7", 4, {0, 4, 7, 11}},
    {"Min7", 4, {0, 3, 7, 10}},
    {"Dom7", 4, {0, 4, 7, 10}},
    {"Sus4", 3, {0, 5, 7}},
    {"Sus2", 3, {0, 2, 7}},
    {"Power (1-5)", 2, {0, 7}},
};

}  // namespace

const char* ScaleTypeName(int type) {
    return type >= 0 && type < kScaleTypeCount ? kScales[type].name : "";
}

void GetScaleIntervals(int type, int (&semitones)[12], int& count) {
    std::fill(std::begin(semitones), std::end(semitones), 0);
    count = 0;
    if (type < 1 || type >= kScaleTypeCount) return;
    count = kScales[type].count;
    std::copy(kScales[type].semitones, kScales[type].semitones + count, semitones);
}

float SnapToScale(int note, float cents, float pitchVarShift, int scaleType, int scaleRoot) {
    int intervals[12];
    int count = 0;
    GetScaleIntervals(scaleType, intervals, count);
    if (count == 0) return 0.0f;
    // Adding 1200, a multiple of 12, keeps fmod's result in 0..12 for sums down to -1200.
    const float pitchClass = std::fmod(cents / 100.0f + note + pitchVarShift - scaleRoot + 1200.0f, 12.0f);
    if (!std::isfinite(pitchClass)) return 0.0f;
    float best = 99.0f;
    for (int i = 0; i < count; ++i) {
        float d = intervals[i] - pitchClass;
        // Wraps to the short way round the octave: in Major with root 0, pitch class 11.6 is -11.6
        // from degree 0, which becomes +0.4 and beats -0.6 to degree 11.
        if (d > 6.0f) d -= 12.0f;
        if (d < -6.0f) d += 12.0f;
        // On a tie the degree listed first wins.
        if (std::fabs(d) < std::fabs(best)) best = d;
    }
    return std::clamp(best, -6.0f, 6.0f);
}
