/*
 * Gathers the sound files used by a project into named groups and saves the ticked ones as a
 * palette. CollectSavePaletteGroups feeds every path through AddSoundToPaletteGroup, which files
 * it under the first group that claims it, and afterwards gives the unassigned group a name drawn
 * from words in its file names. The group lists are parallel, so an index must mean the same group
 * in each of them. The checked flags then decide which files, count and base name go into
 * SaveCheckedGroupsAsPalette.
 */
#include "app/edit/save_palette_groups.h"

#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "app/state/app_state.h"
#include "foundation/fixed_text.h"
#include "foundation/shared_sorts.h"
#include "library/records/sound_library.h"
#include "library/scan/new_palettes.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

// Words are compared whole and after lower-casing, so an entry can only match if it is lower case,
// has 2 to 29 characters and holds no separator. "footsteps" does not count as "footstep".
constexpr const char* kCategoryWords[] = {
    "ambience", "ambient", "atmos", "room", "space", "outdoor", "indoor", "city", "nature", "crash", "smash",
    "shatter", "break", "glass", "ceramic", "collapse", "design", "synth", "processed", "morph", "texture", "pad",
    "drone", "tone", "abstract", "explosion", "explode", "boom", "blast", "detonate", "bomb", "fire", "flame", "burn",
    "torch", "ignite", "ember", "foley", "footstep", "cloth", "body", "movement", "rustle", "gun", "shot", "rifle",
    "pistol", "shotgun", "bullet", "muzzle", "firearm", "hit", "impact", "punch", "slam", "thud", "thump", "knock",
    "strike", "stomp", "kick", "mechanical", "machine", "motor", "engine", "gear", "hydraulic", "servo", "robot",
    "metal", "clang", "ring", "scrape", "grind", "chain", "iron", "steel", "whoosh", "swoosh", "swish", "flyby",
    "passby", "rush", "wind", "gust", "sweep", "scifi", "laser", "zap", "beam", "plasma", "energy", "electric",
    "spark", "strain", "creak", "stress", "tension", "bend", "warp", "water", "splash", "drip", "rain", "ocean",
    "wave", "stream", "pour", "bubble", "wood", "timber", "branch", "crack", "snap", "plank", "door", "hinge",
    "latch", "lock", "handle", "alarm", "bell", "buzz", "click", "beep", "siren", "rock", "stone", "gravel", "dirt",
    "sand", "debris", "thunder", "lightning", "storm", "hail", "ice", "frost", "freeze", "crystal", "air", "hiss",
    "pressure", "vent", "valve", "steam", "gas", "vehicle", "car", "truck", "train", "helicopter", "airplane",
    "boat", "ship", "animal", "bird", "dog", "cat", "horse", "insect", "creature", "voice", "scream", "whisper",
    "breath", "growl", "roar", "sword", "blade", "knife", "weapon", "arrow", "shield", "magic", "spell", "shimmer",
    "glow", "portal", "heal", "transition", "riser", "drop", "swell", "stinger", "sting", "whomp", "sub", "dark",
    "bright", "heavy", "light", "deep", "sharp", "soft", "hard", "wet", "dry", "warm", "cold", "thin", "thick",
    "tight", "loose", "fast", "slow", "long", "short", "big", "small", "large", "tiny",
};

// Built once, on the first call. The views stay valid because they point at string literals, which
// live as long as the program.
const std::unordered_set<std::string_view>& CategoryWords() {
    static const std::unordered_set<std::string_view> words(std::begin(kCategoryWords), std::end(kCategoryWords));
    return words;
}

bool IsWordSeparator(char c) {
    return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '[' || c == ']' || c == '_';
}
bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// Calls take(word) for each word of a file name as the group naming splits it.
template <typename Take>
void ForEachNameWord(std::string_view name, Take&& take) {
    std::string word;
    // Ends the current word: it is passed on in lower case if it has 2 to 29 characters and is not
    // all digits, and is dropped otherwise. Clearing it either way lets repeated separators pass
    // harmlessly.
    auto flush = [&] {
        bool hasNonDigit = false;
        for (char c : word) hasNonDigit = hasNonDigit || c < '0' || c > '9';
        if (word.size() >= 2 && word.size() <= 29 && hasNonDigit) {
            for (char& c : word) {
                if (IsUpperAscii(c)) c = static_cast<char>(c - 'A' + 'a');
            }
            take(word);
        }
        word.clear();
    };
    for (char c : name) {
        if (IsWordSeparator(c)) {
            flush();
            continue;
        }
        // A capital after a small letter starts a new word, while a run of capitals stays
        // together. "MetalDoor_Slam 02.wav" gives metal, door, slam and wav, with 02 dropped;
        // "UIClick" gives the single word uiclick.
        if (IsUpperAscii(c) && !word.empty() && IsLowerAscii(word.back())) flush();
        word.push_back(c);
    }
    // The last word has no separator after it, so it is ended here.
    flush();
}

}  // namespace

void AddSoundToPaletteGroup(SavePaletteGroups& groups, const ProjectDocumentFields& document, const std::string& path,
                            int eventIndex) {
    // The insert both tests and records the path. The first call for a path settles its group, and
    // later calls with another event change nothing.
    if (path.empty() || !groups.placed.insert(path).second) return;
    std::string group = kUnassignedGroup;
    if (IsEventIndex(document, eventIndex) && document.events[eventIndex].presetName[0] != '\0') {
        group = std::string(FixedTextView(document.events[eventIndex].presetName));
    }
    // Groups are found by name, so separate events that share a presetName share one group.
    std::size_t at = 0;
    while (at < groups.name.size() && groups.name[at] != group) ++at;
    // All four lists grow together here, which keeps their indices aligned.
    if (at == groups.name.size()) {
        groups.name.push_back(group);
        groups.files.emplace_back();
        groups.count.push_back(0);
        groups.checked.push_back(true);
    }
    groups.files[at].push_back(path);
    ++groups.count[at];
}

void CollectSavePaletteGroups(SavePaletteGroups& groups, const ProjectDocumentFields& document) {
    groups = SavePaletteGroups();
    // Layers go before events, so a file that is both played by a layer and pinned by another
    // event is grouped by the layer's event. A placeholder layer's own path is skipped, but its
    // alloy sources are still collected.
    for (const Layer& layer : document.layers) {
        if (!layer.placeholder) AddSoundToPaletteGroup(groups, document, layer.filepath, layer.eventIdx);
        for (const LayerSource* source : {&layer.alloyMid, &layer.alloyHigh, &layer.alloyEnv}) {
            AddSoundToPaletteGroup(groups, document, source->filepath, layer.eventIdx);
        }
    }
    for (std::size_t i = 0; i < document.events.size(); ++i) {
        const Event& event = document.events[i];
        const int index = static_cast<int>(i);
        if (event.pinned && event.pinnedFile[0] != '\0') {
            AddSoundToPaletteGroup(groups, document, std::string(FixedTextView(event.pinnedFile)), index);
        }
        for (const std::string& path : event.pinnedFiles) AddSoundToPaletteGroup(groups, document, path, index);
    }
    // Must come after all sounds are added: AddSoundToPaletteGroup finds this group by its fixed
    // name, so renaming it sooner would make later unassigned sounds open a second one.
    for (std::size_t g = 0; g < groups.name.size(); ++g) {
        if (groups.name[g] == kUnassignedGroup && !groups.files[g].empty()) {
            groups.name[g] = NameGroupByContent(groups.files[g]);
        }
    }
}

// Counts category words over all the names. For "door_slam.wav" and "door_creak.wav" door has 2,
// slam and creak 1 each, and the result is "door, slam, creak". A word that occurs twice in one
// name counts twice.
std::string NameGroupByContent(const std::vector<std::string>& files) {
    const std::unordered_set<std::string_view>& category = CategoryWords();
    std::vector<std::string> words;  // in the order first met
    std::vector<int> counts;
    for (const std::string& path : files) {
        const std::size_t slash = path.find_last_of('/');
        const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                                 : std::string_view(path).substr(slash + 1);
        ForEachNameWord(name, [&](const std::string& word) {
            if (!category.count(word)) return;
            std::size_t at = 0;
            while (at < words.size() && words[at] != word) ++at;
            if (at == words.size()) {
                words.push_back(word);
                counts.push_back(0);
            }
            ++counts[at];
        });
    }
    if (words.empty()) return "Project Sounds";
    // A stable order by falling count, so equal counts stay in the order first met and the same
    // files in the same order give the same name.
    const std::vector<std::size_t> order =
        StableOrder(words.size(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    std::string name;
    for (std::size_t i = 0; i < order.size() && i < 3; ++i) name += (i ? ", " : "") + words[order[i]];
    return name;
}

// Holds no path twice, because a path is placed in one group only.
std::vector<std::string> CheckedGroupFiles(const SavePaletteGroups& groups) {
    std::vector<std::string> files;
    for (std::size_t g = 0; g < groups.name.size(); ++g) {
        if (groups.checked[g]) files.insert(files.end(), groups.files[g].begin(), groups.files[g].end());
    }
    return files;
}

int CheckedGroupFileCount(const SavePaletteGroups& groups) {
    int count = 0;
    // Relies on count growing with each file added, so the sum equals the size of the list from
    // CheckedGroupFiles.
    for (std::size_t g = 0; g < groups.name.size(); ++g) count += groups.checked[g] ? groups.count[g] : 0;
    return count;
}

std::string SavePaletteBaseName(const SavePaletteGroups& groups) {
    std::vector<std::string> names;
    for (std::size_t g = 0; g < groups.name.size(); ++g) {
        if (groups.checked[g] && groups.name[g] != kUnassignedGroup) names.push_back(groups.name[g]);
    }
    if (names.empty()) return std::string();
    if (names.size() == 1) return names[0];
    if (names.size() == 2) return names[0] + " + " + names[1];
    // Four names starting with Rain give "Rain + 3 more".
    return names[0] + " + " + std::to_string(names.size() - 1) + " more";
}

int SaveCheckedGroupsAsPalette(AppState& app, SoundLibrary& library, const SavePaletteGroups& groups,
                               const std::string& projectPath, std::string& message) {
    const int count = SaveSelectionAsPalette(library, CheckedGroupFiles(groups), projectPath, SavePaletteBaseName(groups));
    // Returns before the app state is touched, so no rename is opened when nothing was saved.
    if (count < 1) {
        message = "No valid audio files found.";
        return count;
    }
    // The new palette is taken to be the last one in the library. Its name is read back from there
    // because saving may have altered the requested one.
    const int last = static_cast<int>(library.palettes.size()) - 1;
    const std::string& name = library.palettes[last].name;
    char text[128];
    // The name is cut at 100 bytes so that the count and the word after it still fit in the
    // buffer.
    std::snprintf(text, sizeof text, "%.100s: %d files", name.c_str(), count);
    message = text;
    app.libraryRenameIndex = last;
    CopyFixedText(app.libraryRenameText, name);
    app.libraryRenameFocus = true;
    return count;
}
