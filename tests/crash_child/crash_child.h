#pragma once
// What the crash test and the child it kills agree on: the project at each revision.

#include <string>

// The child's project holds at most this many events; later revisions rewrite them in turn.
inline constexpr int kCrashChildEvents = 8;

// The keywords that revision r gives its event.
inline std::string CrashChildKeywords(int revision) { return "r" + std::to_string(revision); }

// The revision that last wrote event index of a project at revision r (0 when none did yet).
inline int CrashChildEventRevision(int revision, int index) {
    if (index >= revision) return 0;
    return revision - (revision - 1 - index) % kCrashChildEvents;
}
