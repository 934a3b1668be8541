#pragma once
// The words of a thrown exception for a status line or a log, at the edge of a worker that must not
// let it end the program.

#include <exception>
#include <string>

// "out of memory" for std::bad_alloc, the message of any other std::exception (when it has one),
// else "an internal error".
std::string ThrownErrorText(std::exception_ptr thrown);
