#pragma once
// Opening files, folders and web pages with the desktop's handlers, and showing a file in the file
// manager. The helpers run on their own thread, so a handler that stays open never holds up the UI.

#include <functional>
#include <string>

// Opens a file or folder (made absolute against the working folder) or an http/https address with
// xdg-open. Any other address ("file:", "javascript:", ...) and a path that does not exist are
// refused with a "[Shell]" line. The result of the handler is not awaited.
void ShellOpen(const std::string& pathOrAddress);

// Shows the file in the file manager: through the desktop's file-manager interface when it answers,
// else by opening the folder that holds it. done (for tests) gets true when the file manager took it.
void RevealInExplorer(const std::string& path, std::function<void(bool shownByFileManager)> done = {});

// What ShellOpen would hand to xdg-open; empty when it refuses.
std::string ShellOpenTarget(const std::string& pathOrAddress);

// "file://" and the absolute path with every byte outside the unreserved set percent-encoded.
std::string FileUriFromPath(const std::string& absolutePath);
