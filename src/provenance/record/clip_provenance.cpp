#include "provenance/record/clip_provenance.h"

#include "project/event.h"

// Interim: reads nothing ("not available") until the provenance readers land.
bool ReadClipProvenance(Event& clipEvent, const std::string& path) {
    (void)clipEvent;
    (void)path;
    return false;
}
