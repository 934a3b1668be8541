/*
 * Searches the model's static tables one entry after another and returns an index, or -1 when
 * nothing matches, which callers must test before indexing.
 */
#include "aaf/file/aaf_model.h"

int FindAafClass(const AafAuid& auid) {
    for (int i = 0; i < kAafClassCount; ++i)
        if (kAafClasses[i].auid == auid) return i;
    return -1;
}

int FindAafType(const AafAuid& auid) {
    for (int i = 0; i < kAafTypeCount; ++i)
        if (kAafTypes[i].auid == auid) return i;
    return -1;
}

int FindAafPropertyByPid(std::uint16_t pid) {
    // Table entries without a fixed pid hold 0, so a search for 0 would wrongly match the first of
    // them.
    if (pid == 0) return -1;
    for (int i = 0; i < kAafPropertyCount; ++i)
        if (kAafProperties[i].pid == pid) return i;
    return -1;
}

int FindAafPropertyByAuid(const AafAuid& auid) {
    for (int i = 0; i < kAafPropertyCount; ++i)
        if (kAafProperties[i].auid == auid) return i;
    return -1;
}

int AafPropertyOwner(int property) {
    for (int i = 0; i < kAafClassCount; ++i) {
        const AafClassInfo& c = kAafClasses[i];
        if (property >= c.firstProperty && property < c.firstProperty + c.propertyCount) return i;
    }
    return -1;
}

bool AafClassIsA(int cls, int ancestor) {
    // The depth limit ends the walk even if parent links form a loop. A class counts as its own
    // ancestor.
    for (int depth = 0; cls >= 0 && depth < kAafClassCount; ++depth) {
        if (cls == ancestor) return true;
        cls = kAafClasses[cls].parent;
    }
    return false;
}
