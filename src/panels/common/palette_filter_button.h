#pragma once
// The palette filter button and its popup: an icon button that opens a list with one checkbox per
// usable palette of the library, with All and None, editing a filter text in place (the text
// rules are app/edit/palette_filter_text.h). UI thread, inside a frame.

#include <imgui.h>

struct SoundLibrary;

// popupId starts with "##": the popup's id and the button label's hidden part. capacity is the
// size of filter. size > 0 makes a square button of that side, else a small button. Checkboxes sit
// in the id scopes idBase + palette index. Returns true when filter changed in this frame.
bool DrawPaletteFilter(const char* popupId, char* filter, int capacity, const SoundLibrary& library, float size,
                       int idBase);
