#include "app/prefs.h"

#include <cstdio>

// Interim: says the preferences file is not available until the preferences file lands.
void SavePrefs() {
    static bool told = false;
    if (!told) std::printf("[SavePrefs] The preferences file is not available yet\n");
    told = true;
}
