/*
 * Brings a reverb to a known starting state. SetReverbSampleRate derives the rate-dependent
 * coefficients, puts the starting parameters in place, empties the signal memory through
 * ClearReverbState and starts two banks of line oscillators. ClearReverbState can also be called
 * alone: it leaves parameters, coefficients and oscillators as they are.
 */
#include "audio/reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// In Hz, one per line and all different, so that no two lines of a bank are modulated in step.
constexpr float kRatesA[kReverbLines] = {0.31f, 0.43f, 0.67f, 0.37f, 0.53f, 0.71f, 0.47f, 0.59f};
constexpr float kRatesB[kReverbLines] = {1.13f, 0.89f, 1.31f, 0.97f, 1.07f, 1.23f, 0.83f, 1.19f};
constexpr float kStartLineLength = 2000.0f;
constexpr float kStartTapDelay = 100.0f;

// Taking the array by reference keeps its length in the type; a pointer does not compile here.
template <typename T, std::size_t N>
void Zero(T (&values)[N]) {
    std::fill(std::begin(values), std::end(values), T{});
}

// Keeps the sine and cosine of the phase and of one sample's step, which is what advancing by
// rotation needs without further trigonometric calls.
void StartOscillator(ReverbOscillator& osc, double phase, double rateHz, double fs) {
    const double step = 2.0 * std::numbers::pi * rateHz / fs;
    osc.sinValue = static_cast<float>(std::sin(phase));
    osc.cosValue = static_cast<float>(std::cos(phase));
    osc.stepSin = static_cast<float>(std::sin(step));
    osc.stepCos = static_cast<float>(std::cos(step));
}

ReverbParams StartingParams() {
    ReverbParams params;  // the scalar starting values are the record's defaults
    std::fill(std::begin(params.lineLength), std::end(params.lineLength), kStartLineLength);
    std::fill(std::begin(params.tapDelay), std::end(params.tapDelay), kStartTapDelay);
    return params;
}

}  // namespace

void InitReverbSettings(ReverbSettings& settings) {
    settings = ReverbSettings{};
}

// The buffers keep their sizes; only their contents and the positions and filter states go back to
// zero.
void ClearReverbState(Reverb& reverb) {
    std::fill(reverb.lines.begin(), reverb.lines.end(), 0.0f);
    std::fill(reverb.diffuser.begin(), reverb.diffuser.end(), 0.0f);
    std::fill(reverb.preDelayLeft.begin(), reverb.preDelayLeft.end(), 0.0f);
    std::fill(reverb.preDelayRight.begin(), reverb.preDelayRight.end(), 0.0f);
    reverb.writeCounter = 0;
    Zero(reverb.diffuserPos);
    reverb.preDelayPos = 0;
    Zero(reverb.dampStateA);
    Zero(reverb.dampStateB);
    Zero(reverb.shelfState);
    reverb.toneLeft = 0.0f;
    reverb.toneRight = 0.0f;
    Zero(reverb.dcPrevIn);
    Zero(reverb.dcState);
    Zero(reverb.spatialDcPrevIn);
    Zero(reverb.spatialDcState);
}

void SetReverbSampleRate(Reverb& reverb, int sampleRate) {
    reverb.sampleRate = sampleRate;
    const double fs = sampleRate;
    // One-pole smoothing coefficients with time constants of 5 ms and 50 ms: at 48000 Hz the first
    // is 1 - exp(-1/240), about 0.00416. The rate must be above zero.
    reverb.fastCoef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * 0.005)));
    reverb.slowCoef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * 0.05)));
    reverb.shelfCoef = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 300.0 / fs));

    reverb.target = StartingParams();
    // Equal to the target, so nothing glides from values set for an earlier rate.
    reverb.current = reverb.target;
    for (int i = 0; i < kDiffuserTaps; ++i) {
        // The split delay has to agree with the tapDelay that StartingParams has just set.
        reverb.tapInt[i] = static_cast<int>(kStartTapDelay);
        reverb.tapFrac[i] = 0.0f;
    }
    reverb.preDelayInt = 0;
    reverb.preDelayFrac = 0.0f;
    reverb.tapsSettled = false;

    ClearReverbState(reverb);

    for (int i = 0; i < kReverbLines; ++i) {
        const double eighth = static_cast<double>(i) / kReverbLines;
        StartOscillator(reverb.modulatorsA[i], 2.0 * std::numbers::pi * eighth, kRatesA[i], fs);
        StartOscillator(reverb.modulatorsB[i], 2.0 * std::numbers::pi * (eighth + 0.5), kRatesB[i],
                        fs);
    }
}
