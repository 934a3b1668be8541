#pragma once
// The sound library's palettes and files, as far as the editing commands read them.

#include <string>
#include <vector>

// Interim: the fields the editing commands and the layer generation read, until the sound
// library's records land.
struct LibraryFile {
    std::string path;
    std::string fileId;          // empty when the file has no id yet
    float weight = 0.5f;         // 0 dark .. 1 bright
    std::string name = {};       // the path's stem
    float duration = 0.0f;       // seconds
    float zeroCrossRate = 0.0f;  // 0..1
    float spectralFlux = 0.0f;   // 0..1
    float flatness = 0.0f;       // 0..1
};

// Interim: the fields the editing commands read, until the sound library's records land.
struct LibraryPalette {
    std::string folder;
    std::string name;
    std::vector<std::string> previousName;  // names the palette had before, oldest first
    std::vector<LibraryFile> files;
    bool inProject = true;
    int group = -1;
};
