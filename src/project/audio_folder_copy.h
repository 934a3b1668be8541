#pragma once
// Storing one outside source of a collection in the project's "Audio" folder: matched to a copy with
// its content already there, else copied under the first free name; and the state a collection keeps
// meanwhile (the names in the folder and those it gave out, the path map and the report).

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/file_identity.h"

inline constexpr const char* kAudioFolderName = "Audio";
inline constexpr const char* kBackupsFolderName = "Backups";

// The folder of the project a project file or backup belongs to: the file's folder, or the one
// above it for a file in "Backups".
std::string ProjectFolderAbove(const std::string& file);

// Source path as the project records it -> path to store: "Audio/" and the collected name, or the
// source path itself when its copy failed. Sources missing on disk have no entry.
using CollectedPathMap = std::unordered_map<std::string, std::string>;

// The source paths of one collection, in byte order, with the file id recorded for each.
struct CollectContext {
    std::set<std::string> candidates;
    std::unordered_map<std::string, std::string> ids;
};

// What one collection did beyond its map.
struct CollectReport {
    int failed = 0;                    // sources left at their own path: not audio, or not copied
    std::vector<std::string> created;  // copies this collection made, as paths in the audio folder
};

// Names given out inside the audio folder. Compared without ASCII case, so that a collected project
// stays sound on a file system that ignores case.
struct UsedAudioNames {
    std::unordered_set<std::string> keys;
    bool Contains(const std::string& name) const;
    void Add(const std::string& name);
};

// What one collection keeps while it runs.
struct AudioCollectState {
    std::string audioFolder;
    std::unordered_map<std::string, std::string> existing;  // lower-cased name -> name, as listed
    UsedAudioNames used;
    CollectedPathMap result;
    CollectReport report;
    std::string journalPath;  // the copy journal of this collection, once a copy was made
};

// Maps path to itself and counts it as failed, saying why.
void LeaveAtSourcePath(AudioCollectState& state, const std::string& path, const std::string& why);

// Stores one outside source: under the name of a copy with its content when the folder has one,
// else copied to the first free name, recorded in the folder's copy journal before it takes its
// name. Files in the folder are never replaced. The copy becomes a
// known path, in registry, of the id that context records for the source.
void CollectOutsideFile(const std::string& path, AudioCollectState& state, const CollectContext& context,
                        FileIdRegistry& registry);
