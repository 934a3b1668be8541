#pragma once
// Reads an AAF session for reconform: the first composition mob, every sound slot walked through
// sequences, transitions, operation groups and source clips, each source clip reached becoming one
// SessionClip. Each clip's mob chain is followed down to its file source mob for its names, its
// offset into the media and the media file (found through the locators or extracted from the AAF).
//
// Design note: the walk matches classes, definitions and properties by AUID and pid, never by the
// names a file gives them; a class the file declares beyond the model counts as its nearest known
// ancestor. The file is outside input: nesting is cut at 64 levels, mob chains at 8 mobs, positions
// and offsets saturate instead of overflowing, and every lookup a chain repeats is cached, so a file
// built to make the walk slow costs no more than its size. Every problem becomes a line of the
// import's messages.

#include "aaf/reconform/aaf_import_context.h"

#include <cstdint>
#include <string>
#include <vector>

struct AafTrackWalker {
    int depth = 0;  // nesting of the walk, shared by sequences and operation groups
    AafImportContext* context = nullptr;
    int trackIndex = 0;
    std::string trackName;
    double sampleRate = 48000.0;
    std::int64_t nextGroupId = 0;
};

// Lowers the walker's depth again however a walk step ends.
struct LeaveAafRecursion {
    explicit LeaveAafRecursion(AafTrackWalker& walker) : walker(walker) {}
    ~LeaveAafRecursion() { --walker.depth; }
    LeaveAafRecursion(const LeaveAafRecursion&) = delete;
    LeaveAafRecursion& operator=(const LeaveAafRecursion&) = delete;
    AafTrackWalker& walker;
};

// True when the file was read and its first composition walked (even without clips); false with a
// message when it cannot be opened as AAF, false without one when it holds no composition mob.
// `aafPath` is UTF-8 and opened as it is.
bool ImportAafTimeline(const std::string& aafPath, const std::string& mediaFolder, SessionImport& session);
// The same on a file already read (with deferred data streams) from `aafPath`.
bool ImportAafStoredTimeline(const AafStoredFile& file, const std::string& aafPath, const std::string& mediaFolder,
                             SessionImport& session);

void WalkAafSegment(AafTrackWalker& walker, const AafObject& segment, std::int64_t position, std::int64_t length,
                    double gain);
void WalkAafOperationGroup(AafTrackWalker& walker, const AafObject& group, std::int64_t position,
                           std::int64_t length, double gain);
void AddImportedClip(AafTrackWalker& walker, const AafObject& sourceClip, std::int64_t position, std::int64_t length,
                     double gain, int channel, std::int64_t groupId);
// Follows the clip's references down to the file source mob; true when a media path was found.
bool ResolveMobChain(AafImportContext& context, const AafObject& sourceClip, std::string& outMediaPath,
                     bool& outEmbedded, std::int64_t& outSourceOffset, std::string& outClipName,
                     std::string& outSourceName);
// The first source clip of a segment or of its nested sequences (operation groups not entered).
const AafObject* FindSourceClip(const AafStoredFile& file, const AafObject* segment, int depth);

// The product of the group's constant gains (the last readable one wins); 1 when none.
double ReadOperationGroupGain(const AafStoredFile& file, const AafObject& group);
// The component's length; 0 when it has none.
std::int64_t GetAafComponentLength(const AafObject& segment);
std::string ReadAafNameUtf8(const AafObject& mob);
std::string ReadAafStringUtf8(const AafObject& mobSlot);
// UTF-16 units up to the first zero unit; a surrogate pair is one 4-byte character, a lone
// surrogate U+FFFD.
std::string AafStringToUtf8(const std::u16string& units);

// True when `name` holds "~QV" followed by eight characters of the print token alphabet.
bool AafNameHasPrintToken(const std::string& name);
