/*
 * Pins the starting values that InitLibraryFile and InitLibraryPalette hand out, then checks that
 * InitSoundLibrary brings a used library back to the state of a new one. The last test runs in a
 * fixed order: each piece of state is moved off its default, a background thread is started, the
 * reset is called, and the same fields are read again. That thread shares the scanning flag with
 * the library, so the test also covers how the reset ends a running scan.
 */
#include "library/records/library_records.h"
#include "library/records/sound_library.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LibraryRecordsTest, NewRowHasItsDefaults) {
    const LibraryFile row = InitLibraryFile();
    EXPECT_EQ(row.weight, 0.5f);
    EXPECT_EQ(row.bandCentre, 0.5f);
    EXPECT_EQ(row.temporalCentroid, 0.5f);
    EXPECT_EQ(row.rmsDb, -100.0f);
    EXPECT_EQ(row.groupChannel, -1);
    EXPECT_EQ(row.layoutClass, kLayoutUndetermined);
    EXPECT_EQ(row.midiNote, -1);
    EXPECT_EQ(row.interpret, 0);
    // Every other number is 0 and every text empty.
    const float zeros[] = {row.duration, row.sampleRate, row.highRatio, row.peakToRmsDb, row.peakPos,
                           row.zeroCrossRate, row.crestDb, row.spectralFlux, row.pitchHz, row.pitchCents,
                           row.pitchConfidence, row.flatness, row.harmonicRatio, row.inharmonicity,
                           row.onsetPos, row.riseTime, row.bandEnergy[0], row.bandEnergy[1], row.bandEnergy[2],
                           row.bandEnergy[3], row.bandEnergy[4]};
    for (const float value : zeros) EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(row.hash + row.size + row.groupHash, 0u);
    EXPECT_EQ(row.mtime, 0);
    EXPECT_EQ(row.channels + row.bits, 0);
    EXPECT_TRUE(row.path.empty() && row.name.empty() && row.description.empty() && row.tags.empty() &&
                row.fileId.empty());
}

// Numbers that double as indexes or choices start at -1 where 0 could be a real one, so group and
// groupChannel begin at -1 while plain counters begin at 0.
TEST(LibraryRecordsTest, NewPaletteIsInTheProjectForEveryBusAndCopiesItsRows) {
    LibraryPalette palette = InitLibraryPalette();
    EXPECT_TRUE(palette.inProject);
    EXPECT_EQ(palette.group, -1);
    EXPECT_EQ(palette.scanned, 0);
    EXPECT_EQ(palette.schema, 0);
    EXPECT_EQ(palette.paletteInterpret, 0);
    // One expression covers three switches: the OR is false only when every one of them is off.
    EXPECT_FALSE(palette.folderMissing || palette.savedPalette || palette.mmDisableGrouping);

    palette.files.push_back(InitLibraryFile());
    palette.files[0].path = "/sfx/a.wav";
    LibraryPalette copy = palette;
    // The palette owns its rows by value, so renaming the copy's row must leave the original path
    // alone.
    copy.files[0].path = "/sfx/b.wav";
    EXPECT_EQ(palette.files[0].path, "/sfx/a.wav");

    const FileChannelInfo info;
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.layoutClass, -1);
    EXPECT_EQ(info.groupHash, 0u);
    EXPECT_EQ(info.groupChannel, -1);
}

TEST(LibraryRecordsTest, InitBringsTheLibraryBackAfterJoiningItsThreads) {
    SoundLibrary library;
    EXPECT_EQ(library.scanWorkerCap, 16);
    EXPECT_TRUE(library.keywordIndexDirty);
    EXPECT_TRUE(library.fileInfoDirty);
    EXPECT_FALSE(library.scanning.load());

    library.palettes.push_back(InitLibraryPalette());
    // A new library has both index flags set, so they are lowered here; otherwise the check after
    // the reset would pass without the reset doing anything.
    library.keywordIndexDirty = false;
    library.fileInfoDirty = false;
    library.scanWorkerCap = 2;
    library.scanTotal = 40;
    library.dataFolder = "/data";
    library.queuedFolders = {"/a"};
    library.queuedFolderNames = {"a"};
    library.failedFiles = {"bad.wav"};
    library.fileIdJob.results.push_back({"P", "/a/x.wav", "00000000000000ab", 1, 2});
    library.finishedScans.push_back(InitLibraryPalette());
    library.lastMissingCheck = 12.0;
    library.scanError[0] = 'x';
    // Raised before the thread starts, because the loop below would otherwise see false and end at
    // once.
    library.scanning = true;
    // A scan that runs until it is asked to stop.
    library.scanThread.Start([&library] {
        while (library.scanning.load()) std::this_thread::yield();
    });

    // The loop ends only when the flag drops, so the reset has to clear scanning before it joins;
    // joining first would hang here.
    InitSoundLibrary(library);
    EXPECT_FALSE(library.scanThread.joinable());
    EXPECT_TRUE(library.palettes.empty());
    EXPECT_TRUE(library.keywordIndexDirty && library.fileInfoDirty);
    EXPECT_EQ(library.scanWorkerCap, 16);
    EXPECT_EQ(library.scanTotal.load(), 0);
    EXPECT_TRUE(library.dataFolder.empty() && library.queuedFolders.empty() && library.queuedFolderNames.empty());
    EXPECT_TRUE(library.failedFiles.empty() && library.fileIdJob.results.empty() && library.finishedScans.empty());
    EXPECT_EQ(library.lastMissingCheck, 0.0);
    EXPECT_STREQ(library.scanError, "");
}

}  // namespace
