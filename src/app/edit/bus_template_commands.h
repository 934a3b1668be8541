#pragma once
// The bus template commands on the open project and the user's template list (gApp.busTemplates),
// kept in the preferences folder (GetAppDataDir).
//
// Calling order of the Track Layout panel for Apply: PushUndoSnapshot, ApplyBusTemplate, then
// RepackTracksAndRemapVoices (app/edit/bus_commands.h), so that one undo restores the old layout.

#include <string_view>

#include "export/plan/bus_templates.h"

// Stores the open project's busses as a template of that name (replacing one of the same name in
// its place) and saves the list. An empty name does nothing. UI thread.
void SaveBusesAsTemplate(std::string_view name);

// Replaces the open project's busses by the template's, resets the engine's per-bus mixer values
// of every applied bus (gain 1, mute and solo off, reverb send 0.2, loudness target the bus's),
// shows every applied bus's lanes and marks the project changed. Returns how many events lost their
// explicit bus. Pushes no undo step and does not repack. UI thread.
int ApplyBusTemplate(const BusTemplate& busTemplate);
