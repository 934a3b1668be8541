#pragma once
// A free name for a new WAV file in a folder.

#include <string>

// The highest number a free name tries ("<baseName> 9999").
constexpr int kLastFreeNameNumber = 9999;

// The base name (without ".wav") under which a new file can be written in `folder`: `baseName`
// itself when "<folder>/<baseName>.wav" names nothing, else the first free "<baseName> <n>" for
// n = 2 ... 9999 (formatted into 256 bytes). A name counts as free only when nothing at all exists
// there, a link (dangling or not) included. Empty when every candidate is taken: it never hands back
// a name that would overwrite a file; the caller then records a failure reason.
std::string MakeUniqueWavPath(const std::string& folder, const std::string& baseName);
