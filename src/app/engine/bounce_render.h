#pragma once
// The offline render of a bounce: the selected events' voices mixed to stereo with their fades,
// curves, pan and bus gains, through the engine's limiter, into a 24-bit Broadcast WAV.
//
// The render goes block by block straight into the writer, with the limiter's envelope carried from
// block to block, so memory stays the same however long the span is (an hour at 96 kHz held whole
// would take gigabytes); the result is sample for sample that of one render of the whole span.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/render/voice.h"

struct MixEngine;

// The bounce span of the voices of the selected events that are not muted and have frames: the
// earliest start to the latest start + duration. True when a voice counts and end > start.
bool ComputeSelectionSpan(const std::vector<Voice>& voices, const std::set<int>& selection, double& start,
                          double& end);

// The frames of a bounce of the span: ceil((end - start) x rate) + 1; 0 when the span is empty or
// longer than one hour at that rate.
int64_t BounceFrameCount(double start, double end, int rate);

// Renders the span of the selection's voices in `engine` (which no other thread changes meanwhile)
// to "<folder>/<name>.wav" with `ixml`, the span start as its time reference and `name` as its
// description. The path, with the span start in outStart and frames / rate in outDuration; empty
// when there is no span, it passes one hour, or the file cannot be written. `beforeBlock`, when
// set, is called before each block with its first frame and the span's frames; what it throws ends
// the render with no file left (the writer removes its temporary) and goes on to the caller.
std::string RenderBounceWav(const MixEngine& engine, const std::set<int>& selection, const std::string& folder,
                            const std::string& name, double& outStart, double& outDuration, const std::string* ixml,
                            const std::function<void(int64_t first, int64_t frames)>& beforeBlock = {});

// Tests: called before each block of a bounce is rendered, with the block's first frame. Set only
// while no bounce runs.
void SetBounceBlockHook(std::function<void(int64_t first)> hook);
