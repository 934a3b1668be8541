#pragma once
// The one way the program opens an audio file with libsndfile, for reading or for writing.

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/quick_file_hash.h"

// sf_open for reading, serialised: when an open fails libsndfile writes its error text into a
// process-wide buffer, so two failing opens on different threads would race on it. Only a regular
// file is opened: a fifo, a device or a folder gives null at once, without blocking or being read.
// Returns null when the file cannot be opened.
SNDFILE* OpenSndFileForRead(const std::string& path, SF_INFO& info);

// A file's bytes held in memory and the read position libsndfile's virtual I/O moves; it must
// outlive the file opened over it.
struct HeldBytesReader {
    SignatureBytes bytes;
    sf_count_t position = 0;
};

// Opens, serialised as above, the file whose every byte a signature read left in memory, without
// opening it again. Only containers that libsndfile knows by their content alone are opened so,
// since those decode exactly as a fresh open of the path; anything else (a file read in part, a
// format known by its name or by a second fork, an open that fails) gives null, and the caller
// opens the path.
SNDFILE* OpenHeldBytesForRead(HeldBytesReader& reader, SF_INFO& info);

// A regular file opened with its first bytes read ahead, so that libsndfile's open parses its header
// from memory and the serialised part of the open makes no system call; later reads past those bytes
// go to the descriptor. It must outlive the file opened over it.
struct ReadAheadFile {
    int fd = -1;
    std::vector<unsigned char> head;
    sf_count_t size = 0;  // the file's length when it was opened, as a plain open sees it
    sf_count_t position = 0;
};

// Closes a ReadAheadFile's descriptor when its std::unique_ptr lets go of it.
struct ReadAheadCloser {
    void operator()(ReadAheadFile* file) const;
};

// As OpenSndFileForRead, with the path opened and read into before the lock is taken. Only a regular
// file in a container libsndfile knows by its content opens so, as OpenHeldBytesForRead; anything
// else (and any open that fails) is opened again by OpenSndFileForRead, with `reader` left empty.
SNDFILE* OpenSndFileReadAhead(const std::string& path, std::unique_ptr<ReadAheadFile, ReadAheadCloser>& reader,
                              SF_INFO& info);

// Creates (or truncates) `path` and opens it for writing in `info`'s format, serialised as above.
// A link at `path` is refused, never written through. Returns null when the file cannot be opened,
// with the system's error (errno) in `error` (EINVAL when libsndfile refuses the format); a file
// that libsndfile refused after it was created is removed again.
SNDFILE* OpenSndFileForWrite(const std::string& path, SF_INFO& info, int& error);

// As OpenSndFileForRead, but only a regular file of at least one byte is opened: a fifo, a device or
// a folder is refused without blocking and without being read.
SNDFILE* OpenRegularSndFileForRead(const std::string& path, SF_INFO& info);

// Closes an open file when its std::unique_ptr lets go of it.
struct SndFileCloser {
    void operator()(SNDFILE* file) const {
        if (file != nullptr) sf_close(file);
    }
};

// True when path names a regular file that opens as audio. Devices, fifos, folders, empty files
// (kernel pseudo-files among them) and files of other kinds answer false without being read further.
bool IsAudioFile(const std::string& path);
