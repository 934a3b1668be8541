#pragma once
// Files and folders dropped onto the main window, sorted into the pending fields of the application
// state that the next frame takes: a video to load, a trace file to read, folders for the library and
// audio files for Clip events (or one Bed event when Alt was held), and an AAF session or a session
// text to reconform.

#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"

// The text after the last '.' of the path's last component; empty without such a dot.
std::string_view DropPathExtension(std::string_view path);

bool IsDropVideoExtension(std::string_view extension);  // case does not matter
bool IsDropAudioExtension(std::string_view extension);  // case does not matter

// Sorts one drop: the first matching rule takes each path (video, "qvtrace" in lower case only,
// folder, audio, an "aaf" file or a text file that reads as session text, the last of them kept
// for reconform); the rest are ignored. Stores the drop point (UI units), clears the drag-kind
// flags, and records altHeld in dropAltHeld when an audio file was taken. True when any path was
// taken.
bool TakeDroppedPaths(AppState& app, const std::vector<std::string>& paths, bool altHeld, float pointX, float pointY);
