#pragma once
// Rendering alternative takes of the chosen events into their own files.
//
// Design note: each take regenerates the chosen events' layers in the open project under its layers
// mutex with another seed, copies them out and puts the project's layers (with the layer count the
// timeline reads, the track layout and the build flag) back before it unlocks, so the project is
// unchanged and the UI sees at most a brief regeneration through its try-lock. The takes are
// rendered in a private engine that never reaches the audio device. The run reads the variation
// fields of the application state on the busy-task worker: the modal busy overlay keeps the UI from
// changing them meanwhile.

#include <functional>
#include <string>

// The body of the busy task "Rendering %d variations…": renders varCount takes of variationEvents
// into variationFolder, each a WAV with its print, iXML (metadata, recipe, manifest) and ledger
// record. Polls cancelRequested before each take (a take that started is finished), writes progress
// and sets variationsWritten, variationsFolder (the first file written) and the busy task's done flag.
void ExportVariations();

// The base name of Simple-style takes: the variation name without the characters / \ : * ? " < > |
// and without leading dots and blanks or trailing blanks, so it always names a file inside the
// output folder; "variation" when nothing is left.
std::string CleanVariationBaseName(const std::string& name);

// The digits of the take numbers of a run of `count` takes: at least 2, 3 from 100 takes on.
int VariationNumberWidth(int count);

// The file name of take `take` (0-based): "<folder>/<name>_<take + 1, zero-padded to width><suffix>.wav".
// Empty when that path would pass 511 characters (it is refused, never cut).
std::string VariationTakePath(const std::string& folder, const std::string& name, int width, int take,
                              const std::string& suffix);

// Tests: called on the worker at the start of each take, after the cancel check, with the take's
// index. Set only while no run is going on.
void SetVariationTakeHook(std::function<void(int take)> hook);
