#pragma once
// A saved recipe's rendered preview, played into the live output.
//
// The UI starts a preview by writing recipePreviewLength = 0, loading the buffer that is not
// playing, then writing recipePreviewRate, recipePreviewBuffer, recipePreviewPos = 0 and last
// recipePreviewLength (output frames at the engine rate); writing recipePreviewLength = 0 stops it.

struct MixEngine;

// Adds the playing preview, times the master gain, to both channels and moves its position on.
// Reading stops at the end of the buffer; a position the UI wrote meanwhile is kept.
void MixRecipePreview(MixEngine& engine, float* left, float* right, int frames);
