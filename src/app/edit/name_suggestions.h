#pragma once
// Names proposed for a group, a recipe, a bounce or a variation export, drawn from the events'
// keywords or, when they have none, from the file names of their sources.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

struct Event;

// Words of an event (open project): its keywords that are not excluded; without any, the stems of
// its source files (a Bed's members, a Clip's file, else the first four unmuted layers of event
// eventIndex). Lower-case letter and digit runs longer than one byte, each once, in order.
std::vector<std::string> CollectEventSourceStems(const Event& event, int eventIndex);

struct SelectionWords {
    std::vector<std::string> allWords;     // every word of the events used, in order
    std::vector<std::string> commonWords;  // words of at least two events; all when one event
};

// Words of the selected events of the open project: the hero events' when any is selected, else
// every valid selected event's.
SelectionWords CollectSelectionSourceStems(const std::set<int>& selection);

// A group name for the selection, "Group" when no name results, made unique against
// existingNames with " 2" .. " 999".
std::string SuggestGroupName(const std::set<int>& selection,
                             const std::set<std::string>& existingNames);

// A recipe name for the event, its shape's name when no name results, made unique against the
// saved recipes; written into out, cut to outSize - 1 bytes.
void SuggestRecipeName(const Event& event, int eventIndex, char* out, std::size_t outSize);

// A name for a bounce of the selection, the first selected event's shape name when no name
// results (empty for an empty selection), made unique against the saved recipes.
void SuggestBounceName(const std::set<int>& selection, char* out, std::size_t outSize);

// A file-name style name for variations of the selection, or the first selected event's shape
// name in lower case. Not made unique.
void SuggestVariationName(const std::set<int>& selection, char* out, std::size_t outSize);
