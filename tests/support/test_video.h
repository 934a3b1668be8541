#pragma once
// Small videos made with FFmpeg's libraries for the picture tests: every frame shows its number as
// eight black or white cells across its upper half (bit 0 on the left) and a colour of its number
// below; the sound, when asked for, is a sine tone between two times and silence elsewhere.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

enum class VideoCodecKind { Mpeg4, Mjpeg, H264 };
enum class SoundKind { None, Pcm, Aac };

struct TestVideoSettings {
    int width = 160;
    int height = 90;
    int fps = 25;
    int frames = 25;
    int keyFrameEvery = 12;
    VideoCodecKind codec = VideoCodecKind::Mpeg4;
    SoundKind sound = SoundKind::None;
    int soundRate = 44100;
    int soundChannels = 1;
    double toneHz = 440.0;
    double toneStart = 0.0;   // seconds; silence before
    double toneEnd = 1e9;     // seconds; silence after (the sound lasts as long as the picture)
    double toneAmplitude = 0.5;
    bool pattern = true;      // false: plain grey frames (quicker for big benchmarks)
    bool picture = true;      // false: a file with the sound alone (frames still give its length)
    // When set, draws frame n (width x height RGBA) in place of the numbered pattern.
    std::function<void(int n, int width, int height, uint8_t* rgba)> draw;
};

// Writes the video; the container follows the extension (".mp4", ".avi", ".mkv"). False, with the
// reason in `error`, when FFmpeg cannot make it (an encoder missing, for example).
bool WriteTestVideo(const std::string& path, const TestVideoSettings& settings, std::string* error);

// Whether libavcodec here can encode H.264.
bool CanEncodeH264();

// The frame number shown in an RGBA frame of the given size (the pattern read back); -1 when the
// cells are not clearly black or white.
int ReadFrameNumber(const std::vector<uint8_t>& rgba, int width, int height);

// The colour of frame n below the cells (red, green, blue).
void FrameColour(int n, uint8_t rgb[3]);

}  // namespace qvtest
