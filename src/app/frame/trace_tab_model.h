#pragma once
// The window-free half of the Trace tab: the picture read's life (started by itself when a video is
// loaded and nothing was read, stopped, cleared, joined), the two source cards (PICTURE, MARKERS)
// with their actions, the counts of the summary and import button, the recipe choice and its
// preview. UI thread; the picture read runs on the busy-task worker (app/picture/picture_read_worker.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What one source card shows, built every frame.
struct TraceSourceCard {
    std::string title;  // "PICTURE" or "MARKERS"
    const char* icon = "";
    uint32_t colour = 0;
    std::string id;  // "Pic" or "Mk", in widget ids
    bool hasContent = false;
    bool running = false;
    bool shown = false;
    bool canToggle = false;
    std::string line1, line2, line3;
    // A dim line at the card's foot with its whole sentence on hover; empty: none.
    std::string note, noteTooltip;
    std::string actionLabel;  // empty: no action button
    bool actionEnabled = false;
    float progress = -1.0f;  // below 0: no progress bar
    std::string clearTooltip;
    std::function<void()> onToggle, onClear, onAction;
};

// The counts of the tab: listed items of the shown sources (kept suggestions, all markers), of them
// the ones an import takes (accepted, enabled), and the kept suggestions whether shown or not.
struct TraceListing {
    int listed = 0;
    int toImport = 0;
    int kept = 0;
};

// "hh:mm:ss" of the seconds rounded to the nearest whole second.
void FormatHMS(float seconds, char* buffer, std::size_t size);

// The start of every tab frame: hovered items reset, the automatic read, the join of a finished
// worker, and the project lengthened when content first arrives (restored when it all goes).
void BeginTraceTabFrame();

TraceListing ComputeTraceListing();
TraceSourceCard BuildPictureCard();
TraceSourceCard BuildMarkersCard();

// The card actions.
void PickVideoForTrace();
void ReadPictureOrPickVideo();
void SelectMarkerImport();
void SelectPictureImport();
void StopOrClearPictureRead(bool wasRunning);
void RunImportMarkers();
void ClearImportedMarkers();

// The recipe picker: "(none)" and recipe i of RecipeList (whose weight centre then goes to every
// accepted kept suggestion and every enabled marker). An index out of range does nothing.
void ClearTraceRecipeChoice();
void ChooseTraceRecipe(int index);

// The preview button: a chosen recipe with a baked preview can play; the press stops a playing
// preview or starts the chosen recipe's.
bool TraceRecipePreviewPlaying();
bool TraceRecipePreviewAvailable();
const char* TraceRecipePreviewTooltip();
void PressTraceRecipePreview();
