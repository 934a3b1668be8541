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
// The file is outside input: every number is read with bounded, overflow-checked parsing; a value
// too long to hold does not parse. 29.97 timecodes are counted without drop frames.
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
