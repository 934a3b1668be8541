/*
 * Builds the delivery plan in three steps: the layers are fitted to the layout, the fold comps are
 * rendered if asked for, and the report is written. The steps share the plan, and the order
 * matters because rendering changes fold states that the fit assigned. Comp audio ends up in
 * plan.compVoices, while its timing and gain curve go back to the comp's layer.
 */
#include "export/render/delivery_plan_build.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_fit.h"
#include "export/plan/fold_classes.h"
#include "export/render/fold_comp_render.h"

namespace {

bool ValidPlanLayer(const DeliveryPlan& plan, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < plan.layers.size();
}

// Renders every live comp and settles the fold states of comps and members without audio.
void RenderPlanComps(DeliveryPlan& plan, const MixEngine& engine, int sampleRate, bool clipGain) {
    for (std::size_t f = 0; f < plan.folds.size(); ++f) {
        const Fold& fold = plan.folds[f];
        if (fold.members.empty() || !ValidPlanLayer(plan, fold.comp)) continue;
        const int compIndex = fold.comp;
        if (plan.layers[static_cast<std::size_t>(compIndex)].foldState != kFoldComp) continue;
        const int compFormat = plan.layers[static_cast<std::size_t>(compIndex)].fmt;
        const int first = fold.members.front();
        const bool surround = compFormat == kFormat51 || compFormat == kFormat71;
        // The first member stands for the whole fold when the LFE send is chosen; a comp in any
        // format but 5.1 or 7.1 sends nothing.
        const float lfeGain = surround && ValidPlanLayer(plan, first) &&
                                      IsFirstBandDominant(plan.layers[static_cast<std::size_t>(first)])
                                  ? kCompLfeGain
                                  : 0.0f;
        Voice voice;
        float fadeIn = 0.0f;
        float fadeOut = 0.0f;
        bool carried = false;
        std::vector<float> curve(kLayerCurvePoints, 0.0f);
        std::vector<int> missing;
        RenderFoldComps(plan, fold, engine, sampleRate, compFormat, lfeGain, &voice, &fadeIn, &fadeOut, clipGain,
                        &carried, curve.data(), &missing);
        // Members without audio are released before the comp is judged, so the revert loop further
        // down passes over them: their state is no longer kFoldFolded.
        for (const int member : missing) {
            if (!ValidPlanLayer(plan, member)) continue;
            Layer& layer = plan.layers[static_cast<std::size_t>(member)];
            layer.foldState = kFoldNone;
            layer.foldIndex = -1;
            std::printf("[Delivery] fold member %d had no cached audio - shipping it unfolded\n", member);
        }
        Layer& comp = plan.layers[static_cast<std::size_t>(compIndex)];
        if (voice.frameCount > 0) {
            // The float start and the rest of the comp's double start, so the comp sounds on the
            // sample its rendered Voice starts on.
            comp.startTime = static_cast<float>(voice.start);
            // Near 1000 s neighbouring floats are about 0.00006 s apart, almost 3 samples at 48
            // kHz, so the rounded start alone could miss the sample.
            comp.deconOffset = static_cast<float>(voice.start - static_cast<double>(comp.startTime));
            comp.duration = voice.duration;
            comp.fadeIn = fadeIn;
            comp.fadeOut = fadeOut;
            // The curve is read only when the render reports it as carried; otherwise it may still
            // hold its initial zeros.
            if (carried) {
                comp.intGain.Assign(curve.data());
                comp.hasIntGain = true;
            }
            // The rendered Voice takes the identity of the comp's layer, so it can be traced back
            // through layerIndex. A comp without audio adds no entry, so compVoices does not run
            // parallel to plan.folds.
            voice.layerIndex = compIndex;
            voice.layerId = comp.id;
            voice.group = comp.group;
            voice.track = comp.groupTrack;
            voice.eventIdx = comp.eventIdx;
            plan.compVoices.push_back(std::move(voice));
            continue;
        }
        for (const int member : fold.members) {
            if (!ValidPlanLayer(plan, member)) continue;
            Layer& layer = plan.layers[static_cast<std::size_t>(member)];
            if (layer.foldState != kFoldFolded) continue;
            layer.foldState = kFoldNone;
            layer.foldIndex = -1;
        }
        comp.foldState = kFoldDeferred;
        std::printf("[Delivery] fold comp %d had no audio - %d member(s) reverted to unfolded\n", compIndex,
                    static_cast<int>(fold.members.size()));
    }
}

}  // namespace

void BuildDeliveryPlan(DeliveryPlan& plan, const std::vector<Layer>& layers, const std::vector<Event>& events,
                       const TrackLayout& layout, const MixEngine& engine, int sampleRate, bool keepSourceChannels,
                       bool renderComps, bool clipGain) {
    DeliveryFitResult fit;
    FitDeliveryPlan(plan, layers, events, layout, keepSourceChannels, fit);
    // An unfitted plan gets neither comps nor a report.
    if (!plan.fitted) return;
    if (renderComps) RenderPlanComps(plan, engine, sampleRate, clipGain);
    // Comes last so that the plan it receives has its fold states settled.
    WriteDeliveryReport(plan, fit);
}
