/*
 * Answers by fixed lists and ranges of command codes whether a command may act during an export or
 * a busy task, and whether it belongs to the frame's first group.
 */
#include "app/state/ui_commands.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array kExportCommandSet = {1, 2, 6, 9, 10, 15, 16, 17, 18, 19, 20, 40,
                                          43, 44, 45, 46, 47, 51, 52, 53, 54, 55, 56, 61};
// Differs from the export set by adding 11 and 57 and dropping 6, 9, 10, 19, 20 and 40. Both lists
// hold plain numbers, so they must follow changes to UICommand.
constexpr std::array kBuildCommandSet = {1, 2, 11, 15, 16, 17, 18, 43, 44, 45,
                                         46, 47, 51, 52, 53, 54, 55, 56, 57, 61};

template <std::size_t N>
bool Contains(const std::array<int, N>& set, int code) {
    return std::find(set.begin(), set.end(), code) != set.end();
}

}  // namespace

bool IsInExportCommandSet(int code) { return Contains(kExportCommandSet, code); }

bool IsInBuildCommandSet(int code) { return Contains(kBuildCommandSet, code); }

bool RunsBeforeAudioFocus(int code) { return (code >= 1 && code <= 7) || (code >= 10 && code <= 17); }
