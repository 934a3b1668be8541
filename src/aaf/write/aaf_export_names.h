#pragma once
// The small rules of the AAF export: sample positions, the frame grid, the work-area test, channel suffixes and the
// channel order of multichannel AAF tracks, the pitch ratio, and the names of the session folder
// and the essence files. Pure, except ReadSourceChannelLayout (a file header) and RemoveTempFiles.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/source/channel_roles.h"
#include "project/layer.h"
#include "project/sounding_time.h"

// The position snapped to the nearest multiple of round(samplesPerFrame) (half way goes up) when
// `snap` is on and a frame has samples; else unchanged.
int64_t SnapToFrameGrid(int64_t position, bool snap, double samplesPerFrame);

// True when the range is off, else when the layer overlaps (workIn, workOut) at all where it sounds
// (LayerSoundingStart).
bool LayerInExportRange(const Layer& layer, bool rangeOn, float workIn, float workOut);

// foldState 1 (folded into a comp) or 3 (deferred).
bool IsFoldedOrDeferred(const Layer& layer);

// ".L", ".R", ".C", ".LFE", ... for channel i of the layout; "." and i + 1 for a channel without a
// named role; empty for a layout of at most one role.
std::string ChannelSuffix(const ChannelRoles& layout, int i);

// Position of a SpeakerRole inside a multichannel AAF track of `width` channels: width 2 L R,
// width 6 L C R Ls Rs LFE, width 8 L C R Ls Rs Lrs Rrs LFE; -1 for any other role or width.
int ChannelOrderIndex(int role, int width);

// Whether the first `width` roles of the layout fill a multichannel track of that width exactly.
bool IsValidChannelOrder(const ChannelRoles& layout, int width);

// On a multichannel track of `width`, ChannelOrderIndex(role, width) when it is not negative;
// otherwise `index`.
int ChannelOrderIndexOr(int role, int index, bool multichannelTrack, int width);

// The channel roles of a source from its header (no samples are read); one channel when the file
// does not open.
ChannelRoles ReadSourceChannelLayout(const std::string& path);

// 1 within 0.01 semitones of no shift, else 2^(semitones / 12).
double SemitonesToRatio(float semitones);

// Deletes every file of the list (errors ignored) and empties it.
void RemoveTempFiles(std::vector<std::string>& files);

// The session name: `baseName`, else the last component of `outDir`, else "Quorvane".
std::string AafSessionName(const std::string& baseName, const std::string& outDir);

// The name with / \ : * ? " < > | each replaced by an underscore.
std::string AafSafeName(const std::string& name);

// "<bus name><groupTrack + 1>" with the bus name made safe; "T" for a bus index outside the list.
std::string AafSourceTrackTag(const std::vector<std::string>& busNames, int group, int groupTrack);

// "<safe layer name> <printToken>-t<start in ms, nine digits>".
std::string AafClipName(const std::string& layerName, const std::string& printToken, double startSeconds);

// "<tag>_<index %03d>_[src_]<clipName><suffix>.wav". A name longer than 255 bytes loses the end of
// its clip-name part (on a character boundary), never its suffix or ".wav".
std::string AafEssenceFileName(const std::string& tag, int index, const std::string& clipName,
                               const std::string& suffix, bool sourceFile);
