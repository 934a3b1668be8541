#pragma once
// One audio file turned into one library row: format, identity, metadata words and the level,
// spectral, pitch and envelope features that candidate scoring and palette descriptions use.
//
// Only the first 30 seconds are read, in chunks of about 64 K samples across all channels, and
// spectra are taken on non-overlapping 2048-frame blocks with a periodic Hann window. LFE channels
// of a known layout stay out of the mono mix and the spectra. Safe on any thread: the only shared
// state touched is the file-id registry, which has its own lock.

#include <string>
#include <vector>

#include "audio/dsp/forward_real_fft.h"
#include "audio/source/pcm_float_read.h"
#include "foundation/quick_file_hash.h"
#include "library/records/library_records.h"

// A 2048-point forward real-FFT plan, its window and the decode buffers, kept by a worker for all its
// files.
struct FftScratch {
    ForwardRealFft plan;         // made on first use
    std::vector<float> window;   // refilled whenever its length is not 2048
    std::vector<float> samples;  // the decoded chunk in progress; grown as a file needs
    PcmReadBuffer raw;           // its integers before they become floats
    std::vector<std::uint8_t> fileBytes;  // a short file's bytes, copied from its signature read

    FftScratch() = default;
    FftScratch(const FftScratch&) = delete;
    FftScratch& operator=(const FftScratch&) = delete;
};

// Fills `row` from the file; true when filled. False when the file cannot be opened, has no frames,
// no rate or no channels, when no FFT plan can be made, or when the analysed stretch holds no
// complete 2048-frame block; `row` is then left as it was. Without a scratch the call makes and
// frees a plan of its own.
bool AnalyseAudioFile(const std::string& path, LibraryFile& row, FftScratch* scratch = nullptr);

// As above, with the file's content signature as QuickFileHash (or QuickFileHashLanes, which takes
// several files' at once) gave it; null takes it here.
bool AnalyseAudioFile(const std::string& path, LibraryFile& row, FftScratch* scratch, const FileSignature* signature);

// As above, decoding from the bytes the signature read left where they hold the whole file (and its
// container is one libsndfile knows by content), and from the path otherwise. The bytes are copied
// first, since taking the file's identity may read other signatures on this thread.
bool AnalyseAudioFile(const std::string& path, LibraryFile& row, FftScratch* scratch, const FileSignature* signature,
                      const SignatureBytes* bytes);
