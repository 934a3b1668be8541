/*
 * Opens sound files through libsndfile, works out which frames a request in seconds covers, and
 * splits or averages interleaved blocks. A shared file is opened once and then either served from
 * decoded samples in memory, rewound, or opened again, depending on its format and length. The
 * span functions only compute; their results feed the block reader, whose blocks go to the append
 * functions.
 */
#include "audio/source/source_file.h"
#include "audio/source/sndfile_open.h"

#include <cmath>

namespace {
// Exact as a double and below the 64-bit maximum, so the cast after clamping is defined.
constexpr double kFrameLimit = 4611686018427387904.0;  // 2^62

// Samples stored as they are read in a container of plain frames, so a seek lands exactly where an
// open starts.
bool HoldsPlainSamples(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_CAF:
            break;
        default:
            return false;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return true;
        default:
            return false;
    }
}
}  // namespace

bool OpenSourceFile(const std::string& path, SourceFile& out, bool* opened) {
    // The handle reads through readAhead, so it is closed first.
    out.handle.reset();
    out.readAhead.reset();
    out.info = SF_INFO{};
    out.path = path;
    out.heldFrames.clear();
    out.framesHeld = false;
    if (opened != nullptr) *opened = false;
    if (path.empty()) return false;
    SF_INFO info{};
    SNDFILE* file = OpenSndFileReadAhead(path, out.readAhead, info);
    if (file == nullptr) return false;
    // Set before the header values are checked, so a file that opens but reports no frames still
    // counts as opened.
    if (opened != nullptr) *opened = true;
    out.handle.reset(file);
    if (info.frames < 1 || info.samplerate < 1 || info.channels < 1) {
        out.handle.reset();
        out.readAhead.reset();
        return false;
    }
    out.info = info;
    return true;
}

SourceFile* UseSharedSourceFile(SharedSourceFile& shared) {
    // A failed open leaves no handle and keeps tried set, so it is not attempted again. Held
    // frames need no rewind.
    if (shared.tried && shared.used && shared.file.handle && !shared.file.framesHeld) {
        if (!HoldsPlainSamples(shared.file.info) || sf_seek(shared.file.handle.get(), 0, SEEK_SET) != 0) {
            // Sends the file through the open below again.
            shared.tried = false;
        }
    }
    if (!shared.tried) {
        shared.tried = true;
        SourceFile& file = shared.file;
        // Dividing the limit avoids overflow in frames times channels. Stereo may hold up to
        // 1048576 frames, about 21.8 seconds at 48 kHz.
        if (OpenSourceFile(shared.path, file, &shared.opened) && shared.holdFrames && HoldsPlainSamples(file.info) &&
            file.info.frames <= kHeldSamplesLimit / file.info.channels) {
            file.heldFrames.reserve(static_cast<std::size_t>(file.info.frames * file.info.channels));
            ReadFrameBlocks(file, 0, file.info.frames, [&file](const float* frames, int frameCount) {
                file.heldFrames.insert(file.heldFrames.end(), frames,
                                       frames + static_cast<std::size_t>(frameCount) *
                                                    static_cast<std::size_t>(file.info.channels));
            });
            // Set only after the read: with the flag already on, ReadFrameBlocks would serve from
            // the still empty vector.
            file.framesHeld = true;
        }
    }
    shared.used = true;
    return shared.file.handle ? &shared.file : nullptr;
}

std::int64_t SecondsToFrames(int rate, float seconds) {
    // At 44100 Hz, 0.0001 seconds is 4.41 frames and gives 4; negative times give negative frames.
    const float product = static_cast<float>(rate) * seconds;
    if (std::isnan(product)) return 0;
    const double clamped = std::clamp(static_cast<double>(product), -kFrameLimit, kFrameLimit);
    return static_cast<std::int64_t>(clamped);
}

void ChooseCappedSpan(int rate, std::int64_t frames, float start, float length, std::int64_t& first,
                      std::int64_t& count) {
    first = SecondsToFrames(rate, start);
    // A start at or past the end falls back to the beginning instead of giving an empty span.
    if (first <= 0 || first >= frames) first = 0;
    const std::int64_t cap = static_cast<std::int64_t>(rate) * kSourceMaxSeconds;
    // For ten seconds at 48 kHz, start 8 and length 5 give first 384000 and count 96000, since the
    // file's end comes before the requested length.
    count = std::min({frames - first, SecondsToFrames(rate, length), cap});
}

void ChooseHandleSpan(int rate, std::int64_t frames, float regionStart, float regionLength, float preHandle,
                      float postHandle, std::int64_t& first, std::int64_t& count, float& startSeconds) {
    // With start 1, length 2, pre 1.5 and post 0.5 in a long file, this is 0 and the end is 3.5
    // seconds, so 168000 frames at 48 kHz. The lead actually available is then 1 second, which
    // startSeconds lets the caller work out.
    startSeconds = std::max(regionStart - preHandle, 0.0f);
    const float fileSeconds = static_cast<float>(static_cast<double>(frames) / rate);
    const float endSeconds = std::min(regionStart + regionLength + postHandle, fileSeconds);
    first = SecondsToFrames(rate, startSeconds);
    // Not above 0 when the region begins at or after the file's end.
    count = std::min(frames, SecondsToFrames(rate, endSeconds)) - first;
}

void AppendDeinterleaved(const float* interleaved, int frames, int channels,
                         std::vector<std::vector<float>>& outChannels) {
    // Grows but does not shrink: vectors beyond the channel count stay as they were.
    if (static_cast<int>(outChannels.size()) < channels) outChannels.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        std::vector<float>& channel = outChannels[static_cast<std::size_t>(c)];
        const std::size_t base = channel.size();
        channel.resize(base + static_cast<std::size_t>(frames));
        float* out = channel.data() + base;
        const float* in = interleaved + c;
        // With two channels, 1 2 3 4 becomes 1 3 and 2 4.
        for (int i = 0; i < frames; ++i) out[i] = in[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels)];
    }
}

void AppendChannelAverage(const float* interleaved, int frames, int channels, std::vector<float>& out) {
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float* frame = interleaved + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += frame[c];
        // Dividing by the channel count keeps the result within the input's range: 1.0 and 0.0
        // give 0.5.
        out[base + static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
    }
}
