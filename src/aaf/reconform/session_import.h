#pragma once
// The neutral record a re-edited session is read into (from an AAF file or a session text), whose
// clips reconform traces back to the program's prints.

#include <cstdint>
#include <string>
#include <vector>

struct SessionClip {
    int trackIndex = 0;
    std::string trackName;
    std::string clipName;
    // The name the clip's provenance is looked up by: the name along the clip's mob chain that
    // carries a source stamp, else the first name met.
    std::string sourceName;
    std::int64_t start = 0;  // samples at sampleRate, on the session's timeline
    std::int64_t length = 0;
    std::int64_t sourceOffset = 0;  // start of the used region in the media
    double sampleRate = 48000.0;
    double gain = 1.0;
    std::string mediaPath;  // empty when the media was not found
    bool embedded = false;  // the media was extracted from essence inside the AAF
    int channel = -1;  // channel within a multichannel clip, -1 when it stands alone
    std::int64_t groupId = -1;  // shared by the mono clips of one multichannel clip, -1 when none
};

struct SessionImport {
    std::string sessionName;
    double startSeconds = 0.0;  // the session's start on its timecode
    std::vector<std::string> trackNames;
    std::vector<SessionClip> clips;
    std::vector<std::string> messages;  // notes for the user, one per problem
};

void InitSessionClip(SessionClip& clip);

// The one import of the process: the reconform worker clears and fills it while a reconform runs;
// the UI thread reads it only once the worker has handed the result over (reconformReady).
extern SessionImport gSessionImport;
