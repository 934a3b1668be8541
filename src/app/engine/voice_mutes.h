#pragma once
// The engine's voices following the project's mutes, for every command that mutes or unmutes a
// layer or an event (a row's mute, a ban or dislike and its undoing, an event's or a selection's
// mute). UI thread.

// Marks every voice muted whose layer or event is muted and unmutes the others, as a build does,
// then normalises every gain again from its base as a build ends: a muted voice adds no power to its
// event and no level to the timeline's peak, so the levels after a mute are those the next build
// gives. Takes the layers mutex, then the engine mutex.
void ApplyProjectMutesToVoices();
