/*
 * Derives the caption's project name from a path and eases its label factor frame by frame.
 */
#include "app/state/title_bar.h"

#include <algorithm>
#include <cmath>

std::string ProjectNameFromPath(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched in the bare file name, so dots in folder names don't count: "a.b/song.v2.x" gives
    // "song.v2".
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool EaseLabelFactor(float& factor, float target, float deltaTime) {
    // The time cap limits one call to 0.325 of the difference, however long the frame took.
    const float step = std::min(std::min(deltaTime, 0.025f) * 13.0f, 1.0f);
    factor += (target - factor) * step;
    if (std::fabs(target - factor) < 0.004f) factor = target;
    return factor != target;
}
