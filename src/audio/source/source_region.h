#pragma once
// What a read of one part of a source asks for: the region and its handles, the output rate, and
// how the file's channels are to be understood. The caller supplies the channel order and the
// file's interpretation, so that no reader looks a preference up behind its caller's back and a
// cached read's key always matches its decode.

#include <string>

struct SourceRegionRequest {
    float start = 0.0f;       // seconds into the file
    float length = 0.0f;      // seconds
    float preHandle = 0.0f;   // seconds before `start` also read, as far as the file has them
    float postHandle = 0.0f;  // seconds after the region also read
    int targetRate = 0;       // output rate; the file is resampled when it differs
    bool wantStereo = false;  // the cached read: shaped to stereo, or folded to mono
    int channelOrder = 0;     // order assumed for files without a channel map (0..2)
    int interpret = 0;        // the file's channel interpretation
};

// A request for `path` with the channel order of the preference and the file's own interpretation
// as they are now.
SourceRegionRequest CurrentSourceRegionRequest(const std::string& path, float start, float length, int targetRate,
                                               bool wantStereo = false);
