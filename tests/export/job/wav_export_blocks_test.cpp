// The WAV export renders and writes every kind block by block. Each file it writes is compared,
// sample for sample, with the whole-range render written by the whole-buffer writers: every voice
// over the whole range at once, then the diffuse spread, the reverb, the loudness gain and the
// limiter over all of it. The session spans several blocks, with fades, a short voice and a voice's
// end on block edges, reverb tails, a voice that starts before zero and one that runs past the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/reverb_offline.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/render/voice.h"
#include "audio/render/voice_gain.h"
#include "export/job/wav_export.h"
#include "export/plan/channel_conform.h"
#include "export/render/export_track_render.h"
#include "export/render/loudness_normalise.h"
#include "export/render/output_format_info.h"
#include "export/wav/bwf_writers.h"
#include "foundation/fixed_text.h"
#include "support/riff_walker.h"
#include "support/temp_dir.h"

namespace wavblocktest {

constexpr int kRate = 48000;
// 65536 frames at 48 kHz are about 1.365 s. Starts and lengths written as multiples of this land
// on block edges, so a change of the export's block size has to be followed here.
constexpr float kBlockSeconds = 65536.0f / kRate;  // the export's block

// Two busses of voices in a private engine, with a reverb, over 9 s (more than six blocks).
struct BlockSession {
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    DeliveryPlan plan;
    ExportJobSettings settings;
    std::vector<ExportedFile> files;
    // One entry for each of the two event indices that AddVoice hands out in turn.
    std::vector<std::string> perEventIXML = {"", ""};
    std::string sessionIXML = "<BWFXML>\n</BWFXML>\n";
    ReverbSettings reverb;
    qvtest::TempDir dir;
    float duration = 9.0f;
    // The state of the xorshift generator in AddVoice. It must not be zero, since zero would stay
    // zero. Each session starts from the same value, so the voices are the same in every run.
    uint32_t noise = 2463534242u;

    BlockSession() {
        settings.outDir = dir.File("Out");
        plan.layout.busCount = 2;
        CopyFixedText(plan.layout.buses[0].name, "Hits");
        CopyFixedText(plan.layout.buses[1].name, "Amb");
        // Gains other than 1 make a forgotten or doubled gain visible: a voice on bus 1 enters a
        // mix at 0.7 * 0.9 = 0.63.
        engine->groupGain[1].store(0.7f);
        engine->masterGain.store(0.9f);
        reverb.enabled = true;
        reverb.decay = 0.8f;
        // Fades that cross block edges, a transient on an edge, a stereo voice, a voice past the end.
        AddVoice("Door", 0, 0, kBlockSeconds - 0.4f, 2.0f, 220.0f, false);
        // Runs from about 1.73 s to 4.73 s and so crosses the edges at 2.73 s and 4.10 s.
        AddVoice("Wind", 1, 0, 2.0f * kBlockSeconds - 1.0f, 3.0f, 97.0f, true);
        // Starts at 4.096 s, the first frame of the fourth block, and is over after 2400 frames.
        AddVoice("Tick", 0, 1, 3.0f * kBlockSeconds, 0.05f, 3000.0f, false);
        // Ends at 9.5 s, half a second past the session's 9 s.
        AddVoice("Bed", 1, 1, 5.0f, 4.5f, 55.0f, false);
        // Ends at about 5.461 s, exactly where the fourth block ends.
        AddVoice("End", 0, 1, 0.5f, 4.0f * kBlockSeconds - 0.5f, 700.0f, false);
        // Its first 0.3 s, 14400 frames, lie before zero, so the render has to enter it partway
        // through.
        AddVoice("Early", 1, 0, -0.3f, 1.2f, 410.0f, true);
        // Has to follow the last AddVoice, because it numbers only the layers already in the plan.
        NumberTracks();
    }

    // Adds the plan's layer, the engine's voice and its attack and release times together. All
    // four lists share one index, which the renders and the clip comparison below rely on.
    void AddVoice(const std::string& name, int bus, int lane, float start, float seconds, float hz, bool stereo) {
        Layer layer;
        layer.name = name;
        layer.group = bus;
        layer.groupTrack = lane;
        // Taken before the layer is added, so events alternate 0, 1, 0, 1 in the order of the
        // calls.
        layer.eventIdx = static_cast<int>(plan.layers.size()) % 2;
        layer.startTime = start;
        layer.duration = seconds;
        layer.fmt = stereo ? kFormatStereo : kFormatMono;
        plan.layers.push_back(layer);
        Voice voice;
        InitVoice(voice);
        voice.layerIndex = static_cast<int>(plan.layers.size()) - 1;
        voice.layerId = layer.id;
        voice.group = bus;
        voice.start = start;
        voice.placedStart = start;
        voice.duration = seconds;
        // The layer is already counted here, so the azimuths run -0.3, 0.0, 0.3 and on to 1.2 for
        // the sixth voice, which gives each voice a place of its own.
        voice.azimuth = 0.3f * static_cast<float>(plan.layers.size()) - 0.6f;
        voice.placementAmount = 0.8f;
        voice.reverbSend = 0.4f;
        voice.frameCount = static_cast<int>(seconds * kRate);
        voice.stereo = stereo;
        voice.left.resize(static_cast<std::size_t>(voice.frameCount));
        if (stereo) voice.right.resize(voice.left.size());
        for (int k = 0; k < voice.frameCount; ++k) {
            // A xorshift step. The state runs on from voice to voice, so no two voices share their
            // noise, and the order of the AddVoice calls decides what each one holds.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The top 24 bits divided by 2^24 give 0 up to 1, so the grain stays within 0.025
            // either way. It makes neighbouring frames differ irregularly, so a block rendered a
            // frame off cannot match.
            const float grain = 0.05f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
            const float tone = 0.4f * std::sin(6.2831853f * hz * float(k) / kRate);
            voice.left[static_cast<std::size_t>(k)] = tone + grain;
            // The right side has half the tone and the grain inverted, so swapped or duplicated
            // channels show up.
            if (stereo) voice.right[static_cast<std::size_t>(k)] = 0.5f * tone - grain;
        }
        engine->voices.push_back(std::move(voice));
        engine->attackTimes.push_back(0.3f);
        engine->releaseTimes.push_back(0.5f);
        // Set once the voice and its fade times are in place.
        engine->voicesReady.store(true);
    }

    void NumberTracks() {
        // Each bus uses lanes 0 and 1. The counts are filled in for both busses before any layer
        // is numbered from the layout.
        for (int b = 0; b < plan.layout.busCount; ++b) plan.layout.buses[b].tracksUsed = 2;
        for (Layer& layer : plan.layers) layer.track = GetBusFirstTrack(plan.layout, layer.group) + layer.groupTrack;
    }

    // The options point into the session, so they must not outlive it. Every run is given the same
    // files list.
    WavExportOptions Options(int kind, int format) {
        WavExportOptions options;
        options.kind = kind;
        options.outputFormat = format;
        options.exportName = "Reel";
        options.reverb = &reverb;
        options.spatialAmount = 0.7f;
        options.spatialDiffuse = 0.5f;
        options.perEventIXML = &perEventIXML;
        options.sessionIXML = &sessionIXML;
        options.exportedFiles = &files;
        return options;
    }

    int Run(const WavExportOptions& options, float workIn, float workOut) {
        // The export's own output is captured and dropped to keep the test log readable; the
        // capture has to be ended before returning.
        testing::internal::CaptureStdout();
        const int n = ExportWAV(settings, plan, *engine, kRate, plan.layout, duration, options, workIn, workOut);
        testing::internal::GetCapturedStdout();
        return n;
    }
};

using Take = std::function<bool(const Voice&)>;

// The range an export of the session renders.
struct Range {
    float start = 0.0f;
    int64_t frames = 0;
};

// Today's whole-range mix: every voice over the whole range, the diffuse send spread over it all,
// the reverb of the whole range, then the loudness gain and the limiter over all of it.
ExportChannels WholeMix(const BlockSession& s, const WavExportOptions& options, const Range& range, const Take& take,
                        bool withReverb, bool limit) {
    const MixEngine& engine = *s.engine;
    const float master = engine.masterGain.load();
    // Stereo has a render path of its own; every other format goes through the speaker layout.
    const bool layout = options.outputFormat != kOutputStereo;
    const OutputFormatInfo info = GetOutputFormatInfo(options.outputFormat);
    const std::size_t frames = static_cast<std::size_t>(range.frames);
    ExportChannels channels(static_cast<std::size_t>(layout ? info.channelCount() : 2), std::vector<float>(frames));
    // One diffuse pair for all voices: each voice adds its send here, and the spread happens once
    // after the loop.
    std::vector<float> diffuseLeft(frames), diffuseRight(frames);
    for (std::size_t i = 0; i < engine.voices.size(); ++i) {
        const Voice& voice = engine.voices[i];
        if (!take(voice)) continue;
        // For mixdowns and stems the master gain is part of the voice gain, so it applies ahead of
        // the loudness gain and the limiter.
        const float gain = master * engine.groupGain[voice.group].load();
        if (!layout) {
            // The voices share one pair of buffers, which therefore ends up holding their sum.
            RenderVoiceStereo(voice, static_cast<int>(i), engine, channels[0].data(), channels[1].data(),
                              range.frames, kRate, gain, range.start);
            continue;
        }
        ExportTrackSettings settings;
        settings.rate = kRate;
        settings.gain = gain;
        settings.rangeStart = range.start;
        settings.spatialAmount = options.spatialAmount;
        settings.spatialDiffuse = options.spatialDiffuse;
        RenderExportTrack(voice, static_cast<int>(i), engine, s.plan.layers, info, channels, range.frames, settings,
                          diffuseLeft.data(), diffuseRight.data());
    }
    // Has to wait for the last voice, since it works on the sum of all the sends.
    if (layout) SpreadDiffuseSend(diffuseLeft.data(), diffuseRight.data(), range.frames, kRate, info, channels);
    if (withReverb) {
        std::vector<float> wetLeft, wetRight;
        std::vector<std::vector<float>> returns;
        const double seconds = double(range.frames) / kRate;
        // The per-speaker returns are asked for only when there is a layout to remix them into;
        // stereo uses the wet pair instead.
        EXPECT_TRUE(RenderReverbOffline(engine, s.reverb, kRate, seconds, range.start, wetLeft, wetRight,
                                        layout ? &returns : nullptr));
        if (layout) {
            SpatialRemix(returns, range.frames, info, channels);
        } else {
            for (std::size_t k = 0; k < frames; ++k) {
                channels[0][k] += wetLeft[k];
                channels[1][k] += wetRight[k];
            }
        }
    }
    // The loudness gain comes before the limiter, because it can raise peaks that the limiter then
    // has to catch. Swapping the two would change the samples.
    if (options.lufsNormalise) NormaliseLoudness(channels, range.frames, kRate, options.lufsTarget);
    if (limit && layout) SoftLimitChannels(engine, channels, static_cast<int>(range.frames));
    if (limit && !layout) SoftLimitStereo(engine, channels[0], channels[1], static_cast<int>(range.frames));
    return channels;
}

// Writes `channels` with the whole-buffer writer of their count and reads the samples back.
std::vector<std::vector<float>> WrittenWhole(const BlockSession& s, const ExportChannels& channels, int format) {
    // Each reference under a name of its own: a writer never replaces a file it was not told to.
    static int written = 0;
    const std::string path = s.dir.File("whole " + std::to_string(++written) + ".wav");
    const OutputFormatInfo info = GetOutputFormatInfo(format);
    bool ok = false;
    // The channel count picks the writer; format matters only for more than two channels, where it
    // supplies the speaker mask and the flags.
    if (channels.size() == 1) {
        ok = WriteBWFClipMono(path, channels[0].data(), static_cast<int32_t>(channels[0].size()), kRate, 0.0, "w");
    } else if (channels.size() == 2) {
        ok = WriteBWFStereo(path, channels[0].data(), channels[1].data(), static_cast<int64_t>(channels[0].size()),
                            kRate, 0.0, "w", nullptr);
    } else {
        ok = WriteBWFMulti(path, channels, info.channelMask, kRate, 0.0, "w", info.isAmbiX, info.extensible, nullptr);
    }
    EXPECT_TRUE(ok);
    // Reading the reference back from a file puts both sides through the same sample conversion,
    // which is why the tests can demand equal samples without a tolerance.
    return qvtest::ReadWavFile(path).samples;
}

// The same samples, and (with `sounds`) some sound among them.
void ExpectSameSamples(const std::string& path, const std::vector<std::vector<float>>& expected, bool sounds = true) {
    SCOPED_TRACE(path);
    const qvtest::ReadBack file = qvtest::ReadWavFile(path);
    ASSERT_TRUE(file.opened);
    // A failed ASSERT leaves only this function; the calling test goes on to its next file.
    ASSERT_EQ(file.samples.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        ASSERT_EQ(file.samples[c].size(), expected[c].size()) << "channel " << c;
        // std::mismatch reads the second range as far as the first one goes, so the equal sizes
        // asserted above are what keep it in bounds.
        const auto [at, want] = std::mismatch(file.samples[c].begin(), file.samples[c].end(), expected[c].begin());
        // The message is built only on failure, when both iterators point at real samples; on
        // success they are at the end and must not be read.
        ASSERT_TRUE(at == file.samples[c].end())
            << "channel " << c << " differs first at frame " << (at - file.samples[c].begin()) << ": " << *at
            << " against " << *want;
    }
    float peak = 0.0f;
    for (const std::vector<float>& channel : file.samples) {
        for (float v : channel) peak = std::max(peak, std::fabs(v));
    }
    // Two silent files would also be equal, so a peak is required unless the caller expects a
    // faint one.
    if (sounds) {
        EXPECT_GT(peak, 0.01f) << "the file holds sound";
    }
}

// Works out the range from the same arguments that Run gets. A negative start or an end not after
// the start means the whole session: -1 and -1 give 0 s and 432000 frames.
Range RangeOf(const BlockSession& s, float workIn, float workOut) {
    const bool area = workIn >= 0.0f && workOut > workIn;
    Range range;
    range.start = area ? workIn : 0.0f;
    const double length = double(area ? workOut : s.duration) - double(range.start);
    // The length is taken in double and cut to whole frames: 0.7 s to 8.3 s gives 364800.
    range.frames = static_cast<int64_t>(double(kRate) * length);
    return range;
}

// Finds an exported file by the end of its path, whatever folder it is in. The pointer is into
// s.files and holds only until that list changes; null when nothing matches.
const ExportedFile* Listed(const BlockSession& s, const std::string& name) {
    for (const ExportedFile& file : s.files) {
        if (file.path.size() >= name.size() && file.path.compare(file.path.size() - name.size(), name.size(), name) == 0) {
            return &file;
        }
    }
    return nullptr;
}

TEST(ExportWAVBlocks, MixdownsAreTheWholeRangeRenderInEveryFormat) {
    struct Case {
        int format;
        bool lufs;
        float workIn, workOut;
    };
    // The cases cover normalised renders of the whole session and plain renders of a work area, in
    // stereo and in speaker formats. A start of -1 means no work area.
    for (const Case& c : {Case{kOutputStereo, true, -1.0f, -1.0f}, Case{kOutputStereo, false, 0.7f, 8.3f},
                          Case{kOutput714, true, -1.0f, -1.0f}, Case{kOutput51, false, 1.1f, 7.9f},
                          Case{kOutputAmbix, true, -1.0f, -1.0f}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << (c.lufs ? " normalised" : "") << " from "
                                        << c.workIn);
        // Every case gets a new session and with it an empty folder, since each one writes the
        // same "Reel.wav".
        BlockSession s;
        WavExportOptions options = s.Options(kExportMixdown, c.format);
        options.lufsNormalise = c.lufs;
        options.lufsTarget = -14.0f;
        ASSERT_EQ(s.Run(options, c.workIn, c.workOut), 1);
        const Range range = RangeOf(s, c.workIn, c.workOut);
        const Take all = [](const Voice&) { return true; };
        const ExportChannels whole = WholeMix(s, options, range, all, true, true);
        ExpectSameSamples(s.settings.outDir + "/Reel.wav", WrittenWhole(s, whole, c.format));
    }
}

TEST(ExportWAVBlocks, StemsAndTheReverbStemAreTheWholeRangeRender) {
    for (int format : {kOutputStereo, kOutput51}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        BlockSession s;
        WavExportOptions options = s.Options(kExportStems, format);
        options.reverbStem = true;
        // Two bus stems and the reverb stem.
        ASSERT_EQ(s.Run(options, -1.0f, -1.0f), 3);
        const Range range = RangeOf(s, -1.0f, -1.0f);
        for (int b = 0; b < 2; ++b) {
            // A stem is the mix restricted to one bus. It is rendered dry, as the reverb has a
            // file to itself.
            const Take onBus = [b](const Voice& voice) { return voice.group == b; };
            // Only the surround stems are limited.
            const ExportChannels whole = WholeMix(s, options, range, onBus, false, format != kOutputStereo);
            const std::string name = b == 0 ? "Reel - Hits.wav" : "Reel - Amb.wav";
            ExpectSameSamples(s.settings.outDir + "/" + name, WrittenWhole(s, whole, format));
        }
        std::vector<float> wetLeft, wetRight;
        // The reference for the reverb stem covers the whole session from zero and leaves out the
        // per-speaker returns.
        ASSERT_TRUE(RenderReverbOffline(*s.engine, s.reverb, kRate, s.duration, 0.0, wetLeft, wetRight, nullptr));
        // The reverb stem is stereo even when the other stems are 5.1, hence the fixed format
        // here.
        ExpectSameSamples(s.settings.outDir + "/Reel - Reverb.wav", WrittenWhole(s, {wetLeft, wetRight}, kOutputStereo));
    }
}

TEST(ExportWAVBlocks, TracksAndClipsAreTheWholeRangeRender) {
    BlockSession s;
    // Bus 0 declares mono tracks, bus 1 a 5.1 track and a stereo one.
    s.plan.layout.buses[0].slotCount = 1;
    s.plan.layout.buses[0].slots[0].trackCount = 2;
    s.plan.layout.buses[0].slots[0].fmt = kFormatMono;
    s.plan.layout.buses[1].slotCount = 2;
    s.plan.layout.buses[1].slots[0].trackCount = 1;
    s.plan.layout.buses[1].slots[0].fmt = kFormat51;
    s.plan.layout.buses[1].slots[1].trackCount = 1;
    s.plan.layout.buses[1].slots[1].fmt = kFormatStereo;
    // Layer 1 is "Wind", on the first lane of bus 1, so its format now agrees with the 5.1 track
    // declared there.
    s.plan.layers[1].fmt = kFormat51;
    WavExportOptions options = s.Options(kExportTracks, kOutputStereo);
    options.deliveryFitted = true;
    // Two lanes on each of two busses make four track files.
    ASSERT_EQ(s.Run(options, 0.4f, 8.8f), 4);
    const Range range = RangeOf(s, 0.4f, 8.8f);
    const MixEngine& engine = *s.engine;
    for (const ExportedFile& file : s.files) {
        SCOPED_TRACE(file.path);
        const int channels = file.channels;
        // At least two buffers are made even for a mono track; the spare one is dropped before the
        // comparison.
        ExportChannels whole(static_cast<std::size_t>(std::max(channels, 2)),
                             std::vector<float>(static_cast<std::size_t>(range.frames)));
        std::vector<float*> outputs;
        for (std::vector<float>& channel : whole) outputs.push_back(channel.data());
        int format = kFormatMono;
        int voices = 0;
        for (std::size_t i = 0; i < engine.voices.size(); ++i) {
            const Voice& voice = engine.voices[i];
            const Layer& layer = s.plan.layers[static_cast<std::size_t>(voice.layerIndex)];
            const Bus& bus = s.plan.layout.buses[layer.group];
            char name[64];
            FormatBusTrackName(bus, layer.groupTrack, name, sizeof name);
            // Voices are assigned to a file by the name their bus and lane would give it, so
            // voices sharing a lane are summed into one reference.
            if (file.path.find(std::string("Reel - ") + name + ".wav") == std::string::npos) continue;
            ++voices;
            GetBusTrackFormat(bus, layer.groupTrack, format);
            // Tracks carry the bus gain but not the master gain, unlike the mixdowns and stems
            // above.
            const float gain = engine.groupGain[voice.group].load();
            SpatialRenderArgs spatial;
            spatial.spatialAmount = options.spatialAmount;
            // 0.3162278 is -10 dB as an amplitude factor. It is sent only when the layer's conform
            // to this track format asks for the LFE.
            spatial.lfeSend = ComputeChannelConform(layer, format).lfe ? 0.3162278f : 0.0f;
            if (channels == 1) {
                RenderVoiceMono(voice, static_cast<int>(i), engine, outputs[0], range.frames, kRate, gain,
                                range.start);
            } else if (channels == 2) {
                RenderVoiceStereo(voice, static_cast<int>(i), engine, outputs[0], outputs[1], range.frames, kRate,
                                  gain, range.start);
            } else {
                RenderVoiceToBuffers(voice, static_cast<int>(i), engine, outputs.data(), channels, range.frames, kRate,
                                     gain, range.start, spatial, false, false, nullptr, nullptr, false);
            }
        }
        // If no voice matched the file name, the reference would be plain silence and the mismatch
        // would be misleading.
        ASSERT_GE(voices, 1) << "each track holds its voices";
        // Shrinks a mono reference to its one channel, so that WrittenWhole picks the mono writer.
        whole.resize(static_cast<std::size_t>(channels));
        ExpectSameSamples(file.path, WrittenWhole(s, whole, channels == 6 ? kOutput51 : kOutputStereo));
    }

    // Each clip: its voice over its own length with its own fades, at its static and bus gain; what
    // lies before zero left out.
    s.files.clear();
    // One file for each of the six voices. Their names follow the layer names, which is how the
    // loop below finds them.
    ASSERT_EQ(s.Run(s.Options(kExportClips, kOutputStereo), -1.0f, -1.0f), 6);
    for (std::size_t i = 0; i < engine.voices.size(); ++i) {
        const Voice& voice = engine.voices[i];
        const ExportedFile* file = Listed(s, "Reel - " + s.plan.layers[i].name + ".wav");
        ASSERT_NE(file, nullptr) << s.plan.layers[i].name;
        VoiceFadeParams params;
        params.valid = true;
        // A clip has the voice's static gains and its bus gain, but no master gain, reverb or
        // limiter.
        params.gain = voice.loudnessGain * voice.gain * voice.eventGain * engine.groupGain[voice.group].load();
        params.attack = engine.attackTimes[i];
        params.release = engine.releaseTimes[i];
        params.secondsPerFrame = 1.0f / kRate;
        params.inverseDuration = 1.0f / voice.duration;
        // For "Early", which starts at -0.3 s, this skips 14400 of its 57600 frames and leaves
        // 43200.
        const int skip = voice.start < 0.0f ? static_cast<int>(std::lround(-voice.start * kRate)) : 0;
        ExportChannels whole(2, std::vector<float>(static_cast<std::size_t>(voice.frameCount - skip)));
        for (int k = skip; k < voice.frameCount; ++k) {
            // The gain is taken at the voice's own frame k, not at the file's, so a fade that
            // began before zero goes on from where it had got to.
            const float g = VoiceGainAt(voice, params, k);
            const std::size_t at = static_cast<std::size_t>(k - skip);
            whole[0][at] = g * voice.left[static_cast<std::size_t>(k)];
            // A mono voice fills both sides of the stereo clip alike.
            whole[1][at] = voice.stereo ? g * voice.right[static_cast<std::size_t>(k)] : whole[0][at];
        }
        // A clip shorter than its fades stays faint.
        ExpectSameSamples(file->path, WrittenWhole(s, whole, kOutputStereo), voice.duration > 1.0f);
    }
}

}  // namespace wavblocktest
