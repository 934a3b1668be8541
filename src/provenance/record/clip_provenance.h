#pragma once
// Reading the recipe or manifest that a bounced audio file carries back into its Clip event.

#include <string>

struct Event;

// Fills the clip event's bounceSource from the file's embedded recipe or manifest; true when
// events were found. Nothing happens when bounceSource is already filled or the path is empty.
bool ReadClipProvenance(Event& clipEvent, const std::string& path);
