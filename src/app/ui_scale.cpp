/*
 * Maps a display DPI to a scale, so 192 gives 2.
 */
#include "app/ui_scale.h"
#include "app/globals.h"

float uiScale = 1.0f;

float UiScaleFromDpi(float dpi) {
    const float scale = dpi / 96.0f;
    return scale > 0.0f ? scale : 1.0f;
}
