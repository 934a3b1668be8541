#pragma once
// The markers of an imported session text, which the application state holds. Plain data; the
// import fills them.

#include <cstdint>

// One marker of an imported session text, and one scene boundary of it.
struct SessionMarker {
    int32_t kind = 0;  // EventShape of the event to create: 0 Spot, 1 Bloom
    float time = 0;
    float duration = 3.0f;
    float weightCenter = 0.3f;
    float spread = -1.0f;     // -1 keeps the event's default
    float gain = -1.0f;       // -1 gives 1.0
    float syncRatio = -1.0f;  // -1 keeps the event's default
    char text[128] = {};
    char name[128] = {};
    char recipeName[64] = {};
    bool enabled = true;
};

struct SceneMarker {
    float time = 0;
    char name[64] = {};
    char text[128] = {};
};
