/*
 * Draws what lies inside timeline blocks: waveforms, fill envelopes, splice marks and fade marks.
 * The waveform and envelope functions turn levels into half-heights around the row's centre line,
 * then pass matching arrays of x, top and bottom to AddBand. A BlockRect carries both the whole
 * block (x0 to x1) and its visible part (vx0 to vx1); shapes are placed by the first and sampled
 * over the second. UpdateCompOverviews draws nothing: it caches combined peaks per comp until the
 * plan's layout changes.
 */
#include "ui/timeline/block_contents.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/track_area_layout.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "audio/source/waveform_overview.h"
#include "export/plan/delivery_plan.h"
#include "foundation/clamp.h"
#include "project/event.h"
#include "project/layer.h"

namespace {

constexpr int kMaxWaveformPoints = 200;
// Bounds the stack arrays of the clip waveform and, plus one, the point buffer in AddEdges.
constexpr int kMaxClipColumns = 4000;
constexpr int kMaxEnvelopeSteps = 800;
// Applied on both sides of the centre line, so a full peak covers 0.88 of the height and leaves a
// margin of 0.06 at each edge.
constexpr float kHalfScale = 0.44f;
// Keeps a thin band visible where the peaks are silent.
constexpr float kLeastPeak = 0.02f;
constexpr float kQuietestShownPeak = 0.001f;  // -60 dBFS

uint32_t White(int alpha) { return ColorWithAlpha(0xFFFFFF, alpha); }

int ScaledAlpha(int a, float alpha) {
    if (alpha >= 0.999f) return a;
    return std::clamp(TruncateToInt32(alpha * static_cast<float>(a) + 0.5f), 0, 255);
}

// Muted wins over selected.
int BackgroundAlpha(bool muted, bool selected) { return muted ? 40 : selected ? 255 : 230; }

// The band between two edges, one quad per pair of neighbouring points, straight into the draw
// list's buffers.
void AddBand(ImDrawList* dl, const float* xs, const float* tops, const float* bottoms, int n, uint32_t colour) {
    // One point makes no quad, and the reservation below would be empty or negative.
    if (n < 2) return;
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    // The space must match what is written: six indices and four vertices per quad. The vertices
    // do not share corners between neighbouring quads.
    dl->PrimReserve(6 * (n - 1), 4 * (n - 1));
    for (int k = 0; k + 1 < n; ++k) {
        // Read anew for each quad, since every PrimWriteVtx moves the current index on by one.
        const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx(ImVec2(xs[k], tops[k]), uv, colour);
        dl->PrimWriteVtx(ImVec2(xs[k + 1], tops[k + 1]), uv, colour);
        dl->PrimWriteVtx(ImVec2(xs[k + 1], bottoms[k + 1]), uv, colour);
        dl->PrimWriteVtx(ImVec2(xs[k], bottoms[k]), uv, colour);
        for (const int corner : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + corner));
    }
}

// Both edges of a band as open polylines.
void AddEdges(ImDrawList* dl, const float* xs, const float* tops, const float* bottoms, int n, uint32_t colour,
              float thickness) {
    ImVec2 points[kMaxClipColumns + 1];
    const int count = std::min(n, kMaxClipColumns + 1);
    for (int k = 0; k < count; ++k) points[k] = ImVec2(xs[k], tops[k]);
    dl->AddPolyline(points, count, colour, ImDrawFlags_None, thickness);
    for (int k = 0; k < count; ++k) points[k] = ImVec2(xs[k], bottoms[k]);
    dl->AddPolyline(points, count, colour, ImDrawFlags_None, thickness);
}

float LargestPeak(const float* peaks, int first, int end) {
    float largest = 0;
    for (int p = first; p < end; ++p) largest = std::max(largest, peaks[p]);
    return largest;
}

}  // namespace

// The window u0 to u1 says which part of the block lies in the drawn rectangle, as fractions of
// its whole width; the fades are fractions of that width too. Without peaks only the background
// and the fade shapes appear.
void DrawBlockWaveform(ImDrawList* dl, ImVec2 pos, ImVec2 size, ImU32 rgb, const float* peaks, int count,
                       float fadeInFrac, float fadeOutFrac, bool muted, float u0, float u1, bool selected,
                       float alpha) {
    const float w = size.x;
    const float h = size.y;
    if (TruncateToInt32(w) < 2) return;
    const float top = pos.y;
    const float bottom = pos.y + h;
    const float c = pos.y + h / 2;
    const float s = kHalfScale * h;
    dl->AddRectFilled(pos, ImVec2(pos.x + w, bottom), ColorWithAlpha(rgb, ScaledAlpha(BackgroundAlpha(muted, selected), alpha)));
    dl->PushClipRect(pos, ImVec2(pos.x + w, bottom), true);
    if (peaks != nullptr && count >= 1) {
        dl->AddRectFilled(ImVec2(pos.x + 1, c - 0.5f), ImVec2(pos.x + w - 1, c + 0.5f), White(20));
        // About one point per 3 px: a width of 300 gives 100 points, and from 600 px on the points
        // spread further apart.
        const int points = std::clamp(TruncateToInt32(w) / 3, 2, kMaxWaveformPoints);
        const float step = w / static_cast<float>(points);
        float xs[kMaxWaveformPoints];
        float tops[kMaxWaveformPoints];
        float bottoms[kMaxWaveformPoints];
        for (int i = 0; i < points; ++i) {
            const float a = u0 + (u1 - u0) * (static_cast<float>(i) * step / w);
            const float b = u0 + (u1 - u0) * (std::min(w, static_cast<float>(i + 1) * step) / w);
            // Takes all peaks the point covers, and at least one. With 128 peaks, a width of 192
            // and the window 0 to 1, there are 64 points; point 16 runs from a = 0.25 to b =
            // 0.265625 and reads peaks 32 and 33.
            const int p0 = std::clamp(TruncateToInt32(static_cast<float>(count) * a), 0, count - 1);
            const int pe = std::min(count, std::max(p0 + 1, TruncateToInt32(std::ceil(b * static_cast<float>(count)))));
            const float peak = std::max(kLeastPeak, LargestPeak(peaks, p0, pe));
            const float m = 0.5f * (a + b);
            float g = 1;
            // The fade-in is linear and the fade-out squared: with both fractions 0.2, the gain is
            // 0.5 at m = 0.1 but 0.25 at m = 0.9.
            if (fadeInFrac > 0 && m < fadeInFrac) g = m / fadeInFrac;
            if (fadeOutFrac > 0 && m > 1 - fadeOutFrac) {
                const float r = (1 - m) / fadeOutFrac;
                g *= r * r;
            }
            xs[i] = pos.x + static_cast<float>(i) * step;
            tops[i] = c - peak * g * s;
            bottoms[i] = c + peak * g * s;
        }
        AddBand(dl, xs, tops, bottoms, points, White(ScaledAlpha(muted ? 25 : 100, alpha)));
        AddEdges(dl, xs, tops, bottoms, points, White(ScaledAlpha(muted ? 35 : 130, alpha)), 0.8f);
    }
    const float d = u1 - u0;
    // Rebuilds the whole block's width and edges from the window, so the fade shapes keep their
    // place when scrolled. With w = 200 and the window 0.25 to 0.75, whole is 400, X0 lies 100
    // left of pos.x and X1 300 right of it.
    const float whole = d > 1e-4f ? w / d : w;
    const float X0 = pos.x - whole * u0;
    const float X1 = X0 + whole;
    const uint32_t shade = ThemePalette[kPaletteFadeShade];
    const uint32_t ramp = White(muted ? 20 : 50);
    if (fadeInFrac > 0 && whole * fadeInFrac > 0.75f) {
        const float fx = X0 + whole * fadeInFrac;
        // A shade with zero alpha is skipped, while the ramp line is still drawn. The 1.5 px
        // beyond the block's edge are cut by the clip rectangle.
        if ((shade >> 24) != 0) dl->AddTriangleFilled(ImVec2(X0 - 1.5f, top), ImVec2(fx, top), ImVec2(X0 - 1.5f, bottom), shade);
        dl->AddLine(ImVec2(fx, top), ImVec2(X0 - 1.5f, bottom), ramp, 1.0f);
    }
    if (fadeOutFrac > 0 && whole * fadeOutFrac > 0.75f) {
        const float fx = X1 - whole * fadeOutFrac;
        if ((shade >> 24) != 0) dl->AddTriangleFilled(ImVec2(fx, top), ImVec2(X1 + 1.5f, top), ImVec2(X1 + 1.5f, bottom), shade);
        dl->AddLine(ImVec2(fx, top), ImVec2(X1 + 1.5f, bottom), ramp, 1.0f);
    }
    dl->PopClipRect();
}

// The cap of 0.45 keeps a fade-in and a fade-out from meeting: 3 s of a 4 s block gives 0.45, not
// 0.75. The negated test also sends a NaN duration to 0.
float BlockFadeFraction(float fade, float duration) {
    if (!(duration > 0)) return 0;
    return std::min(0.45f, fade / duration);
}

// Gives the visible part as fractions of the whole block, the window DrawBlockWaveform takes: x
// from 100 to 500 with 200 to 400 visible gives 0.25 and 0.75. A block with almost no width counts
// as fully visible, which avoids the division. Because x0 is rounded down, u1 can come out
// slightly above 1.
void VisibleBlockFractions(const BlockRect& rect, float& u0, float& u1) {
    const float span = rect.x1 - rect.x0;
    if (span <= 0.01f) {
        u0 = 0;
        u1 = 1;
        return;
    }
    const float left = std::floor(rect.x0);
    u0 = (rect.vx0 - left) / span;
    u1 = (rect.vx1 - left) / span;
}

// Samples the pinned file once per whole pixel column, so the shape follows the layer's start time
// and source offset. With no usable overview a flat bar stands in for it.
void DrawClipSourceWaveform(const TimelineFrame& frame, const BlockRect& rect, uint32_t colour, bool muted,
                            bool selected, const Layer& layer, const Event& event) {
    ImDrawList* dl = frame.draw;
    const float top = rect.top;
    const float bottom = rect.top + rect.h;
    const float c = top + rect.h / 2;
    dl->AddRectFilled(ImVec2(rect.vx0, top), ImVec2(rect.vx1, bottom), ColorWithAlpha(colour, BackgroundAlpha(muted, selected)));
    dl->PushClipRect(ImVec2(rect.vx0, top), ImVec2(rect.vx1, bottom), true);
    // The shared pointer must outlive the drawing, because peaks below refers into the overview.
    const std::shared_ptr<const WaveformOverview> overview =
        event.pinnedFile[0] == '\0' ? nullptr : FindWaveformOverview(event.pinnedFile);
    if (!overview || !(overview->duration > 0) || overview->peak.empty()) {
        dl->AddRectFilled(ImVec2(rect.vx0, c - 1), ImVec2(rect.vx1, c + 1), ColorWithAlpha(colour, muted ? 60 : 180));
        dl->PopClipRect();
        return;
    }
    const std::vector<float>& peaks = overview->peak;
    const int n = static_cast<int>(peaks.size());
    // A file's shape is drawn at the row's height whatever its level, as a generated layer's is:
    // a bounce of a quiet mix (-29 dBFS) would otherwise be a flat bar. Near silence stays flat.
    const float shown = 1.0f / std::max(kQuietestShownPeak, overview->largestPeak);
    const double perPoint = static_cast<double>(overview->duration) / n;
    const int first = TruncateToInt32(std::ceil(rect.vx0));
    // At most kMaxClipColumns columns are drawn, which is what the arrays below can hold.
    const int last = std::min(TruncateToInt32(std::floor(rect.vx1)), first + kMaxClipColumns - 1);
    float xs[kMaxClipColumns];
    float tops[kMaxClipColumns];
    float bottoms[kMaxClipColumns];
    int columns = 0;
    for (int x = first; x <= last; ++x) {
        // Turns the column into a position in the file: with a layer starting at 10 s and an
        // offset of 2 s, the column at 13 s reads the file at 5 s.
        const double t0 = TimelineXToTime(frame, static_cast<float>(x)) - layer.startTime + layer.sourceOffset;
        const double t1 = TimelineXToTime(frame, static_cast<float>(x + 1)) - layer.startTime + layer.sourceOffset;
        // Both indices are held inside the overview, so a column beyond either end of the file
        // repeats the nearest point.
        const int p0 = std::min(std::max(0, TruncateToInt32(std::floor(t0 / perPoint))), n - 1);
        const int p1 = std::max(p0, std::min(TruncateToInt32(std::floor(t1 / perPoint)), n - 1));
        const float peak = LargestPeak(peaks.data(), p0, p1 + 1);
        // Time since the layer's start at the column's middle; the fades are measured on this
        // scale, not in file time.
        const float u = static_cast<float>(0.5 * (t0 + t1)) - layer.sourceOffset;
        float g = 1;
        if (layer.fadeIn > 0.001f && u < layer.fadeIn) g = u / layer.fadeIn;
        if (layer.fadeOut > 0.001f && layer.fadeOut > layer.sourceDuration - u) g *= (layer.sourceDuration - u) / layer.fadeOut;
        // The level is capped before the fade gain is applied, and the least peak comes last, so
        // it also catches a gain of zero or below.
        const float half = kHalfScale * rect.h * std::max(kLeastPeak, std::min(1.0f, peak * shown) * g);
        xs[columns] = static_cast<float>(x);
        tops[columns] = c - half;
        bottoms[columns] = c + half;
        ++columns;
    }
    if (columns >= 2) {
        AddBand(dl, xs, tops, bottoms, columns, White(muted ? 25 : 100));
        AddEdges(dl, xs, tops, bottoms, columns, White(muted ? 35 : 130), 0.8f);
    }
    // Strength of the fade marks: selected gives a shade alpha of 150, unselected 75, and a muted
    // clip has no marks.
    const float v = muted ? 0.0f : selected ? 1.0f : 0.5f;
    if (layer.duration > 0.001f && v > 0) {
        const float w = rect.x1 - rect.x0;
        const uint32_t shade = PaletteColor(kPaletteFadeShade, TruncateToInt32(v * 150));
        const uint32_t ramp = White(TruncateToInt32(v * 80));
        const uint32_t mark = White(TruncateToInt32(v * 200));
        if (layer.fadeIn > 0.01f) {
            const float fx = rect.x0 + w * layer.fadeIn / layer.duration;
            dl->AddTriangleFilled(ImVec2(rect.x0 - 1.5f, top), ImVec2(fx, top), ImVec2(rect.x0 - 1.5f, bottom), shade);
            dl->AddLine(ImVec2(rect.x0 - 1.5f, bottom), ImVec2(fx, top), ramp);
            dl->AddLine(ImVec2(fx, bottom), ImVec2(fx, top), mark);
        }
        if (layer.fadeOut > 0.01f) {
            const float fx = rect.x1 - w * layer.fadeOut / layer.duration;
            dl->AddTriangleFilled(ImVec2(rect.x1 + 1.5f, top), ImVec2(rect.x1 + 1.5f, bottom), ImVec2(fx, top), shade);
            dl->AddLine(ImVec2(fx, top), ImVec2(rect.x1 + 1.5f, bottom), ramp);
            dl->AddLine(ImVec2(fx, bottom), ImVec2(fx, top), mark);
        }
    }
    dl->PopClipRect();
}

// Samples the voice's fill gain over the visible part, shapes it with the layer's fades, smooths
// it and mirrors it around the centre line. Without a voice or a fill gain, or when 4 px or less
// are visible, it draws a flat bar.
void DrawFillEnvelope(const TimelineFrame& frame, const BlockRect& rect, uint32_t colour, bool muted,
                      const Layer& layer, const Event& event, const Voice* voice) {
    ImDrawList* dl = frame.draw;
    const float c = rect.top + rect.h / 2;
    const float half = (rect.h - 2) / 2;
    const uint32_t fill = muted ? PaletteColor(kPaletteMuted, 60) : ColorWithAlpha(colour, 140);
    const uint32_t line = muted ? PaletteColor(kPaletteMuted, 40) : ColorWithAlpha(colour, 220);
    if (voice == nullptr || rect.vx1 - rect.vx0 <= 4 || !voice->hasFillGain) {
        dl->AddRectFilled(ImVec2(rect.vx0, c - 1), ImVec2(rect.vx1, c + 1), fill);
        return;
    }
    const float bw = rect.x1 - rect.x0;
    // The gain curve spans the event's duration from the layer's start, which can differ from the
    // block's own width, so it has its own scale.
    const float ew = TimeToTimelineX(frame, layer.startTime + event.duration) - rect.x0;
    const bool hasWidth = bw > 0.01f && layer.duration > 0;
    const float fi = hasWidth ? bw * layer.fadeIn / layer.duration : 0;
    const float fo = hasWidth ? bw * layer.fadeOut / layer.duration : 0;
    const int n = std::clamp(TruncateToInt32(rect.vx1 - rect.vx0) / 2, 4, kMaxEnvelopeSteps);
    const float step = (rect.vx1 - rect.vx0) / static_cast<float>(n);
    float values[2][kMaxEnvelopeSteps + 1];
    for (int k = 0; k <= n; ++k) {
        const float x = rect.vx0 + static_cast<float>(k) * step - rect.x0;
        const float u = ew > 0.01f ? std::clamp(x / ew, 0.0f, 1.0f) : 0.0f;
        const float f = 127 * u;
        // Stops two below the count, so that the read of j + 1 stays inside the array.
        const int j = std::clamp(TruncateToInt32(f), 0, kFillGainPoints - 2);
        const float r = f - static_cast<float>(j);
        // Interpolates between neighbouring points, then compresses: a gain of 0 gives 0, 1 gives
        // about 0.78 and 2 about 0.95, so high gains still fit the row.
        const float e = 1 - std::exp(-1.5f * ((1 - r) * voice->fillGain[j] + r * voice->fillGain[j + 1]));
        float ramp = 1;
        if (fi > 0.01f && x < fi) ramp *= x / fi;
        if (fo > 0.01f && fo > bw - x) ramp *= (bw - x) / fo;
        ramp = std::clamp(ramp, 0.0f, 1.0f);
        values[0][k] = (e * (half - 0.5f) + 0.5f) * ramp;
    }
    // Two passes of a seven-tap Gaussian.
    float weights[7];
    float total = 0;
    for (int d = -3; d <= 3; ++d) {
        const float q = static_cast<float>(std::abs(d)) / 3;
        weights[d + 3] = std::exp(-2 * q * q);
        total += weights[d + 3];
    }
    // Each pass reads one row and writes the other, so an even number of passes leaves the result
    // in values[0]. Dividing by the weight sum keeps a constant level unchanged, and the clamped
    // index repeats the end values at the borders.
    for (int pass = 0; pass < 2; ++pass) {
        const float* in = values[pass % 2];
        float* out = values[(pass + 1) % 2];
        for (int k = 0; k <= n; ++k) {
            float sum = 0;
            for (int d = -3; d <= 3; ++d) sum += weights[d + 3] * in[std::clamp(k + d, 0, n)];
            out[k] = sum / total;
        }
    }
    const float* value = values[0];
    float xs[kMaxEnvelopeSteps + 1];
    float tops[kMaxEnvelopeSteps + 1];
    float bottoms[kMaxEnvelopeSteps + 1];
    for (int k = 0; k <= n; ++k) {
        xs[k] = rect.vx0 + static_cast<float>(k) * step;
        tops[k] = c - value[k];
        bottoms[k] = c + value[k];
    }
    AddBand(dl, xs, tops, bottoms, n + 1, fill);
    for (int k = 0; k < n; ++k) {
        dl->AddLine(ImVec2(xs[k], tops[k]), ImVec2(xs[k + 1], tops[k + 1]), line, 1.0f);
        dl->AddLine(ImVec2(xs[k], bottoms[k]), ImVec2(xs[k + 1], bottoms[k + 1]), line, 1.0f);
    }
}

// Positions and fades are fractions of the whole block's width. A fill or bed gets a cross as wide
// as its crossfade, other voices a vertical line with a small triangle on top.
void DrawSpliceMarks(ImDrawList* dl, const BlockRect& rect, const Voice& voice, bool fillOrBed, bool muted) {
    if (rect.vx1 - rect.vx0 <= 20 || voice.spliceCount < 1) return;
    const float bw = rect.x1 - rect.x0;
    const int count = std::min(voice.spliceCount, kMaxSplices);
    const float top = rect.top;
    const float h = rect.h;
    const uint32_t colour = PaletteColor(kPaletteAudition, fillOrBed ? (muted ? 35 : 80) : (muted ? 30 : 70));
    for (int k = 0; k < count; ++k) {
        const float m = rect.x0 + bw * voice.splicePos[k];
        if (fillOrBed) {
            // Half the crossfade in pixels, at least 3 so that short ones stay visible: a 400 px
            // block and a fade of 0.1 give 20.
            const float hw = std::max(3.0f, bw * voice.spliceFade[k] / 2);
            if (!(rect.vx0 + 2 < m + hw && m - hw < rect.vx1 - 2)) continue;
            // The cross is squeezed into the visible part rather than cut off, so both of its
            // diagonals still run from top to bottom.
            const float xa = std::max(m - hw, rect.vx0 + 1);
            const float xb = std::min(m + hw, rect.vx1 - 1);
            dl->AddLine(ImVec2(xa, top + 2), ImVec2(xb, top + h - 2), colour, 1.0f);
            dl->AddLine(ImVec2(xa, top + h - 2), ImVec2(xb, top + 2), colour, 1.0f);
        } else if (rect.vx0 + 2 < m && m < rect.vx1 - 2) {
            dl->AddLine(ImVec2(m, top + 1), ImVec2(m, top + h - 1), colour, 1.0f);
            dl->AddTriangleFilled(ImVec2(m - 2, top + 1), ImVec2(m + 2, top + 1), ImVec2(m, top + 4), colour);
        }
    }
}

// Adds up the peaks of the folded session layers for the comp that each one's foldIndex names.
void UpdateCompOverviews(CompOverviews& comps, const DeliveryPlan* plan, const std::vector<CompExtent>& extents,
                         const LayerVoiceMap& voiceMap, const MixEngine& engine, bool editingEnabled) {
    if (plan == nullptr) {
        comps.overviews.clear();
        comps.hash = -1;
        return;
    }
    // The size is compared as well, so the cache is rebuilt when the layer count differs even if
    // the hash is equal.
    if (plan->layoutHash == comps.hash && comps.overviews.size() == plan->layers.size()) return;
    comps.hash = plan->layoutHash;
    comps.overviews.assign(plan->layers.size(), {});
    if (!editingEnabled || voiceMap.map.empty()) return;
    const int copied = std::min(plan->sessionLayerCount, static_cast<int>(plan->layers.size()));
    for (int j = 0; j < copied; ++j) {
        const Layer& member = plan->layers[j];
        const int c = member.foldIndex;
        if (member.foldState != kFoldFolded || c < 0 || c >= static_cast<int>(extents.size())) continue;
        const CompExtent& extent = extents[c];
        if (!(extent.end - extent.start > 1e-4f)) continue;
        const int v = VoiceOfLayer(voiceMap, engine, j, editingEnabled);
        if (v < 0) continue;
        std::vector<float>& overview = comps.overviews[c];
        if (overview.empty()) overview.assign(kOverviewPoints, 0.0f);
        if (!(member.duration > 1e-4f)) continue;
        const float* peaks = engine.voices[v].peakOverview;
        for (int k = 0; k < kOverviewPoints; ++k) {
            // Takes the middle of each peak's time slot, so a member that spans the whole extent
            // puts point k into point k.
            const float t = member.startTime + member.duration * (static_cast<float>(k) + 0.5f) / kOverviewPoints;
            const int p = TruncateToInt32(kOverviewPoints * (t - extent.start) / (extent.end - extent.start));
            // Squares are added here and the root is taken at the end, so levels combine by power:
            // 0.3 and 0.4 in one point give 0.5. The final cap holds louder sums at 1.
            if (p >= 0 && p < kOverviewPoints) overview[p] += peaks[k] * peaks[k];
        }
    }
    for (std::vector<float>& overview : comps.overviews) {
        for (float& value : overview) value = std::min(1.0f, std::sqrt(value));
    }
}

// Comps sit after the session layers in the plan, and j indexes the plan's layers and the extents
// alike, so the loop ends with the shorter list.
void DrawCompFadeMarks(const TimelineFrame& frame, const DeliveryPlan& plan, const std::vector<CompExtent>& extents) {
    ImDrawList* dl = frame.draw;
    const int count = std::min(static_cast<int>(plan.layers.size()), static_cast<int>(extents.size()));
    for (int j = std::max(0, plan.sessionLayerCount); j < count; ++j) {
        const CompExtent& e = extents[j];
        if (plan.layers[j].foldState != kFoldComp || !e.drawn) continue;
        const float xa = TimeToTimelineX(frame, e.start);
        const float xb = TimeToTimelineX(frame, e.end);
        const float w = xb - xa;
        if (w < 3 || xb < frame.laneLeft || xa > frame.LaneRight()) continue;
        const float span = e.end - e.start;
        const float y = e.y;
        const float yb = e.y + e.height;
        // Each fade gets at most half the width, so the two shapes cannot cross: 3 s of a 4 s comp
        // drawn 100 px wide gives 50, not 75.
        const float fi = e.fadeIn > 0.001f ? std::min(w / 2, w * e.fadeIn / span) : 0;
        const float fo = e.fadeOut > 0.001f ? std::min(w / 2, w * e.fadeOut / span) : 0;
        if (fi > 0.75f) {
            dl->AddTriangleFilled(ImVec2(xa - 1.5f, y), ImVec2(xa + fi, y), ImVec2(xa - 1.5f, yb), ThemePalette[kPaletteFadeShade]);
            dl->AddLine(ImVec2(xa + fi, y), ImVec2(xa - 1.5f, yb), White(50));
        }
        if (fo > 0.75f) {
            dl->AddTriangleFilled(ImVec2(xb + 1.5f, yb), ImVec2(xb + 1.5f, y), ImVec2(xb - fo, y), ThemePalette[kPaletteFadeShade]);
            dl->AddLine(ImVec2(xb - fo, y), ImVec2(xb + 1.5f, yb), White(50));
        }
    }
}
