#pragma once
// The display scale of the UI, fixed at start-up: the UI is laid out in 96-dpi units and
// pixels = UI units x uiScale.

// Display DPI / 96; 1 when the DPI is unknown (0 or less).
float UiScaleFromDpi(float dpi);
