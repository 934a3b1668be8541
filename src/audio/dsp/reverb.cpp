/*
 * Runs a stereo reverb built as a feedback delay network. Each frame passes through the pre-delay
 * and a tone low-pass, fans out into eight lanes, is smeared by three diffuser stages and enters
 * eight modulated delay lines that feed back into each other; the lines and a little diffused
 * signal make the outputs. Settings become values in `target`, and `current` glides toward them
 * while audio runs. The sample rate has to be set before the settings, since setting it resets
 * both records and the audio memory.
 */
#include "audio/dsp/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "foundation/clamp.h"

namespace {

// Modulation rates in Hz, one pair per line. All sixteen differ, so the lines drift against each
// other instead of swaying together.
constexpr float kRatesA[kReverbLines] = {0.31f, 0.43f, 0.67f, 0.37f, 0.53f, 0.71f, 0.47f, 0.59f};
constexpr float kRatesB[kReverbLines] = {1.13f, 0.89f, 1.31f, 0.97f, 1.07f, 1.23f, 0.83f, 1.19f};
constexpr float kStartLineLength = 2000.0f;
constexpr float kStartTapDelay = 100.0f;
constexpr int kSmoothInterval = 32;       // samples between delay and tap glides
constexpr int kRenormInterval = 1024;     // samples between oscillator renormalisations
// The counter wraps by a mask, so this must stay a power of two. As a multiple of the line ring
// and both intervals, it lets the wrap to 0 pass without a jump in read positions or schedule.
constexpr int kCounterWrap = 1 << 30;     // a multiple of every ring and interval above
constexpr int kLineMask = kReverbLineRing - 1;
constexpr int kDiffuserMask = kDiffuserRing - 1;
constexpr float kMaxLoopValue = 8.0f;
constexpr float kHadamardScale = 0.35355338f;  // 1 / sqrt(8)
constexpr float kDcPole = 0.9995f;

template <typename T, std::size_t N>
void Zero(T (&values)[N]) {
    std::fill(std::begin(values), std::end(values), T{});
}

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

// 32-bit integer hash that spreads taps and line lengths without a random generator.
uint32_t ReverbHash(uint32_t x) {
    // Unsigned multiplication wraps by definition, so the same input gives the same layout on each
    // run.
    x = (x ^ (x >> 16)) * 0x45D9F3Bu;
    x = x ^ (x >> 16);
    x = x * 0x45D9F3Bu;
    return x ^ (x >> 16);
}

// A 0..1 setting held to its range; a non-finite one reads as 0.
double UnitSetting(float value) {
    // The finite test comes first because std::clamp hands a NaN straight back.
    return std::isfinite(value) ? std::clamp(static_cast<double>(value), 0.0, 1.0) : 0.0;
}

void Glide(float& current, float target, float coef) { current += (target - current) * coef; }

// The slow glide of a delay in samples. Float steps stall short of long delays (0.02 of a sample
// at 7000), so a delay that stops moving or comes within 0.01 lands on its target and the taps
// can settle.
void GlideDelay(float& current, float target, float coef) {
    const float before = current;
    Glide(current, target, coef);
    if (current == before || std::fabs(target - current) <= 0.01f) current = target;
}

// Advances the phase by one step with the angle-addition formulas. The new sine waits in `s`
// because the cosine line still needs the old one.
void RotateOscillator(ReverbOscillator& osc) {
    const float s = osc.sinValue * osc.stepCos + osc.cosValue * osc.stepSin;
    osc.cosValue = osc.cosValue * osc.stepCos - osc.sinValue * osc.stepSin;
    osc.sinValue = s;
}

// Rounding makes the sine and cosine pair slowly grow or shrink. This is one Newton step toward
// length 1 without a square root: a squared length of 1.002 gives k = 0.999, which brings it to
// about 0.999997.
void RenormaliseOscillator(ReverbOscillator& osc) {
    const float k = 1.5f - (osc.sinValue * osc.sinValue + osc.cosValue * osc.cosValue) * 0.5f;
    osc.sinValue *= k;
    osc.cosValue *= k;
}

// In-place 8-point Walsh-Hadamard transform in natural order.
void Hadamard8(float (&v)[kReverbLines]) {
    // Sums and differences are taken between neighbours, then two apart, then four apart. Nothing
    // is scaled here, so the energy grows eightfold and the caller has to multiply by 1 / sqrt(8).
    for (int span = 1; span < kReverbLines; span *= 2) {
        for (int i = 0; i < kReverbLines; i += 2 * span) {
            for (int j = i; j < i + span; ++j) {
                const float a = v[j];
                const float b = v[j + span];
                v[j] = a + b;
                v[j + span] = a - b;
            }
        }
    }
}

// y = x - previous x + 0.9995 previous y; a non-finite result restarts the blocker at 0.
float BlockDc(float x, float& previousIn, float& state) {
    // A constant input of 1 gives 1, then 0.9995, and decays toward 0 from there.
    float y = x - previousIn + kDcPole * state;
    previousIn = x;
    // `previousIn` must be reset as well: a stored NaN or infinity would spoil the next result
    // even if that input is fine.
    if (!std::isfinite(y)) {
        y = 0.0f;
        previousIn = 0.0f;
    }
    state = y;
    return y;
}

// Moves the gains and filter coefficients once per sample with a 5 ms time constant. Delays are
// left to SmoothReverbParams, because moving them this fast would bend the pitch audibly.
void FastGlide(Reverb& reverb) {
    const float c = reverb.fastCoef;
    const ReverbParams& t = reverb.target;
    ReverbParams& p = reverb.current;
    Glide(p.outputGain, t.outputGain, c);
    Glide(p.loopDamping, t.loopDamping, c);
    Glide(p.feedback, t.feedback, c);
    Glide(p.diffusion, t.diffusion, c);
    Glide(p.inputTone, t.inputTone, c);
    Glide(p.lowShelfKeep, t.lowShelfKeep, c);
    Glide(p.modDepth, t.modDepth, c);
}

// Writes the frame into the pre-delay rings and reads it back delayed; returns the delayed pair.
void PreDelay(Reverb& reverb, float inLeft, float inRight, float& outLeft, float& outRight) {
    const int pos = reverb.preDelayPos;
    reverb.preDelayLeft[pos] = inLeft;
    reverb.preDelayRight[pos] = inRight;
    const int n = reverb.preDelayInt;
    if (n > 0) {
        // The ring wraps by comparison, so its size need not be a power of two. A delay of 10.25
        // mixes 75 % of the frame 10 back with 25 % of the one before it.
        int read = pos - n;
        if (read < 0) read += kPreDelayRing;
        outLeft = reverb.preDelayLeft[read];
        outRight = reverb.preDelayRight[read];
        const float frac = reverb.preDelayFrac;
        if (frac >= 0.001f) {
            const int older = read == 0 ? kPreDelayRing - 1 : read - 1;
            outLeft += (reverb.preDelayLeft[older] - outLeft) * frac;
            outRight += (reverb.preDelayRight[older] - outRight) * frac;
        }
    } else {
        outLeft = inLeft;
        outRight = inRight;
    }
    reverb.preDelayPos = pos + 1 == kPreDelayRing ? 0 : pos + 1;
}

// Three diffuser stages in series over the eight lanes, in place.
void Diffuse(Reverb& reverb, float (&v)[kReverbLines]) {
    for (int stage = 0; stage < kDiffuserStages; ++stage) {
        // Rings lie stage by stage, then lane by lane: stage 1, lane 2 starts at ring 10.
        float* rings = reverb.diffuser.data() + static_cast<size_t>(stage) * kReverbLines * kDiffuserRing;
        const int pos = reverb.diffuserPos[stage];
        float taps[kReverbLines];
        for (int j = 0; j < kReverbLines; ++j) {
            float* ring = rings + static_cast<size_t>(j) * kDiffuserRing;
            ring[pos] = v[j];
            const int tap = stage * kReverbLines + j;
            // The mask also wraps negative positions, but only works while the ring size is a
            // power of two.
            const int read = (pos - reverb.tapInt[tap]) & kDiffuserMask;
            float y = ring[read];
            const float frac = reverb.tapFrac[tap];
            // Until all taps have arrived the fraction is interpolated, so moving delays do not
            // click; afterwards a plain read is enough.
            if (!reverb.tapsSettled && frac > 0.0f) y += (ring[(read - 1) & kDiffuserMask] - y) * frac;
            taps[j] = y;
        }
        reverb.diffuserPos[stage] = (pos + 1) & kDiffuserMask;
        Hadamard8(taps);
        for (int j = 0; j < kReverbLines; ++j) {
            // With this scale the Hadamard mix keeps the total energy of the lanes, and the sign
            // flips do not alter it, so a stage spreads the sound without making it louder.
            v[j] = taps[j] * static_cast<float>(reverb.polarity[stage * kReverbLines + j]) * kHadamardScale;
        }
    }
}

// Reads each feedback line at its modulated delay.
void ReadLines(Reverb& reverb, float (&reads)[kReverbLines]) {
    const float depth = reverb.current.modDepth;
    for (int j = 0; j < kReverbLines; ++j) {
        RotateOscillator(reverb.modulatorsA[j]);
        RotateOscillator(reverb.modulatorsB[j]);
        // The two sines swing the delay by at most 1.75 x depth: a 1000-sample line at depth 0.005
        // moves up to 8.75 samples either way.
        float delay = reverb.current.lineLength[j] *
                      (1.0f + depth * (reverb.modulatorsA[j].sinValue + 0.75f * reverb.modulatorsB[j].sinValue));
        // The lower limit of 1 is needed because WriteLines fills the current slot only after this
        // read, so a delay of 0 would fetch the oldest sample. The finite test protects the cast
        // to int below.
        delay = std::isfinite(delay) ? std::clamp(delay, 1.0f, 16382.0f) : 1.0f;
        const int whole = static_cast<int>(delay);
        const float frac = delay - static_cast<float>(whole);
        const float* line = reverb.lines.data() + static_cast<size_t>(j) * kReverbLineRing;
        const int read = (reverb.writeCounter - whole) & kLineMask;
        const float y = line[read];
        reads[j] = y + (line[(read - 1) & kLineMask] - y) * frac;
    }
}

// Householder feedback, damping and the low shelf; writes the new loop values.
void WriteLines(Reverb& reverb, const float (&reads)[kReverbLines], const float (&loopIn)[kReverbLines]) {
    float sum = 0.0f;
    for (float r : reads) sum += r;
    const float damping = reverb.current.loopDamping;
    const float shelfCut = 1.0f - reverb.current.lowShelfKeep;
    const float feedback = reverb.current.feedback;
    const int write = reverb.writeCounter & kLineMask;
    for (int j = 0; j < kReverbLines; ++j) {
        // A quarter of the sum is 2 / 8, which makes this a reflection that keeps energy: a lone 1
        // becomes 0.75 in its own line and -0.25 in the other seven, and the squares still add up
        // to 1. Decay therefore comes from the filters and `feedback`.
        float f = reads[j] - sum * 0.25f;
        if (j == 1 || j == 2 || j == 5 || j == 6) f = -f;
        // Two equal low-passes in series, so highs fade faster than lows on each trip round the
        // loop.
        reverb.dampStateA[j] += (f - reverb.dampStateA[j]) * damping;
        reverb.dampStateB[j] += (reverb.dampStateA[j] - reverb.dampStateB[j]) * damping;
        const float b = reverb.dampStateB[j];
        // `shelfState` follows the content below about 300 Hz, and the next line takes part of it
        // away. With lowShelfKeep at 0.4, a steady value is left at 0.4 of itself while highs pass
        // almost whole.
        reverb.shelfState[j] += (b - reverb.shelfState[j]) * reverb.shelfCoef;
        float value = (b - shelfCut * reverb.shelfState[j]) * feedback + loopIn[j];
        // The value circulates, so a single NaN stored here would come back through the sum into
        // all the lines.
        value = std::isfinite(value) ? std::clamp(value, -kMaxLoopValue, kMaxLoopValue) : 0.0f;
        reverb.lines[static_cast<size_t>(j) * kReverbLineRing + write] = value;
    }
}

}  // namespace

void InitReverbSettings(ReverbSettings& settings) {
    settings = ReverbSettings{};
}

// Silences the tail but leaves settings, glides and oscillator phases as they are. With the
// counter at 0, the next processed frame starts with a SmoothReverbParams call.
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

// Restarts the reverb for a new rate. Targets fall back to the starting values, so SetReverbParams
// has to be called again afterwards for the settings to apply.
void SetReverbSampleRate(Reverb& reverb, int sampleRate) {
    reverb.sampleRate = sampleRate;
    const double fs = sampleRate;
    // Time constants of 5 ms and 50 ms, and a 300 Hz corner for the low shelf; at 48 kHz the fast
    // coefficient is about 0.0042.
    reverb.fastCoef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * 0.005)));
    reverb.slowCoef = static_cast<float>(1.0 - std::exp(-1.0 / (fs * 0.05)));
    reverb.shelfCoef = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 300.0 / fs));

    reverb.target = StartingParams();
    reverb.current = reverb.target;
    for (int i = 0; i < kDiffuserTaps; ++i) {
        reverb.tapInt[i] = static_cast<int>(kStartTapDelay);
        reverb.tapFrac[i] = 0.0f;
    }
    reverb.preDelayInt = 0;
    reverb.preDelayFrac = 0.0f;
    reverb.tapsSettled = false;

    ClearReverbState(reverb);

    for (int i = 0; i < kReverbLines; ++i) {
        // Start phases lie an eighth of a turn apart from line to line, with the second oscillator
        // half a turn from the first, so the lines do not swing in step at the start.
        const double eighth = static_cast<double>(i) / kReverbLines;
        StartOscillator(reverb.modulatorsA[i], 2.0 * std::numbers::pi * eighth, kRatesA[i], fs);
        StartOscillator(reverb.modulatorsB[i], 2.0 * std::numbers::pi * (eighth + 0.5), kRatesB[i],
                        fs);
    }
}

// Turns the 0..1 settings into targets that the processing glides to. Without a sample rate it
// leaves everything unchanged.
void SetReverbParams(Reverb& reverb, const ReverbSettings& settings) {
    if (reverb.sampleRate < 1) return;
    const double rate = reverb.sampleRate;
    const double size = UnitSetting(settings.size);
    const double decay = UnitSetting(settings.decay);
    const double damping = UnitSetting(settings.damping);
    const double diffusion = UnitSetting(settings.diffusion);
    const double modulation = UnitSetting(settings.modulation);
    const double preDelay =
        std::isfinite(settings.preDelay) ? std::max(0.0, static_cast<double>(settings.preDelay)) : 0.0;
    ReverbParams& t = reverb.target;

    // Room time in ms; above 48 kHz it shrinks so that every line fits its ring.
    const double roomMs = std::min(15360.0 / (0.002 * rate) - 15.0, 135.0) * size + 15.0;

    for (int stage = 0; stage < kDiffuserStages; ++stage) {
        // Each stage spans half the time of the one before: 80, 40 and 20 ms at size 1.
        const double span = (130.0 * size + 30.0) / static_cast<double>(2 << stage) * 0.001 * rate;
        for (int j = 0; j < kReverbLines; ++j) {
            const uint32_t k = static_cast<uint32_t>(stage);
            const uint32_t jj = static_cast<uint32_t>(j);
            const double frac = static_cast<double>(ReverbHash(42u + 1000u * k + 137u * jj) & 0xFFFFu) / 65536.0;
            const int tap = stage * kReverbLines + j;
            // Each lane's tap falls somewhere in its own eighth of the span, so taps do not bunch
            // up. At 48 kHz and size 1, lane 3 of stage 0 lands between 1440 and 1920 samples.
            t.tapDelay[tap] = static_cast<float>(std::clamp(span / 8.0 * (j + frac), 1.0, 8191.0));
            // The sign has no glide, but it depends only on stage and lane, so repeated calls
            // write the same signs and cause no click.
            reverb.polarity[tap] = (ReverbHash(777u * k + 31u * jj) & 1u) ? -1 : 1;
        }
    }

    const double lineBase = roomMs * 0.001 * rate;
    for (int i = 0; i < kReverbLines; ++i) {
        // Shifts each line by -65 to 65 samples, which breaks up the regular spacing of the
        // lengths within one octave.
        const double offset = static_cast<double>(ReverbHash(12345u + 997u * static_cast<uint32_t>(i)) % 131u) - 65.0;
        t.lineLength[i] = static_cast<float>(std::clamp(lineBase * std::exp2(i / 8.0) + offset, 64.0, 16320.0));
    }

    const double rt60 = 9.7 * decay + 0.3;
    // The gain that loses 60 dB in `rt60` seconds if one trip takes 1.5 room times. With a 150 ms
    // room and decay 0.5, a trip is 0.225 s and rt60 is 5.15 s, so the gain is about 0.74.
    t.feedback = static_cast<float>(std::min(std::pow(10.0, -3.0 * (1.5 * roomMs / 1000.0) / rt60), 0.9995));
    const double twoPi = 2.0 * std::numbers::pi;
    // Full damping lowers the loop cutoff from 18000 to about 544 Hz, and the input tone below
    // from 16000 to about 3570 Hz.
    const double loopCutoff = std::max(200.0, 18000.0 * std::exp(-3.5 * damping));
    const double toneCutoff = std::max(3000.0, 16000.0 * std::exp(-1.5 * damping));
    t.loopDamping = static_cast<float>(1.0 - std::exp(-twoPi * loopCutoff / rate));
    t.inputTone = static_cast<float>(1.0 - std::exp(-twoPi * toneCutoff / rate));
    t.preDelay = static_cast<float>(std::clamp(preDelay * rate, 0.0, static_cast<double>(kPreDelayRing - 1)));
    // Runs from 0.005 to 0.155, so the lines keep moving slightly even with modulation at 0.
    t.modDepth = static_cast<float>((0.06 * size + 0.03 + 0.06 * decay) * modulation + 0.005);
    t.diffusion = static_cast<float>(0.55 * diffusion + 0.45);
    t.lowShelfKeep = static_cast<float>(1.0 - 0.6 * std::pow(std::max(1.0 - size, 0.0), 1.5));
    // Small, short rooms are raised and large, long ones held back: size and decay at 1 give 3,
    // both at 0 reach the limit of 5.
    t.outputGain = static_cast<float>(
        std::min(5.0, 3.0 / std::max(std::sqrt((0.8 * decay + 0.2) * (0.7 * size + 0.3)), 0.15)));
}

// Moves the delays once per kSmoothInterval samples and splits them into whole and fractional
// parts for the readers.
void SmoothReverbParams(Reverb& reverb) {
    // One step here equals 32 single-sample steps of `slowCoef`, about 0.013 at 48 kHz. Changing
    // the interval therefore keeps the glide time.
    const float a = static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(reverb.slowCoef), kSmoothInterval));
    ReverbParams& current = reverb.current;
    const ReverbParams& target = reverb.target;
    GlideDelay(current.preDelay, target.preDelay, a);
    for (int i = 0; i < kReverbLines; ++i) GlideDelay(current.lineLength[i], target.lineLength[i], a);
    bool settled = true;
    for (int i = 0; i < kDiffuserTaps; ++i) {
        GlideDelay(current.tapDelay[i], target.tapDelay[i], a);
        if (std::fabs(target.tapDelay[i] - current.tapDelay[i]) > 0.01f) settled = false;
    }
    reverb.tapsSettled = settled;
    for (int i = 0; i < kDiffuserTaps; ++i) {
        reverb.tapInt[i] = static_cast<int>(current.tapDelay[i]);
        // Once all the taps have arrived the fraction is dropped, so a tap at 1439.6 reads at
        // 1439.
        reverb.tapFrac[i] = settled ? 0.0f : current.tapDelay[i] - static_cast<float>(reverb.tapInt[i]);
    }
    reverb.preDelayInt = static_cast<int>(current.preDelay);
    reverb.preDelayFrac = current.preDelay - static_cast<float>(reverb.preDelayInt);
}

// Each frame's inputs are read before its outputs are written, so an output buffer may be the
// matching input buffer.
void ProcessReverbBlock(Reverb& reverb, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                        int frames, float* const* spatialOutputs, int spatialCount) {
    if (frames < 1) return;
    const int spatial = spatialOutputs ? std::clamp(spatialCount, 0, kReverbLines) : 0;
    if (reverb.sampleRate < 1) {
        std::fill(outLeft, outLeft + frames, 0.0f);
        std::fill(outRight, outRight + frames, 0.0f);
        for (int k = 0; k < spatial; ++k) std::fill(spatialOutputs[k], spatialOutputs[k] + frames, 0.0f);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        // Timed by the running counter and not by `i`, so the glides do not depend on how the
        // audio is cut into blocks.
        if (reverb.writeCounter % kSmoothInterval == 0) SmoothReverbParams(reverb);
        FastGlide(reverb);

        float left = 0.0f;
        float right = 0.0f;
        PreDelay(reverb, FiniteOrZero(inLeft[i]), FiniteOrZero(inRight[i]), left, right);
        const float tone = reverb.current.inputTone;
        reverb.toneLeft += (left - reverb.toneLeft) * tone;
        reverb.toneRight += (right - reverb.toneRight) * tone;
        left = reverb.toneLeft;
        right = reverb.toneRight;

        // Even lanes lean left and odd lanes right, with 0, 8, 16 and 24 % of the other side. Each
        // pair of weights adds up to 1, so a mono input reaches all lanes at the same level.
        const float lanes[kReverbLines] = {left,
                                           right,
                                           0.92f * left + 0.08f * right,
                                           0.92f * right + 0.08f * left,
                                           0.84f * left + 0.16f * right,
                                           0.84f * right + 0.16f * left,
                                           0.76f * left + 0.24f * right,
                                           0.76f * right + 0.24f * left};
        float diffused[kReverbLines];
        std::copy(std::begin(lanes), std::end(lanes), diffused);
        Diffuse(reverb, diffused);

        const float diffusion = reverb.current.diffusion;
        float loopIn[kReverbLines];
        for (int j = 0; j < kReverbLines; ++j) loopIn[j] = (1.0f - diffusion) * lanes[j] + diffusion * diffused[j];

        float reads[kReverbLines];
        // Reading must come before writing: both use the same counter, and the feedback is made
        // from these reads.
        ReadLines(reverb, reads);
        WriteLines(reverb, reads, loopIn);

        reverb.writeCounter = (reverb.writeCounter + 1) & (kCounterWrap - 1);
        if (reverb.writeCounter % kRenormInterval == 0) {
            for (int j = 0; j < kReverbLines; ++j) {
                RenormaliseOscillator(reverb.modulatorsA[j]);
                RenormaliseOscillator(reverb.modulatorsB[j]);
            }
        }

        const float scale = 0.25f * reverb.current.outputGain;
        float even = 0.0f;
        float odd = 0.0f;
        float taps[kReverbLines];
        for (int j = 0; j < kReverbLines; ++j) {
            // The small diffused share skips the long lines, so early sound is heard before their
            // first echo returns.
            taps[j] = reads[j] + 0.07f * diffused[j];
            (j % 2 == 0 ? even : odd) += taps[j];
        }
        // Left takes the even taps plus 18 % of the odd ones, and right the reverse, which keeps
        // the stereo lean of the lanes.
        outLeft[i] = BlockDc((even + 0.18f * odd) * scale, reverb.dcPrevIn[0], reverb.dcState[0]);
        outRight[i] = BlockDc((odd + 0.18f * even) * scale, reverb.dcPrevIn[1], reverb.dcState[1]);
        for (int k = 0; k < spatial; ++k) {
            // Each spatial output carries one tap without the left and right mix, and needs its
            // own DC blocker state.
            spatialOutputs[k][i] = BlockDc(taps[k] * scale, reverb.spatialDcPrevIn[k], reverb.spatialDcState[k]);
        }
    }
}
