#pragma once
// The window-free half of the event context menu: what the menu enables for the selection and the
// commands behind its items. Every item acts on the valid selected events of the open project;
// indices out of range are skipped. UI thread.

#include <string>

struct EventMenuState {
    bool allLocked = true;   // every selected event is locked (true for an empty selection)
    bool allHero = true;     // likewise for hero
    bool anyClip = false;
    bool anyOther = false;   // some selected event is not a Clip
    bool canBuild = false;   // the project is built and no busy task runs
    bool canBounce = false;  // a selection and canBuild
    bool anyGrouped = false;
    bool exportRunning = false;  // Delete waits for the export
    int single = -1;         // the selected index when exactly one valid event is selected
};

EventMenuState ComputeEventMenuState();

// Lock or unlock every selected event (every kind), one undo step.
void ToggleLockSelectedEvents(bool allLocked);
// Hero on or off for every selected event, one undo step, then an unlock-and-build-all request.
void ToggleHeroSelectedEvents(bool allHero);

// Rebuild: one undo step; Clips get their layer again (refused while a busy task runs, which may
// hold the layer list) with their duration taken from it; other events are unlocked and requested:
// one event alone as a single rebuild, several as an event-list build.
void RebuildSelectedEvents();

// A variation name made safe for a folder name: without / \ : * ? " < > | and trailing blanks;
// "variation" when nothing is left or the name is "." or "..".
std::string CleanVariationName(const std::string& name);

// The name the Export Variations submenu proposes for the selection: the suggested name, else the
// first selected event's user shape or kind name, cleaned; written into variationName.
void SuggestVariationNameForSelection();

// Copies the selection into variationEvents, cleans variationName (as the suggestion is),
// resolves variationFolder, raises variationExportRequested and saves the preferences.
void QueueVariationExport();
