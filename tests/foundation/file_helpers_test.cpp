/*
 * Runs the file helpers against a real file system: atomic writes, commits of a temporary file,
 * copies that refuse to replace, content comparison, path normalising and whole-file reads.
 * Besides the return value, the tests check what is left on disk, because a failed operation has
 * to keep the old target and leave no partial file. Failures are provoked with planted links,
 * fifos, a lowered file size limit, a read-only folder and a second file system. Where the machine
 * cannot provide such a condition, the test is skipped.
 */
#include "foundation/file_helpers.h"

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;
using qvtest::TempDir;
using qvtest::WriteFileBytes;

// symlink_status looks at the link itself, so a dangling link counts as existing. Following it
// would report a link still in place as gone.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

using qvtest::FileSizeLimit;

TEST(WriteFileAtomicTest, ReplacesTheContentAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("prefs.txt");
    ASSERT_TRUE(WriteFileBytes(path, "old content that is longer\n"));
    ASSERT_TRUE(WriteFileBytes(path + ".tmp", "stale temporary from a crash"));

    ASSERT_TRUE(WriteFileAtomic(path, "a=1\nb=2\n"));
    EXPECT_EQ(ReadFileBytes(path), "a=1\nb=2\n");
    // The write leaves nothing of its own behind and does not touch a name it did not create.
    EXPECT_EQ(ReadFileBytes(path + ".tmp"), "stale temporary from a crash");
    // The two entries are the target and the planted .tmp file; a third would be a leftover
    // temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // Empty content is a valid write: the target becomes an empty file and is not removed.
    ASSERT_TRUE(WriteFileAtomic(path, ""));
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadFileBytes(path), "");

    const std::string fresh = dir.File("new.json");
    // The explicit length of 5 keeps the embedded NUL; built from the literal alone, the string
    // would end after the brace.
    const std::string bytes("{\0}\r\n", 5);
    ASSERT_TRUE(WriteFileAtomic(fresh, bytes));
    EXPECT_EQ(ReadFileBytes(fresh), bytes);
}

// Links planted in a folder the program writes to (a received project's folder) must not send a write
// elsewhere: not at the temporary names, not at the target.
TEST(WriteFileAtomicTest, NeverWritesThroughAPlantedLink) {
    TempDir dir;
    const std::string outside = dir.File("outside.txt");
    ASSERT_TRUE(WriteFileBytes(outside, "precious"));
    fs::create_directories(dir.File("project"));
    const std::string path = dir.File("project/Film.qvproj");
    // Links at the names the next temporaries of this process would take, and many more.
    for (unsigned n = 0; n < 150; ++n) {
        // For process 4242 the links run from Film.qvproj.4242-0.tmp to Film.qvproj.4242-149.tmp.
        // Each points at outside.txt, so an open that followed one would overwrite that file.
        const std::string name = path + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
        fs::create_symlink(outside, name);
    }
    fs::create_symlink(outside, path);
    ASSERT_TRUE(WriteFileAtomic(path, "project text"));
    EXPECT_EQ(ReadFileBytes(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));  // the link itself was replaced
    EXPECT_EQ(ReadFileBytes(path), "project text");

    std::string temporary;
    // The caller receives an open descriptor and has to close it; the chosen name comes back
    // through the second argument.
    const int fd = CreateUniqueTempFile(path, temporary);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(temporary)));
    // rfind with position 0 is a starts-with test. The name extends the full target path, so the
    // temporary sits in the target's own folder and a rename onto the target stays within one
    // folder.
    EXPECT_EQ(temporary.rfind(path + ".", 0), 0u);
    EXPECT_TRUE(temporary.ends_with(".tmp"));
}

TEST(RemoveStaleTempFilesTest, RemovesOnlyWhatEndedProcessesLeft) {
    TempDir dir;
    // A process id that no process has: a child that ended and was reaped.
    const pid_t ended = ::fork();
    // _exit skips the exit handlers and the flushing of stdio buffers inherited from the parent,
    // which could print test output twice.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string base = dir.File("Film.qvproj");
    const std::string stale = base + "." + std::to_string(ended) + "-3.tmp";
    const std::string ours = base + "." + std::to_string(::getpid()) + "-3.tmp";
    const std::string live = base + ".1-3.tmp";  // init never ends
    const std::string other = dir.File("notes.tmp");
    for (const std::string& path : {stale, ours, live, other}) ASSERT_TRUE(WriteFileBytes(path, "x"));
    // Its name matches an ended process, but it is a link: both the link and the notes.tmp it
    // points to have to survive.
    const std::string link = base + "." + std::to_string(ended) + "-4.tmp";
    fs::create_symlink(other, link);

    // Only the file named after the ended process goes. The others stay because their process
    // still runs (this one and process 1), because the name carries no process id, or because the
    // entry is a link.
    RemoveStaleTempFiles(dir.path().string());
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(ours));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists(other));
    EXPECT_TRUE(Exists(link));
}

TEST(CopyFileNoReplaceTest, CopiesOnlyRegularFilesAndNeverReplaces) {
    TempDir dir;
    const std::string source = dir.File("source.wav");
    ASSERT_TRUE(WriteFileBytes(source, "sound bytes"));
    const std::string target = dir.File("Audio/source.wav");
    fs::create_directories(dir.File("Audio"));
    int code = 0;
    ASSERT_TRUE(CopyFileNoReplace(source, target, code));
    EXPECT_EQ(ReadFileBytes(target), "sound bytes");

    ASSERT_TRUE(WriteFileBytes(source, "new sound bytes"));
    // An existing target is a failure even when the source has newer content; the reason comes
    // back in code as an errno value.
    EXPECT_FALSE(CopyFileNoReplace(source, target, code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_EQ(ReadFileBytes(target), "sound bytes");

    // The link dangles, yet its name is taken, so the copy reports EEXIST. Creating the target
    // through the link would have made elsewhere.wav.
    const std::string link = dir.File("Audio/link.wav");
    fs::create_symlink(dir.File("elsewhere.wav"), link);
    EXPECT_FALSE(CopyFileNoReplace(source, link, code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_FALSE(Exists(dir.File("elsewhere.wav")));

    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo for reading can block until a writer comes, and /dev/zero has no end, so the
    // kind of file has to be settled before any copying. A folder gets the same EINVAL.
    for (const std::string& special : {fifo, std::string("/dev/zero"), dir.File("Audio")}) {
        EXPECT_FALSE(CopyFileNoReplace(special, dir.File("Audio/special"), code)) << special;
        EXPECT_EQ(code, EINVAL) << special;
    }
    EXPECT_FALSE(CopyFileNoReplace(dir.File("missing"), dir.File("Audio/missing"), code));
    EXPECT_EQ(code, ENOENT);
    // Nothing of the failed copies is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("Audio")), fs::directory_iterator()), 2);
}

TEST(CopyFileNoReplaceTest, KeepsHolesRefusesASourceChangedMeanwhileAndCallsTheHookFirst) {
    TempDir dir;
    const std::string source = dir.File("sparse.wav");
    ASSERT_TRUE(WriteFileBytes(source, "head"));
    // 512 MiB in size, but only "head" and "tail" are written, four bytes at each end; truncate
    // leaves everything between them as a hole.
    const off_t size = off_t(512) << 20;
    ASSERT_EQ(::truncate(source.c_str(), size), 0);
    const int fd = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "tail", 4, size - 4), 4);
    ::close(fd);
    int code = 0;
    std::uint64_t hookedInode = 0;
    const auto hook = [&](const FileStamp& stamp) {
        hookedInode = stamp.inode;
        return true;
    };
    ASSERT_TRUE(CopyFileNoReplace(source, dir.File("copy.wav"), code, hook));
    struct stat copy {};
    ASSERT_EQ(::stat(dir.File("copy.wav").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, size);
    // st_blocks counts units of 512 bytes whatever the file system's block size. A copy that wrote
    // out the zeros would take about 512 MiB, far over the 8 MiB allowed here.
    EXPECT_LT(copy.st_blocks * 512, off_t(8) << 20);  // the hole stays a hole
    // The stamp given to the hook describes the copy, not the source, and its inode is still that
    // of the finished file. A caller can therefore record the copy under an identity that stays
    // valid.
    EXPECT_EQ(hookedInode, std::uint64_t(copy.st_ino));
    EXPECT_TRUE(FilesHaveSameContent(source, dir.File("copy.wav")));

    // A source written to while it is copied could leave a copy of two versions: refused.
    const auto change = [&](const FileStamp&) {
        // Appending from inside the hook changes the source while the copy is under way, at a
        // fixed point and without a second thread.
        const int out = ::open(source.c_str(), O_WRONLY | O_APPEND);
        const bool written = out >= 0 && ::write(out, "more", 4) == 4;
        if (out >= 0) ::close(out);
        return written;
    };
    EXPECT_FALSE(CopyFileNoReplace(source, dir.File("changed.wav"), code, change));
    EXPECT_EQ(code, EAGAIN);
    EXPECT_FALSE(Exists(dir.File("changed.wav")));
    // A hook that cannot record the copy stops it.
    EXPECT_FALSE(CopyFileNoReplace(source, dir.File("unrecorded.wav"), code, [](const FileStamp&) { return false; }));
    EXPECT_FALSE(Exists(dir.File("unrecorded.wav")));
    // The two entries are the source and copy.wav; neither refused copy left a temporary under
    // another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FilesHaveSameContentTest, ComparesEveryByte) {
    TempDir dir;
    std::string bytes(300000, 'a');
    // The pattern uses only the letters a to w, so the '#' written later differs from what it
    // replaces: at 150000 the remainder by 23 is 17, which is 'r'.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    const std::string a = dir.File("a"), b = dir.File("b");
    ASSERT_TRUE(WriteFileBytes(a, bytes));
    ASSERT_TRUE(WriteFileBytes(b, bytes));
    EXPECT_TRUE(FilesHaveSameContent(a, b));
    EXPECT_TRUE(FilesHaveSameContent(a, b));  // remembered

    // Changed in the middle only, same size, its time set back: still told apart.
    const fs::file_time_type time = fs::last_write_time(b);
    std::string changed = bytes;
    changed[150000] = '#';
    ASSERT_TRUE(WriteFileBytes(b, changed));
    // With size and modification time both as before, a remembered answer that relied on those two
    // alone would still say the files are equal.
    fs::last_write_time(b, time);
    EXPECT_FALSE(FilesHaveSameContent(a, b));

    ASSERT_TRUE(WriteFileBytes(b, bytes + "x"));
    EXPECT_FALSE(FilesHaveSameContent(a, b));
    EXPECT_FALSE(FilesHaveSameContent(a, dir.File("missing")));
    // Reading /dev/zero to its end would never finish, so it is refused even against itself, while
    // a regular file compared with itself is equal.
    EXPECT_FALSE(FilesHaveSameContent("/dev/zero", "/dev/zero"));
    EXPECT_TRUE(FilesHaveSameContent(a, a));
}

TEST(MakeAbsolutePathTest, JoinsTheWorkingFolderAndNormalises) {
    const std::string cwd = fs::current_path().string();
    // An empty path stays empty; joining it to the working folder would turn "no file" into a real
    // folder.
    EXPECT_EQ(MakeAbsolutePath(""), "");
    EXPECT_EQ(MakeAbsolutePath("/a/./b/../c.qvproj"), "/a/c.qvproj");
    EXPECT_EQ(MakeAbsolutePath("Film/Film.qvproj"), cwd + "/Film/Film.qvproj");
    EXPECT_EQ(MakeAbsolutePath("./x/"), cwd + "/x");
}

TEST(WriteFileAtomicTest, FailsIntoAMissingFolder) {
    TempDir dir;
    const std::string path = dir.File("missing/prefs.txt");
    // The missing parent folder is not created on the way, and an empty path fails as well.
    EXPECT_FALSE(WriteFileAtomic(path, "x"));
    EXPECT_FALSE(Exists(dir.File("missing")));
    EXPECT_FALSE(WriteFileAtomic("", "x"));
}

TEST(WriteFileAtomicTest, FailsInAReadOnlyFolderWithoutTouchingTheTarget) {
    TempDir dir;
    const std::string folder = dir.File("locked");
    const std::string path = folder + "/prefs.txt";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_TRUE(WriteFileBytes(path, "kept\r\n"));
    // Group and others get search permission on the outer folder so that the unprivileged child
    // can reach the inner one. Without it the write would fail for the wrong reason and the test
    // would prove nothing.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // No one has write permission here, so no temporary can be created beside the target. The
    // target file itself is not made read-only.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);

    if (geteuid() != 0) {
        EXPECT_FALSE(WriteFileAtomic(path, "replaced"));
    } else {
        // Permissions do not stop root: try the write as an unprivileged user in a child process.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, because a process that has given up user 0 may no longer
            // change its group. Exit code 2 means the privileges could not be dropped, 1 that the
            // write succeeded and 0 that it was refused.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            // _exit also keeps the child from running the destructor of its copy of dir, which
            // belongs to the parent.
            _exit(WriteFileAtomic(path, "replaced") ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "running as root and cannot drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write succeeded in a read-only folder";
    }
    EXPECT_EQ(ReadFileBytes(path), "kept\r\n");
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(WriteFileAtomicTest, FullDiskLeavesTheTargetIntact) {
    TempDir dir;
    const std::string path = dir.File("project.qvproj");
    ASSERT_TRUE(WriteFileBytes(path, "previous project"));
    const std::string big(256 * 1024, 'x');

    // Starting from true, the check below passes only if the call really returned false.
    bool written = true;
    {
        // The content is 256 KiB and the limit 4096 bytes, so the write breaks off partway, as on
        // a full disk. The block confines the limit to this one call.
        FileSizeLimit limit(4096);
        if (!limit.active()) GTEST_SKIP() << "cannot lower the file size limit";
        written = WriteFileAtomic(path, big);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(path), "previous project");
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(CommitTempFileTest, FailureRemovesTheTemporaryAndKeepsTheTarget) {
    TempDir dir;
    const std::string temporary = dir.File("out.tmp");
    const std::string folderTarget = dir.File("folder");
    ASSERT_TRUE(fs::create_directories(folderTarget + "/inside"));
    ASSERT_TRUE(WriteFileBytes(temporary, "data"));

    // A file cannot be renamed over a folder, so the commit fails. The temporary is used up even
    // then, and callers cannot retry with it.
    EXPECT_FALSE(CommitTempFile(temporary, folderTarget));
    EXPECT_FALSE(Exists(temporary));
    EXPECT_TRUE(fs::is_directory(folderTarget + "/inside"));

    EXPECT_FALSE(CommitTempFile(dir.File("never-written.tmp"), dir.File("target")));
    EXPECT_FALSE(Exists(dir.File("target")));
}

// A temporary file on /dev/shm (tmpfs) committed to a target under the temporary folder.
class CrossDeviceCommitTest : public testing::Test {
protected:
    void SetUp() override {
        struct stat shm {}, tmp {};
        // Different st_dev values mean different file systems, where rename fails with EXDEV and
        // the commit has to copy instead. On a single file system these tests would only repeat
        // the plain rename.
        if (stat("/dev/shm", &shm) != 0 || stat(dir_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
            GTEST_SKIP() << "/dev/shm and the temporary folder are not different file systems";
        }
        // /dev/shm is shared by the whole machine, so the process id keeps parallel test runs
        // apart.
        temporary_ = "/dev/shm/qvtest-" + std::to_string(getpid()) + "-commit.tmp";
        target_ = dir_.File("target.txt");
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when the name is still empty. After a commit
        // the file is already gone and the failing unlink is ignored.
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }

    TempDir dir_;
    std::string temporary_;
    std::string target_;
};

TEST_F(CrossDeviceCommitTest, CopiesAcrossFileSystems) {
    std::string content;
    // 31 is odd, so the low byte of i * 31 goes through all 256 values, NUL and line ends
    // included, before it repeats.
    for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 31);
    ASSERT_TRUE(WriteFileBytes(target_, "old"));
    ASSERT_TRUE(WriteFileBytes(temporary_, content));

    ASSERT_TRUE(CommitTempFile(temporary_, target_));
    EXPECT_EQ(ReadFileBytes(target_), content);
    EXPECT_FALSE(Exists(temporary_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << "a copy was left beside the target";
}

TEST_F(CrossDeviceCommitTest, FailedCopyKeepsTheTarget) {
    ASSERT_TRUE(WriteFileBytes(target_, "old"));
    ASSERT_TRUE(WriteFileBytes(temporary_, std::string(256 * 1024, 'y')));

    bool committed = true;
    {
        // The temporary is written before the limit is lowered, so what fails is the copy towards
        // the target.
        FileSizeLimit limit(4096);
        if (!limit.active()) GTEST_SKIP() << "cannot lower the file size limit";
        committed = CommitTempFile(temporary_, target_);
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadFileBytes(target_), "old");
    EXPECT_FALSE(Exists(temporary_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << "a partial copy was left beside the target";
}

TEST(IsFileReadableTest, OnlyFilesThatOpen) {
    TempDir dir;
    const std::string file = dir.File("a.wav");
    const std::string pipe = dir.File("pipe");
    ASSERT_TRUE(WriteFileBytes(file, "RIFF"));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    EXPECT_TRUE(IsFileReadable(file));
    EXPECT_TRUE(IsFileReadable(pipe)) << "a pipe without a writer must not block";
    EXPECT_FALSE(IsFileReadable(""));
    EXPECT_FALSE(IsFileReadable(dir.File("missing.wav")));
    // A folder can be opened read-only on Linux, so a successful open alone is not enough to call
    // it a readable file.
    EXPECT_FALSE(IsFileReadable(dir.path().string()));
}

TEST(GetFileModifiedTimeTest, WholeSecondsSince1970) {
    TempDir dir;
    const std::string file = dir.File("a.wav");
    ASSERT_TRUE(WriteFileBytes(file, "RIFF"));
    // The first entry leaves the access time alone. The second is one nanosecond short of
    // 1700000001, so rounding instead of cutting the fraction would show.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_EQ(GetFileModifiedTime(file), 1700000000);
    // 0 stands for "no time", for a missing file as for an empty path.
    EXPECT_EQ(GetFileModifiedTime(dir.File("missing.wav")), 0);
    EXPECT_EQ(GetFileModifiedTime(""), 0);
}

}  // namespace

namespace {

TEST(ReadWholeFileSpreadTest, ReadsWhatTheWholeReadReadsInPiecesOrNot) {
    TempDir dir;
    // Three bytes over 9 MiB, so pieces of whole MiB leave a short last one.
    std::string big(9 * (std::size_t(1) << 20) + 3, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"one byte", "x"}, {"three pieces, the last short", big}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        for (const int threads : {1, 4}) {
            FileBytes spread;
            ASSERT_EQ(ReadWholeFileSpread(path, 1ull << 30, threads, spread), FileReadStatus::Ok);
            // Comparing inside EXPECT_TRUE keeps a failure from printing over 9 MiB of content.
            EXPECT_TRUE(spread.View() == c.bytes) << threads << " threads";
        }
    }
}

TEST(ReadWholeFileSpreadTest, RefusesWhatTheWholeReadRefuses) {
    TempDir dir;
    const std::string path = dir.File("file");
    ASSERT_TRUE(WriteFileBytes(path, std::string(100, 'a')));
    FileBytes bytes;
    // 100 bytes against a limit of 99: the read is refused and not cut to the limit, and the
    // result stays empty.
    EXPECT_EQ(ReadWholeFileSpread(path, 99, 4, bytes), FileReadStatus::TooLarge);
    EXPECT_EQ(bytes.size, 0u);
    // From here the limit is ample, so the refusal comes from what the path is. The fifo has no
    // writer, and a blocking open would hang the test.
    EXPECT_EQ(ReadWholeFileSpread(dir.path().string(), 1000, 4, bytes), FileReadStatus::CannotOpen);
    EXPECT_EQ(ReadWholeFileSpread(dir.File("missing"), 1000, 4, bytes), FileReadStatus::CannotOpen);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFileSpread(fifo, 1000, 4, bytes), FileReadStatus::CannotOpen);
}

}  // namespace
