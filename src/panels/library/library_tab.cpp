/*
 * Draws the Library tab once per frame and keeps a record of what was drawn. DrawLibraryTab
 * empties the record, then lays out the title, the messages, the coverage column, the scrolling
 * list and the bottom bar, top to bottom. While the save view is open, its buttons and groups take
 * the place of the messages, coverage and cards. The bottom bar's buttons only raise flags in the
 * tab state, which TakeRequests consumes on a later pass. Scan progress is read from the library's
 * shared counters, and cancelling a scan is a write to its scanning flag.
 */
#include "panels/library/library_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "app/edit/library_palette_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "panels/library/library_tab_state.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kLeft = 16;
constexpr double kMessageSeconds = 4.0;
constexpr const char* kCancelGlyph = "\uF00D";
constexpr const char* kBandLabels[5] = {"Sub", "Low", "Mid", "High", "Air"};

// This lives from frame to frame, while the record below is replaced at the start of every draw.
LibraryTabState tabState;
LibraryTabFrame lastFrame;

void TakeRequests() {
    LibraryTabState& tab = LibraryTab();
    if (tab.addFolderRequested) {
        // The flag is dropped before the dialog opens, so one click asks once, whatever the dialog
        // answers. An empty folder means there is nothing to scan.
        tab.addFolderRequested = false;
        const std::string folder = AskLibraryFolder();
        if (!folder.empty()) ScanFolderAsync(gLibrary, folder, true, -1, false);
    }
    if (tab.savePaletteRequested) {
        tab.savePaletteRequested = false;
        OpenSavePaletteView();
    }
}

// The panel message and the two scan results are independent lines, so up to three can show at
// once. The scan's error and skipped count wait until scanning has ended.
void DrawMessages(const ScanReport& report, bool scanning) {
    LibraryTabState& tab = LibraryTab();
    // A message set at clock 10.0 is cleared by the first frame at 14.0 or later.
    if (!tab.message.empty() && gApp.uiClock - tab.messageTime >= kMessageSeconds) tab.message.clear();
    if (!tab.message.empty()) {
        // Each line sets its X again, because ImGui returns the cursor to the window's left edge
        // after a text item.
        ImGui::SetCursorPosX(kLeft);
        LibraryTextLine(tab.message.c_str(), PaletteColor(kPaletteAccent, 255));
    }
    if (!scanning && report.error[0] != '\0') {
        ImGui::SetCursorPosX(kLeft);
        LibraryTextLine(report.error, PaletteColor(kPaletteDimText, 255));
    }
    if (!scanning && report.failedCount > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%d file%s skipped (unsupported format)", report.failedCount,
                      report.failedCount == 1 ? "" : "s");
        ImGui::SetCursorPosX(kLeft);
        LibraryTextLine(line, PaletteColor(kPaletteDimText, 255));
    }
}

// Keeps the coverage cache in step with the palette list. A signature is worked out on every call
// from the list's length and each palette's folder, file count, project tick and missing flag. The
// walk over all the files runs only when that signature changes.
void RefreshCoverage() {
    LibraryTabState& tab = LibraryTab();
    std::size_t signature = gLibrary.palettes.size();
    for (const LibraryPalette& palette : gLibrary.palettes) {
        // The folder's presence counts too: a folder that goes missing leaves the coverage.
        const std::size_t h = std::hash<std::string>()(palette.folder) ^ (palette.files.size() * 0x9E3779B97F4A7C15ull) ^
                              (palette.inProject ? 0x5bd1e995u : 0u) ^ (palette.folderMissing ? 0x27d4eb2du : 0u);
        // Multiplying before mixing in the next palette makes the result depend on the order, so
        // equal hashes do not simply cancel out.
        signature = signature * 1099511628211ull ^ h;
    }
    // The valid flag is needed for the first call: an empty list has signature 0, which is also
    // the field's starting value.
    if (tab.coverageValid && signature == tab.coverageSignature) return;
    tab.coverageValid = true;
    tab.coverageSignature = signature;
    double sums[5] = {};
    tab.coverageFiles = 0;
    tab.coveragePalettes = 0;
    for (const LibraryPalette& palette : gLibrary.palettes) {
        // Only palettes ticked into the project whose folder is present add to the bars and to
        // both counts.
        if (!palette.inProject || palette.folderMissing) continue;
        for (const LibraryFile& row : palette.files) {
            for (int b = 0; b < 5; ++b) sums[b] += row.bandEnergy[b];
        }
        tab.coverageFiles += static_cast<int>(palette.files.size());
        ++tab.coveragePalettes;
    }
    const double largest = *std::max_element(sums, sums + 5);
    // The bars are relative to the strongest band: sums of 2, 4, 1, 0, 1 give 0.5, 1, 0.25, 0,
    // 0.25. When every sum is zero the bars are zero too, which avoids dividing by zero.
    for (int b = 0; b < 5; ++b) tab.coverage[b] = largest > 0 ? static_cast<float>(sums[b] / largest) : 0.0f;
}

// Stacks the heading, the bars, their labels and, when there are palettes, a line of counts. The
// bars get the height left over by the texts. With fs 15, height 300 and palettes present, the
// bars start 21 down, the texts below need 36, and barMax is 243.
void DrawCoverage(ImVec2 min, float width, float height, float fs) {
    LibraryTabState& tab = LibraryTab();
    RefreshCoverage();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const bool any = !gLibrary.palettes.empty();
    // The column's texts stay inside it: the list starts right after.
    draw->PushClipRect(min, ImVec2(min.x + width, min.y + height), true);
    DrawFittedText(draw, font, fs, min, PaletteColor(kPaletteSecondaryText, 255), "SPECTRAL COVERAGE", width);
    lastFrame.texts.push_back("SPECTRAL COVERAGE");
    const float gap = std::max(1.5f, 0.03f * width);
    // Five bars and four gaps fill the width: 100 gives gaps of 3 and bars of 17.6. The lower
    // limits keep the bars visible in a narrow column, where the clip rectangle cuts off the
    // excess.
    const float barW = std::max(4.0f, (width - 4 * gap) / 5);
    const float top = min.y + fs + 6;
    const float bottomText = fs + 4 + (any ? fs + 2 : 0);
    const float barMax = std::max(1.5f * fs, height - (top - min.y) - bottomText);
    const float base = top + barMax;
    // An empty library keeps the labels and draws its bars, if any, faintly.
    const int alpha = any ? 200 : 40;
    lastFrame.coverageAlpha = alpha;
    for (int b = 0; b < 5; ++b) {
        lastFrame.coverage[b] = tab.coverage[b];
        const float x = min.x + b * (barW + gap);
        float h = tab.coverage[b] * barMax;
        // A band with little energy still gets two pixels, so it can be told from a band with
        // none, which stays at height zero.
        if (tab.coverage[b] > 0 && h < 2) h = 2;
        draw->AddRectFilled(ImVec2(x, base - h), ImVec2(x + barW, base),
                            ColorWithAlpha(WeightColor(0.1f + 0.2f * b), alpha));
        // Each label keeps to its bar and half the gaps beside it, so neighbours never run together.
        const float room = barW + gap - 2;
        // The width used for centring is capped as well, so a label too long for its room is
        // placed by the room it gets and not by its full length.
        const float labelW = std::min(room, font->CalcTextSizeA(fs, 1e9f, 0, kBandLabels[b]).x);
        DrawFittedText(draw, font, fs, ImVec2(x + 0.5f * (barW - labelW), base + 2), PaletteColor(kPaletteDimText, 255),
                       kBandLabels[b], room);
    }
    if (any) {
        char line[64];
        std::snprintf(line, sizeof line, "%d files, %d palette%s", tab.coverageFiles, tab.coveragePalettes,
                      tab.coveragePalettes == 1 ? "" : "s");
        draw->AddText(ImVec2(min.x, base + fs + 4), PaletteColor(kPaletteDimText, 255), line);
        lastFrame.texts.push_back(line);
    }
    // Closes the clip pushed at the top. Without it, everything drawn later in this window would
    // be cut to the column.
    draw->PopClipRect();
}

// The disabled, unticked box where palette cards have their project box; returns where the bars
// after it start.
float DisabledCardBox(const char* id, ImVec2 cardMin, float cardH) {
    const float fs = ImGui::GetFontSize();
    ImGui::SetCursorScreenPos(ImVec2(cardMin.x + 6, cardMin.y + 0.5f * cardH - 0.5f * (fs + 2)));
    StyleScope padding;
    // One pixel of padding above and below makes the box fs + 2 high, the height used for centring
    // it in the card.
    padding.Value(ImGuiStyleVar_FramePadding, ImVec2(1, 1));
    ImGui::BeginDisabled();
    // A fresh local value on each call: the box has no state to keep and always shows unticked.
    bool off = false;
    ImGui::Checkbox(id, &off);
    ImGui::EndDisabled();
    return ImGui::GetItemRectMax().x + 8;
}

// Five small bars at pos: heights and colours from the functions of the bar's number.
void DrawMiniBars(ImVec2 pos, float cardH, const std::function<float(int)>& value,
                  const std::function<ImU32(int)>& colour) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A full bar is 14 high, so a base 7 below the card's middle centres it. Shorter bars grow
    // from the same base line.
    const float base = pos.y + 0.5f * cardH + 7;
    for (int b = 0; b < 5; ++b) {
        // Bars 4 wide at a step of 5.5 leave 1.5 between them. The cards start their text 5 * 5.5
        // + 8 after the first bar, so a change of the step has to be made there too.
        const float x = pos.x + 5.5f * b;
        const float h = std::max(1.5f, 14 * value(b));
        draw->AddRectFilled(ImVec2(x, base - h), ImVec2(x + 4, base), colour(b));
    }
}

// Draws the running scan as a card at the cursor: a disabled box, moving bars, the folder's name,
// the progress, the counts and a cancel button. Everything except the box and the button is
// painted on the draw list and takes no layout room, so the card moves the cursor past itself at
// the end.
void DrawScanCard(float width, float fs) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float cardH = 2.6f * fs;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + cardH);
    const float t = static_cast<float>(gApp.uiClock);
    draw->AddRectFilled(min, max, PaletteColor(kPaletteTrack, 255), 4);
    // The sine is brought into 0 to 1 first, so the border's alpha swings between 40 and 75.
    const int pulse = static_cast<int>(40 + 35 * (0.5f + 0.5f * std::sin(2.5f * t)));
    draw->AddRect(min, max, PaletteColor(kPaletteSecondaryText, pulse), 4);
    lastFrame.scanCard = true;

    ImGui::PushID("##scancard");
    const float barsX = DisabledCardBox("##scen", min, cardH);
    DrawMiniBars(ImVec2(barsX, min.y), cardH,
                 [&](int b) { return 0.5f + 0.5f * std::sin(3.0f * t + 1.3f * b); },
                 [&](int b) { return ColorWithAlpha(WeightColor(std::fmod(0.2f * b + 0.15f * t, 1.0f)), 180); });
    const float textX = barsX + 5 * 5.5f + 8;

    // Cancel at the right end, the counts left of it.
    const float buttonW = ImGui::CalcTextSize(kCancelGlyph).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorScreenPos(ImVec2(max.x - 6 - buttonW, min.y + 4));
    {
        StyleScope hover = PushAccentHoverStyle();
        // Cancelling only clears the shared flag and waits for nothing here. The rest of this card
        // is still drawn in this frame.
        if (ImGui::SmallButton("\uF00D##scancancel")) gLibrary.scanning.store(false);
    }
    NoteLibraryItem("##scancancel");
    char counts[48];
    std::snprintf(counts, sizeof counts, "%d / %d", gLibrary.scanProcessed.load(), gLibrary.scanTotal.load());
    const float countsW = ImGui::CalcTextSize(counts).x;
    // The counts end 6 pixels left of the button, however many digits they have.
    draw->AddText(ImVec2(max.x - 12 - buttonW - countsW, min.y + 4), PaletteColor(kPaletteDimText, 100), counts);

    const ScanReport report = ReadScanReport(gLibrary);
    draw->AddText(ImVec2(textX, min.y + 4), PaletteColor(kPaletteSecondaryText, 255), report.folderName);
    lastFrame.texts.push_back(report.folderName);
    // The clamp keeps the fill inside its 80-pixel track: a progress of 0.25 fills 20 pixels.
    const float progress = std::clamp(gLibrary.scanProgress.load(), 0.0f, 1.0f);
    const ImVec2 track(textX, min.y + cardH - 0.6f * fs);
    draw->AddRectFilled(track, ImVec2(track.x + 80, track.y + 3), PaletteColor(kPaletteDimText, 60), 1.5f);
    draw->AddRectFilled(track, ImVec2(track.x + 80 * progress, track.y + 3), PaletteColor(kPaletteSecondaryText, 200),
                        1.5f);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y + 4));
    // The empty item makes ImGui count the card in the list's content height. Moving the cursor
    // alone is not meant to extend the scroll range.
    ImGui::Dummy(ImVec2(width, 0));
}

void DrawQueueCards(float width, float fs) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float cardH = 2.6f * fs;
    // Removal waits until the loop is over, because taking a folder out during it would shift the
    // positions still to be drawn.
    int removed = -1;
    for (std::size_t q = 0; q < gLibrary.queuedFolders.size(); ++q) {
        // IDs come from the position, so two queued folders with the same name still have separate
        // buttons.
        ImGui::PushID(5000 + static_cast<int>(q));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + width, min.y + cardH);
        draw->AddRect(min, max, PaletteColor(kPaletteDimText, 30), 4);
        const float barsX = DisabledCardBox("##qchk", min, cardH);
        DrawMiniBars(ImVec2(barsX, min.y), cardH, [](int) { return 0.3f; },
                     [](int b) { return ColorWithAlpha(WeightColor(0.25f * b), 50); });
        const float buttonW = ImGui::CalcTextSize(kCancelGlyph).x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SetCursorScreenPos(ImVec2(max.x - 6 - buttonW, min.y + 0.5f * cardH - 0.5f * ImGui::GetFrameHeight()));
        {
            StyleScope flat = PushToggleButtonStyle();
            if (ImGui::SmallButton("\uF00D##qrm")) removed = static_cast<int>(q);
        }
        NoteLibraryItem("qrm/" + std::to_string(q));
        const float queuedW = ImGui::CalcTextSize("queued").x;
        const float textY = min.y + 0.5f * cardH - 0.5f * fs;
        draw->AddText(ImVec2(max.x - 12 - buttonW - queuedW, textY), PaletteColor(kPaletteDimText, 70), "queued");
        // The names are kept in a list of their own. If it is shorter than the folder list, the
        // card is drawn without a name instead of reading past the end.
        const std::string name = q < gLibrary.queuedFolderNames.size() ? gLibrary.queuedFolderNames[q] : std::string();
        draw->AddText(ImVec2(barsX + 5 * 5.5f + 8, textY), PaletteColor(kPaletteDimText, 120), name.c_str());
        lastFrame.texts.push_back(name);
        ++lastFrame.queueCards;
        ImGui::PopID();
        ImGui::SetCursorScreenPos(ImVec2(min.x, max.y + 4));
        ImGui::Dummy(ImVec2(width, 0));
    }
    if (removed >= 0) RemoveQueuedLibraryFolder(gLibrary, removed);
}

void DrawEmptyState(float width, float height) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    // The body font stands in when no emphasis font is loaded.
    ImFont* large = gApp.fontEmphasis ? gApp.fontEmphasis : ImGui::GetFont();
    ImFont* body = ImGui::GetFont();
    const char* lines[3] = {"No palettes yet.", "Drop a folder here, or use Scan Folder,", "to index your sounds."};
    // One large line, a gap of 4 and two body lines, centred as a block. With fonts of 20 and 15
    // that is 54, so in a height of 300 the text starts 123 down.
    const float blockH = large->FontSize + 4 + 2 * body->FontSize;
    float y = origin.y + 0.5f * (height - blockH);
    const float centre = origin.x + 0.5f * width;
    const float largeW = large->CalcTextSizeA(large->FontSize, 1e9f, 0, lines[0]).x;
    draw->AddText(large, large->FontSize, ImVec2(centre - 0.5f * largeW, y), PaletteColor(kPaletteSecondaryText, 255),
                  lines[0]);
    y += large->FontSize + 4;
    for (int i = 1; i < 3; ++i) {
        const float w = body->CalcTextSizeA(body->FontSize, 1e9f, 0, lines[i]).x;
        draw->AddText(body, body->FontSize, ImVec2(centre - 0.5f * w, y), PaletteColor(kPaletteDimText, 255), lines[i]);
        y += body->FontSize;
    }
    for (const char* line : lines) lastFrame.texts.push_back(line);
    lastFrame.emptyState = true;
}

void DrawLibraryList(float width, float height, float fs) {
    // Read once, so the choice between cards and empty state agrees with the choice to draw the
    // scan card, even if the scan ends in between.
    const bool scanning = gLibrary.scanning.load();
    if (!gApp.missingSources.empty()) DrawMissingSourcesSection();
    if (!gLibrary.palettes.empty() || scanning || !gApp.missingSources.empty()) {
        if (scanning) DrawScanCard(width, fs);
        DrawQueueCards(width, fs);
        DrawPaletteCards(width);
    } else {
        DrawEmptyState(width, height);
    }
}

// Draws the separator and, below it, either the two request buttons or, in the save view, the
// number of files selected.
void DrawBottomBar(float width, float top, float fs) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddLine(ImVec2(origin.x, origin.y + top), ImVec2(origin.x + width, origin.y + top),
                  PaletteColor(kPaletteDimText, 30));
    ImGui::SetCursorPos(ImVec2(kLeft, top + 6));
    if (gApp.savePaletteOpen) {
        const int count = CheckedGroupFileCount(LibraryTab().groups);
        char line[48];
        std::snprintf(line, sizeof line, "%d file%s selected", count, count == 1 ? "" : "s");
        LibraryTextLine(line, PaletteColor(kPaletteDimText, 255));
        return;
    }
    StyleScope style = PushLibraryToggleStyle();
    const bool scanning = gLibrary.scanning.load();
    // A disabled button cannot be clicked, so no folder request is raised here while a scan runs.
    ImGui::BeginDisabled(scanning);
    if (ImGui::Button("\uF65E Add Folder##libscan")) LibraryTab().addFolderRequested = true;
    ImGui::EndDisabled();
    if (!scanning && ImGui::IsItemHovered()) ShowTooltip("Scan a folder to index your sounds");
    NoteLibraryItem("##libscan");
    ImGui::SameLine(0, 0.4f * fs);
    // Save Palette needs at least one layer. With layers but no audio files the button still
    // works, and OpenSavePaletteView answers with a message.
    const bool noLayers = gDoc.layers.empty();
    ImGui::BeginDisabled(noLayers);
    if (ImGui::Button("\uF3A5 Save Palette##libsave")) LibraryTab().savePaletteRequested = true;
    ImGui::EndDisabled();
    if (!noLayers && ImGui::IsItemHovered()) ShowTooltip("Save selection as a palette");
    NoteLibraryItem("##libsave");
}

}  // namespace

LibraryTabState& LibraryTab() { return tabState; }

std::string AskLibraryFolder() {
    if (!gApp.pickFolderDialog) return std::string();
    std::string folder = gApp.pickFolderDialog();
    // Runs after a cancelled dialog as well, since input may have been held during it all the
    // same.
    if (gApp.releaseHeldInput) gApp.releaseHeldInput();
    return folder;
}
LibraryTabFrame& LibraryFrame() { return lastFrame; }
const LibraryTabFrame& LastLibraryTabFrame() { return lastFrame; }

void ResetLibraryTabState() {
    tabState = LibraryTabState();
    lastFrame = LibraryTabFrame();
}

// A new message replaces the one showing and restarts its time.
void SetLibraryPanelMessage(const std::string& text) {
    tabState.message = text.substr(0, 127);
    tabState.messageTime = gApp.uiClock;
}

// Call this straight after the item it notes: ImGui's item rectangle belongs to the last item
// submitted. An item from (10, 20) to (50, 40) is noted as (30, 30). A repeated key keeps the
// latest centre.
void NoteLibraryItem(const std::string& key) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    lastFrame.items[key] = ImVec2(0.5f * (min.x + max.x), 0.5f * (min.y + max.y));
}

void LibraryTextLine(const char* text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    lastFrame.texts.push_back(text);
}

void DrawLibraryTab(ImDrawList*, const UILayout& layout) {
    StyleScope font;
    font.Font(gApp.fontBody);
    // Emptied before anything is drawn, because the helpers only add to the record.
    lastFrame = LibraryTabFrame();
    const float fs = layout.fontSize;
    const ImVec2 size(layout.panelW, layout.topH);
    ImGui::BeginChild("##library_panel", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), PaletteColor(kPalettePanelFill, 255));
    // The border shows only where a drop is taken in: the save view does not collect dropped
    // folders.
    if ((gApp.dragHasFolder || gApp.dropOnLibrary) && !gApp.savePaletteOpen) {
        draw->AddRect(ImVec2(origin.x + 3, origin.y + 3), ImVec2(origin.x + size.x - 3, origin.y + size.y - 3),
                      PaletteColor(kPaletteAccent, 180), 6, 0, 2);
        lastFrame.dropHighlight = true;
    }
    // The list may have shrunk since the rename began. With three palettes, index 3 is reset to -1
    // before the cards are drawn.
    if (gApp.libraryRenameIndex >= static_cast<int>(gLibrary.palettes.size())) gApp.libraryRenameIndex = -1;

    ImGui::SetCursorPos(ImVec2(kLeft, 10));
    LibraryTextLine(gApp.savePaletteOpen ? "SAVE PALETTE" : "LIBRARY", PaletteColor(kPaletteSecondaryText, 255));
    if (gApp.savePaletteOpen) {
        DrawSavePaletteButtons(size.x);
    } else {
        TakeDroppedLibraryFolders(gLibrary, gApp.droppedFolders);
        TakeRequests();
        // Messages come after the requests, so one set by a request, such as having no audio files
        // to save, shows in the same frame.
        DrawMessages(ReadScanReport(gLibrary), gLibrary.scanning.load());
    }

    // The bar is one button row with 6 pixels above it and 6 below.
    const float bottomH = ImGui::GetFrameHeight() + 12;
    const float bottomTop = size.y - bottomH;
    // Taken from the cursor after the title and messages, so each extra message line moves the
    // column and the list down together.
    const float top = ImGui::GetCursorPosY() + 4;
    float listX = kLeft;
    // The flag is read again because it may have changed since the title was drawn: Cancel and
    // Save close the view, and a request can open it. The rest of the frame follows the new value.
    if (!gApp.savePaletteOpen) {
        // The column takes 22 percent of the panel but at least 80. A panel of 500 gives a column
        // of 110 and a gap of 10, so the list starts at 136.
        const float columnW = std::max(80.0f, 0.22f * size.x);
        const float gap = std::max(4.0f, 0.02f * size.x);
        DrawCoverage(ImVec2(origin.x + kLeft, origin.y + top), columnW, bottomTop - top - 6, fs);
        listX = kLeft + columnW + gap;
    }
    ImGui::SetCursorPos(ImVec2(listX, top));
    // Both sizes stay at 1 or more, because BeginChild reads zero or a negative size as a request
    // to fill the remaining space.
    const ImVec2 listSize(std::max(size.x - listX - 8, 1.0f), std::max(bottomTop - top - 4, 1.0f));
    // A scroll bar that comes and goes moves the cards' right-hand buttons under the pointer.
    ImGui::BeginChild("##libscroll", listSize, false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // Measured inside the child, so the scroll bar's width is already taken off.
    const float width = ImGui::GetContentRegionAvail().x;
    if (gApp.savePaletteOpen) {
        DrawSavePaletteGroups();
    } else {
        DrawLibraryList(width, listSize.y, fs);
    }
    ImGui::EndChild();
    // Drawn between the two EndChild calls, so it belongs to the outer panel and does not scroll
    // with the list.
    DrawBottomBar(size.x, bottomTop, fs);
    ImGui::EndChild();
}
