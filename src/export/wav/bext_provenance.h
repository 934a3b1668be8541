#pragma once
// The bext record of the Broadcast WAV files the program writes, and the provenance it carries.
//
// Design note: a caller sets the pending provenance (SetBextProvenance) for the one file it is about
// to write, runs the writer and clears it (ClearBextProvenance). A clip's iXML is best given to
// WriteBWFClipMono as its argument; pendingClipIXML is the one it writes when none is given. Both
// are per thread, so a bounce or a variation written on the busy-task worker never lends its
// provenance to a file of an export running on the export thread, and neither needs a lock.
//
// libsndfile 1.2 writes the bext chunk with version 2 and appends a coding-history line of its own
// after the caller's text. The chunk's size stays as libsndfile wrote it; after the file is closed,
// FinishBextChunk puts back version 1 and leaves only our own coding history, zero-filling the rest.

#include <sndfile.h>

#include <cstdint>
#include <string>

struct PrintIdentity;

struct PendingBextProvenance {
    std::string originatorReference;  // the printRef of the file about to be written
    std::string codingHistory;        // at most 255 characters
    bool valid = false;               // the identity's printId has 32 characters
};

// The provenance of the next file this thread writes; empty and not valid while nothing is pending.
extern thread_local PendingBextProvenance pendingBextProvenance;

// The iXML text of the clips this thread writes with WriteBWFClipMono without one; null for none.
extern thread_local const std::string* pendingClipIXML;

// The mode a coding history row names for a file of `channels`: "mono" below two, "stereo" for
// two, "multichannel" above.
const char* CodingHistoryMode(int channels);

// One coding history row as EBU R98 writes it, ending in CR LF:
// "A=PCM,F=<rate>,W=<bits>,M=<mode>,T=Quorvane <version> <operation> <printToken>" (the version
// empty for none, the operation "export" for none), cut so that the row with its CR LF keeps to
// 255 characters.
std::string CodingHistoryRow(const PrintIdentity& identity, const char* operation, const char* appVersion,
                             int sampleRate, int channels, int bitDepth);

// Stores the identity's printRef, its coding history row for the file's real rate, sample width
// and channels, and whether the printId has 32 characters.
void SetBextProvenance(const PrintIdentity& identity, const char* operation, const char* appVersion, int sampleRate,
                       int channels, int bitDepth = 24);

// Empties both texts and clears `valid`.
void ClearBextProvenance();

// Origination date ("%Y-%m-%d") and time ("%H:%M:%S") of the current UTC time, each only when it
// formats to exactly 10 and 8 characters; while the pending provenance is valid also the
// originator reference (its first 32 bytes) and the coding history with its size.
void FillBextProvenance(SF_BROADCAST_INFO& info);

// start x rate rounded to the nearest sample (SecondsToNearestSample); 0 for a negative, NaN or
// non-positive-rate start, the largest count for one beyond 64 bits.
uint64_t BextTimeReference(double startSeconds, int sampleRate);

// The whole record a writer hands to libsndfile: zeroed, then the description ("Quorvane export"
// for none or an empty one, cut to 255 characters), the originator "Quorvane", the time reference
// of `startSeconds`, version 1, then FillBextProvenance.
void FillBextRecord(SF_BROADCAST_INFO& info, const char* description, double startSeconds, int sampleRate);

// Rewrites the closed file's bext chunk in place: version from `info` (1) and the coding history
// area holding only info's coding history, zero-filled to the chunk's end. With `extensibleMask`
// (a WAVE_FORMAT_EXTENSIBLE file) it also sets the mask in a "fmt " chunk of 40 bytes or more and
// folds the "fact" chunk that libsndfile writes just before the bext into the bext, which starts
// where "fact" started and grows by the 12 bytes, zero-filled: the file keeps its length and the
// data its place, so no copy of the audio is needed. False, with the file unchanged, when it does
// not open (or is a link), has no bext chunk of at least 602 bytes, or (with a mask) has a "fact"
// chunk anywhere else; false also when a write fails.
bool FinishBextChunk(const std::string& path, const SF_BROADCAST_INFO& info, const uint32_t* extensibleMask = nullptr);
