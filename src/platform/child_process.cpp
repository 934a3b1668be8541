/*
 * Finds a program on PATH, runs it with its output on a pipe and collects that output until the
 * pipe closes, then waits for the exit status. The detached form does the same on its own thread,
 * so the caller never blocks on the child.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

std::string FindExecutableOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string folders = path;
    std::size_t start = 0;
    // After the last folder start becomes size() + 1, which ends the loop.
    while (start <= folders.size()) {
        std::size_t stop = folders.find(':', start);
        if (stop == std::string::npos) stop = folders.size();
        const std::string folder = folders.substr(start, stop - start);
        start = stop + 1;
        if (folder.empty() || folder[0] != '/') continue;  // relative PATH entries are not trusted
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        // Folders can carry the execute bit too, so the candidate must also be a regular file;
        // stat follows links, so a link to one counts.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

ChildResult RunAndCapture(const std::vector<std::string>& argv, std::size_t maxOutput) {
    ChildResult result;
    if (argv.empty()) return result;
    const std::string program = FindExecutableOnPath(argv[0]);
    if (program.empty()) return result;

    int pipeFds[2];
    // Both ends close on exec, so other programs started meanwhile do not hold the pipe open; the
    // copy made on the child's standard output stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent kept its own write end, the read loop would never see the end of the
    // output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    result.started = true;

    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // With a cap of 5000, a first read of 4096 bytes leaves room for 904. Reading goes on past
        // the cap because a full pipe would block the child.
        const std::size_t room = maxOutput - std::min(maxOutput, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));  // the rest is drained
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

void RunDetached(std::vector<std::string> argv, std::function<void(const ChildResult&)> done) {
    try {
        // The thread owns argv and done, since the caller's copies may be gone before the child
        // ends.
        std::thread([argv = std::move(argv), done = std::move(done)] {
            const ChildResult result = RunAndCapture(argv, 4096);
            if (done) done(result);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the action is not taken, as when the helper is missing.
    }
}
