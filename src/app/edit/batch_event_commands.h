#pragma once
// The inspector's edits of one event from its header row, and its batch tools, which act on every
// valid selected event at once (ascending; indices out of range are skipped). UI thread.
//
// Undo: the single event's mute and lock toggles and the batch gain and pitch drags take no undo
// step (live values and immediate toggles); every other edit here takes one first.
//
// Design note: applying a Clip recipe to the selection replaces those events' layers. A running
// busy task (a build, a sound change, a variation export) works on the layer list from its worker,
// so the application is refused then (status toast) and otherwise replaces the layers under the
// document's layers mutex, then the engine mutex for the voices.

#include <string>

// Header row of one event (an invalid index does nothing).
void ToggleEventMute(int eventIndex);     // no undo step; the event's voices follow at once
void ToggleEventLock(int eventIndex);     // no undo step
void RebuildEvent(int eventIndex);        // undo step, unlocked, single-event rebuild request
void ToggleEventHero(int eventIndex);     // undo step, unlock-and-build-all request

// Whether every valid selected event is muted (true for none). The batch mute, lock and hero
// toggles are the timeline's ToggleMuteSelected and the event menu's lock and hero commands.
bool AllSelectedMuted();
// Batch rebuild: the selected events that are not Clips, unlocked, as an event-list build. Whether
// the rebuild button is enabled: such an event exists, the project is built and no task runs.
bool CanRebuildSelectedEvents();
void RebuildSelectedNonClips();

// Batch keywords: every selected event takes the text (255 bytes at most) and is unlocked.
void SetKeywordsOfSelectedEvents(const std::string& keywords);
// Batch palette filter: every selected event that is not a Clip takes the filter; locks stay.
void SetPaletteFilterOfSelectedEvents(const std::string& filter);

// Batch scale tune: Follow while fewer selected events force it off than follow the project.
bool SelectionFollowsScaleTune();
// Every selected event to Force Off when the selection follows, else to Follow; then a re-render.
void ToggleScaleTuneOfSelectedEvents();

// Batch gain in dB: the mean of the selected gains shown in dB (-24 at or below 0.001); a new value
// moves every event's own level by the difference, clamped to -24..0, and their voices at once.
float SelectionGainDb();
void SetSelectionGainDb(float dB);
// Batch pitch variation in semitones: 24 x the mean; a new value is given to every event, which
// is unlocked.
float SelectionPitchSemitones();
void SetSelectionPitchSemitones(float semitones);

// The bus index of every selected event when they share one, else -1; busForColour receives the
// shared bus or, when mixed, the bus of the first busOrder entry (clamped to the busses).
int SelectionCommonBus(int* busForColour);

// Applies recipe `recipeIndex` of RecipeList to every selected event, keeping each event's time.
// Clip events with a file get their layer at once; the others are queued for a build. False (no
// change) for an invalid index or while a busy task runs.
bool ApplyRecipeToSelectedEvents(int recipeIndex);
