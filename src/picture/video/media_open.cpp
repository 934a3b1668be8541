/*
 * Opens a container and then probes its streams, leaving the caller a context to close only when
 * both steps succeed.
 */
#include "picture/video/media_open.h"

#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

bool OpenMediaFile(const char* path, AVFormatContext** context, bool* streamInfoFailed) {
    *context = nullptr;
    if (streamInfoFailed) *streamInfoFailed = false;
    const std::string url = std::string("file:") + (path ? path : "");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(context, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it is freed
    // before the result splits the paths.
    av_dict_free(&options);
    if (opened < 0) {
        *context = nullptr;
        return false;
    }
    if (avformat_find_stream_info(*context, nullptr) < 0) {
        avformat_close_input(context);
        if (streamInfoFailed) *streamInfoFailed = true;
        return false;
    }
    return true;
}
