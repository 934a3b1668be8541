#pragma once
// Reads the clip listing of a session-text export (the session information saved as text) into a
// SessionImport, for reconform.
//
// Design note: the file is split into lines at LF with a trailing CR dropped; names keep the file's
// bytes. Header lines ("SESSION NAME:", "SAMPLE RATE:", "TIMECODE FORMAT:", "SESSION START
// TIMECODE:") count anywhere. A heading whose compact form (whitespace dropped, upper-cased) is
// "TRACKLISTING" opens the track listing; any other heading naming a LISTING but no TRACK closes it.
// Inside it, "TRACK NAME:" starts a track and a line beginning "CHANNEL" opens its clip table, whose
// rows are TAB-separated: channel, event, clip name, start, end, duration. Rows that do not meet the
// tests are skipped silently, so are fade rows. Rows of one track sharing an event number form one
// multichannel clip. Times stay session-absolute; the matcher subtracts the session start.
// Timecode counts frames at the format's whole label rate: at 29.97 and 23.976 (and the other
// 1000/1001 rates) a label second holds 30 or 24 frames and real time is frames x 1001 / 30000 (or
// / 24000); drop-frame skips labels 0 and 1 of every minute but each tenth. The session start is
// read at the header's format, whichever of the two lines came first (a format line after the
// track listing has begun applies to the rows that follow only). Clip times may
// also be given as samples, as min:sec (with milliseconds) or as feet+frames of 35 mm film (16
// frames a foot at 24 frames a second, 23.976 when the session's timecode is pulled down); these
// count from the session start, so the reader adds it. Bars|beats (which need the session's tempo
// map) are not read: their rows are skipped and the reader's first message names the format and the
// ones to choose at export.
// The file is outside input: every number is read with bounded, overflow-checked parsing; a value
// too long to hold does not parse.
// This reader shares no code with the track-list and marker readers of the same kind of file.

#include <string>
#include <string_view>
#include <vector>

#include "aaf/reconform/session_import.h"

// Appends the file's tracks and clips to `session` (never clears it). True when the file was read
// and held a "SESSION NAME:" line; an unreadable file leaves the import unchanged.
bool ParseProToolsSessionText(const std::string& path, SessionImport& session);

// The same over a text already read.
bool ParseProToolsSessionTextData(std::string_view text, SessionImport& session);

// True when the file reads as session text with at least one clip.
bool SessionTextHasClips(const std::string& path);

// True when the file reads as session text (it holds a "SESSION NAME:" line), with clips or not.
bool IsSessionText(const std::string& path);

// False when the line does not begin with `key` (exact case); else true with the text after the key
// (after its first TAB when it holds one), trimmed.
bool MatchHeaderLine(std::string_view line, std::string_view key, std::string& value);

// True for a name of 2 or more characters beginning with "(" whose lower-case form holds "fade".
bool IsFadeName(std::string_view name);

// The line cut at every TAB, each column trimmed of blanks, TABs, CR and LF.
std::vector<std::string> SplitTabColumns(std::string_view line);

// "h:m:s:f" (';' accepted for any ':') in seconds at fps (24 when fps <= 0); anything after the
// fourth number is ignored. -1 when it does not parse.
double ParseSessionTimecode(std::string_view text, double fps);

// How a "TIMECODE FORMAT:" value counts: frames per label second, real time slowed by 1000/1001,
// labels dropped at each minute.
struct SessionTimecodeRate {
    double labelFps = 24.0;
    bool pulldown = false;
    bool dropFrame = false;
};
// The rate of a "TIMECODE FORMAT:" value ("29.97 Drop Frame", "23.976 Frame", "25 Frame"); false,
// leaving `rate` alone, when the value names no positive frame rate.
bool ReadSessionTimecodeFormat(std::string_view value, SessionTimecodeRate& rate);
// A timecode in real seconds at `rate`; -1 when it does not parse.
double SessionTimecodeSeconds(std::string_view text, const SessionTimecodeRate& rate);

// The forms a clip time of a session text takes, by its look.
enum class SessionTimeForm { kTimecode, kSamples, kMinSec, kFeetFrames, kBarsBeats, kUnread };
SessionTimeForm SessionTimeFormOf(std::string_view text);
