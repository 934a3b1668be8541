/*
 * Masks a libsndfile format code down to its sub-format, so the container and byte-order bits
 * never change the depth.
 */
#include "audio/source/sample_format.h"

#include <sndfile.h>

int BitsPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 16;
    }
}
