#include "library/layer_constructions.h"

#include <string_view>

#include "library/candidate_search.h"
#include "library/generation_curves.h"
#include "project/project_document.h"

namespace {

// One placeholder covering the event, as the construction leaves when it has no source to use.
void AppendSketchLayer(GenerationRun& run, EventBuild& build, std::string_view name, int procMode) {
    if (build.pinnedCount >= build.layerBudget) return;
    const Event& event = *build.event;
    Layer layer = NewEventLayer(build, SampleWeightCurve(event, SyncPosition(event)), build.pinnedCount, procMode);
    MarkSketchLayer(layer, name);
    layer.sourceDuration = event.duration;
    layer.fmt = NewLayerFormat(event, layer.filepath);
    run.document->layers.push_back(std::move(layer));
}

}  // namespace

// Interim: a "[Sketch] Alloy" placeholder ("not available") until the alloy construction lands.
void BuildAlloyLayers(GenerationRun& run, EventBuild& build) {
    AppendSketchLayer(run, build, "[Sketch] Alloy", kProcAlloy);
}

// Interim: a "[Sketch] Wash" placeholder ("not available") until the wash construction lands.
void BuildWashLayers(GenerationRun& run, EventBuild& build) {
    AppendSketchLayer(run, build, "[Sketch] Wash", kProcRegion);
}

// Interim: a "[Sketch] Fill" placeholder ("not available") until the fill construction lands.
void BuildFillLayers(GenerationRun& run, EventBuild& build) {
    AppendSketchLayer(run, build, "[Sketch] Fill", kProcFill);
}

// Interim: a "[Sketch] Scatter" placeholder ("not available") until the scatter construction lands.
void BuildScatterLayers(GenerationRun& run, EventBuild& build) {
    AppendSketchLayer(run, build, "[Sketch] Scatter", kProcClip);
}

// Interim: a "[Sketch] Layer" placeholder ("not available") until the level construction lands.
void BuildLevelLayers(GenerationRun& run, EventBuild& build) {
    AppendSketchLayer(run, build, "[Sketch] Layer", kProcClip);
}
