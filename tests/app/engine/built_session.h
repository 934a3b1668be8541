#pragma once
// A built project in the program's globals for the bounce and variation tests: a palette of eight
// door sounds written into a temporary folder, Spot events "door" one second apart from 2 s, built into
// layers and voices; and per-user and document folders of the test's own.

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qvtest {

// Points APPDATA (the ledger's folder) and USERPROFILE (the Bounces folder) into a temporary
// folder; restores both on destruction.
class UserFoldersInTemp {
public:
    UserFoldersInTemp();
    ~UserFoldersInTemp();
    UserFoldersInTemp(const UserFoldersInTemp&) = delete;
    UserFoldersInTemp& operator=(const UserFoldersInTemp&) = delete;

    std::string BouncesFolder() const;
    std::string PrintsFolder() const;
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::string oldAppData_, oldProfile_;
    bool hadAppData_ = false, hadProfile_ = false;
};

// Resets the globals and builds `events` door events from eight sounds written into `soundFolder`
// (fixed generation clock, loudness normalisation off, spatial amount 0). False when a sound could
// not be written or analysed.
bool BuildDoorSession(const std::string& soundFolder, int events);

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> NamesIn(const std::string& folder);

// Puts the generation clock, the spatial amount and the globals back.
void EndDoorSession();

}  // namespace qvtest
