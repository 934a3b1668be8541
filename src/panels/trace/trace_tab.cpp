/*
 * Draws the tab from values gathered at the start of the frame: two source cards, a summary box
 * and an import row, stacked from one shared geometry. DrawTraceTab clears lastFrame and builds
 * both cards into it before drawing, so the cards on screen are the ones LastTraceTabFrame
 * reports. Shapes and most text go straight to the draw list and take no input; ImGui items placed
 * over or beside them do. NoteButton adds those items to lastFrame, which stays readable until the
 * next draw replaces it.
 */
#include "panels/trace/trace_tab.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/project/trace_import.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/fixed_text.h"
#include "foundation/text_helpers.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kCardGap = 12;
constexpr float kCardLeft = 16;
// These are private-use code points, which show only when the font in use carries the icons.
constexpr const char* kCloseGlyph = "\uF00D";
constexpr const char* kImportGlyph = "\uF063";
constexpr const char* kRecipeGlyph = "\uF682";
constexpr const char* kStopGlyph = "\uF04D";
constexpr const char* kPlayGlyph = "\uF04B";

TraceTabFrame lastFrame;

// Optional fonts may be null; the current font then stands in.
ImFont* FontOr(ImFont* font) { return font ? font : ImGui::GetFont(); }

float TextWidth(ImFont* font, float size, const std::string& text) {
    // The huge maximum width and the wrap width of 0 measure the text as one uncut line, in the
    // given font and size and not the current ones.
    return font->CalcTextSizeA(size, 1e9f, 0, text.c_str()).x;
}

void NoteButton(const char* id, bool enabled, const std::string& tooltip) {
    // Reads ImGui's last item, so the call must come before another item is submitted.
    lastFrame.buttons.push_back({id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, tooltip});
    if (!tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", tooltip.c_str());
}

// A line of the card, cut to the inner width and centred; returns the next line's top.
float CentredLine(const TraceCardGeometry& g, float left, float innerW, float y, const std::string& text, uint32_t colour) {
    ImFont* font = ImGui::GetFont();
    const std::string cut = TruncateTextToWidth(text, innerW);
    const float w = TextWidth(font, g.fontSize, cut);
    // A 120 px text in an inner width of 200 starts 40 px in from the left.
    g.draw->AddText(font, g.fontSize, ImVec2(left + 0.5f * (innerW - w), y), colour, cut.c_str());
    return y + g.fontSize + 4;
}

void DrawProgress(const TraceCardGeometry& g, float left, float innerW, float y, float progress) {
    char percent[16];
    // Adding a half before cutting rounds to the nearest percent: 0.456 gives 46.1 and shows
    // "46%".
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(std::trunc(progress * 100 + 0.5f)));
    ImFont* font = ImGui::GetFont();
    const float textW = TextWidth(font, g.fontSize, percent);
    // The bar takes what the percentage leaves, within 40 to 200 px: an inner width of 180 and a
    // 30 px text give 142.
    const float barW = std::max(40.0f, std::min(200.0f, innerW - textW - 8));
    // Bar, 8 px gap and text are centred as one group. With an inner width of 300, a 200 px bar
    // and a 30 px text, the group starts 31 px in.
    const float x0 = left + 0.5f * (innerW - barW - 8 - textW);
    // Puts the middle of the 4 px bar at half the text height: at font size 16 it runs from y + 6
    // to y + 10.
    const float barY = y + 0.5f * g.fontSize - 2;
    g.draw->AddRectFilled(ImVec2(x0, barY), ImVec2(x0 + barW, barY + 4), PaletteColor(kPaletteDimText, 0x28), 2);
    const float filled = progress * barW;
    // Below half a pixel there is nothing to see, so no fill is drawn.
    if (filled > 0.5f)
        g.draw->AddRectFilled(ImVec2(x0, barY), ImVec2(x0 + filled, barY + 4), PaletteColor(kPaletteAccentBright, 0xC8), 2);
    g.draw->AddText(font, g.fontSize, ImVec2(x0 + barW + 8, y), PaletteColor(kPaletteDimText, 255), percent);
}

void DrawCards(const TraceCardGeometry& geometry) {
    DrawTraceSourceRow(geometry, kCardLeft, lastFrame.picture);
    // The second card starts one card width and one gap further right: 16 + 200 + 12 = 228 for
    // cards 200 px wide.
    DrawTraceSourceRow(geometry, kCardLeft + geometry.cardW + kCardGap, lastFrame.markers);
}

// The summary box under the cards; returns its bottom.
float DrawSummary(const TraceCardGeometry& g, float top, float width, const TraceListing& listing) {
    // Font size 16 would give 56, so the minimum of 60 applies; font size 20 gives 64.
    const float height = std::max(60.0f, 2 * g.fontSize + 24);
    const ImVec2 min(g.origin.x + kCardLeft, top);
    const ImVec2 max(min.x + width, top + height);
    g.draw->AddRectFilled(min, max, PaletteColor(kPaletteSurface, 0x78), 4);
    ImFont* font = FontOr(gApp.fontEmphasis);
    char text[64];
    uint32_t colour;
    if (listing.listed > 0) {
        std::snprintf(text, sizeof text, "%s", CountText(listing.listed, "event").c_str());
        colour = PaletteColor(kPaletteAccent, 255);
    } else {
        std::snprintf(text, sizeof text, "No events traced");
        colour = PaletteColor(kPaletteDimText, 255);
    }
    lastFrame.summary = text;
    // The split by source is shown only when both sources have something; with one of them the
    // total is enough.
    const bool detail = gApp.traceAnalysis.valid && !gApp.sessionMarkers.empty();
    // Centres one or two lines. With height 60, an 18 px heading and a 16 px detail, 26 px are
    // left over, so the text starts 13 px down.
    float y = min.y + 0.5f * (height - font->FontSize - (detail ? g.fontSize : 0));
    g.draw->AddText(font, font->FontSize, ImVec2(min.x + 0.5f * (width - TextWidth(font, font->FontSize, text)), y), colour,
                    text);
    if (detail) {
        // The buffer can be reused: the first text has been copied into the summary and already
        // drawn.
        std::snprintf(text, sizeof text, "%d picture, %s", listing.kept,
                      CountText(static_cast<int>(gApp.sessionMarkers.size()), "marker").c_str());
        lastFrame.summaryDetail = text;
        y += font->FontSize;
        ImFont* body = ImGui::GetFont();
        g.draw->AddText(body, g.fontSize, ImVec2(min.x + 0.5f * (width - TextWidth(body, g.fontSize, text)), y),
                        PaletteColor(kPaletteDimText, 255), text);
    }
    return max.y;
}

void DrawRecipePicker(float width) {
    const int chosen = gTraceRecipeChoice.index;
    // An index outside the recipe list counts as no choice, so the preview falls back to the
    // prompt.
    const bool valid = chosen >= 0 && chosen < static_cast<int>(RecipeList.size());
    char preview[96];
    if (valid) std::snprintf(preview, sizeof preview, "%s %s", kRecipeGlyph, RecipeList[chosen].name);
    else std::snprintf(preview, sizeof preview, "%s Apply a recipe\u2026", kRecipeGlyph);
    lastFrame.recipePreview = preview;
    ImGui::SetNextItemWidth(width);
    StyleScope frameStyle = PushPopupFrameStyle();
    const bool open = ImGui::BeginCombo("##traceRecipe", preview, ImGuiComboFlags_HeightLargest);
    // DrawImportRow corrects the enabled flag of this entry through buttons.back(), so no other
    // note may follow it in this function.
    NoteButton("##traceRecipe", true, "");
    if (!open) return;
    if (ImGui::Selectable("(none)", chosen < 0)) ClearTraceRecipeChoice();
    for (int i = 0; i < static_cast<int>(RecipeList.size()); ++i) {
        // Limits the shape to 0 to 5 before the glyph lookup; a recipe with shape 9 gets the glyph
        // of 5.
        const int shape = std::clamp(RecipeList[i].shape, 0, 5);
        if (IconSelectableEx(EventKindGlyph(shape), RecipeList[i].name, i == chosen, i)) ChooseTraceRecipe(i);
    }
    ImGui::EndCombo();
}

void DrawImportRow(float left, float width, const TraceListing& listing) {
    // Sets only the left edge and keeps the height the caller chose.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    char label[64];
    // The count is part of the label and so of ImGui's id; the note below uses a fixed "##import",
    // so it can be found whatever the count.
    std::snprintf(label, sizeof label, "%s   Import  %d  Events", kImportGlyph, listing.toImport);
    {
        StyleScope style = PushPanelButtonStyle();
        const bool enabled = listing.toImport >= 1;
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button(label)) ImportListedTraceItems();
        ImGui::EndDisabled();
        NoteButton("##import", enabled, "");
    }
    // Either source is enough to enable the recipe picker and the preview button.
    const bool anyContent = gApp.traceAnalysis.valid || !gApp.sessionMarkers.empty();
    const float frameH = ImGui::GetFrameHeight();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    // The picker fills the line up to the square preview button. With left 16, width 400, the
    // cursor at 180, a 24 px button and 8 px spacing it gets 204 px; in a narrow panel it keeps at
    // least 90.
    const float pickerW = std::max(90.0f, left + width - ImGui::GetCursorScreenPos().x - frameH - spacing);
    ImGui::BeginDisabled(!anyContent);
    DrawRecipePicker(pickerW);
    // The picker notes itself as enabled, since it does not know about the block around it; its
    // entry is still the last one here.
    lastFrame.buttons.back().enabled = anyContent;
    ImGui::SameLine();
    const bool playing = TraceRecipePreviewPlaying();
    const bool canPlay = TraceRecipePreviewAvailable();
    char previewLabel[32];
    std::snprintf(previewLabel, sizeof previewLabel, "%s##pv", playing ? kStopGlyph : kPlayGlyph);
    {
        StyleScope style;
        // Availability changes only the text colour; whether the button can be pressed depends on
        // anyContent.
        style.Color(ImGuiCol_Button, 0).Color(ImGuiCol_Text, canPlay ? PaletteColor(kPaletteAccent, 255)
                                                                     : PaletteColor(kPaletteDimText, 0x60));
        if (ImGui::Button(previewLabel, ImVec2(frameH, frameH))) PressTraceRecipePreview();
    }
    ImGui::EndDisabled();
    NoteButton("##pv", anyContent, TraceRecipePreviewTooltip());
}

}  // namespace

// Draws one card from top to bottom: title with toggle and clear button, the text lines or a
// progress bar, then a note and an action at the foot. Callbacks may be unset, and a press then
// does nothing. The card was built before the frame's input was handled, so the effect of a click
// shows with the next frame.
void DrawTraceSourceRow(const TraceCardGeometry& g, float x, const TraceSourceCard& card) {
    ImDrawList* draw = g.draw;
    const ImVec2 min(g.origin.x + x, g.origin.y);
    const ImVec2 max(min.x + g.cardW, min.y + g.cardH);
    draw->AddRect(min, max, PaletteColor(kPaletteDimText, 0xAA), 5, 0, 1.4f);
    const float left = min.x + g.pad;
    // Never below 1, because ImGui does not accept an invisible button of zero width.
    const float innerW = std::max(1.0f, g.cardW - 2 * g.pad);
    ImFont* font = ImGui::GetFont();

    // Title row.
    const float titleY = min.y + g.pad;
    const uint32_t iconColour = card.shown ? card.colour : ColorWithAlpha(card.colour, 0x5A);
    draw->AddText(font, g.fontSize, ImVec2(left, titleY), iconColour, card.icon);
    const float iconW = TextWidth(font, g.fontSize, card.icon) + 6;
    draw->AddText(font, g.fontSize, ImVec2(left + iconW, titleY),
                  card.shown ? PaletteColor(kPaletteAccent, 255) : PaletteColor(kPaletteDimText, 0x8C), card.title.c_str());
    // The card's id is part of every widget id, so the two cards do not answer to each other's
    // clicks.
    const std::string toggleId = "##srcTog" + card.id;
    if (card.canToggle) {
        ImGui::SetCursorScreenPos(ImVec2(left, titleY));
        // The icon and title were only painted, so this button laid over both makes them
        // clickable.
        if (ImGui::InvisibleButton(toggleId.c_str(), ImVec2(iconW + TextWidth(font, g.fontSize, card.title), g.fontSize)) &&
            card.onToggle)
            card.onToggle();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        NoteButton(toggleId.c_str(), true, card.shown ? "Hide these events" : "Show these events");
    }
    // Offered during a run as well, when there may be no content yet.
    if (card.hasContent || card.running) {
        const std::string clearId = std::string(kCloseGlyph) + "##srcClr" + card.id;
        const float size = g.frameH;
        ImGui::SetCursorScreenPos(ImVec2(max.x - g.pad - size + 6, min.y + g.pad - 4));
        StyleScope style = PushToggleButtonStyle();
        if (ImGui::Button(clearId.c_str(), ImVec2(size, size)) && card.onClear) card.onClear();
        // Ended before NoteButton, which may draw a tooltip that should not take on the button's
        // style.
        style.Pop();
        NoteButton(("##srcClr" + card.id).c_str(), true, card.clearTooltip);
    }

    float y = titleY + g.fontSize + 12;
    y = CentredLine(g, left, innerW, y, card.line1, PaletteColor(kPaletteText, 255));
    // A negative progress means no bar; 0 draws an empty one. The bar takes the place of the
    // second line.
    if (card.progress >= 0) {
        DrawProgress(g, left, innerW, y, card.progress);
        // The same step as CentredLine, so the third line sits at the same height with a bar or
        // with text.
        y += g.fontSize + 4;
    } else if (!card.line2.empty()) {
        y = CentredLine(g, left, innerW, y, card.line2, PaletteColor(kPaletteDimText, 255));
    }
    if (!card.line3.empty()) y = CentredLine(g, left, innerW, y, card.line3, PaletteColor(kPaletteDimText, 255));
    if (!card.note.empty()) {
        // At the card's foot, where an action button would stand; its whole sentence on hover.
        const float noteY = std::max(y + 4, max.y - g.pad - g.fontSize);
        // The note stands at the foot unless the text reaches that far. With the card's bottom at
        // 200, a pad of 10 and font size 16 the foot is 174, but text ending at 180 pushes the
        // note to 184.
        CentredLine(g, left, innerW, noteY, card.note, PaletteColor(kPaletteDimText, 0xA0));
        const std::string noteId = "##srcNote" + card.id;
        ImGui::SetCursorScreenPos(ImVec2(left, noteY));
        // Only gives the note a hover area for its tooltip; presses are ignored.
        ImGui::InvisibleButton(noteId.c_str(), ImVec2(innerW, g.fontSize));
        NoteButton(noteId.c_str(), true, card.noteTooltip);
    }

    if (!card.actionLabel.empty()) {
        const float w = std::min(190.0f, innerW);
        const std::string label = card.actionLabel + "##srcAct" + card.id;
        ImGui::SetCursorScreenPos(ImVec2(left + 0.5f * (innerW - w), std::max(y + 4, max.y - g.pad - g.frameH)));
        StyleScope style = PushPanelButtonStyle();
        ImGui::BeginDisabled(!card.actionEnabled);
        const bool pressed = ImGui::Button(label.c_str(), ImVec2(w, g.frameH));
        ImGui::EndDisabled();
        style.Pop();
        NoteButton(("##srcAct" + card.id).c_str(), card.actionEnabled, "");
        // The action runs last, after the button has been drawn and noted in the state it was
        // pressed in.
        if (pressed && card.onAction) card.onAction();
    }
}

// Lays the tab out from top to bottom, with each part placed by the bottom of the one before.
void DrawTraceTab(ImDrawList*, const UILayout& layout) {
    BeginTraceTabFrame();
    lastFrame = TraceTabFrame{};
    const TraceListing listing = ComputeTraceListing();
    lastFrame.picture = BuildPictureCard();
    lastFrame.markers = BuildMarkersCard();

    StyleScope font;
    font.Font(gApp.fontBody);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    // Places the panel right of the video and under the title bar, measured from the window that
    // hosts it.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + layout.videoW, ImGui::GetWindowPos().y + layout.titleH));
    ImGui::BeginChild("##analysis_panel", ImVec2(layout.panelW, layout.topH), false, flags);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + layout.panelW, origin.y + layout.topH), PaletteColor(kPalettePanelFill, 255));
    ImFont* header = FontOr(gApp.fontEmphasis);
    draw->AddText(header, header->FontSize, ImVec2(origin.x + kCardLeft, origin.y + 8), PaletteColor(kPaletteSecondaryText, 255),
                  "TRACE");
    const float headerH = header->FontSize + 16;
    ImGui::SetCursorPos(ImVec2(0, headerH));
    // The cards, summary and import row can be taller than a small panel: the content scrolls, so
    // the import row is never out of reach.
    ImGui::BeginChild("##trace_content", ImVec2(layout.panelW, std::max(1.0f, layout.topH - headerH)), false);

    TraceCardGeometry g;
    g.draw = ImGui::GetWindowDrawList();
    // The draw list works in screen coordinates and the window position ignores scrolling, so the
    // scroll is taken off by hand: a window at 100 scrolled by 40 starts its content at 60.
    g.origin = ImVec2(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y - ImGui::GetScrollY());
    const float contentW = ImGui::GetWindowWidth();
    const float contentH = ImGui::GetWindowHeight();
    // Two cards and the gap share the width inside 16 px margins: a content width of 460 gives
    // (428 - 12) / 2 = 208. In very narrow panels a card stays at 74.
    g.cardW = (std::max(160.0f, contentW - 32) - kCardGap) / 2;
    g.fontSize = ImGui::GetFontSize();
    g.frameH = ImGui::GetFrameHeight();
    g.smallFontSize = gApp.fontSmall ? gApp.fontSmall->FontSize : g.fontSize;
    // Tall enough for four text lines, a button and three pads, or 42% of the visible height if
    // that is more.
    g.cardH = std::max(4 * g.fontSize + g.frameH + 3 * g.pad, 0.42f * contentH);
    DrawCards(g);

    const float spanW = 2 * g.cardW + kCardGap;
    const float summaryBottom = DrawSummary(g, g.origin.y + g.cardH + 12, spanW, listing);
    const float lineY = summaryBottom + 8;
    g.draw->AddLine(ImVec2(g.origin.x + kCardLeft, lineY), ImVec2(g.origin.x + kCardLeft + spanW, lineY),
                    PaletteColor(kPaletteDimText, 0x1E));
    // Painting does not move ImGui's cursor, so it is set below the line by hand. The items placed
    // here also extend the content height, which lets the child scroll down to them.
    ImGui::SetCursorScreenPos(ImVec2(g.origin.x + kCardLeft, lineY + 8));
    DrawImportRow(g.origin.x + kCardLeft, spanW, listing);

    ImGui::EndChild();
    ImGui::EndChild();
}

const TraceTabFrame& LastTraceTabFrame() { return lastFrame; }
