#pragma once
// Commands of the main menu and the shortcuts, as the window layer hands them to the application.

#include "app/state/app_state.h"

constexpr int kCommandExit = 900;
constexpr int kCommandClearRecent = 901;

// 900 (Exit) is a close request; 901 (Clear Menu of Open Recent) empties the recent projects and
// saves the preferences at once; any other non-zero id goes to pendingCommand for the next frame.
void RouteWindowCommand(AppState& app, int commandId);
