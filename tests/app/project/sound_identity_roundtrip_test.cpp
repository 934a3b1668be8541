// A project whose sounds are easy to confuse: two takes that differ only between silent ends (equal
// head, tail and size), a name that is not UTF-8 beside its UTF-8 namesake, and a layer that names a
// link. Saved, opened, saved again and opened again, every layer plays what it played at the start,
// sample for sample, and no sound the project named is gone; so does a layer that an undo brings back
// after a save that no longer named its only copy.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/state/undo.h"
#include "app/state/globals.h"
#include "audio/source/sndfile_open.h"
#include "foundation/file_identity.h"
#include "foundation/file_relink.h"
#include "lifecycle_fixture.h"
#include "support/sound_file.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;

// 16-bit mono at 48 kHz: 0.7 s of silence, 0.2 s of a tone whose pitch follows seed, 0.7 s of silence.
bool WriteTakeWithSilentEnds(const std::string& path, int seed) {
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.frames = 48000 * 16 / 10;
    return qvtest::WriteSoundFile(path, shape, [seed](std::int64_t frame, int) {
        if (frame < 33600 || frame >= 43200) return 0.0f;
        return 0.5f * float(std::sin(double(frame) * 0.01 * (seed + 1)));
    });
}

std::vector<float> ReadSamples(const std::string& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
    if (!file) return {};
    std::vector<float> samples(std::size_t(info.frames * info.channels));
    samples.resize(std::size_t(sf_readf_float(file.get(), samples.data(), info.frames) * info.channels));
    return samples;
}

// The samples each layer of the open project plays.
std::vector<std::vector<float>> PlayedSamples() {
    std::vector<std::vector<float>> played;
    for (const Layer& layer : gDoc.layers) played.push_back(ReadSamples(ResolveLayerFileRef(layer.fileId, layer.filepath)));
    return played;
}

class SoundIdentityRoundTrip : public qvtest::LifecycleTest {};

TEST_F(SoundIdentityRoundTrip, EveryLayerPlaysTheSameSamplesAfterSavesAndOpens) {
    const std::string project = File("Work/Chase");
    fs::create_directories(project + "/Audio");
    fs::create_directories(File("lib"));
    std::vector<std::string> sources = {
        File("lib/take1.wav"),                 // equal head, tail and size ...
        File("lib/take2.wav"),                 // ... other middle
        project + "/Audio/take3.wav",          // the same again, already in the project
        project + "/Audio/caf\xE9.wav",        // extracted from an archive made elsewhere
        project + "/Audio/caf\xC3\xA9.wav",    // its UTF-8 namesake, another sound
        project + "/Audio/alias.wav",          // a link to take3
        File("lib/take4.wav"),                 // the layer of a second event, deleted and undone below
    };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteTakeWithSilentEnds(sources[std::size_t(i)], i));
    fs::create_symlink("take3.wav", sources[5]);
    ASSERT_TRUE(WriteTakeWithSilentEnds(sources[6], 6));

    AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    AddEvent(gDoc, 3.0f, kShapeSpot, 0.5f);
    for (const std::string& source : sources) {
        Layer layer;
        layer.eventIdx = &source == &sources.back() ? 1 : 0;
        layer.filepath = source;
        layer.fileId = GetFileId(source).id;
        layer.duration = 1.6f;
        gDoc.layers.push_back(layer);
    }
    gDoc.built = true;
    const std::vector<std::vector<float>> expected = PlayedSamples();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i].size(), 76800u) << sources[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (i == 5 && j == 2) continue;  // the link and its target
            EXPECT_TRUE(expected[i] != expected[j]) << i << " and " << j << " must differ";
        }
    }

    const std::string path = project + "/Chase.qvproj";
    for (int round = 0; round < 2; ++round) {
        bool saved = false;
        CaptureOutput([&] { saved = SaveProject(project); });
        ASSERT_TRUE(saved) << round;
        qvtest::ResetLifecycleGlobals();
        GetFileIdRegistry().entries.clear();  // as a new run of the program knows nothing
        GetFileIdRegistry().aliases.clear();
        GetFileIdRegistry().contentIndex.clear();
        bool opened = false;
        CaptureOutput([&] { opened = OpenProject(path); });
        ASSERT_TRUE(opened) << round;
        ASSERT_EQ(gDoc.layers.size(), sources.size()) << round;
        const std::vector<std::vector<float>> played = PlayedSamples();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            EXPECT_TRUE(played[i] == expected[i]) << "round " << round << ": layer " << i << " (" << sources[i]
                                                  << ") plays " << gDoc.layers[i].filepath;
        }
        EXPECT_EQ(gDoc.layers[3].filepath, sources[3]) << round;
        EXPECT_EQ(gDoc.layers[5].filepath, sources[5]) << "the link, not its target";
        for (std::size_t i = 2; i < sources.size(); ++i) EXPECT_TRUE(fs::exists(sources[i])) << sources[i];
    }

    // The second event's sound now lives only in the project's copy; the event is deleted, the
    // project saved without it, the deletion undone and the project saved and opened again.
    const std::string copy = gDoc.layers.back().filepath;
    ASSERT_EQ(copy.rfind(project + "/Audio/", 0), 0u) << copy;
    ASSERT_TRUE(fs::remove(sources.back()));
    ASSERT_EQ(DeleteEventsCommand({1}), 1);
    bool saved = false;
    CaptureOutput([&] { saved = SaveProject(project); });
    ASSERT_TRUE(saved);
    Undo();
    CaptureOutput([&] { saved = SaveProject(project); });
    ASSERT_TRUE(saved);
    qvtest::ResetLifecycleGlobals();
    GetFileIdRegistry().entries.clear();
    GetFileIdRegistry().aliases.clear();
    GetFileIdRegistry().contentIndex.clear();
    bool opened = false;
    CaptureOutput([&] { opened = OpenProject(path); });
    ASSERT_TRUE(opened);
    ASSERT_EQ(gDoc.layers.size(), sources.size());
    const std::vector<std::vector<float>> played = PlayedSamples();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::size_t source = gDoc.layers[i].eventIdx == 1 ? sources.size() - 1 : i;
        EXPECT_TRUE(played[i] == expected[source]) << "after the undo: layer " << i << " plays "
                                                   << gDoc.layers[i].filepath;
    }
}

}  // namespace
