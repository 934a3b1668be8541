#pragma once
// The Library tab: folder intake, messages, spectral coverage, the scan and queue cards, the
// MISSING SOURCES section, the palette cards with their menu, the empty state, the bottom bar, and
// the SAVE PALETTE view in place of the library view. Requests of the bottom bar act at the start
// of the next frame, so a dialog they open never runs inside the button's own frame.
//
// The drop highlight follows the platform's drag flags, which the window layer can only set when
// the platform reports a drag over the window before the drop.

#include <imgui.h>

#include <map>
#include <string>
#include <vector>

#include "ui/widgets/ui_layout.h"

// Draws the tab at the cursor (the tab panel's top left) for one frame.
void DrawLibraryTab(ImDrawList* drawList, const UILayout& layout);

// Where the last frame put the tab's parts, in screen units, for tests and measurements.
struct LibraryTabFrame {
    // Centres of the items drawn, by a key: "##libscan", "##libsave", "##scancancel", "qrm/<position>",
    // "##msRelinkAll", "<fileId>/##msFile" (and ##msFolder, ##msForce, ##msForceCancel), "save/Cancel",
    // "save/Save", "group/<position>", "card/<palette>" (the card's free middle), "card/<palette>/##en",
    // "card/<palette>/##ctx", "card/<palette>/##libren".
    std::map<std::string, ImVec2> items;
    std::vector<int> cards;               // palettes in the order drawn
    std::vector<std::string> texts;       // the texts drawn by the tab's own lines, in order
    bool scanCard = false;
    int queueCards = 0;
    bool emptyState = false;
    bool dropHighlight = false;
    float coverage[5] = {};               // band values drawn
    int coverageAlpha = 0;                // alpha of the coverage bars
    bool removeEnabled = true;            // the last Remove entry drawn was enabled
    bool relinkEnabled = true;            // the last Relink… entry drawn was enabled
};
const LibraryTabFrame& LastLibraryTabFrame();

// Forgets the tab's state between frames (message, requests, coverage cache, pending prompts and
// the SAVE PALETTE groups), as at start-up.
void ResetLibraryTabState();
