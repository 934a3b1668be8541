/*
 * Describes a stretch of audio as a row of overlapping or spaced frames, each with loudness, zero
 * crossings, brightness and noisiness, and measures how unlike two frames are. Each frame is first
 * described on its own; loudness and crossings are then scaled by the largest found in the same
 * analysis, so they are relative to that stretch.
 */
#include "audio/render/fill_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/dsp/real_fft.h"
#include "foundation/clamp.h"

namespace {

constexpr int kSpectrumSize = 512;
constexpr int kSpectrumBins = kSpectrumSize / 2;

// One plan and its buffers for the whole analysis.
class SpectrumCentroid {
public:
    SpectrumCentroid() : plan_(MakeRealFftPlan(kSpectrumSize, false)) {
        for (int i = 0; i < kSpectrumSize; ++i) {
            window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kSpectrumSize - 1)));
        }
    }

    // Centroid of the 512 samples from `samples`, 0..1; 0.5 when the spectrum is empty.
    float operator()(const float* samples) {
        // Without a plan every frame gets the same neutral brightness, and the analysis still
        // completes.
        if (!plan_) return 0.5f;
        for (int i = 0; i < kSpectrumSize; ++i) input_[i] = samples[i] * window_[i];
        kiss_fftr(plan_.get(), input_, bins_);
        double sum = 0.0, weighted = 0.0;
        // Starts at 1 to leave out the constant offset. A tone centred on bin 64 of 256 gives
        // about 0.25.
        for (int k = 1; k <= kSpectrumBins; ++k) {
            const double magnitude = std::hypot(static_cast<double>(bins_[k].r), static_cast<double>(bins_[k].i));
            sum += magnitude;
            weighted += k * magnitude;
        }
        if (!(sum > 1e-12)) return 0.5f;
        return ClampFloat(static_cast<float>(weighted / (kSpectrumBins * sum)), 0.0f, 1.0f);
    }

private:
    RealFftPlan plan_;
    float window_[kSpectrumSize];
    float input_[kSpectrumSize];
    kiss_fft_cpx bins_[kSpectrumBins + 1];
};

FillFrame Describe(const float* x, int length, SpectrumCentroid& centroid) {
    FillFrame frame;
    double energy = 0.0;
    int crossings = 0;
    for (int i = 0; i < length; ++i) {
        energy += static_cast<double>(x[i]) * x[i];
        if (i > 0 && (x[i] >= 0.0f) != (x[i - 1] >= 0.0f)) ++crossings;
    }
    frame.rms = static_cast<float>(std::sqrt(energy / std::max(1, length)));
    frame.zcr = static_cast<float>(crossings) / static_cast<float>(std::max(1, length - 1));
    if (length >= kSpectrumSize) {
        // Takes the middle of the frame: 1024 samples are read from offset 256.
        frame.brightness = centroid(x + (length - kSpectrumSize) / 2);
    } else {
        // Too short for the spectrum, so the crossing rate stands in, still unscaled here: 0.1
        // gives 0.5.
        frame.brightness = length > 0 ? ClampFloat(5.0f * frame.zcr, 0.0f, 1.0f) : 0.5f;
    }
    if (length > 0) {
        // Starting at the first sample avoids a false jump at the onset. What the slow follower
        // misses counts as noise: a constant signal scores 0, a rapidly alternating one close to
        // 1.
        double follower = x[0], unfollowed = 0.0, followed = 0.0;
        for (int i = 0; i < length; ++i) {
            follower += (x[i] - follower) * 0.05;
            const double residue = x[i] - follower;
            unfollowed += residue * residue;
            followed += follower * follower;
        }
        const double total = unfollowed + followed;
        frame.noisiness = total > 1e-12 ? static_cast<float>(unfollowed / total) : 0.5f;
    }
    return frame;
}

}  // namespace

std::vector<FillFrame> AnalyseFillFrames(const std::vector<float>& source, int start, int end, int hop, int window) {
    const int span = std::max(0, end - start);
    // `hop` must be above zero. A span of 1000 with window 400 and hop 200 gives 4 frames; a span
    // shorter than the window still gives one, cut to the length there is.
    const int count = std::max(1, (span - window) / hop + 1);
    std::vector<FillFrame> frames(static_cast<std::size_t>(count));
    SpectrumCentroid centroid;
    float maxRms = 1e-12f, maxZcr = 1e-12f;
    for (int f = 0; f < count; ++f) {
        const int first = start + f * hop;
        const int length = std::max(0, std::min(end, first + window) - first);
        FillFrame& frame = frames[static_cast<std::size_t>(f)];
        frame = Describe(source.data() + first, length, centroid);
        frame.position = first;
        maxRms = std::max(maxRms, frame.rms);
        maxZcr = std::max(maxZcr, frame.zcr);
    }
    // Waits for the final maxima. In silence their tiny floor avoids a division by zero and leaves
    // the values at 0.
    for (FillFrame& frame : frames) {
        frame.rms /= maxRms;
        frame.zcr /= maxZcr;
    }
    return frames;
}

float FillFrameDistance(const FillFrame& a, const FillFrame& b) {
    const float dr = a.rms - b.rms, db = a.brightness - b.brightness, dn = a.noisiness - b.noisiness,
                dz = a.zcr - b.zcr;
    // Loudness counts most and crossings least; a loudness difference of 0.5 alone gives a
    // distance of 1. Position plays no part.
    return std::sqrt(4.0f * dr * dr + 2.0f * db * db + 2.0f * dn * dn + dz * dz);
}
