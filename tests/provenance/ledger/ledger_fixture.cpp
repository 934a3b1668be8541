/*
 * Makes the inputs that ledger tests record and look up: real WAV files on disk, and in-memory
 * descriptions of a project, a print job and an exported file. The pieces are made to agree: the
 * audio is 48 kHz stereo throughout, and the layer and pin paths of the sample document lie below
 * the library roots of the snapshot. The snapshot only points at its document, so the caller has
 * to keep that document alive.
 */
#include "ledger_fixture.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "export/wav/bext_provenance.h"
#include "export/wav/bwf_writers.h"
#include "foundation/app_version.h"
#include "project/event.h"
#include "project/layer.h"
#include "support/temp_dir.h"

namespace ledgertest {

bool WritePrintWav(const std::string& path, const PrintIdentity& identity, int seed, std::int64_t frames) {
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(left.size());
    // Adding 1 and 2 to the seed keeps both channels from being constant at seed 0, and the two
    // differ in level and pitch, so swapped channels would show.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(0.5 * std::sin(0.001 * (seed + 1) * double(i)));
        right[i] = static_cast<float>(0.25 * std::cos(0.003 * (seed + 2) * double(i)));
    }
    // The identity reaches the writer through state set beforehand, not through an argument. It is
    // cleared after the write, even a failed one, so that the next WAV does not carry it. An empty
    // printId skips the step and gives a file without provenance.
    if (!identity.printId.empty()) SetBextProvenance(identity, "export_stem", AppVersion, 48000, 2);
    const bool written = WriteBWFStereo(path, left.data(), right.data(), frames, 48000, 0.0, "Door slam", nullptr);
    ClearBextProvenance();
    return written;
}

bool RewrapWav(const std::string& from, const std::string& to) {
    SF_INFO inInfo {};
    SNDFILE* in = sf_open(from.c_str(), SFM_READ, &inInfo);
    if (in == nullptr) return false;
    // libsndfile counts in frames while the buffer holds single samples: 4800 stereo frames need
    // 9600 ints. A 24-bit sample fits into an int, so writing it back as 24-bit PCM does not
    // change it.
    std::vector<int> samples(static_cast<std::size_t>(inInfo.frames * inInfo.channels));
    const sf_count_t read = sf_readf_int(in, samples.data(), inInfo.frames);
    sf_close(in);
    if (read != inInfo.frames) return false;
    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* out = sf_open(to.c_str(), SFM_WRITE, &outInfo);
    if (out == nullptr) return false;
    // The title is set before any samples are written, so that libsndfile can put it ahead of the
    // audio.
    sf_set_string(out, SF_STR_TITLE, "Re-wrapped by another tool");
    const bool ok = sf_writef_int(out, samples.data(), inInfo.frames) == inInfo.frames;
    sf_close(out);
    return ok;
}

ProjectDocumentFields SampleDocument() {
    ProjectDocumentFields document;
    document.fps = 25.0f;
    Event event;
    InitEvent(event);
    event.time = 2.0f;
    event.pinned = true;
    // strncpy fills the rest of its limit with zeros, so the text ends properly as long as the
    // array is longer than the path.
    std::strncpy(event.pinnedFile, "/lib/SFX/Foley/pin.wav", sizeof event.pinnedFile - 1);
    event.pinnedFileId = "7e57ab1e000000e1";
    document.events.push_back(event);
    for (int i = 0; i < 2; ++i) {
        Layer layer;
        InitLayer(layer);
        // Index 0 is the event added above. The layers run from 2.0 to 3.5 and from 3.0 to 4.5
        // seconds, so they overlap.
        layer.eventIdx = 0;
        layer.startTime = 2.0f + float(i);
        layer.duration = 1.5f;
        layer.fileId = i == 0 ? "7e57ab1e000000a1" : "7e57ab1e000000a2";
        layer.filepath = i == 0 ? "/lib/SFX/door.wav" : "/lib/SFX/Foley/steps.wav";
        document.layers.push_back(layer);
    }
    document.bannedFileIds = {"7e57ab1e000000b1"};
    return document;
}

PrintJobSnapshot SnapshotFor(const std::string& userFolder, const ProjectDocumentFields& document) {
    PrintJobSnapshot job;
    job.userFolder = userFolder;
    // Only the address is kept: a temporary passed as document would be gone before the snapshot
    // is used.
    job.document = &document;
    // The second root lies inside the first, so steps.wav and pin.wav fall under both while
    // door.wav falls under one.
    job.live.libraryRoots = {"/lib/SFX", "/lib/SFX/Foley"};
    job.live.groupGains = {1.0f, 0.5f};
    job.projectPath = "/projects/Reel 1.qvproj";
    job.videoPath = "/video/reel1.mov";
    job.videoStartTime = 3600.0f;
    return job;
}

ExportedFile ExportedStereo(const std::string& path, const PrintIdentity& identity, const std::string& kind) {
    ExportedFile file;
    file.path = path;
    file.print = identity;
    file.kind = kind;
    file.channels = 2;
    file.channelLayout = "stereo";
    file.sampleRate = 48000;
    // 0.1 seconds is the default 4800 frames of WritePrintWav at 48 kHz.
    file.duration = 0.1;
    file.start = 3600.0;
    return file;
}

bool CopyBytes(const std::string& from, const std::string& to) {
    const std::string bytes = qvtest::ReadFileBytes(from);
    // An empty source counts as a failure, and nothing is written for it.
    return !bytes.empty() && qvtest::WriteFileBytes(to, bytes);
}

}  // namespace ledgertest
