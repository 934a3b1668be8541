// Files from outside built to hang or swamp the program, each taken through the program's own road
// (the project's audio loading, Revert to Source on a Clip, reconform of an AAF, a picture loaded
// through the window): every case ends with a message in the window, within bounded memory and disk.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "aaf/reconform/reconform_match.h"
#include "aaf/reconform/session_import.h"
#include "app/edit/clip_revert_commands.h"
#include "app/engine/busy_task_control.h"
#include "app/engine/rebuild_cache.h"
#include "app/picture/video_frame_upload.h"
#include "app/picture/video_load.h"
#include "app/project/reconform.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "export/wav/ixml_chunk.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/busy_task_runner.h"
#include "support/document_globals.h"
#include "support/hostile_inputs.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/test_video.h"
#include "support/wav_fixture.h"

namespace {

// The most a hostile case may add to the process's resident memory, and write below its folder.
constexpr std::uint64_t kMemoryBound = std::uint64_t(512) << 20;
constexpr std::uint64_t kDiskBound = std::uint64_t(32) << 20;

struct HostileCase {
    const char* name;
    // Builds the input in `dir` and takes it through the program; the window's message after it.
    std::function<std::string(const qvtest::TempDir& dir)> run;
    std::string message;
};

std::string FifoAsALayerSource(const qvtest::TempDir& dir) {
    const std::string fifo = dir.File("stuck.wav");
    EXPECT_TRUE(qvtest::MakeFifo(fifo));
    Event event;
    InitEvent(event);
    gDoc.events.push_back(event);
    Layer layer;
    InitLayer(layer);
    layer.eventIdx = 0;
    layer.duration = 1.0f;
    layer.filepath = fifo;
    gDoc.layers.push_back(layer);
    gDoc.built = true;
    // Opening a project that was built loads its audio so; a fifo would have held it for ever.
    EXPECT_TRUE(qvtest::Within(30.0, fifo, [] {
        RebuildCacheAsync("Loading audio\u2026");
        qvtest::RunBusyTaskToEnd();
    }));
    FinishBusyTask(gApp, gDoc, gLibrary);
    EXPECT_TRUE(gDoc.layers[0].sourceMissing);
    return gApp.statusToast.text;
}

std::string ProvenanceBombOnAClip(const qvtest::TempDir& dir) {
    const std::string path = dir.File("bomb.wav");
    EXPECT_TRUE(qvtest::WriteTestWav(path, 0.05, 48000, 1));
    const std::string ixml = qvtest::FloodedManifestIXML();
    EXPECT_TRUE(AppendIXMLChunk(path, ixml.data(), ixml.size()));
    Event clip;
    InitEvent(clip);
    clip.shape = kShapeClip;
    CopyFixedText(clip.pinnedFile, path);
    gDoc.events.push_back(clip);
    EXPECT_FALSE(HasEmbeddedManifest(gDoc.events[0]));  // what the Clip's right-click menu asks
    EXPECT_EQ(RevertClipToSource(0), 0);
    EXPECT_EQ(gDoc.events.size(), 1u);
    EXPECT_TRUE(gDoc.layers.empty());
    return gApp.statusToast.text;
}

std::string OneEssenceAaf(const qvtest::TempDir& dir) {
    // Half a second of stereo, held by each of 100 entries: 9.6 MB of AAF that once wrote 9.6 MB of media.
    std::vector<std::uint8_t> essence(24000 * 4);
    for (std::size_t i = 0; i < essence.size(); ++i) essence[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    const std::string aaf = dir.File("session.aaf");
    EXPECT_TRUE(qvtest::WriteOneEssenceAaf(aaf, 100, "take", essence));
    const std::string media = dir.File("Reconform Media");
    ReconformWorker(aaf, media, false);
    gApp.reconformReady.store(true);
    ApplyReconformResult();
    EXPECT_EQ(gDoc.events.size(), 100u);
    EXPECT_EQ(qvtest::FolderBytes(media), 44 + essence.size());
    return gApp.statusToast.text;
}

std::string PictureClaimingAnAge(const qvtest::TempDir& dir) {
    qvtest::TestVideoSettings settings;
    settings.width = 96;
    settings.height = 64;
    settings.sound = qvtest::SoundKind::Pcm;
    const std::string path = dir.File("claims.mkv");
    std::string error;
    EXPECT_TRUE(qvtest::WriteTestVideo(path, settings, &error)) << error;
    std::string bytes = qvtest::ReadFileBytes(path);
    // The segment's Duration element (id, 8-byte size, big-endian double): 1e15 ms, 1e12 s.
    const std::size_t at = bytes.find(std::string("\x44\x89\x88", 3));
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return {};
    const double claimed = 1e15;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &claimed, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + 3 + std::size_t(i)] = static_cast<char>(bits >> (56 - 8 * i));
    EXPECT_TRUE(qvtest::WriteFileBytes(path, bytes));
    gApp.pendingVideoPath = path;
    TakeVideoLoadRequest();
    JoinVideoLoadThread();
    TakeVideoLoadResult();
    EXPECT_FLOAT_EQ(gDoc.totalDuration, kMaxProjectSeconds);
    return gApp.statusToast.text;
}

class HostileInputsTest : public ::testing::Test {
protected:
    HostileInputsTest() { Reset(); }
    ~HostileInputsTest() override { Reset(); }
    void Reset() {
        JoinVideoLoadThread();
        TakeVideoLoadResult();
        UnloadShownVideo();
        ResetDocumentGlobals();
        InitSoundLibrary(gLibrary);
        SetLedgerUserFolder(user_.path().string());
        ClearEmbeddedManifestCache();
        gSessionImport = SessionImport{};
        gReconformResult = ReconformResult{};
        gDoc.totalDuration = 120.0f;
        gApp.statusToast.text.clear();
    }
    qvtest::TempDir user_;
};

TEST_F(HostileInputsTest, EachEndsWithAMessageWithinBoundedMemoryAndDisk) {
    const HostileCase cases[] = {
        {"a fifo as a layer's source", FifoAsALayerSource, "No palette - 1 placeholder clip"},
        {"a provenance bomb on a Clip", ProvenanceBombOnAClip, kProvenanceTooLargeText},
        {"an AAF whose entries hold one essence", OneEssenceAaf,
         "AAF: 0 print(s) recovered, 100 imported as clips (selected), Undo reverses"},
        {"a picture claiming 1e12 s", PictureClaimingAnAge, kPictureBeyondLimitToast},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        qvtest::TempDir dir;
        const qvtest::MemoryPeak memory;
        ASSERT_TRUE(memory.known());
        testing::internal::CaptureStdout();
        const std::string message = c.run(dir);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(message, c.message);
        EXPECT_LT(memory.GrowthBytes(), kMemoryBound);
        EXPECT_LT(qvtest::FolderBytes(dir.path().string()) + qvtest::FolderBytes(user_.path().string()), kDiskBound);
    }
}

}  // namespace
