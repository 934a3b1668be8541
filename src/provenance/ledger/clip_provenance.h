#pragma once
// Reading the recipe or manifest that a bounced or exported audio file carries back into its Clip
// event, so that "Revert to Recipe" can make the clip's events again.
//
// The recipe block wins over the manifest here (the opposite of ReadFileProvenance): a clip keeps
// the events in the form the recipe carries them, with their times as written; a manifest's event
// times are relative to its t0, and a ledger record's are made so. Only the events are kept.

#include <string>


struct Event;

// Fills the clip event's bounceSource from the file's embedded recipe, else its embedded manifest,
// else its ledger record; true when events were found. Nothing happens (false) when bounceSource
// is already filled or the path is empty; the event is changed only on success.
bool ReadClipProvenance(Event& clipEvent, const std::string& path);
