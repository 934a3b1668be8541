#pragma once
// A saved recipe's rendered preview, played into the live output.
//
// The UI starts a preview (StartRecipePreview) by writing recipePreviewLength = 0, loading the
// buffer that is not playing, then writing recipePreviewRate, recipePreviewBuffer,
// recipePreviewPos = 0 and last recipePreviewLength (output frames at the engine rate); writing
// recipePreviewLength = 0 stops it.
//
// Two starts within one audio block would load the buffer the audio thread is still reading (the
// second start's spare is the first one's playing buffer). So the audio thread marks the buffer it
// reads in recipePreviewReading for the length of its block, set before it confirms the buffer
// index and cleared after, and a start waits until the spare buffer is not the one marked. All of
// these are sequentially consistent: a block that confirmed the old index has marked it before the
// start published the new one, so the start sees the mark.

#include <vector>

struct MixEngine;

// Starts a preview of `samples` at `rate` lasting lengthFrames output frames at the engine rate;
// the playing one stops first. UI thread; waits at most for the audio thread's current block.
void StartRecipePreview(MixEngine& engine, std::vector<float> samples, int rate, int lengthFrames);

// Adds the playing preview, times the master gain, to both channels and moves its position on.
// Reading stops at the end of the buffer; a position the UI wrote meanwhile is kept.
void MixRecipePreview(MixEngine& engine, float* left, float* right, int frames);
