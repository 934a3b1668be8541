#pragma once
// Importing the markers of a session text into the Trace tab, and putting back the view and project
// length that the first import of trace content saved. UI thread.

#include <string>

// The file name of a session text's path: the text after its last '/' or '\'.
std::string SessionTextFileName(const std::string& path);

// Asks for a session text through the open-file hook and reads its markers into sessionMarkers and
// sceneMarkers (every marker enabled; markerSessionPath the chosen path; with markers read the Trace
// tab shows both sources). False when there is no hook or the dialog was cancelled, with nothing
// changed; markersRead tells whether at least one marker was read. A file that cannot be read is
// said in a toast.
bool PickAndReadSessionMarkers(bool& markersRead);

// When a view was saved before content was imported: view and project length back, the saved values
// forgotten. Otherwise nothing.
void RestorePreMarkerView();
