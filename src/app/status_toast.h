#pragma once
// The one footer message of the program: any code on the UI thread sets both fields to show it.

#include <string>

struct StatusToast {
    std::string text;
    float secondsLeft = 0;  // shown while above 0; the UI counts it down by the frame time
};
