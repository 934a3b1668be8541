/*
 * Finds a voice's pitch by voting between estimates from overlapping segments, then derives a
 * layer's tuning shift from it. The voice is folded to mono, its most energetic window sets where
 * the segments begin, and each estimate must pass the same plausibility test before it counts.
 * SnapLayerToScale runs this detection first and touches the layer only once a pitch is found.
 */
#include "audio/render/layer_pitch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/dsp/pitch_estimation.h"
#include "audio/dsp/scales.h"
#include "audio/render/voice.h"
#include "project/layer.h"

namespace {

constexpr int kLoudestWindow = 4096;
constexpr int kSegmentStride = 8192;
constexpr int kSegmentFrames = 32768;
constexpr int kShortestSegment = 128;

bool Plausible(float frequency, float confidence) {
    return frequency > 20.0f && frequency < 10000.0f && confidence > 0.25f;
}

std::vector<float> AnalysisSignal(const Voice& voice) {
    // The stated frame count may exceed the samples held, so the smaller wins. A right channel
    // that is too short is left out and the left one is analysed alone.
    const int frames = std::min(voice.frameCount, static_cast<int>(voice.left.size()));
    std::vector<float> signal(voice.left.begin(), voice.left.begin() + std::max(0, frames));
    if (voice.stereo && static_cast<int>(voice.right.size()) >= frames) {
        for (int i = 0; i < frames; ++i) signal[i] = (signal[i] + voice.right[i]) * 0.5f;
    }
    return signal;
}

int LoudestWindowStart(const std::vector<float>& signal) {
    const int frames = static_cast<int>(signal.size());
    const int window = std::min(frames, kLoudestWindow);
    // Windows overlap by half. For a one-frame signal window / 2 is 0, and without the floor of 1
    // the loop would never advance.
    const int hop = std::max(1, window / 2);
    int best = 0;
    double bestEnergy = -1.0;
    for (int start = 0; start + window <= frames; start += hop) {
        double energy = 0.0;
        for (int i = start; i < start + window; ++i) energy += static_cast<double>(signal[i]) * signal[i];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = start;
        }
    }
    return best;
}

}  // namespace

DetectedPitch DetectVoicePitch(const Voice& voice, int rate) {
    const std::vector<float> signal = AnalysisSignal(voice);
    const int frames = static_cast<int>(signal.size());
    DetectedPitch results[3];
    int found = 0;
    const int first = LoudestWindowStart(signal);
    for (int k = 0; k < 3; ++k) {
        const long long start = first + static_cast<long long>(k) * kSegmentStride;
        const int length = static_cast<int>(std::min<long long>(frames - start, kSegmentFrames));
        // Near the end the segments shrink: from frame 0 of 20000 they are 20000, 11808 and 3616
        // frames long. A start past the end gives a negative length and stops here.
        if (length <= kShortestSegment) break;
        DetectedPitch result;
        result.frequency = EstimatePitch(signal.data() + start, length, static_cast<float>(rate), result.confidence);
        if (Plausible(result.frequency, result.confidence)) results[found++] = result;
    }
    DetectedPitch chosen;
    if (found == 3) {
        std::stable_sort(results, results + 3,
                  [](const DetectedPitch& a, const DetectedPitch& b) { return a.frequency < b.frequency; });
        // The median drops one stray octave: 220, 222 and 440 Hz give 222, whatever their
        // confidences.
        chosen = results[1];
    } else if (found == 2) {
        chosen = results[1].confidence > results[0].confidence ? results[1] : results[0];
    } else if (found == 1) {
        chosen = results[0];
    }
    chosen.found = found > 0 && Plausible(chosen.frequency, chosen.confidence);
    return chosen;
}

void SnapLayerToScale(Layer& layer, const Voice& voice, int rate, int scaleType, int scaleRoot, bool scaleOff) {
    const DetectedPitch pitch = DetectVoicePitch(voice, rate);
    if (!pitch.found) return;
    int note = -1;
    float cents = 0.0f;
    FrequencyToMidiNote(pitch.frequency, note, cents);
    layer.detectedPitch = pitch.frequency;
    layer.detectedNote = note;
    layer.detectedCents = cents;
    layer.pitchConfidence = pitch.confidence;
    const float snap = scaleOff ? 0.0f : SnapToScale(note, cents, layer.pitchVarShift, scaleType, scaleRoot);
    layer.scaleSnap = snap;
    // With a snap of 0 the layer keeps just its pitchVarShift.
    layer.pitchShift = snap + layer.pitchVarShift;
}
