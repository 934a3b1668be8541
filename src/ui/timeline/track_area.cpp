/*
 * Draws one frame of the timeline's track band: the backdrop, the bus headers, an optional heat
 * map and the layer blocks. DrawTrackArea first steps the transition between the project's rows
 * and the delivered ones, then picks the layout of the delivery plan or the last one read from the
 * project. Headers have to come before blocks, because DrawBusHeaders stores each shown bus's
 * offset in state.rows and DrawBlock places its blocks from those offsets. A null plan means the
 * project itself is on show; with a plan, folds, fade marks and deferred outlines come into play
 * and the header toggles go away. The file-wide state carries the transition, the voice map and
 * the fold data between these steps and from one frame to the next.
 */
#include "ui/timeline/track_area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/engine/delivery_preview_plan.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/track_area_layout.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/band_overlap.h"
#include "export/plan/delivery_plan.h"
#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "ui/timeline/block_contents.h"
#include "ui/widgets/small_widgets.h"

namespace {

constexpr uint32_t kUnweightedGrey = 0xC8918C8C;
constexpr int kHeatBands = 5;
// Width in pixels of one heat map column; the overlap is computed once per band for each column,
// so a smaller step costs more calls per frame.
constexpr float kHeatStep = 4;

// A selection outline held back while the delivery preview draws its blocks. It is painted after
// the last block, so that a later block on the same spot cannot cover it.
struct DeferredOutline {
    ImVec2 min;
    ImVec2 max;
    uint32_t colour = 0;
};

// What the track area keeps from frame to frame.
struct TrackAreaState {
    PreviewTransition transition;
    LayerVoiceMap voiceMap;
    // Indexed by the plan's foldIndex, as are the overviews in comps; both are refreshed from the
    // same plan within a frame.
    std::vector<CompExtent> compExtents;
    std::vector<DeferredOutline> deferredOutlines;
    CompOverviews comps;
    TrackLayout lastLayout;  // the project's layout as last read under the layers lock
    TrackAreaRows rows;
};

TrackAreaState state;

// The engine mutex, try-locked for the blocks while another thread may be growing the voice list.
class VoiceReadLock {
public:
    // Without contention the voices are readable and the mutex is left alone. With contention,
    // readability depends on try_lock, which does not wait, so the UI thread is not held up by a
    // build or an export.
    VoiceReadLock(std::mutex& mutex, bool contended) : mutex_(mutex) {
        locked_ = contended && mutex.try_lock();
        readable_ = !contended || locked_;
    }
    ~VoiceReadLock() {
        // Unlocks only what this object locked; readable_ is no substitute for the test, since it
        // is also true when no lock was taken.
        if (locked_) mutex_.unlock();
    }
    VoiceReadLock(const VoiceReadLock&) = delete;
    VoiceReadLock& operator=(const VoiceReadLock&) = delete;
    bool readable() const { return readable_; }

private:
    std::mutex& mutex_;
    bool locked_ = false;
    bool readable_ = false;
};

void DrawHeaderBox(const TimelineFrame& frame, float y, float height, uint32_t colour, int fillAlpha, int lineAlpha,
                   int textAlpha, const char* name) {
    ImDrawList* draw = frame.draw;
    const float x0 = frame.winX + 10;
    const float x1 = frame.winX + 2 + frame.labelWidth;
    draw->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + height), ColorWithAlpha(colour, fillAlpha), 3.0f);
    draw->AddRect(ImVec2(x0, y), ImVec2(x1, y + height), ColorWithAlpha(colour, lineAlpha), 3.0f, 0, 1.0f);
    // A box squeezed below the label's height takes a smaller label; too small for one, none.
    const float fontSize = std::min(frame.labelFontSize, height);
    // With a label size of 13, a box 10 high gets text of size 10, and a box 5 high stays without
    // text.
    if (fontSize < 7.0f) return;
    const ImVec2 size = frame.labelFont->CalcTextSizeA(fontSize, 1e9f, 0, name);
    draw->AddText(frame.labelFont, fontSize, ImVec2(x0 + (x1 - x0 - size.x) / 2, y + (height - size.y) / 2),
                  ColorWithAlpha(colour, textAlpha), name);
}

// The click-to-hide toggle over a header box; not offered above the track area, where it would
// cover the other lanes' labels.
void HeaderToggle(const TimelineFrame& frame, int bus, float y, float height, const char* name, bool shown) {
    if (y < frame.trackTop) return;
    char id[16];
    // The widget id comes from the bus index, not the name, so two busses with the same name keep
    // separate toggles.
    std::snprintf(id, sizeof id, "##gtog%d", bus);
    ImGui::SetCursorScreenPos(ImVec2(frame.winX + 10, y));
    // The width equals that of the header box: (winX + 2 + labelWidth) - (winX + 10) is labelWidth
    // - 8. The floor of 1 is there because ImGui does not accept an invisible button of zero size.
    if (ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, frame.labelWidth - 8), std::max(1.0f, height)))) {
        // This frame's rows were computed from the old value, so the layout follows the click on
        // the next frame.
        gApp.busVisible[bus] = !gApp.busVisible[bus];
    }
    if (ImGui::IsItemHovered()) {
        if (shown) {
            ShowTooltip("%s - click to hide", name);
        } else {
            ShowTooltip("%s (hidden) - click to show", name);
        }
    }
}

// Walks the busses in display order with o as the running offset below trackTop + 2. A shown bus
// advances it by its rows, a hidden one by a single header line. With rowH 20, a bus of three
// tracks moves o on by 3 * 21 = 63.
void DrawBusHeaders(const TimelineFrame& frame, const TrackLayout& layout, const DeliveryPlan* plan,
                    const TrackRowFrame& rows, float headerLineH) {
    ImDrawList* draw = frame.draw;
    const float bottom = frame.trackTop + frame.trackHeight;
    draw->PushClipRect(ImVec2(frame.winX + 8, frame.trackTop), ImVec2(frame.LaneRight(), bottom), true);
    float o = rows.firstOffset;
    bool firstDrawn = true;
    const int count = std::clamp(layout.busCount, 0, kMaxBusses);
    for (int p = 0; p < count; ++p) {
        const int b = GetBusAtOrderPosition(layout, p);
        if (b < 0 || b >= kMaxBusses) continue;
        const Bus& bus = layout.buses[b];
        const int n = bus.tracksUsed;
        // A bus with no tracks in use gets neither a header nor any space.
        if (n <= 0) continue;
        char name[sizeof bus.name + 1];
        CopyFixedText(name, FixedTextView(bus.name));
        const uint32_t colour = GetTrackPaletteColor(bus.colorIdx);
        // The same 2 pixel inset is added to the block target in DrawBlock; the two must change
        // together or the headers no longer line up with their rows.
        const float y = frame.trackTop + 2 + o;
        if (IsBusShown(plan, gApp.busVisible, b)) {
            // Stored before the test against the bottom edge, because DrawBlock takes its targets
            // from it even for a bus that starts out of view.
            state.rows.busTop[b] = o;
            const float advance = static_cast<float>(n) * (rows.rowH + 1);
            if (y >= bottom) {
                o += advance;
                continue;
            }
            if (!firstDrawn) {
                draw->AddLine(ImVec2(frame.winX + 8, y - 1), ImVec2(frame.LaneRight(), y - 1), PaletteColor(kPaletteSeparator, 200), 1.0f);
            }
            firstDrawn = false;
            // The header stays within its bus's rows, so that the next bus's header starts below it.
            const float height = std::min(headerLineH, advance - 2);
            DrawHeaderBox(frame, y, height, colour, 60, 100, 240, name);
            if (plan == nullptr) HeaderToggle(frame, b, y, height, name, true);
            o += advance;
        } else if (!rows.focusRows) {
            state.rows.busTop[b] = o;
            DrawHeaderBox(frame, y, headerLineH, colour, 15, 30, 80, name);
            if (plan == nullptr) HeaderToggle(frame, b, y, headerLineH, name, false);
            o += headerLineH + 2;
        }
    }
    draw->PopClipRect();
}

// Samples the band overlap at the left edge of each column and stacks the bands with band 0 at the
// bottom. It reads gDoc, so the caller must hold the layers lock.
void DrawHeatMap(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    const float cell = frame.trackHeight / kHeatBands;
    for (float x = frame.laneLeft; x < frame.LaneRight(); x += kHeatStep) {
        const float t = TimelineXToTime(frame, x);
        for (int b = 0; b < kHeatBands; ++b) {
            const float v = ComputeBandOverlapAt(gDoc, t, b, false);
            // Written as a negated comparison so that a NaN is skipped along with the faint
            // values.
            if (!(v >= 0.05f)) continue;
            // An overlap of 3 or more gives full strength. At 1.5, r is 0.5 and the cell gets red
            // 127, green 90 and alpha 70.
            const float r = std::clamp(v / 3, 0.0f, 1.0f);
            const float y = frame.trackTop + 2 + static_cast<float>(kHeatBands - 1 - b) * cell;
            draw->AddRectFilled(ImVec2(x, y), ImVec2(x + kHeatStep, y + cell),
                                IM_COL32(TruncateToInt32(255 * r), TruncateToInt32(180 * (1 - r)), 0,
                                         TruncateToInt32(40 + 60 * r)));
        }
    }
}

// Colouring by weight takes precedence over the shape: a Clip is grey there only if its weight is
// negative. The bus index is used unchecked, so the caller must have tested its range.
uint32_t BlockColour(const Layer& layer, const Event* event, const TrackLayout& layout, int bus) {
    if (gApp.colorByWeight) {
        const float w = BlockWeight(layer, event);
        return w >= 0 ? WeightColor(w) : kUnweightedGrey;
    }
    if (event != nullptr && event->shape == kShapeClip) return kUnweightedGrey;
    return GetTrackPaletteColor(layout.buses[bus].colorIdx);
}

// Everything a block needs from the frame's shared state.
struct BlockPass {
    const TimelineFrame* frame = nullptr;
    const TrackLayout* layout = nullptr;
    const DeliveryPlan* plan = nullptr;
    float eased = 1;
    float rowH = 0;
    bool editing = false;         // voices may be read
    // partialBuild and fullBuild exclude each other, and both are false when no build is running.
    bool partialBuild = false;
    bool fullBuild = false;
    bool voicesReady = false;
};

// Draws layer i, or returns early when it is filtered out, out of view or faded away. It needs the
// layers lock, the busTop offsets of this frame and a voice map already updated for this pass.
void DrawBlock(const BlockPass& pass, int i) {
    const TimelineFrame& frame = *pass.frame;
    ImDrawList* draw = frame.draw;
    const Layer& layer = gDoc.layers[i];
    // A layer may have no valid event, in which case event is null and the later steps have to
    // test it before use.
    const Event* event = IsEventIndex(gDoc, layer.eventIdx) ? &gDoc.events[layer.eventIdx] : nullptr;
    const DeliveryPlan* plan = pass.plan;
    // 1 and 2: bus, lane and span.
    const int bus = TrackOfBlock(gDoc, plan, i, layer);
    // The range test comes first, since bus goes on to index the visibility flags, busTop and the
    // layout's busses.
    if (bus < 0 || bus >= std::clamp(pass.layout->busCount, 0, kMaxBusses) || !IsBusShown(plan, gApp.busVisible, bus)) return;
    const int lane = LaneOfBlock(plan, i, layer);
    const int fold = FoldStateOfBlock(plan, i);
    if (layer.groupTrack < 0) return;
    float start = layer.startTime;
    float end = start + layer.duration;
    float alpha = 1;
    bool hidden = false;
    CompExtent* comp = nullptr;
    int compIndex = -1;
    // 3: a fold's first member stretches over the fold; the others fade out.
    if (plan != nullptr && fold == kFoldFolded) {
        const int c = plan->layers[i].foldIndex;
        // An index outside the extents, or an empty extent, leaves the layer with its own span and
        // full alpha. For members at 2 to 4 and 5 to 9 in an extent of 2 to 9, the first member is
        // drawn from 2 to 9, while the second has alpha 0.75 when eased is 0.25.
        if (c >= 0 && c < static_cast<int>(state.compExtents.size()) && state.compExtents[c].end > state.compExtents[c].start) {
            CompExtent& extent = state.compExtents[c];
            if (i == extent.firstMember) {
                comp = &extent;
                compIndex = c;
                start = extent.start;
                end = extent.end;
            } else if (state.transition.previewBlend >= 1) {
                hidden = true;
            } else {
                alpha = 1 - pass.eased;
            }
        }
    }
    // 4 to 6: where it lies.
    const float x0 = TimeToTimelineX(frame, start);
    const float x1 = TimeToTimelineX(frame, end);
    if (x1 < frame.laneLeft || x0 > frame.LaneRight()) return;
    BlockRect rect;
    rect.x0 = x0;
    rect.x1 = x1;
    // The visible edges are cut to the lane and rounded outwards to whole pixels, while x0 and x1
    // keep the true span. A block from 100.4 to 180.2 in a lane starting at 120 gets vx0 120 and
    // vx1 181.
    rect.vx0 = std::floor(std::max(x0, frame.laneLeft));
    rect.vx1 = std::ceil(std::min(x1, frame.LaneRight()));
    // Rows are rowH + 1 apart: at rowH 20, lane 2 starts 42 pixels below lane 0.
    const BlockPlacement target{state.rows.busTop[bus] + 2 + static_cast<float>(lane) * (pass.rowH + 1), pass.rowH};
    const BlockPlacement placed =
        PlaceBlock(state.transition, layer.id, target, pass.eased, static_cast<int>(gDoc.layers.size()));
    rect.h = placed.height;
    rect.top = std::floor(placed.y + frame.trackTop);
    if (!(rect.top <= frame.trackTop + frame.trackHeight && rect.top + rect.h >= frame.trackTop)) return;
    // 7
    if (comp != nullptr && !comp->drawn) {
        comp->y = rect.top;
        comp->height = rect.h;
        comp->drawn = true;
    }
    // Tested only here, so that a hidden fold member in view still goes through PlaceBlock with
    // the shared transition.
    if (hidden) return;
    // 8 to 10: colour and state.
    uint32_t colour = BlockColour(layer, event, *pass.layout, bus);
    const bool muted = layer.muted || (event != nullptr && event->muted);
    if (muted) {
        // The delivery preview leaves muted layers out; the project view keeps them in the muted
        // colour.
        if (plan != nullptr) return;
        colour = ThemePalette[kPaletteMuted];
    }
    const bool selected = event != nullptr && gApp.selectedEvents.count(layer.eventIdx) > 0;
    const int voiceIndex = VoiceOfLayer(state.voiceMap, gEngine, i, pass.editing);
    const Voice* voice = voiceIndex >= 0 ? &gEngine.voices[voiceIndex] : nullptr;
    if (pass.partialBuild && voice == nullptr) colour = PaletteColor(kPaletteDimText, 120);
    // In a full build a layer without a voice is not drawn, so blocks appear as their voices
    // arrive, and they stay dim until voicesReady is set. A partial build instead keeps the
    // voiceless blocks and dims them.
    if (pass.fullBuild) {
        if (voice == nullptr) return;
        if (!pass.voicesReady) colour = PaletteColor(kPaletteDimText, 120);
    }
    // 11: the body.
    const int shape = event != nullptr ? event->shape : -1;
    if (shape == kShapeFill) {
        // The voice may be null here, unlike in the waveform branch below. A Fill is drawn as its
        // envelope either way.
        DrawFillEnvelope(frame, rect, colour, muted, layer, *event, voice);
    } else if (voice != nullptr && rect.vx1 - rect.vx0 > 4) {
        if (shape == kShapeClip) {
            DrawClipSourceWaveform(frame, rect, colour, muted, selected, layer, *event);
        } else {
            const float* peaks = voice->peakOverview;
            int count = kOverviewPoints;
            // A fold's first member shows the overview of the whole fold when one exists;
            // otherwise its own voice's peaks are stretched over the span.
            if (comp != nullptr && compIndex < static_cast<int>(state.comps.overviews.size()) &&
                !state.comps.overviews[compIndex].empty()) {
                peaks = state.comps.overviews[compIndex].data();
                count = static_cast<int>(state.comps.overviews[compIndex].size());
            }
            float u0 = 0;
            float u1 = 1;
            VisibleBlockFractions(rect, u0, u1);
            // Layer fades are passed as 0 in the delivery preview, where the fold fades are marked
            // separately after the blocks.
            const float fadeIn = plan != nullptr ? 0 : BlockFadeFraction(layer.fadeIn, layer.duration);
            const float fadeOut = plan != nullptr ? 0 : BlockFadeFraction(layer.fadeOut, layer.duration);
            DrawBlockWaveform(draw, ImVec2(rect.vx0, rect.top), ImVec2(rect.vx1 - rect.vx0, rect.h), colour, peaks, count,
                              fadeIn, fadeOut, muted, u0, u1, selected, alpha);
        }
    } else {
        // Muted wins over selected. A normal block at alpha 0.5 gets 0.5 * 230 + 0.5, cut to 115.
        const int a = muted ? 40 : selected ? 255 : 230;
        draw->AddRectFilled(ImVec2(rect.vx0, rect.top), ImVec2(rect.vx1, rect.top + rect.h),
                            ColorWithAlpha(colour, alpha < 0.999f ? TruncateToInt32(alpha * a + 0.5f) : a));
    }
    if (voice != nullptr) DrawSpliceMarks(draw, rect, *voice, shape == kShapeFill || shape == kShapeBed, muted);
    // 12 to 14: outlines.
    const ImVec2 corner0(rect.vx0, rect.top);
    const ImVec2 corner1(rect.vx1, rect.top + rect.h);
    if (selected && i != gApp.auditionLayer) {
        const uint32_t outline = SelectionOutlineColour(colour);
        if (plan == nullptr) {
            draw->AddRect(corner0, corner1, ColorWithAlpha(outline, 220), 0, 0, 1.5f);
        } else {
            const int a = TruncateToInt32(alpha * 220 + 0.5f);
            // Nearly faded outlines are dropped: at alpha 0.01 the result is 2, below the limit of
            // 4.
            if (a >= 4) state.deferredOutlines.push_back({corner0, corner1, ColorWithAlpha(outline, a)});
        }
    }
    if (i == gApp.auditionLayer) {
        // The sine swings the opacity between 105 and 255, so the outline stays visible at its
        // weakest.
        const int pulse = TruncateToInt32(std::sin(4 * gApp.uiClock) * 75 + 180);
        draw->AddRect(corner0, corner1, PaletteColor(kPaletteAudition, pulse), 0, 0, 2.0f);
    }
    if (plan != nullptr && fold == kFoldDeferred) {
        draw->AddRectFilled(corner0, corner1, PaletteColor(kPaletteDanger, 70));
        draw->AddRect(corner0, corner1, PaletteColor(kPaletteDanger, 230), 0, 0, 2.0f);
    }
}

void DrawBlocks(const TimelineFrame& frame, const TrackLayout& layout, const DeliveryPlan* plan, float eased, float rowH) {
    const BusyTask& busy = gApp.busyTask;
    const bool busyNow = busy.busy.load();
    const bool building = busyNow && busy.building;
    // Must live to the end of the function: DrawBlock keeps pointers into gEngine.voices, and a
    // list that grows under them could move its elements.
    VoiceReadLock voiceLock(gEngine.mutex, busyNow || gApp.exportJob.running.load());
    BlockPass pass;
    pass.frame = &frame;
    pass.layout = &layout;
    pass.plan = plan;
    pass.eased = eased;
    pass.rowH = rowH;
    pass.editing = frame.editingEnabled && voiceLock.readable();
    pass.partialBuild = building && busy.partialBuild;
    pass.fullBuild = building && !busy.partialBuild;
    pass.voicesReady = gEngine.voicesReady.load();
    // The voice map comes first, because the fold overviews are built from it and DrawBlock looks
    // up its voices through it.
    UpdateLayerVoiceMap(state.voiceMap, gEngine, pass.editing);
    UpdateCompOverviews(state.comps, plan, state.compExtents, state.voiceMap, gEngine, pass.editing);

    ImDrawList* draw = frame.draw;
    draw->PushClipRect(ImVec2(frame.laneLeft, frame.trackTop), ImVec2(frame.LaneRight(), frame.trackTop + frame.trackHeight), true);
    state.deferredOutlines.clear();
    // Takes the smaller of the frame's count and the real size, so that the loop cannot index past
    // the end of the layers.
    const int count = std::min(frame.drawableLayerCount, static_cast<int>(gDoc.layers.size()));
    for (int i = 0; i < count; ++i) DrawBlock(pass, i);
    if (plan != nullptr) {
        DrawCompFadeMarks(frame, *plan, state.compExtents);
        for (const DeferredOutline& outline : state.deferredOutlines) {
            draw->AddRect(outline.min, outline.max, outline.colour, 0, 0, 1.5f);
        }
    }
    draw->PopClipRect();
}

}  // namespace

void DrawTrackArea(const TimelineFrame& frame) {
    // Cleared before the early returns, so that rowH reads 0 whenever the frame stops short of
    // laying out rows.
    state.rows = TrackAreaRows{};
    if (gApp.eventLaneExpanded) return;
    ImDrawList* draw = frame.draw;
    draw->AddRectFilled(ImVec2(frame.laneLeft, frame.trackTop), ImVec2(frame.LaneRight(), frame.trackTop + frame.trackHeight),
                        PaletteColor(kPaletteLaneColumn, 255), 2.0f);
    // The move between the project's rows and the delivered ones.
    const float eased = StepPreviewTransition(state.transition, GetDeliveryPreviewPlan() != nullptr, ImGui::GetIO().DeltaTime,
                                              gApp.uiClock, gApp.previewHoldUntil, gApp.uiAnimating);
    const DeliveryPlan* plan = GetDeliveryPreviewPlan();
    BuildCompExtents(plan, state.compExtents);
    if (!gDoc.built || frame.traceMode) return;

    // Keeps a copy, so that a frame without the lock can still draw headers from state.lastLayout
    // instead of the live layout.
    if (frame.layersLocked) state.lastLayout = gDoc.trackLayout;
    const TrackLayout& layout = plan != nullptr ? plan->layout : state.lastLayout;
    const float headerLineH = 2 + frame.labelFontSize;
    // The focus selection is applied only under the layers lock; without it the rows are laid out
    // as if there were no focus.
    const std::set<int>* focus =
        gApp.audioFocusActive && frame.layersLocked ? &gApp.audioFocusSelection : nullptr;
    const TrackRowFrame rows =
        ComputeTrackRows(gDoc, layout, plan, gApp.busVisible, focus, frame.trackHeight, headerLineH);
    state.rows.rowH = rows.rowH;
    DrawBusHeaders(frame, layout, plan, rows, headerLineH);
    // The heat map and the blocks read the layers, which only the frame's lock makes safe.
    if (!frame.layersLocked) return;
    // Drawn before the blocks so that it lies beneath them.
    if (gApp.showSpectralHeatmap) DrawHeatMap(frame);
    DrawBlocks(frame, layout, plan, eased, rows.rowH);
}

// The reference stays valid, but the next DrawTrackArea resets and refills what it refers to; copy
// the rows to keep them longer.
const TrackAreaRows& LastTrackAreaRows() { return state.rows; }
