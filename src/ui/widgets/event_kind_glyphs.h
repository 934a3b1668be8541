#pragma once
// The icon-font glyph of each event kind (EventShape 0..6), shared by the lanes and menus that
// label events and recipes.

#include <algorithm>

#include "project/event.h"

inline constexpr const char* kEventKindGlyphs[kEventShapeCount] = {"\uF525", "\uE52D", "\uF7AD", "\uF773",
                                                                   "\uF525", "\uF478", "\uF039"};

// The glyph of a kind; a value outside 0..6 takes the nearest kind.
inline const char* EventKindGlyph(int shape) { return kEventKindGlyphs[std::clamp(shape, 0, kEventShapeCount - 1)]; }
