/*
 * Takes the header facts from libsndfile and closes the file before returning; a failed open
 * leaves the caller's record untouched.
 */
#include "audio/source/audio_file_header.h"
#include "audio/source/sndfile_open.h"

#include <sndfile.h>

bool ReadAudioFileHeader(const std::string& path, AudioFileHeader& out) {
    SF_INFO info{};
    SNDFILE* file = OpenSndFileForRead(path, info);
    if (!file) return false;
    out.frames = static_cast<std::int64_t>(info.frames);
    out.sampleRate = info.samplerate;
    out.channels = info.channels;
    sf_close(file);
    return true;
}
