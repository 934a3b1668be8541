#pragma once
// The Library tab's own state between frames and the parts of the tab that its files share. UI
// thread only.

#include <imgui.h>

#include <string>

#include "app/edit/save_palette_groups.h"

struct LibraryTabFrame;  // panels/library/library_tab.h

struct LibraryTabState {
    bool addFolderRequested = false;
    bool savePaletteRequested = false;
    std::string message;                   // the panel message, shown for 4 seconds
    double messageTime = 0;
    // Coverage cache: the palette list's signature and what it gave.
    bool coverageValid = false;
    std::size_t coverageSignature = 0;
    float coverage[5] = {};
    int coverageFiles = 0;
    int coveragePalettes = 0;
    // Palette cards.
    int confirmRemoveIndex = -1;
    bool renameWasActive = false;
    // Missing sources: the pending different-content prompt.
    std::string promptFileId;
    std::string promptPath;
    // The SAVE PALETTE view's groups.
    SavePaletteGroups groups;
};

LibraryTabState& LibraryTab();
LibraryTabFrame& LibraryFrame();

// Asks the folder dialog for a folder and lets go of the input held meanwhile; "" when it was
// cancelled or there is no dialog.
std::string AskLibraryFolder();

// Sets the panel message now (at most 127 bytes).
void SetLibraryPanelMessage(const std::string& text);

// Notes the last item's centre in the frame record under key.
void NoteLibraryItem(const std::string& key);

// A line of text at the cursor in the colour, noted in the frame record.
void LibraryTextLine(const char* text, ImU32 colour);

// The sections drawn inside the list.
void DrawMissingSourcesSection();
void DrawPaletteCards(float width);
void DrawSavePaletteButtons(float panelWidth);
void DrawSavePaletteGroups();
// Builds the groups and opens the view, or sets "No audio files to save.".
void OpenSavePaletteView();
