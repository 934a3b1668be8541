#pragma once
// What the crash test, the kill-loop tool and the child they kill agree on: the project at each
// revision, the sound its layers must play at that revision, and the journal of the child's steps.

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

// Every third revision gives the layers' source new content (rewritten in place, same name), so a
// project at revision r must play the sound of audio revision r / 3.
inline int CrashChildAudioRevision(int revision) { return revision / 3; }

// The whole bytes of the source's sound at an audio revision: a mono 16-bit 48 kHz WAV whose length
// and samples both follow the revision, so no two revisions share size or content.
std::string CrashChildWavBytes(int audioRevision);
