// Reading a file's provenance back: the iXML chunk of WAV files written by the tests (libsndfile
// plus an appended chunk of an exact size), the embedded manifest and recipe blocks, the ledger
// behind them, the cached answer of the event menu and the events a clip takes from its file.

#include "provenance/ledger/file_provenance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/source/ixml_chunk_reader.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/bwf_writers.h"
#include "export/wav/ixml_chunk.h"
#include "export/wav/ixml_document.h"
#include "foundation/app_version.h"
#include "foundation/file_identity.h"
#include "ledger_fixture.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/embed/recipe_block.h"
#include "provenance/ledger/clip_provenance.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/ledger_recovery.h"
#include "provenance/ledger/print_recording.h"
#include "provenance/record/print_identity.h"
#include "support/hostile_inputs.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

constexpr float kManifestT0 = 3.5f;

// Two events and three layers as a print records them (absolute times; the manifest stores the
// events relative to t0).
std::vector<Event> PrintEvents() {
    std::vector<Event> events(2);
    InitEvent(events[0]);
    events[0].time = 3.75f;
    events[0].shape = kShapeSpot;
    std::strcpy(events[0].keywords, "door slam");
    InitEvent(events[1]);
    events[1].time = 5.0f;
    events[1].shape = kShapeBloom;
    std::strcpy(events[1].keywords, "wind");
    return events;
}

std::vector<Layer> PrintLayers() {
    std::vector<Layer> layers(3);
    const float starts[3] = {3.75f, 4.0f, 5.0f};
    const int owners[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        InitLayer(layers[i]);
        layers[i].startTime = starts[i];
        layers[i].duration = 0.5f;
        layers[i].eventIdx = owners[i];
        layers[i].filepath = "/lib/provenance/source" + std::to_string(i) + ".wav";
        layers[i].name = "source" + std::to_string(i);
    }
    return layers;
}

// The recipe of a bounce: one Fill event at 7 s.
std::vector<Event> RecipeEvents() {
    std::vector<Event> events(1);
    InitEvent(events[0]);
    events[0].time = 7.0f;
    events[0].shape = kShapeFill;
    std::strcpy(events[0].keywords, "rain");
    return events;
}

const std::string kPrintId = "0123456789abcdef0123456789abcdef";

std::string ManifestDocument() {
    return BuildIXMLWithManifest("", PrintEvents(), PrintLayers(), {}, kManifestT0, kPrintId, {});
}

// An iXML document of the program's kind with no block.
const std::string kPlainDocument = "<BWFXML>\n  <NOTE>plain</NOTE>\n</BWFXML>\n";

std::string RecipeDocument() { return BuildIXMLWithRecipe(kPlainDocument, RecipeEvents()); }

// A manifest block whose JSON holds events and no layers.
std::string LayerlessManifestBlock() {
    std::string codec;
    const std::string payload =
        EncodeManifestPayload(BuildManifestJson(CopyEventsRebased(PrintEvents(), 0.0f), {}, {}, 0.0f, kPrintId), codec);
    return "<QUORVANE_MANIFEST enc=\"" + codec + "\">" + payload + "</QUORVANE_MANIFEST>";
}

// A short WAV carrying `ixml` as its iXML chunk of exactly that many bytes (none when empty).
void WriteWavWithIXML(const std::string& path, const std::string& ixml) {
    ASSERT_TRUE(qvtest::WriteTestWav(path, 0.05, 48000, 1));
    if (!ixml.empty()) {
        ASSERT_TRUE(AppendIXMLChunk(path, ixml.data(), ixml.size()));
    }
}

// The text padded with spaces to exactly `size` bytes.
std::string PaddedTo(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

class FileProvenanceTest : public ::testing::Test {
protected:
    FileProvenanceTest() {
        SetLedgerUserFolder(user_.path().string());
        ClearEmbeddedManifestCache();
    }
    ~FileProvenanceTest() override {
        SetLedgerUserFolder("");
        ClearEmbeddedManifestCache();
    }

    // Writes a print of the sample events and layers as `name`, records it in the ledger as
    // `operation` and returns its path; the file's own iXML holds nothing.
    std::string RecordStrippedPrint(const std::string& name, const std::string& operation, PrintIdentity& identity) {
        identity = NewPrintIdentity();
        const std::string path = out_.File(name);
        EXPECT_TRUE(ledgertest::WritePrintWav(path, identity, 3));
        const ProjectDocumentFields document = ledgertest::SampleDocument();
        const PrintJobSnapshot job = ledgertest::SnapshotFor(user_.path().string(), document);
        EXPECT_FALSE(RecordRenderInLedger(job, identity, path, operation, PrintEvents(), PrintLayers(), 48000, 2, 24,
                                          0.1, "")
                         .empty());
        return path;
    }

    qvtest::TempDir user_;
    qvtest::TempDir out_;
};

struct EmbeddedCase {
    const char* name;
    std::string ixml;   // the file's chunk, exactly; empty for none
    int kind;           // of ReadFileProvenance
    int events;         // how many it gives
    float firstTime;    // of the first event
    bool withPrintId;   // the manifest's print id is passed on
    bool manifest;      // ReadEmbeddedManifest finds it in the file (no ledger here)
};

TEST_F(FileProvenanceTest, EmbeddedBlocksGiveTheKindAndEventsOfTheTable) {
    const std::string both = BuildIXMLWithManifest(RecipeDocument(), PrintEvents(), PrintLayers(), {}, kManifestT0,
                                                   kPrintId, {});
    const std::string manifest = ManifestDocument();
    std::string damaged = manifest;
    const std::size_t payload = damaged.find("\">") + 2;
    damaged.replace(payload, 12, "!!not*base64");
    const std::vector<EmbeddedCase> cases = {
        {"manifest only", manifest, kProvenanceEvents, 2, 0.25f, true, true},
        {"recipe only", RecipeDocument(), kProvenanceRecipeOnly, 1, 7.0f, false, false},
        {"both blocks: the manifest wins", both, kProvenanceEvents, 2, 0.25f, true, true},
        {"neither block", kPlainDocument, kProvenanceNotFound, 0, 0.0f, false, false},
        {"no iXML chunk", "", kProvenanceNotFound, 0, 0.0f, false, false},
        {"damaged base64", damaged, kProvenanceNotFound, 0, 0.0f, false, false},
        {"manifest without layers beside a recipe", RecipeDocument() + LayerlessManifestBlock(),
         kProvenanceRecipeOnly, 1, 7.0f, false, false},
        {"odd length", manifest + "x", kProvenanceEvents, 2, 0.25f, true, true},
        {"exactly the read cap", PaddedTo(manifest, kIXMLReadCap), kProvenanceEvents, 2, 0.25f, true, true},
        {"one byte over the read cap", PaddedTo(manifest, kIXMLReadCap + 1), kProvenanceNotFound, 0, 0.0f,
         false, false},
    };
    int n = 0;
    for (const EmbeddedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = out_.File("embedded" + std::to_string(n++) + ".wav");
        WriteWavWithIXML(path, c.ixml);
        const FileProvenance read = ReadFileProvenance(path, "");
        EXPECT_EQ(read.kind, c.kind);
        ASSERT_EQ(read.events.size(), static_cast<std::size_t>(c.events));
        if (c.events > 0) {
            EXPECT_FLOAT_EQ(read.events[0].time, c.firstTime);
        }
        // An embedded manifest passes on its layers and t0, so a clip can be traced to its layer.
        EXPECT_EQ(read.layers.size(), c.manifest ? 3u : 0u);
        EXPECT_FLOAT_EQ(read.t0, c.manifest ? kManifestT0 : 0.0f);
        EXPECT_EQ(read.printId, c.withPrintId ? kPrintId : "");
        EXPECT_FALSE(read.reauthoredDownstream);
        EXPECT_FALSE(read.fromAafExport);

        ProvenanceInfo info;
        EXPECT_EQ(ReadEmbeddedManifest(path, info), c.manifest);
        if (c.manifest) {
            EXPECT_EQ(info.events.size(), 2u);
            ASSERT_EQ(info.layers.size(), 3u);  // the manifest's layers come back here
            EXPECT_FLOAT_EQ(info.t0, kManifestT0);
            EXPECT_FLOAT_EQ(info.layers[1].startTime, 4.0f);
        }
    }
}

TEST_F(FileProvenanceTest, ChunkOverTheCapIsRefusedWithItsMessageAndPaddingIsStripped) {
    const std::string over = out_.File("over.wav");
    WriteWavWithIXML(over, PaddedTo(ManifestDocument(), kIXMLReadCap + 1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadFileIXML(over), "");
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[iXML] chunk is 1048577 bytes, over the 1048576-byte read cap - refusing (provenance present but "
                  "unread)\n"),
              std::string::npos);

    // libsndfile pads a chunk it writes to four bytes and counts the pad; the text comes back as given.
    const std::string text = "<BWFXML>odd</BWFXML>x";
    const std::string written = out_.File("written.wav");
    SF_INFO format {};
    format.samplerate = 48000;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(written.c_str(), SFM_WRITE, &format);
    ASSERT_NE(file, nullptr);
    SetIXMLChunk(file, &text);
    const short silence[16] = {};
    sf_write_short(file, silence, 16);
    sf_close(file);
    EXPECT_EQ(ReadFileIXML(written), text);
}

// Paths that are no audio file give nothing found; a fifo is not opened, so the reader never blocks.
TEST_F(FileProvenanceTest, MissingTextAndSpecialFilesGiveNothingFound) {
    const std::string text = qvtest::PutFile(out_, "notes.wav", "<QUORVANE_MANIFEST enc=\"raw\">e30=</QUORVANE_MANIFEST>");
    const std::string fifo = out_.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {out_.File("absent.wav"), text, fifo}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadFileProvenance(path, "").kind, kProvenanceNotFound);
        ProvenanceInfo info;
        EXPECT_FALSE(ReadEmbeddedManifest(path, info));
    }
    EXPECT_EQ(ReadFileProvenance("", "").kind, kProvenanceNoMedia);
    EXPECT_EQ(ReadFileProvenance("", "Door.01 ~QVABCDEFGH").kind, kProvenanceNoMedia);  // unknown stamp
}

struct LedgerCase {
    const char* name;
    const char* operation;
    bool stampInName;   // the looked-up file keeps the print stamp in its name
    bool byName;        // no file: only the clip name with the stamp
    bool reauthored;
    bool aaf;
};

// Files stripped of their iXML are found through the ledger: by the stamp in their name, by their
// content under another name, or by a session clip's name alone.
TEST_F(FileProvenanceTest, StrippedFilesAreFoundThroughTheLedger) {
    const LedgerCase cases[] = {
        {"renamed without its stamp, found by content", "bounce", false, false, true, false},
        {"stamp kept in the name", "export_stem", true, false, false, false},
        {"media not found, stamp in the clip name", "export_stem", false, true, true, false},
        {"an AAF export's essence", "export_aaf", false, false, true, true},
    };
    int n = 0;
    for (const LedgerCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrintIdentity identity;
        const std::string recorded = RecordStrippedPrint("print" + std::to_string(n) + ".wav", c.operation, identity);
        std::string probe;
        std::string clipName;
        if (c.byName) {
            clipName = "Stem.01 " + identity.printToken;
        } else {
            probe = out_.File(c.stampInName ? "Stem " + identity.printToken + " " + std::to_string(n) + ".wav"
                                            : "downstream" + std::to_string(n) + ".wav");
            ASSERT_TRUE(ledgertest::CopyBytes(recorded, probe));
        }
        ++n;
        const FileProvenance read = ReadFileProvenance(probe, clipName);
        EXPECT_EQ(read.kind, kProvenanceEvents);
        EXPECT_EQ(read.printId, identity.printId);
        ASSERT_EQ(read.events.size(), 2u);
        EXPECT_FLOAT_EQ(read.events[1].time, 5.0f);  // as recorded
        EXPECT_EQ(read.layers.size(), 3u);
        EXPECT_EQ(read.reauthoredDownstream, c.reauthored);
        EXPECT_EQ(read.fromAafExport, c.aaf);

        if (c.byName) continue;
        // Revert to Source places a record like a manifest: events relative to the first layer.
        ProvenanceInfo info;
        ASSERT_TRUE(ReadEmbeddedManifest(probe, info));
        EXPECT_FLOAT_EQ(info.t0, 3.75f);
        ASSERT_EQ(info.events.size(), 2u);
        EXPECT_FLOAT_EQ(info.events[0].time, 0.0f);
        EXPECT_FLOAT_EQ(info.events[1].time, 1.25f);
        EXPECT_EQ(info.layers.size(), 3u);
    }
}

// A file exported as the export job writes it (bext print reference, export iXML with recipe and
// manifest) reads back from its own chunk, whatever the ledger says.
TEST_F(FileProvenanceTest, ExportedFileReadsFromItsOwnChunk) {
    const PrintIdentity identity = NewPrintIdentity();
    const std::string ixml = BuildIXMLWithManifest(BuildExportIXML(RecipeEvents(), "Reel stem"), PrintEvents(),
                                                   PrintLayers(), {}, kManifestT0, identity.printId, {});
    const std::vector<float> left(4800, 0.1f);
    const std::vector<float> right(4800, -0.1f);
    const std::string path = out_.File("Reel stem " + identity.printToken + ".wav");
    SetBextProvenance(identity, "export_stem", AppVersion, 48000, 2);
    ASSERT_TRUE(WriteBWFStereo(path, left.data(), right.data(), 4800, 48000, 0.0, "Reel stem", &ixml));
    ClearBextProvenance();

    const FileProvenance read = ReadFileProvenance(path, "");
    EXPECT_EQ(read.kind, kProvenanceEvents);
    EXPECT_EQ(read.printId, identity.printId);
    EXPECT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.layers.size(), 3u);

    Event clip;
    InitEvent(clip);
    ASSERT_TRUE(ReadClipProvenance(clip, path));
    ASSERT_EQ(clip.bounceSource.size(), 1u);  // the recipe wins for a clip
    EXPECT_FLOAT_EQ(clip.bounceSource[0].time, 7.0f);
}

TEST_F(FileProvenanceTest, ClipTakesRecipeElseManifestElseLedgerEventsOnce) {
    const std::string manifestOnly = out_.File("manifest.wav");
    WriteWavWithIXML(manifestOnly, ManifestDocument());
    const std::string nothing = out_.File("nothing.wav");
    WriteWavWithIXML(nothing, kPlainDocument);
    PrintIdentity identity;
    const std::string stripped = RecordStrippedPrint("stripped.wav", "bounce", identity);

    Event clip;
    InitEvent(clip);
    clip.shape = kShapeClip;
    ASSERT_TRUE(ReadClipProvenance(clip, manifestOnly));
    ASSERT_EQ(clip.bounceSource.size(), 2u);
    EXPECT_FLOAT_EQ(clip.bounceSource[0].time, 0.25f);  // relative to the manifest's t0
    EXPECT_FLOAT_EQ(clip.bounceSource[1].time, 1.5f);

    // Already filled: nothing changes, even for a file with other events.
    const std::string recipe = out_.File("recipe.wav");
    WriteWavWithIXML(recipe, RecipeDocument());
    EXPECT_FALSE(ReadClipProvenance(clip, recipe));
    EXPECT_EQ(clip.bounceSource.size(), 2u);

    Event fromLedger;
    InitEvent(fromLedger);
    ASSERT_TRUE(ReadClipProvenance(fromLedger, stripped));
    ASSERT_EQ(fromLedger.bounceSource.size(), 2u);
    EXPECT_FLOAT_EQ(fromLedger.bounceSource[1].time, 1.25f);

    Event plain;
    InitEvent(plain);
    EXPECT_FALSE(ReadClipProvenance(plain, nothing));
    EXPECT_FALSE(ReadClipProvenance(plain, ""));
    EXPECT_TRUE(plain.bounceSource.empty());
}

TEST_F(FileProvenanceTest, EventMenuAnswerIsCachedUntilTheCacheIsEmptied) {
    const std::string path = out_.File("clip.wav");
    WriteWavWithIXML(path, kPlainDocument);
    Event clip;
    InitEvent(clip);
    clip.shape = kShapeClip;
    std::strcpy(clip.pinnedFile, path.c_str());
    EXPECT_FALSE(HasEmbeddedManifest(clip));

    // The file gains a manifest: the cached answer stands, so the file was not read again.
    WriteWavWithIXML(path, ManifestDocument());
    EXPECT_FALSE(HasEmbeddedManifest(clip));
    ClearEmbeddedManifestCache();
    EXPECT_TRUE(HasEmbeddedManifest(clip));

    Event spot = clip;
    spot.shape = kShapeSpot;
    spot.pinnedFiles = {path};
    EXPECT_FALSE(HasEmbeddedManifest(spot));
    Event unpinned = clip;
    unpinned.pinnedFile[0] = '\0';
    EXPECT_FALSE(HasEmbeddedManifest(unpinned));
}

// Blocks and records whose few bytes ask for more records than their text can stand for (an empty
// object is three bytes, its record a few kilobytes): each road that reads them refuses them before a
// record is made, and says so.
TEST_F(FileProvenanceTest, ProvenanceAskingForMoreRecordsThanItsTextHoldsIsRefused) {
    const std::size_t layerCount = qvtest::FloodCount(true);
    const std::size_t eventCount = qvtest::FloodCount(false);

    // A manifest of one event and a flood of layers, read by Revert to Source and by reconform.
    const std::string manifestPath = out_.File("manifest bomb.wav");
    WriteWavWithIXML(manifestPath, qvtest::FloodedManifestIXML());
    ProvenanceInfo info;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadEmbeddedManifest(manifestPath, info));
    const FileProvenance reconformed = ReadFileProvenance(manifestPath, "");
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Manifest] refused: 1 events and " + std::to_string(layerCount) + " layers"),
              std::string::npos)
        << output;
    EXPECT_EQ(info.refusal, kProvenanceTooLargeText);
    EXPECT_TRUE(info.layers.empty());
    EXPECT_EQ(reconformed.kind, kProvenanceNotFound);

    // A recipe of a flood of events, read by Revert to Recipe.
    const std::string recipePath = out_.File("recipe bomb.wav");
    WriteWavWithIXML(recipePath, qvtest::FloodedRecipeIXML());
    Event clip;
    InitEvent(clip);
    clip.shape = kShapeClip;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadClipProvenance(clip, recipePath));
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Recipe] refused: " + std::to_string(eventCount) + " events"), std::string::npos)
        << output;
    EXPECT_TRUE(clip.bounceSource.empty());

    // A ledger record of a flood of layers (a sidecar's record is imported as it stands).
    const PrintIdentity identity = NewPrintIdentity();
    const std::string recordPath = MakeRecordPath(identity.printId, "2026-01-02T03:04:05Z");
    std::string layers = "{}";
    for (std::size_t i = 1; i < layerCount; ++i) layers += ",{}";
    qvtest::PutFile(user_, "Prints/" + recordPath,
                    "{\"printId\": \"" + identity.printId + "\", \"printToken\": \"" + identity.printToken +
                        "\", \"createdUTC\": \"2026-01-02T03:04:05Z\", \"events\": [{}], \"results\": [" + layers +
                        "]}");
    ASSERT_EQ(RebuildPrintIndex(user_.path().string()), 1);
    ProvenanceInfo recovered;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RecoverFromLedger(user_.path().string(), "", recovered, "Door " + identity.printToken));
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Ledger] record " + identity.printId + " refused: 1 events and " +
                          std::to_string(layerCount) + " layers are over the record budget"),
              std::string::npos)
        << output;
    EXPECT_EQ(recovered.refusal, kProvenanceTooLargeText);
    EXPECT_TRUE(recovered.layers.empty());
}

}  // namespace
