/*
 * Runs a program as a child process whose output and errors go to two files, which are read whole
 * each time they are asked for. Start comes first, as it sets the file paths and pid_. A positive
 * pid_ marks a child that has not been reaped; a failed start and WaitForExit set it to -1, so
 * that no signal reaches a process that later gets the same id. The destructor kills and reaps a
 * child that is left.
 */
#include "program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace qvtest {

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ProgramProcess::Start(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& folder, const std::string& tag) {
    outPath_ = folder + "/" + tag + ".out";
    errPath_ = folder + "/" + tag + ".err";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // A name in the map is never inherited, so a given value cannot appear twice and a name
        // without a value disappears.
        if (environment.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : environment) {
        if (value) env.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // The pointers lead into the strings of env, which must not grow or go away before the spawn.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so the first argument must be the program's path.
    const int result = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = -1;
    return result == 0;
}

bool ProgramProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The text is looked for before the time, so even a zero limit checks once.
        if (Output().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> ProgramProcess::WaitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 || std::chrono::steady_clock::now() >= end) {
            // A child that outlasts the limit is killed and reaped here, and the caller gets no
            // exit code, just as for one ended by a signal.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

void ProgramProcess::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

std::string ProgramProcess::Output() const {
    return ReadFileBytes(outPath_);
}

std::string ProgramProcess::Errors() const {
    return ReadFileBytes(errPath_);
}

}  // namespace qvtest
