#pragma once
// The recent-projects list the launcher and the File menu show, newest first.

#include <string>
#include <string_view>

#include "app/state/app_state.h"

// True when a recent-project path may be kept: not empty, holding '/' or '\', and no byte below
// 0x20 other than tab.
bool IsRecentProjectPathValid(std::string_view path);

// Puts path at the front of the recent list (an equal entry moves there), keeps the ten newest and
// marks the recent menu for a rebuild. An invalid path is ignored. Does not save.
void AddRecentProject(AppState& app, const std::string& path);
