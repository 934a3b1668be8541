#pragma once
// The render of a recipe's preview: one event built from the recipe in a private document, its
// layers chosen from the library, rendered into a private engine, mixed to mono, normalised and
// written as a 16-bit 48 kHz WAV beside the recipe.
//
// Design note: what the render shares. It runs on the preview thread while the user keeps working,
// so it touches neither the open document nor the playback engine. It reads the library it is
// given, which must not change while it runs: the preview thread passes a copy the UI made of the
// palettes at save time (the UI thread merges scans into the live library whenever it likes). The
// source and alloy caches and the file identity registry it reaches have their own mutexes.
//
// The preview is replaced only by a complete file: the samples go into a new temporary file beside
// it ("<preview>.<pid>-<n>.tmp", never a link) that is then renamed over it. A render that gives no
// sound at all writes nothing, so an earlier preview stays.

#include <functional>
#include <string>
#include <vector>

#include "project/event_presets.h"

struct MixEngine;
struct SoundLibrary;

inline constexpr int kRecipePreviewRate = 48000;

// The end of every preview file's stem.
inline constexpr const char* kRecipePreviewSuffix = "_preview";

// The preview file: the folder of the recipe's filePath, else the Recipes folder, joined with the
// sanitised name and "_preview.wav". Empty without either folder.
std::string GetRecipePreviewPath(const EventPreset& p);

// Renders and writes the preview of the recipe from the library's sounds. True when the file was
// written and moved into place. False at once while the program's library is being scanned, and
// without a preview path (GetRecipePreviewPath); false, with nothing written, when the recipe gives
// no layers, no voices or nothing but silence, or when the file cannot be written or moved.
bool RenderRecipePreview(const EventPreset& preset, const SoundLibrary& library);

// The mono mix of the engine's voices for an event of eventSeconds: at most eventSeconds + 1
// seconds at kRecipePreviewRate, up to the end of the latest voice; empty when that is less than a
// frame. Muted voices are left out; each voice gets its fade-in and fade-out (limited to its
// length), its intensity and fill curves and its loudness, normalised and event gains.
std::vector<float> MixRecipePreviewVoices(const MixEngine& engine, float eventSeconds);

// Scales the samples to a peak of 0.708 (unless they are all but silent) and removes the trailing
// samples below 1e-5, fading the last 480 samples of what stays out linearly when any were removed.
void FinishRecipePreviewSamples(std::vector<float>& samples);

// Tests only: when set, the preview render calls it on its thread with the temporary file's path
// once that file exists and before anything is written into it. Set and cleared while no render
// runs.
void SetRecipePreviewTempFileHook(std::function<void(const std::string& temporaryPath)> hook);
