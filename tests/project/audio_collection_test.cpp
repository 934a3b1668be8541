/*
 * Checks how the sound files a project refers to are gathered into its Audio folder. The tests lay
 * out small files in a temporary folder, build a ProjectDocument in memory and pass both to
 * CollectProjectAudio, which returns a map from source path to the path the project should store.
 * They then compare that map with the bytes on disk, the FileIdRegistry and the CollectReport.
 * Repeated calls on one document show whether copies made earlier are found again. Later tests
 * hand the map on to the layer JSON writer and reader and to the prune, since a stored path has to
 * lead back to the same bytes.
 */
#include "project/audio_collection.h"

#include "audio/source/sndfile_open.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "project/layer_json.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;
using qvtest::TempDir;

using qvtest::PutFile;

// These tests copy small text files; which files count as audio is tested on its own.
bool AnyFile(const std::string&) { return true; }

// The id is empty unless given, which stands for a layer without a recorded id. Several tests
// depend on the difference, because a copy is entered in the registry under the layer's id and a
// layer without one adds no entry.
Layer LayerOf(const std::string& path, const std::string& id = {}) {
    Layer layer;
    layer.filepath = path;
    layer.fileId = id;
    return layer;
}

// Backdates a file so that a later copy over it would show in its write time.
fs::file_time_type Backdate(const std::string& path) {
    // A whole day is far more than the clock step of a file system, so a rewrite cannot land on
    // the same time by chance. Starting from the time the file already had keeps its precision,
    // which lets the tests compare for exact equality.
    const fs::file_time_type old = fs::last_write_time(path) - std::chrono::hours(24);
    fs::last_write_time(path, old);
    return old;
}

// Names go out in the order of the source paths, not in the order of the layers, so the result
// does not depend on how the document is arranged.
TEST(AudioCollection, GivesUniqueNamesAndCopiesNothingTheSecondTime) {
    TempDir dir;
    const std::string a = PutFile(dir, "libA/hit.wav", "first hit");
    const std::string b = PutFile(dir, "libB/hit.wav", "second hit, longer");
    const std::string upper = PutFile(dir, "libA/Rain.wav", "rain");
    const std::string lower = PutFile(dir, "libB/rain.wav", "other rain");
    const std::string noExtension = PutFile(dir, "libA/noise", "noise");
    // No file is created at this path; a reference to it must be passed over without an entry in
    // the map.
    const std::string missing = dir.File("libA/gone.wav");
    const std::string project = dir.File("proj");
    FileIdRegistry registry;

    ProjectDocument document;
    // The order is deliberately unsorted: b comes before a, yet a gets the plain name because
    // libA/hit.wav sorts before libB/hit.wav. Listing a twice must still give one entry and one
    // copy.
    document.layers = {LayerOf(b), LayerOf(a), LayerOf(missing), LayerOf(a), LayerOf(lower), LayerOf(noExtension)};
    document.events.resize(1);
    // No layer names this file, so it reaches the map through the event's list alone.
    document.events[0].pinnedFiles = {upper};

    const CollectedPathMap first = CollectProjectAudio(document, project, registry, AnyFile);
    // The whole map is compared, so an extra entry, such as one for the missing file, would fail
    // the test as surely as a wrong name.
    const CollectedPathMap expected = {{a, "Audio/hit.wav"},
                                       {b, "Audio/hit_2.wav"},
                                       {upper, "Audio/Rain.wav"},
                                       {lower, "Audio/rain_2.wav"},  // names differing in case only collide
                                       {noExtension, "Audio/noise"}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(ReadFileBytes(project + "/Audio/hit.wav"), "first hit");
    EXPECT_EQ(ReadFileBytes(project + "/Audio/hit_2.wav"), "second hit, longer");
    EXPECT_EQ(ReadFileBytes(project + "/Audio/rain_2.wav"), "other rain");
    EXPECT_FALSE(fs::exists(project + "/Audio/gone.wav"));

    // The copy is aged between the two runs. If the second run wrote hit.wav again, even with
    // equal bytes, the write time would jump forward and the check below would fail.
    const fs::file_time_type old = Backdate(project + "/Audio/hit.wav");
    const CollectedPathMap second = CollectProjectAudio(document, project, registry, AnyFile);
    // The second run meets its own copies in the folder. It has to recognise them by content;
    // treating them as strangers would push the names on to hit_3.wav and so on.
    EXPECT_EQ(second, first);
    EXPECT_EQ(fs::last_write_time(project + "/Audio/hit.wav"), old);

    EXPECT_EQ(RemapCollectedPath(first, a), "Audio/hit.wav");
    EXPECT_EQ(RemapCollectedPath(first, missing), missing);  // written as recorded
    EXPECT_EQ(RemapCollectedPath(first, ""), "");
}

// Files already below the project folder are mapped to where they are, and outside files have to
// find names around them.
TEST(AudioCollection, FilesInsideTheFolderStayAndKeepTheirNames) {
    TempDir dir;
    // The outside files sort before the project's own: their names must still not replace them.
    const std::string outsideHit = PutFile(dir, "a/hit.wav", "outside hit");
    const std::string outsideTone = PutFile(dir, "a/tone.wav", "outside tone");
    const std::string insideHit = PutFile(dir, "proj/Audio/hit.wav", "inside hit!");  // same size, other content
    const std::string insideTone = PutFile(dir, "proj/Audio/sub/tone.wav", "inside tone");
    FileIdRegistry registry;

    ProjectDocument document;
    // The id on the first layer gives the registry check at the end its weight: layers without an
    // id would leave the registry empty in any case.
    document.layers = {LayerOf(insideHit, "00000000000000a1"), LayerOf(outsideHit), LayerOf(insideTone),
                       LayerOf(outsideTone)};
    const CollectedPathMap map = CollectProjectAudio(document, dir.File("proj"), registry, AnyFile);

    EXPECT_EQ(map.at(insideHit), "Audio/hit.wav");
    // A file in a subfolder keeps its relative path and is not moved up into Audio.
    EXPECT_EQ(map.at(insideTone), "Audio/sub/tone.wav");
    EXPECT_EQ(map.at(outsideHit), "Audio/hit_2.wav");
    // Nothing lies at Audio/tone.wav, but the name is in use in Audio/sub, and that is enough to
    // send the outside file on to the number 2.
    EXPECT_EQ(map.at(outsideTone), "Audio/tone_2.wav");
    EXPECT_EQ(ReadFileBytes(insideHit), "inside hit!");
    EXPECT_EQ(ReadFileBytes(dir.File("proj/Audio/hit_2.wav")), "outside hit");
    EXPECT_TRUE(registry.entries.empty());  // files in place are not registered again
}

// A file that already has the wanted name is reused when its bytes match the source, and is
// otherwise left alone while the copy takes the next number.
TEST(AudioCollection, TakesAFileInPlaceForTheCopyOnlyWithTheSameContent) {
    TempDir dir;
    const std::string source = PutFile(dir, "lib/door.wav", "door slam");
    const std::string same = PutFile(dir, "lib/same.wav", "same content");
    // Both texts are nine bytes long and differ in letter case, so comparing sizes would wrongly
    // take this file for the copy.
    const std::string stale = PutFile(dir, "proj/Audio/door.wav", "door SLAM");  // same size, unused
    PutFile(dir, "proj/Audio/same.wav", "same content");
    // The old write time is what later tells reuse from a fresh copy, since the bytes would be
    // equal either way.
    const fs::file_time_type old = Backdate(dir.File("proj/Audio/same.wav"));
    const std::string banned = PutFile(dir, "proj/Audio/banned.wav", "banned");
    // This outside file shares its name with the banned one, so its copy would land on the banned
    // file if the name were not held back.
    const std::string other = PutFile(dir, "lib/banned.wav", "another file");
    FileIdRegistry registry;

    ProjectDocument document;
    document.layers = {LayerOf(source), LayerOf(same), LayerOf(other)};
    document.bannedFiles = {banned};
    const CollectedPathMap map = CollectProjectAudio(document, dir.File("proj"), registry, AnyFile);

    // A file of another content keeps its name and bytes: a saved project or backup may name it.
    EXPECT_EQ(map.at(source), "Audio/door_2.wav");
    EXPECT_EQ(ReadFileBytes(stale), "door SLAM");
    EXPECT_EQ(ReadFileBytes(dir.File("proj/Audio/door_2.wav")), "door slam");
    EXPECT_EQ(map.at(same), "Audio/same.wav");
    EXPECT_EQ(fs::last_write_time(dir.File("proj/Audio/same.wav")), old);
    // A banned file is not collected, but no copy replaces it either.
    EXPECT_EQ(map.count(banned), 0u);
    EXPECT_EQ(map.at(other), "Audio/banned_2.wav");
    EXPECT_EQ(ReadFileBytes(banned), "banned");
}

// A failure still yields a map entry, from the source path to itself, so the project goes on
// naming the original file. A source that does not exist gets no entry at all.
TEST(AudioCollection, AFailedCopyKeepsTheSourcePathAndSaysWhy) {
    TempDir dir;
    const std::string first = PutFile(dir, "a/clap.wav", "clap");
    const std::string second = PutFile(dir, "b/clap.wav", "clap two");
    // A plain file occupies the place of the Audio folder, so no path below it can be created and
    // the system answers with the error text \"Not a directory\".
    PutFile(dir, "proj/Audio", "a file where the folder should be");
    FileIdRegistry registry;

    ProjectDocument document;
    // The first layer carries an id so that a registration made before the copy succeeded would
    // show up in the registry.
    document.layers = {LayerOf(first, "00000000000000c1"), LayerOf(second)};
    CollectReport report;
    // The messages go to standard output, so the capture has to start before the call that prints
    // them.
    testing::internal::CaptureStdout();
    const CollectedPathMap map = CollectProjectAudio(document, dir.File("proj"), registry, AnyFile, &report);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(map.at(first), first);
    EXPECT_EQ(map.at(second), second);
    // One line per source, in path order: a failure on the first file does not stop the attempt on
    // the second.
    EXPECT_EQ(printed, "[Project] Failed to collect " + first + ": Not a directory\n[Project] Failed to collect " +
                           second + ": Not a directory\n");
    EXPECT_EQ(report.failed, 2);
    EXPECT_TRUE(report.created.empty());
    EXPECT_TRUE(registry.entries.empty());  // a failed copy is not registered
}

// A copy is recorded under the id its source already has, so the id can lead to either place.
TEST(AudioCollection, CopiesBecomeKnownPathsOfTheirIds) {
    TempDir dir;
    const std::string known = PutFile(dir, "lib/known.wav", "known");
    const std::string fresh = PutFile(dir, "lib/fresh.wav", "fresh");
    const std::string plain = PutFile(dir, "lib/plain.wav", "plain");
    FileIdRegistry registry;
    // This registers the source first, so the registry holds an entry with the library path before
    // anything is collected.
    const std::string knownId = GetFileId(known, registry).id;
    ASSERT_FALSE(knownId.empty());

    ProjectDocument document;
    document.layers = {LayerOf(known, knownId), LayerOf(fresh, "00000000000000f1"), LayerOf(plain)};
    CollectProjectAudio(document, dir.File("proj"), registry, AnyFile);

    const FileIdEntry& entry = registry.entries.at(knownId);
    // The entry keeps pointing at the original; the copy joins it as a further known path and does
    // not take its place.
    EXPECT_EQ(entry.path, known);
    EXPECT_EQ(entry.knownPaths, std::vector<std::string>{dir.File("proj/Audio/known.wav")});
    // An id the registry did not know gets an entry at the copy.
    EXPECT_EQ(registry.entries.at("00000000000000f1").path, dir.File("proj/Audio/fresh.wav"));
    // Two entries for three copies: the plain layer has no id, and collecting does not invent one
    // for it.
    EXPECT_EQ(registry.entries.size(), 2u);
}

// Covers which references lead to a copy and which ids count as referenced. The two sets differ: a
// reference can keep its id in use although its file is not collected.
TEST(AudioCollection, CandidatesAndReferencedIds) {
    TempDir dir;
    const std::string main = PutFile(dir, "lib/main.wav", "main");
    const std::string mid = PutFile(dir, "lib/mid.wav", "mid");
    const std::string clipMain = PutFile(dir, "lib/clip.wav", "clip");
    const std::string clipMid = PutFile(dir, "lib/clipmid.wav", "clip mid");
    const std::string pinned = PutFile(dir, "lib/pinned.wav", "pinned");
    const std::string unpinned = PutFile(dir, "lib/unpinned.wav", "unpinned");
    const std::string bounced = PutFile(dir, "lib/bounced.wav", "bounced");
    const std::string banned = PutFile(dir, "lib/banned.wav", "banned");
    FileIdRegistry registry;

    ProjectDocument document;
    Layer alloy = LayerOf(main, "0000000000000001");
    // The mode decides whether the extra sources count: this layer is an alloy, so its mid source
    // is collected along with its main file.
    alloy.procMode = kProcAlloy;
    alloy.alloyMid = LayerSource{mid, "0000000000000002", 0, 0, ""};
    Layer clip = LayerOf(clipMain);
    clip.procMode = kProcClip;
    // The clip mode leaves this source out of the map, but its id still appears among the
    // referenced ids below.
    clip.alloyHigh = LayerSource{clipMid, "0000000000000003", 0, 0, ""};  // left over, not an alloy now
    document.layers = {alloy, clip};

    Event withPin;
    withPin.pinned = true;
    CopyFixedText(withPin.pinnedFile, pinned);
    withPin.pinnedFileId = "0000000000000004";
    // Both paths are already named elsewhere, one in pinnedFile and one by the first layer, so
    // they must not produce second copies.
    withPin.pinnedFiles = {pinned, main};
    withPin.pinnedFileIds = {"0000000000000004"};  // shorter than the paths
    // This event has a pinned path but its pinned flag is not set, so the path stays out of the
    // map.
    Event notPinned;
    CopyFixedText(notPinned.pinnedFile, unpinned);
    Event inner;
    inner.pinnedFiles = {bounced};
    inner.pinnedFileIds = {"0000000000000005"};
    Event middle;
    // The bounced file sits two levels down, from notPinned through middle to inner, so looking
    // one level deep would miss it.
    middle.bounceSource = {inner};
    notPinned.bounceSource = {middle};
    document.events = {withPin, notPinned};
    document.bannedFiles = {banned};
    // The empty id must be dropped; the expected set below contains no empty string.
    document.bannedFileIds = {"0000000000000006", ""};

    const CollectedPathMap map = CollectProjectAudio(document, dir.File("proj"), registry, AnyFile);
    const CollectedPathMap expected = {{main, "Audio/main.wav"},
                                       {mid, "Audio/mid.wav"},
                                       {clipMain, "Audio/clip.wav"},
                                       {pinned, "Audio/pinned.wav"},
                                       {bounced, "Audio/bounced.wav"}};
    EXPECT_EQ(map, expected);

    const std::set<std::string> ids =
        CollectReferencedFileIds(document.layers, document.events, document.bannedFileIds);
    EXPECT_EQ(ids, (std::set<std::string>{"0000000000000001", "0000000000000002", "0000000000000003",
                                          "0000000000000004", "0000000000000006"}));

    // The helper is called directly here to show how paths and ids merge. An empty path adds
    // nothing, even with an id; an id once stored for /b is not wiped by a later empty one; and
    // /a, first added without an id, receives it from the later call.
    CollectContext context;
    AddCollectCandidate(context, "", "0000000000000009");
    AddCollectCandidate(context, "/b", "00000000000000b1");
    AddCollectCandidate(context, "/a", "");
    AddCollectCandidate(context, "/b", "");
    AddCollectCandidate(context, "/a", "00000000000000a2");
    EXPECT_EQ(context.candidates, (std::set<std::string>{"/a", "/b"}));
    EXPECT_EQ(context.ids.at("/b"), "00000000000000b1");
    EXPECT_EQ(context.ids.at("/a"), "00000000000000a2");
}

// Follows one path through the full round: collected, written as JSON relative to the project
// folder, parsed, and opened again.
TEST(AudioCollection, StoredPathsReadBackToTheCopies) {
    TempDir dir;
    const std::string source = PutFile(dir, "lib/step.wav", "footstep");
    FileIdRegistry registry;
    ProjectDocument document;
    document.layers = {LayerOf(source)};
    const std::string project = dir.File("proj");
    const CollectedPathMap map = CollectProjectAudio(document, project, registry, AnyFile);

    const std::string text = qvtest::WriteJsonObjectText(
        [&](JsonWriter& writer) { WriteProjectLayerJson(writer, document.layers[0], map); });
    EXPECT_NE(text.find("\"filepath\": \"Audio/step.wav\""), std::string::npos);
    Layer read;
    ParseProjectLayerJson(read, qvtest::ParseJsonText(text), project, registry);
    // The expected path is made canonical as well, because the temporary folder may itself be
    // reached through a link and the plain text would then differ.
    EXPECT_EQ(read.filepath, fs::weakly_canonical(project + "/Audio/step.wav").string());
    EXPECT_EQ(ReadFileBytes(read.filepath), "footstep");
}

}  // namespace

namespace {

TEST(AudioCollection, ASourceChangedInItsMiddleIsCopiedAgainUnderANewName) {
    TempDir dir;
    // The file is long so that its middle lies far from both ends; a comparison that sampled the
    // head and tail would not notice the change made below.
    std::string bytes(400000, '\0');
    // The bytes follow a pattern that repeats after 251 steps, so the content is not uniform.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    const std::string source = PutFile(dir, "lib/long.wav", bytes);
    FileIdRegistry registry;
    ProjectDocument document;
    document.layers = {LayerOf(source)};
    ASSERT_EQ(CollectProjectAudio(document, dir.File("proj"), registry, AnyFile).at(source), "Audio/long.wav");

    // Head, tail, size and write time as before: only the middle differs.
    const fs::file_time_type time = fs::last_write_time(source);
    std::string changed = bytes;
    // The byte halfway through goes from 200000 * 7 % 251 = 173 to 174; nothing else changes.
    changed[200000] = static_cast<char>(changed[200000] + 1);
    PutFile(dir, "lib/long.wav", changed);
    fs::last_write_time(source, time);
    CollectReport report;
    EXPECT_EQ(CollectProjectAudio(document, dir.File("proj"), registry, AnyFile, &report).at(source),
              "Audio/long_2.wav");
    // The earlier copy must survive with the old bytes, since a saved project may still refer to
    // it.
    EXPECT_EQ(ReadFileBytes(dir.File("proj/Audio/long.wav")), bytes);
    EXPECT_EQ(ReadFileBytes(dir.File("proj/Audio/long_2.wav")), changed);
    EXPECT_EQ(report.created, std::vector<std::string>{dir.File("proj/Audio/long_2.wav")});

    // A name freed between two copies: the copy with the source's content is still found.
    fs::remove(dir.File("proj/Audio/long.wav"));
    EXPECT_EQ(CollectProjectAudio(document, dir.File("proj"), registry, AnyFile, &report).at(source),
              "Audio/long_2.wav");
    // The same report listed long_2.wav after the previous run, so an empty list also shows that
    // each of these runs starts the report afresh.
    EXPECT_TRUE(report.created.empty());
}

TEST(AudioCollection, OnlyFilesThatOpenAsSoundAreCopied) {
    TempDir dir;
    const std::string sound = dir.File("lib/real.wav");
    // The folder has to exist before the fixture writes the file, as PutFile is not used for this
    // one.
    fs::create_directories(dir.File("lib"));
    ASSERT_TRUE(qvtest::WriteTestWav(sound, 0.05, 48000, 1));
    // The name and the first four bytes look like a WAV file, so a check of extension or signature
    // alone would accept it.
    const std::string text = PutFile(dir, "lib/text.wav", "RIFF but nothing more");
    const std::string empty = PutFile(dir, "lib/empty.wav", "");
    const std::string fifo = dir.File("lib/fifo.wav");
    // Opening a pipe for reading normally waits for a writer, and none comes here, so the check
    // has to refuse it without blocking.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The device files never reach an end, and the /proc files usually report a size of zero
    // although they have content. The last entry is a folder.
    const std::vector<std::string> refused = {text, empty, fifo, "/dev/zero", "/dev/urandom", "/proc/self/environ",
                                              "/proc/self/maps", dir.File("lib")};
    ProjectDocument document;
    document.layers = {LayerOf(sound)};
    for (const std::string& path : refused) document.layers.push_back(LayerOf(path));
    FileIdRegistry registry;
    CollectReport report;
    testing::internal::CaptureStdout();
    // Here the real check is passed in place of AnyFile, which would let these paths through.
    const CollectedPathMap map = CollectProjectAudio(document, dir.File("proj"), registry, IsAudioFile, &report);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(map.at(sound), "Audio/real.wav");
    for (const std::string& path : refused) EXPECT_EQ(map.at(path), path) << path;
    EXPECT_EQ(report.failed, static_cast<int>(refused.size()));
    // Exactly one directory entry means that the refused sources left no partial or empty file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("proj/Audio")), fs::directory_iterator()), 1);
    // Without a check nothing counts as sound.
    EXPECT_EQ(CollectProjectAudio(document, dir.File("other"), registry, {}, &report).at(sound), sound);
}

// A new copy gets a name that is valid UTF-8, while the map is still looked up with the source's
// original bytes.
TEST(AudioCollection, CopiesOfSourcesWhoseNamesAreNotUtf8GetUtf8Names) {
    TempDir dir;
    // Neither byte is valid UTF-8 where it stands: E9 opens a sequence that the space cuts off,
    // and FF never occurs in UTF-8. Each is replaced by one underscore, and the space between them
    // stays.
    const std::string source = PutFile(dir, "lib/caf\xE9 \xFF.wav", "bytes");
    ProjectDocument document;
    document.layers = {LayerOf(source)};
    FileIdRegistry registry;
    const CollectedPathMap map = CollectProjectAudio(document, dir.File("proj"), registry, AnyFile);
    EXPECT_EQ(map.at(source), "Audio/caf_ _.wav");
    EXPECT_EQ(ReadFileBytes(dir.File("proj/Audio/caf_ _.wav")), "bytes");
}

}  // namespace

namespace {

// A name extracted from an archive made elsewhere: the project names the file's own bytes, a save
// writes them back, and the prune counts the file as named.
TEST(AudioCollection, ANameThatIsNotUtf8IsWrittenBackAndKeptByThePrune) {
    TempDir dir;
    const std::string project = dir.File("proj");
    const std::string latin1 = PutFile(dir, "proj/Audio/caf\xE9.wav", "latin-1 name");
    // This sibling is the trap: converting the byte E9 to UTF-8 on the way through JSON would give
    // exactly this name, and the layer would silently load the wrong sound.
    PutFile(dir, "proj/Audio/caf\xC3\xA9.wav", "another file, named in UTF-8");
    FileIdRegistry registry;
    ProjectDocument document;
    document.layers = {LayerOf(latin1, "00000000000000e9")};
    const CollectedPathMap map = CollectProjectAudio(document, project, registry, AnyFile);
    // The file is already in the folder, so its name keeps the raw byte; replacing it with an
    // underscore applies to new copies.
    EXPECT_EQ(map.at(latin1), "Audio/caf\xE9.wav");

    const std::string text = qvtest::WriteJsonObjectText(
        [&](JsonWriter& writer) { WriteProjectLayerJson(writer, document.layers[0], map); });
    Layer read;
    ParseProjectLayerJson(read, qvtest::ParseJsonText(text), project, registry);
    EXPECT_EQ(ReadFileBytes(read.filepath), "latin-1 name") << read.filepath;

    // The text of the one layer serves as the saved project, which is enough for the prune to find
    // the file name in it.
    const std::string projectFile = PutFile(dir, "proj/Film.qvproj", text);
    CopyPrune prune;
    prune.projectFolder = project;
    prune.candidates = {fs::absolute(latin1).string()};
    prune.writtenFile = projectFile;
    // The names have to be read from the saved file before the prune runs, as the prune compares
    // its candidates with them. An empty result means that no error was reported.
    EXPECT_EQ(ReadSavedFileNames(projectFile, prune.writtenNames), "");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PruneUnnamedCopies(prune).removed.empty());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes(latin1), "latin-1 name");
}

}  // namespace

namespace {

// A layer that names a link keeps naming the link, inside the folder or out of it, read and written;
// nothing is written through a link.
TEST(AudioCollection, ALinkIsReadAndWrittenAsTheLinkNotItsTarget) {
    TempDir dir;
    const std::string project = dir.File("proj");
    PutFile(dir, "proj/Audio/real.wav", "real");
    const std::string outside = PutFile(dir, "lib/far.wav", "far away");
    // Link targets are resolved from the folder that holds the link, so out.wav needs two steps up
    // to reach lib and near.wav, one level higher, needs one.
    fs::create_symlink("real.wav", project + "/Audio/alias.wav");
    fs::create_symlink("../../lib/far.wav", project + "/Audio/out.wav");
    fs::create_symlink("../lib/far.wav", project + "/near.wav");
    FileIdRegistry registry;

    ProjectDocument document;
    for (const char* stored : {"Audio/alias.wav", "Audio/out.wav", "near.wav"}) {
        Layer layer;
        // The layers are filled by the parser and not by hand, so the collection below sees the
        // paths that loading a project really produces.
        ParseProjectLayerJson(layer, qvtest::ParseJsonText(std::string("{\"filepath\": \"") + stored + "\"}"), project,
                              registry);
        // Only the project folder is made canonical and the stored name is appended as it is.
        // Resolving the full path would turn alias.wav into real.wav.
        EXPECT_EQ(layer.filepath, fs::weakly_canonical(project).string() + "/" + stored);
        document.layers.push_back(layer);
    }
    const CollectedPathMap map = CollectProjectAudio(document, project, registry, AnyFile);
    EXPECT_EQ(map.at(document.layers[0].filepath), "Audio/alias.wav");
    EXPECT_EQ(map.at(document.layers[1].filepath), "Audio/out.wav");
    EXPECT_EQ(map.at(document.layers[2].filepath), "Audio/near.wav") << "a link outside the folder is copied in";
    const std::string text = qvtest::WriteJsonObjectText(
        [&](JsonWriter& writer) { WriteProjectLayerJson(writer, document.layers[0], map); });
    EXPECT_NE(text.find("\"filepath\": \"Audio/alias.wav\""), std::string::npos) << text;

    EXPECT_EQ(ReadFileBytes(outside), "far away");
    EXPECT_EQ(ReadFileBytes(project + "/Audio/near.wav"), "far away");
    // Still a link: the collection neither replaced it with a copy nor removed it.
    EXPECT_TRUE(fs::is_symlink(project + "/Audio/out.wav"));
    // The four entries are real.wav, alias.wav, out.wav and the new copy near.wav.
    EXPECT_EQ(ListFolderEntries(project + "/Audio").size(), 4u);
}

}  // namespace
