#pragma once
// What a point of the borderless main window means to the window system: the resize edges, the
// draggable caption band that the UI reports in the title bar, or the client area.

#include "app/state/title_bar.h"

enum class WindowHit {
    Client,
    Caption,
    ResizeTop,
    ResizeBottom,
    ResizeLeft,
    ResizeRight,
    ResizeTopLeft,
    ResizeTopRight,
    ResizeBottomLeft,
    ResizeBottomRight,
};

// Hit at window pixel (x, y) of a width x height window at the given UI scale. The edges are 6 UI
// units deep and only resize a window that is not maximised; the caption band comes from the title
// bar's bandLeft, bandRight and bandHeight (UI units); the caption buttons are always client area.
WindowHit WindowHitAt(int x, int y, int width, int height, float scale, bool maximised, const CustomTitleBar& bar);
