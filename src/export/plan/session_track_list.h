#pragma once
// The track list of a session-text export, or a plain list of track names, read as a proposal of
// busses: one bus per run of like-named tracks, its delivery tracks declared as slots.
//
// Design note: the reader has a grammar of its own and shares nothing with the clip and marker
// readers of the same kind of file. Each accepted line becomes a track entry (base name, label,
// channel suffix, format); consecutive entries of one name form a bus. A bus whose tracks carry
// channel suffixes (".L", ".R", ...) and no format is one multi-mono declaration; any other bus is
// cut into runs of one format and label, one slot each. Entries are grouped as they are read, so
// memory stays bounded by the busses, whatever the file holds.

#include <string>
#include <string_view>
#include <vector>

#include "project/bus_layout.h"

// One proposed bus.
struct TrackListBus {
    std::string name;
    std::vector<BusSlot> slots;  // at most kMaxBusSlots; n within 1..kMaxSlotTracks
};

// Proposals stop growing here: far beyond the 16 busses a layout takes, so a list this long is
// declined all the same, and a hostile file cannot make the reader hold millions of busses.
constexpr int kMaxTrackListBusses = 1024;

// Reads the file at path; an unreadable file gives an empty list. found is whether the list is not
// empty.
std::vector<TrackListBus> ParseSessionTrackList(const std::string& path, bool& found);

// The same over a text already read.
std::vector<TrackListBus> ParseSessionTrackListText(std::string_view text);

// A name ending in a format in parentheses ("Music (5.1)"): fmt set and the name before the
// parenthesis returned, trimmed. Otherwise fmt is -1 and the trimmed name is returned.
std::string ParseChannelFormat(std::string_view name, int& fmt);

// The name without a channel suffix (".L", ".R", ".C", ".LFE", ".Ls", ".Rs", ".Lrs", ".Rrs", any
// case; suffix gets its index 0..7, else -1), then without trailing digits, then without trailing
// blanks, "_", "-" and ".", trimmed.
std::string ParseSessionTrackName(std::string_view name, int& suffix);

// The position in line just after keyword, which follows leading blanks and TABs in any case;
// -1 when it does not.
int MatchKeywordPrefix(std::string_view keyword, std::string_view line);

// The ASCII letters of the text only, upper-cased.
std::string LettersUpper(std::string_view text);

// The text without leading and trailing blanks, TABs, CR and LF.
std::string TrimmedCopy(std::string_view text);
