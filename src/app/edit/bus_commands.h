#pragma once
// Bus edits that touch both the open document and the engine: repacking with a voice remap, and
// deleting a bus together with the per-bus mixer state that follows its index.
//
// Design note: the engine's per-bus values (gain, mute, solo, loudness-target copy, reverb send)
// are indexed by bus index, so deleting bus i moves those of busses i+1.. down one place. The
// audio thread mixes under the engine mutex and reads gain, mute and solo as atomics, so the shift,
// the reset of the freed last index and the move of every voice's bus index happen in one
// engine-mutex section: no block ever mixes a voice against another bus's values.

// Repacks every track of the open document, refreshes the engine's copies of the loudness
// settings and points the engine's voices at the repacked layers. UI thread.
void RepackTracksAndRemapVoices();

// The first colour of the track colour table that no bus of the open document uses.
int PickFreeBusColor();

// Deletes bus i of the open document: an undo step, the document side (DeleteBusFromDocument), the
// per-bus engine and timeline state shifted down with the reset of the freed index to its defaults,
// a repack with a voice remap, and the project marked changed. An invalid index or the last bus
// left does nothing. UI thread.
void DeleteBus(int i);
