/*
 * Turns a recipe into a short mono WAV in one pass. RenderRecipePreview makes a single event in a
 * private document, has layers built for it, moves them to start at 0 and renders them into a
 * private engine. The voices are then levelled, mixed down by MixRecipePreviewVoices, scaled and
 * trimmed by FinishRecipePreviewSamples, and written through a temporary file. A stage that yields
 * nothing ends the render before the existing preview is touched.
 */
#include "app/engine/recipe_preview_render.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/state/app_folders.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "audio/render/voice_gain.h"
#include "audio/source/sndfile_open.h"
#include "export/render/sample_sanitise.h"
#include "foundation/clamp.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "library/generate/layer_generation.h"
#include "library/records/sound_library.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "project/recipe_file.h"

namespace {

constexpr float kMinEventSeconds = 0.3f;
constexpr float kMaxEventSeconds = 30.0f;
constexpr float kPreviewPeak = 0.708f;
constexpr float kSilentPeak = 0.001f;
// Compared after the peak scaling, so for a preview that was scaled it is relative to a peak of
// 0.708.
constexpr float kTrailingSilence = 1e-5f;
// 10 ms at 48 kHz.
constexpr std::size_t kTailFadeFrames = 480;

// Tests only; see the header.
std::function<void(const std::string&)> tempFileHook;

float EventSeconds(float duration) {
    // The finite check also catches infinity: 0.1 gives 0.3, 120 gives 30, and NaN or infinity
    // gives 0.3.
    return std::isfinite(duration) ? ClampFloat(duration, kMinEventSeconds, kMaxEventSeconds) : kMinEventSeconds;
}

// The preview's event: a zeroed record (not the defaults of a new event) with the recipe's design.
// A Clip brings its file only when it has one.
Event MakePreviewEvent(const EventPreset& p, float seconds) {
    Event e;
    // The fields whose defaults are not 0 and that the recipe does not set.
    e.userShapeIdx = 0;
    e.panY = 0.0f;
    e.sceneLink = 0;
    e.sceneCrossfade = 0;
    e.clipFadeIn = 0.0f;
    e.clipFadeOut = 0.0f;
    e.clipPitchRate = 0.0f;
    e.clipWeight = 0.0f;

    e.time = p.syncOffset;
    e.duration = seconds;
    CopyFixedText(e.presetName, FixedTextView(p.name));
    CopyRecipeDesignToEvent(p, e);
    if (p.shape == kShapeClip && p.pinnedFile[0] != '\0') {
        CopyFixedText(e.pinnedFile, FixedTextView(p.pinnedFile));
        e.pinned = true;
        CopyPresetClipPlacement(p, e);
    }
    return e;
}

// The first layer starts the preview.
void ShiftLayersToZero(std::vector<Layer>& layers) {
    // front() needs at least one layer; the caller returns earlier when there are none. Starts of
    // -0.2 and 0.5 become 0 and 0.7, so the spacing between layers is kept.
    float earliest = layers.front().startTime;
    for (const Layer& layer : layers) earliest = std::min(earliest, layer.startTime);
    for (Layer& layer : layers) layer.startTime -= earliest;
}

// A fade of `wanted` seconds for a voice of `length` seconds: at least 15 ms (or 3 %), at most 45 %.
float LimitFade(float wanted, float lo, float hi) { return wanted < lo ? lo : std::min(hi, wanted); }

// The voice's intensity and fill curves t seconds into it. Bed voices take the same floor as the
// others here, and the deconfliction curve is left out: the preview has one event alone.
float PreviewCurveGain(const Voice& voice, double t, double length) {
    float g = 1.0f;
    const int points = voice.eventIntensityCount;
    if (voice.eventIntensity != nullptr && points >= 2 && length > 0.0) {
        // Maps time to a fractional point index: with 5 points over 2 seconds, t = 1 reads index
        // 2, the middle.
        const float curve = ReadGainCurve(voice.eventIntensity, points, t / length * (points - 1));
        const float value = ClampFloat(curve, 0.0f, 1.0f) * voice.intensityScale;
        // Intensity 0..1 becomes a gain of 0.3..1, so 0.5 gives 0.65 and a quiet passage stays
        // audible. The negated comparison also sends NaN to the 0.3 floor.
        g = !(value >= 0.0f) ? 0.3f : 0.7f * std::min(1.0f, value) + 0.3f;
    } else if (voice.hasIntGain) {
        // The voice's own curve counts only when no usable event curve exists, and it gets no
        // floor. Dividing by length is fine here because MixVoice runs no frames for a voice of
        // length 0.
        g = ReadGainCurve(voice.intGain, kLayerCurvePoints, t / length * (kLayerCurvePoints - 1));
    }
    if (voice.hasFillGain) {
        // The fill curve may cover a span other than the voice's length. Past its end the last
        // point holds: with a span of 2, t = 3 still reads the final point.
        const double span = voice.fillGainSpan > 0.0f ? voice.fillGainSpan : length;
        g *= ReadGainCurve(voice.fillGain, kFillGainPoints, std::min(t / span, 1.0) * (kFillGainPoints - 1));
    }
    return g;
}

// Times before 0 or past the mix land on its edges, so the result can be used as a loop bound.
int SecondsToPreviewFrame(double seconds, int limit) {
    return std::clamp(TruncateToInt32(seconds * kRecipePreviewRate), 0, limit);
}

void MixVoice(const Voice& voice, float attack, float release, std::vector<float>& mix) {
    const int frames = static_cast<int>(mix.size());
    const float length = voice.duration;
    const float lo = std::max(0.015f, 0.03f * length);
    // For a voice shorter than about 33 ms, 45 % of the length is less than the 15 ms minimum;
    // raising hi to lo keeps the range in order.
    const float hi = std::max(lo, 0.45f * length);
    float a = LimitFade(attack, lo, hi);
    float r = LimitFade(release, lo, hi);
    // Matters for those very short voices. At 20 ms both fades come out as 15 ms, 30 ms together
    // against a limit of 18 ms, so both are scaled by 0.6 to 9 ms.
    if (a + r > 0.9f * length) {
        const float scale = 0.9f * length / (a + r);
        a *= scale;
        r *= scale;
    }
    const int begin = SecondsToPreviewFrame(voice.start, frames);
    const int end = std::max(begin, SecondsToPreviewFrame(static_cast<double>(voice.start) + length, frames));
    // Trusts neither number alone: the loop stops at the declared frame count or the end of the
    // left buffer, whichever comes first.
    const int valid = std::min(voice.frameCount, static_cast<int>(voice.left.size()));
    const bool stereo = voice.stereo;
    const float staticGain = VoiceLevel(voice, 1.0f);
    for (int n = 0; n < end - begin && n < valid; ++n) {
        // Time runs from the voice's own start, not the mix's, because the fades and curves are
        // laid over the voice.
        const double t = static_cast<double>(n) / kRecipePreviewRate;
        float sample = voice.left[n];
        // Averages the two sides: 0.8 and 0.4 give 0.6. Where the right buffer is shorter, the
        // remaining frames use the left side at full level.
        if (stereo && n < static_cast<int>(voice.right.size())) sample = 0.5f * (sample + voice.right[n]);
        const float gain = FadeInGain(a, t) * FadeOutGain(r, length - t) * PreviewCurveGain(voice, t, length);
        // Overlapping voices add up and may pass 1 here; FinishRecipePreviewSamples brings the
        // peak down afterwards.
        mix[begin + n] += sample * staticGain * gain;
    }
}

// Writes the samples as a mono 16-bit WAV into the new temporary file and moves it over path.
bool WritePreviewFile(const std::string& path, std::vector<float>& samples) {
    std::string temporary;
    const int fd = CreateUniqueTempFile(path, temporary);
    if (fd < 0) return false;
    ::close(fd);
    try {
        if (tempFileHook) tempFileHook(temporary);
    } catch (...) {
        ::unlink(temporary.c_str());  // the thread's edge reports what was thrown
        // Passed on after the cleanup, so a throwing hook leaves no temporary file behind.
        throw;
    }
    SF_INFO info{};
    info.samplerate = kRecipePreviewRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int error = 0;
    // The name is ours now; reopened without following a link, should one have taken its place.
    SNDFILE* file = OpenSndFileForWrite(temporary, info, error);
    // CreateUniqueTempFile has already made the file on disk, so a failed open must remove it too.
    if (file == nullptr) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Changes the caller's buffer in place, and has to come before the conversion to 16-bit.
    SanitiseSamples(samples.data(), static_cast<int64_t>(samples.size()));
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_writef_float(file, samples.data(), count) == count;
    // Closing is a separate statement so that the handle is released even after a short write. Its
    // result counts as well, since closing can still write to the file.
    const bool closed = sf_close(file) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Reached only with a completely written and closed file, so the rename cannot put a partial
    // preview in place.
    return CommitTempFile(temporary, path);
}

}  // namespace

void SetRecipePreviewTempFileHook(std::function<void(const std::string& temporaryPath)> hook) {
    // An empty function clears the hook, as WritePreviewFile tests it before calling.
    tempFileHook = std::move(hook);
}

std::vector<float> MixRecipePreviewVoices(const MixEngine& engine, float eventSeconds) {
    double latest = 0.0;
    // Muted voices count toward the length although they are not mixed; the silence they leave at
    // the end is trimmed later.
    for (const Voice& voice : engine.voices) latest = std::max(latest, static_cast<double>(voice.start) + voice.duration);
    // A 2 s event whose last voice ends at 5 s gives 3 s, or 144000 frames. Without voices latest
    // stays 0 and the mix is empty.
    const double seconds = std::min(static_cast<double>(eventSeconds) + 1.0, latest);
    const int frames = std::max(0, TruncateToInt32(seconds * kRecipePreviewRate));
    std::vector<float> mix(static_cast<std::size_t>(frames), 0.0f);
    if (frames < 1) return mix;
    for (std::size_t i = 0; i < engine.voices.size(); ++i) {
        const Voice& voice = engine.voices[i];
        if (voice.muted) continue;
        // The fade times run parallel to the voices by index; a voice beyond the end of either
        // array gets the default for that fade.
        const float attack = i < engine.attackTimes.size() ? engine.attackTimes[i] : kDefaultAttackSeconds;
        const float release = i < engine.releaseTimes.size() ? engine.releaseTimes[i] : kDefaultReleaseSeconds;
        MixVoice(voice, attack, release, mix);
    }
    return mix;
}

void FinishRecipePreviewSamples(std::vector<float>& samples) {
    float peak = 0.0f;
    // std::max keeps the running peak when the sample is NaN, so one bad value does not spoil the
    // scale.
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    // A peak of 0.354 is doubled to reach 0.708. At or below 0.001 nothing is scaled, which avoids
    // blowing up near-silence and dividing by 0.
    if (peak > kSilentPeak) {
        const float scale = kPreviewPeak / peak;
        for (float& sample : samples) sample *= scale;
    }
    std::size_t kept = samples.size();
    while (kept > 0 && !(std::fabs(samples[kept - 1]) >= kTrailingSilence)) --kept;
    // Nothing was trimmed, so the mix keeps its ending as it is, without the extra fade.
    if (kept == samples.size()) return;
    const std::size_t fade = std::min(kept, kTailFadeFrames);
    // k counts back from the end: the last kept sample is multiplied by 1/480 and the 480th from
    // the end by 1. If only 100 samples stay, the fade covers all 100; if none stay, the loop does
    // not run and the result is empty.
    for (std::size_t k = 1; k <= fade; ++k) samples[kept - k] *= static_cast<float>(k) / static_cast<float>(fade);
    samples.resize(kept);
}

std::string GetRecipePreviewPath(const EventPreset& p) {
    // The recipe's own path supplies only the folder; the file name comes from the recipe's name.
    const std::string name = SanitiseRecipeFileName(p) + kRecipePreviewSuffix + ".wav";
    if (!p.filePath.empty()) return JoinPath(PathParent(p.filePath), name);
    const std::string folder = GetRecipesDir();
    if (folder.empty()) return {};
    return folder + "/" + name;
}

bool RenderRecipePreview(const EventPreset& preset, const SoundLibrary& library) {
    // Checks the live library as well as the one passed in, since a copy has a scanning flag of
    // its own.
    if (gLibrary.scanning.load() || library.scanning.load()) return false;
    const std::string path = GetRecipePreviewPath(preset);
    if (path.empty()) return false;
    CreateFolders(PathParent(path));

    const float seconds = EventSeconds(preset.duration);
    auto document = std::make_unique<ProjectDocument>();
    document->totalDuration = seconds + 2.0f;
    document->events.push_back(MakePreviewEvent(preset, seconds));
    BuildEventLayers(*document, library, 0, -1.0f, -1.0f, false, true, 0);
    std::vector<Layer>& layers = document->layers;
    if (layers.empty()) return false;
    ShiftLayersToZero(layers);

    auto engine = std::make_unique<MixEngine>();
    engine->normalizeLUFS.store(true);
    ResetEngine(*engine, kRecipePreviewRate, static_cast<int>(layers.size()));
    // The document holds one event, so the gain table has a single entry, used for event 0.
    const float eventGains[1] = {preset.gain};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        RenderLayer(*engine, layers[i], static_cast<int>(i), kRecipePreviewRate, eventGains, 1,
                    document->events.data(), 0, 0, false);
    }
    // Called once after the loop, when the voices of all layers are in the engine.
    NormalizeVoiceGains(*engine, true);
    if (engine->voices.empty()) return false;

    std::vector<float> samples = MixRecipePreviewVoices(*engine, seconds);
    FinishRecipePreviewSamples(samples);
    // Nothing but silence: an empty file would take the place of a preview that plays.
    if (samples.empty()) return false;
    return WritePreviewFile(path, samples);
}
