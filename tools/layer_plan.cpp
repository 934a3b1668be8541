// layer_plan: prints the layers a build of a project would make from the given library files,
// without rendering anything. A debugging aid for users and developers.
//
//   layer_plan [--seed N] [--time SECONDS] [--event INDEX] PROJECT.qvproj LIBRARY.qvlib...
//
// --time fixes the generator's clock, so the same seed and time print the same layers every time.
// The project file is only read, never written.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/generate/layer_generation.h"
#include "library/records/generation_random.h"
#include "library/records/library_file_reader.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/project_document.h"
#include "project/project_file_reader.h"

namespace {

// Turns the command line into an Options value, loads the project and the libraries into memory,
// runs layer generation and prints the resulting table to stdout. ParseOptions fills Options, and
// main then works in a fixed order: project, event check, library palettes, keyword index, clock,
// generation, printing. The ProjectDocument is the shared state: the reader fills it,
// BuildEventLayers works on it and PrintLayers reads its layers. Messages go to stderr, with exit
// code 2 for bad arguments and 1 for a file that cannot be read.
struct Options {
    uint32_t seed = 0;
    // Kept apart from time so that --time 0 still counts as a fixed clock.
    bool fixedTime = false;
    int64_t time = 0;
    int eventIndex = -1;
    std::string project;
    std::vector<std::string> libraries;
};

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: layer_plan [--seed N] [--time SECONDS] [--event INDEX] PROJECT.qvproj LIBRARY.qvlib...\n");
}

// Accepts the text only if strtoll uses all of it: "12x" stops at the x and fails, and an empty
// string fails because end never moves. errno is cleared first because strtoll sets it on overflow
// but does not reset it on success.
bool ParseInteger(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool takesValue =
            std::strcmp(arg, "--seed") == 0 || std::strcmp(arg, "--time") == 0 || std::strcmp(arg, "--event") == 0;
        if (takesValue) {
            long long value = 0;
            if (i + 1 >= argc || !ParseInteger(argv[i + 1], value)) {
                std::fprintf(stderr, "layer_plan: %s needs a whole number\n", arg);
                return false;
            }
            // Steps over the value just parsed, so "--seed -5" reads -5 as a number and not as the
            // next argument.
            ++i;
            if (std::strcmp(arg, "--seed") == 0) {
                // The cast wraps modulo 2^32: -1 becomes 4294967295, and 4294967296 becomes 0.
                options.seed = static_cast<uint32_t>(value);
            } else if (std::strcmp(arg, "--time") == 0) {
                options.fixedTime = true;
                options.time = value;
            } else {
                // The upper limit keeps the cast to int below in range. Whether the event exists
                // is checked in main, once the project is loaded.
                if (value < 0 || value > 1000000000) {
                    std::fprintf(stderr, "layer_plan: --event needs an event index\n");
                    return false;
                }
                options.eventIndex = static_cast<int>(value);
            }
        } else if (arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "layer_plan: unknown option %s\n", arg);
            return false;
        } else if (options.project.empty()) {
            options.project = arg;
        } else {
            options.libraries.emplace_back(arg);
        }
    }
    // Libraries may be absent, but a project path is required. Returning false here makes main
    // print the usage text.
    return !options.project.empty();
}

const char* ModeName(int procMode) {
    switch (procMode) {
        case kProcRegion: return "region";
        case kProcFill: return "fill";
        case kProcClip: return "clip";
        case kProcAlloy: return "alloy";
        default: return "?";
    }
}

void PrintLayers(const ProjectDocument& document) {
    std::printf("%5s %5s %4s %5s %6s %9s %8s %8s %8s %6s %6s %6s %6s  %s\n", "layer", "event", "bus", "track", "mode",
                "start", "length", "offset", "source", "weight", "gain", "fadeIn", "fadeOut", "name / file");
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        const Layer& l = document.layers[i];
        std::printf("%5zu %5d %4d %5d %6s %9.3f %8.3f %8.3f %8.3f %6.3f %6.3f %6.3f %6.3f  %s%s\n", i, l.eventIdx,
                    l.group, l.track, ModeName(l.procMode), l.startTime, l.duration, l.sourceOffset, l.sourceDuration,
                    l.weight, l.layerGain, l.fadeIn, l.fadeOut, l.name.c_str(), l.placeholder ? " (placeholder)" : "");
        // An empty string padded to 68 columns indents the path under its layer's row.
        if (!l.filepath.empty()) std::printf("%68s%s\n", "", l.filepath.c_str());
        if (l.procMode != kProcAlloy) continue;
        const struct {
            const char* role;
            const LayerSource* source;
        } roles[] = {{"mid", &l.alloyMid}, {"high", &l.alloyHigh}, {"env", &l.alloyEnv}};
        for (const auto& r : roles) {
            // Roles without a file get no line. The others show offset+duration, such as "mid
            // 0.250+1.500" followed by the path.
            if (r.source->filepath.empty()) continue;
            std::printf("%68s%s %.3f+%.3f %s\n", "", r.role, r.source->offset, r.source->duration,
                        r.source->filepath.c_str());
        }
    }
    std::printf("%zu layers\n", document.layers.size());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    auto document = std::make_unique<ProjectDocument>();
    InitProjectDocument(*document);
    const ProjectLoadResult loaded = ReadProjectFile(options.project, *document);
    if (!loaded.ok) {
        std::fprintf(stderr, "layer_plan: cannot read %s: %s\n", options.project.c_str(), loaded.error.c_str());
        return 1;
    }
    // The cast makes this a signed comparison. Against an unsigned size, the default of -1 would
    // turn into a huge number and be rejected. With 3 events, -1 to 2 pass and 3 stops here.
    if (options.eventIndex >= static_cast<int>(document->events.size())) {
        std::fprintf(stderr, "layer_plan: the project has %zu events\n", document->events.size());
        return 2;
    }

    auto library = std::make_unique<SoundLibrary>();
    for (const std::string& path : options.libraries) {
        LibraryPalette palette = InitLibraryPalette();
        // One unreadable library ends the run, so a plan is never printed from only some of the
        // files given.
        if (!LoadLibraryFile(path, palette)) {
            std::fprintf(stderr, "layer_plan: cannot read the library file %s\n", path.c_str());
            return 1;
        }
        library->palettes.push_back(std::move(palette));
    }
    // Runs once, after the last palette is added and before generation.
    RebuildKeywordIndex(*library);

    // The lambda holds its own copy of the time. Without --time the generator's clock is left
    // alone.
    if (options.fixedTime) SetGenerationClock([t = options.time] { return t; });
    BuildEventLayers(*document, *library, options.eventIndex, -1.0f, -1.0f, false, false, options.seed);
    PrintLayers(*document);
    return 0;
}
