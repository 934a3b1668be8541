#pragma once
// A recursive folder walk that is safe on any tree: links to folders are not followed (no loops),
// folders that cannot be entered are skipped, and the order is fixed (names in byte order, depth first).

#include <functional>
#include <string>

// Calls `visit` for every regular file under `folder`, a link to a regular file included. `visit`
// returns false to end the walk early. False when `folder` itself cannot be opened as a folder.
// Without `error` every folder that cannot be listed is skipped. With it only folders whose
// permissions deny access are skipped: any other listing failure ends the walk there, and its
// message is written to `error` (left empty when the walk ends normally); so does a failure to
// open `folder` itself.
bool WalkRegularFiles(const std::string& folder,
                      const std::function<bool(const std::string& file)>& visit,
                      std::string* error = nullptr);

// The same, telling `visit` whether the file's own name is a link (to a regular file).
bool WalkRegularFilesNotingLinks(const std::string& folder,
                                 const std::function<bool(const std::string& file, bool isLink)>& visit,
                                 std::string* error = nullptr);

// The same without `error`, looking only at entries directly in `folder` and in up to maxDepth
// levels of folders below it: deeper folders are not entered.
bool WalkRegularFilesToDepth(const std::string& folder, int maxDepth,
                             const std::function<bool(const std::string& file)>& visit);
