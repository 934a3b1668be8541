#include "library/bed_layers.h"

#include "project/project_document.h"

// Interim: changes nothing ("not available") until the library's bed layer sync lands.
bool SyncBedLayers(ProjectDocument& document, int eventIndex) {
    (void)document;
    (void)eventIndex;
    return false;
}
