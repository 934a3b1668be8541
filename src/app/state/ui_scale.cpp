/*
 * Turns a display DPI into a scale, so 144 gives 1.5.
 */
#include "app/state/globals.h"
#include "app/state/ui_scale.h"

float uiScale = 1.0f;

float UiScaleFromDpi(float dpi) {
    const float scale = dpi / 96.0f;
    return scale > 0.0f ? scale : 1.0f;
}
