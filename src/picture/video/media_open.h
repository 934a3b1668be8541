#pragma once
// Opening a media file with FFmpeg as a local file and nothing else: the path is handed over
// behind "file:", so that no part of a file name is ever read as a protocol ("http:", "concat:"),
// and only the file protocol is allowed, also for files a container names inside itself.

struct AVFormatContext;

// Opens the container at `path` (UTF-8, handed over byte for byte) and reads its stream
// information. False, with nothing left open, when either fails; `streamInfoFailed` then tells
// which.
bool OpenMediaFile(const char* path, AVFormatContext** context, bool* streamInfoFailed);
