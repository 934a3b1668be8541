#pragma once
// The inspector's small curve graphs: an event's 256-point weight or intensity curve drawn filled
// over the event's length, optionally over the five spectral bands that the weight scale stands for,
// painted with the mouse while Alt is held (or always, when asked) and reporting vertical drags so
// that the caller can shift the curve. UI thread, inside a window.
//
// Design note: one stroke state serves every editor, so only one curve is painted at a time. A
// stroke starts on the first painting frame and ends, smoothing the painted range once, in the first
// frame in which that same editor is drawn without painting.

#include <imgui.h>

#include <cstdint>

// The process-wide stroke state.
struct CurveEditStroke {
    bool active = false;
    float* curve = nullptr;   // the curve being painted
    int rangeMin = 256;       // painted index range, empty at the start
    int rangeMax = -1;
    float prevX = -1.0f;      // previous brush point, 0..1 units, -1 none
    float prevY = -1.0f;
};

CurveEditStroke& CurrentCurveEditStroke();

// Draws the graph of `curve` (256 values, shown as value x scale + offset clamped to 0..1) in the
// rectangle at pos of size, with the invisible button `id` over it. With showBands the band scale
// is drawn and the curve coloured by the weight ramp, else it is drawn in colour. Unless readOnly,
// Alt (or paintWithoutAlt) with the button held paints raw values into the curve. dragOut, when not
// null, receives the vertical mouse movement of a drag without Alt. True in a frame that painted.
bool SpectralBandEditor(const char* id, float* curve, ImVec2 pos, ImVec2 size, uint32_t colour, ImDrawList* drawList,
                        float offset, float scale, bool readOnly, bool showBands, float* dragOut, bool paintWithoutAlt,
                        float alpha);
