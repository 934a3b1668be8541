#pragma once
// Saving, listing and placing chains on the open project (UI thread).

#include <string>
#include <vector>

#include "project/chain_file.h"

struct AppState;
struct ProjectDocument;

// Writes the listed events as the chain called name into the Chains folder (see WritePresetFile: a
// file holding another chain is never replaced). False, with the reason in error and on the status
// toast, when there is no Chains folder, no valid index, or the folder or file cannot be written.
// The caller then runs ScanChainFolder.
bool SaveChain(const char* name, const std::vector<Event>& events, const std::vector<int>& indices,
               std::string* error = nullptr);

// Rebuilds ChainList from the Chains folder, sorted by name.
// problems, when given, receives a line per damaged file (DescribeDamagedPresetFile).
void ScanChainFolder(std::vector<std::string>* problems = nullptr);

// Command: places chain i of ChainList at the playhead as a new group. An index outside the list
// does nothing (no undo step).
void PlaceChain(int i);

// Appends the chain's events at time t as a new group named by UniqueChainGroupName (linked when
// chainsImportAsGroup is on), gives Clips their layers and voices, and selects the new events. The
// caller takes the undo snapshot. Event times are held to the project limit.
void InstantiateChain(ProjectDocument& doc, AppState& app, const Chain& chain, float t);
