/*
 * Builds a small mono 16-bit WAV in memory from nothing but the audio revision, so a file on disk
 * can be judged by comparing its bytes with a fresh build.
 */
#include "crash_child/crash_child.h"

#include <cstdint>

namespace {

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string CrashChildWavBytes(int audioRevision) {
    // Each revision has a length of its own: revision 1 gives 2437 frames, 4874 data bytes and a
    // RIFF size of 4910.
    const std::uint32_t frames = 2400 + 37 * static_cast<std::uint32_t>(audioRevision);
    const std::uint32_t dataBytes = frames * 2;
    std::string wav = "RIFF";
    PutLittleEndian(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLittleEndian(wav, 16, 4);
    PutLittleEndian(wav, 1, 2);       // PCM
    PutLittleEndian(wav, 1, 2);       // mono
    PutLittleEndian(wav, 48000, 4);   // rate
    PutLittleEndian(wav, 96000, 4);   // bytes per second
    PutLittleEndian(wav, 2, 2);       // block
    PutLittleEndian(wav, 16, 2);      // bits
    wav += "data";
    PutLittleEndian(wav, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The mask keeps samples in 0..16383.
        const std::uint32_t sample = (i * (static_cast<std::uint32_t>(audioRevision) + 1) * 97u) & 0x3FFFu;
        PutLittleEndian(wav, sample, 2);
    }
    return wav;
}
