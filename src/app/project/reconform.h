#pragma once
// Reconforming the project to a changed cut from an AAF or session-text file. UI thread.

#include <string>

// Starts the reconform of the file as a busy task.
void StartAAFReconform(const std::string& path);

// Applies a finished reconform (reconformReady set by the worker) and clears reconformReady.
void ApplyReconformResult();
