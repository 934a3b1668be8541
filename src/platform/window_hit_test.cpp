/*
 * Classifies a window point by the first test that matches: resize edges, then caption buttons,
 * then the drag band, so an edge wins over a button it overlaps.
 */
#include "platform/window_hit_test.h"

WindowHit WindowHitAt(int x, int y, int width, int height, float scale, bool maximised, const CustomTitleBar& bar) {
    if (!maximised) {
        // Rounds to the nearest pixel: scale 1.25 gives 7.5 + 0.5, so 8.
        const int edge = static_cast<int>(scale * 6.0f + 0.5f);
        const bool top = y < edge;
        const bool bottom = y >= height - edge;
        const bool left = x < edge;
        const bool right = x >= width - edge;
        // Corners go before sides, because a corner point also passes both single-side tests.
        if (top && left) return WindowHit::ResizeTopLeft;
        if (top && right) return WindowHit::ResizeTopRight;
        if (bottom && left) return WindowHit::ResizeBottomLeft;
        if (bottom && right) return WindowHit::ResizeBottomRight;
        if (top) return WindowHit::ResizeTop;
        if (bottom) return WindowHit::ResizeBottom;
        if (left) return WindowHit::ResizeLeft;
        if (right) return WindowHit::ResizeRight;
    }
    // The caption buttons are the UI's own: a press there must reach it, not start a drag.
    for (const PixelRect& button : bar.captionButtonRects) {
        if (button.Contains(x, y)) return WindowHit::Client;
    }
    const float bandHeight = bar.bandHeight * scale;
    // Without the height check, a negative y could count as caption even with no band.
    if (bandHeight > 0 && y < bandHeight && x >= bar.bandLeft * scale && x < bar.bandRight * scale) {
        return WindowHit::Caption;
    }
    return WindowHit::Client;
}
