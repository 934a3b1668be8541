#include "project/project_document.h"

ProjectDocument gDoc;

void InitProjectDocument(ProjectDocument& document) {
    static_cast<ProjectDocumentFields&>(document) = ProjectDocumentFields{};
    document.stableLayerCount.store(0, std::memory_order_release);
    // The counters only grow: caches keyed on them must not match a value of the old contents.
    document.layersEditGeneration.fetch_add(1);
    document.eventsEditGeneration.fetch_add(1);
    document.layoutGeneration.fetch_add(1);
}

const char* GetEventShapeName(const ProjectDocument& document, const Event& event) {
    const int index = event.userShapeIdx;
    if (index >= 0 && index < static_cast<int>(document.userShapes.size())) {
        return document.userShapes[index].name;
    }
    return EventShapeName(event.shape);
}
