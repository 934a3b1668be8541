#pragma once
// A fifo that nothing writes to, standing where a sound file should be: a plain open of it for
// reading waits for ever. Within() runs a step that must refuse it at once; when the step is still
// waiting after the time given, the fifo is opened for writing and closed so that the step comes
// back, and the test fails instead of hanging.

#include <functional>
#include <string>

namespace qvtest {

// Makes a fifo at `path`; false when it cannot be made.
bool MakeFifo(const std::string& path);

// Runs `step` on a thread of its own; true when it came back within `seconds` without help.
bool Within(double seconds, const std::string& fifoPath, const std::function<void()>& step);

}  // namespace qvtest
