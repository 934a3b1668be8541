#pragma once
// Running the desktop's helper programs (file dialogs, openers). Programs are started with an
// argument vector, never through a shell, so no character of a path or title is ever interpreted.

#include <functional>
#include <string>
#include <vector>

// The full path of an executable file of that name in a folder of PATH; empty when there is none.
std::string FindExecutableOnPath(const std::string& name);

struct ChildResult {
    bool started = false;
    int exitCode = -1;        // -1 when the child ended by a signal
    std::string output;       // standard output, at most the cap given
};

// Runs the program (argv[0] is looked up on PATH) with standard input from /dev/null, standard error
// discarded, and waits for it while collecting standard output up to maxOutput bytes.
ChildResult RunAndCapture(const std::vector<std::string>& argv, std::size_t maxOutput);

// Starts RunAndCapture on a detached thread and returns at once; the helper's result is handed to
// done (when set) on that thread.
void RunDetached(std::vector<std::string> argv, std::function<void(const ChildResult&)> done = {});
