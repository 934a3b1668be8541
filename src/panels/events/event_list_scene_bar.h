#pragma once
// The scene bar at the top of the Events tab's list: the scene choice (or the chosen scene's name
// field while it is renamed), then the buttons that make a scene of the work area, rename and delete
// the chosen scene and ask the timeline for its background.

// Draws the bar at the cursor, width wide (UI units).
void DrawEventListSceneBar(float width);

// Whether the chosen scene's name field is shown (tests).
bool EventListSceneRenameActive();
