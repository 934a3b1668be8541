#pragma once
// The real program started as a child process, its output captured in files.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

class ProgramProcess {
public:
    ProgramProcess() = default;
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts the program with the arguments; the environment is this process's with the given
    // variables set, or removed where the value is nullopt. Output goes to <folder>/<tag>.out/.err.
    bool Start(const std::vector<std::string>& arguments,
               const std::map<std::string, std::optional<std::string>>& environment, const std::string& folder,
               const std::string& tag);

    // Waits until the standard output holds the text.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

    // The exit code, or nullopt when the program is still running after the limit (it is then killed)
    // or ended by a signal.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);

    void Signal(int signal) const;
    pid_t Pid() const { return pid_; }
    std::string Output() const;
    std::string Errors() const;

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

}  // namespace qvtest
