#pragma once
// Small widgets that every panel shares. UI thread, inside a frame.

#include <cstdint>
#include <string>

struct ImDrawList;
struct ImFont;
struct ImVec2;

// The font, or the current font when it is null.
ImFont* FontOrCurrent(ImFont* font);
// The width of `text` in the font at its own size.
float FontTextWidth(ImFont* font, const char* text);

// The colour with its alpha byte replaced by `alpha` (0..255).
uint32_t WithAlpha(uint32_t colour, int alpha);

// The colour of a panel's section headings: the palette's secondary text, opaque.
uint32_t HeadingColour();

// A vertical gap of `height` before the next item.
void Gap(float height);

// A tooltip with printf-style text in the program's tooltip style.
void ShowTooltip(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A full-width selectable row labelled icon, two spaces and text ("%s  %s##r%d" into 128 bytes;
// id keeps rows with equal texts apart). True when clicked.
bool IconSelectableEx(const char* icon, const char* text, bool selected, int id);

// IconSelectableEx, not selected.
bool IconSelectable(const char* icon, const char* text, int id);

// The text when it fits maxWidth in the current font (widths rounded up to whole pixels), else its
// longest prefix that fits with "..." appended; a cut never splits a UTF-8 character.
std::string TruncateTextToWidth(const std::string& text, float maxWidth);

// Draws text at pos with the font at size, cut with "…" when it is wider than maxWidth, and shows the
// whole text as a tooltip while the pointer rests on a cut one. Returns the drawn width.
float DrawFittedText(ImDrawList* draw, ImFont* font, float size, const ImVec2& pos, uint32_t colour,
                     const std::string& text, float maxWidth);
