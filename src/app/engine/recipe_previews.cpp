/*
 * Renders a saved recipe's preview on one background thread, clears away previews that no recipe
 * owns, and plays a preview back. A start waits for the earlier render, copies its inputs, raises
 * recipePreviewBusy and hands the copies to the thread, which lowers the flag as its last step.
 * Pruning turns the recipe list into a set of stems to keep and passes it to the folder sweep.
 * Playback decodes the file to one channel and gives the engine the samples, their rate and a
 * length in engine frames.
 */
#include "app/engine/recipe_previews.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "app/engine/recipe_preview_render.h"
#include "app/state/app_folders.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/recipe_preview_mix.h"
#include "audio/source/sndfile_open.h"
#include "foundation/path_parts.h"
#include "library/records/sound_library.h"
#include "project/recipe_file.h"

std::atomic<bool> recipePreviewBusy{false};

namespace {

constexpr int kMaxPreviewChannels = 64;
constexpr std::int64_t kMaxPreviewSeconds = 60;
constexpr sf_count_t kPreviewReadFrames = 4096;

// The preview thread: started and joined on the UI thread only.
std::thread previewThread;

// The palettes the generator draws from (those in the project), for the preview thread alone.
std::shared_ptr<const SoundLibrary> CopyPalettesForPreview(const SoundLibrary& library) {
    auto copy = std::make_shared<SoundLibrary>();
    for (const LibraryPalette& palette : library.palettes) {
        if (palette.inProject) copy->palettes.push_back(palette);
    }
    return copy;
}

// A regular file or a link: what pruning may remove (a link goes, its target stays).
bool IsRemovableEntry(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

// Appends each frame's mean over its channels.
void AppendFrameMeans(const std::vector<float>& interleaved, sf_count_t frames, int channels,
                      std::vector<float>& samples) {
    for (sf_count_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        // Samples lie frame by frame, so in stereo the second channel of frame 2 is at 2 * 2 + 1 =
        // 5.
        for (int c = 0; c < channels; ++c) sum += interleaved[static_cast<std::size_t>(f * channels + c)];
        samples.push_back(sum / static_cast<float>(channels));
    }
}

}  // namespace

bool RecipePreviewExists(const EventPreset& p) {
    const std::string path = GetRecipePreviewPath(p);
    return !path.empty() && PathExists(path);
}

void DeleteRecipePreview(const EventPreset& p) {
    const std::string path = GetRecipePreviewPath(p);
    if (!path.empty()) RemovePath(path);
}

void RecipePreviewThreadProc(std::shared_ptr<const EventPreset> recipe, std::shared_ptr<const SoundLibrary> library) {
    recipePreviewBusy.store(true);
    // An exception leaving a thread's function ends the whole program, so every failure stops here
    // as a log line.
    try {
        if (recipe && library) RenderRecipePreview(*recipe, *library);
    } catch (const std::exception& error) {
        std::printf("[Recipe] The preview render stopped: %s\n", error.what());
    } catch (...) {
        std::printf("[Recipe] The preview render stopped on an error\n");
    }
    // Both copies are let go before the flag drops, so a lowered flag also means this thread no
    // longer holds them.
    recipe.reset();
    library.reset();
    recipePreviewBusy.store(false);
}

void StartRecipePreviewRender(const EventPreset& recipe) {
    // Assigning to a std::thread that is still joinable terminates the program, so the slot has to
    // be emptied first. The join also means the flag raised below belongs to the new render alone.
    JoinRecipePreviewThread();
    if (gLibrary.scanning.load()) return;
    try {
        auto copy = std::make_shared<const EventPreset>(recipe);
        std::shared_ptr<const SoundLibrary> library = CopyPalettesForPreview(gLibrary);
        // Raised before the thread exists, so no scan after this save can prune under the render.
        recipePreviewBusy.store(true);
        previewThread = std::thread(RecipePreviewThreadProc, std::move(copy), std::move(library));
    } catch (const std::exception& error) {
        // No thread came to life to lower the flag, and left raised it would block pruning until a
        // later render ended.
        recipePreviewBusy.store(false);
        std::printf("[Recipe] The preview of \"%s\" is not rendered: %s\n", SanitiseRecipeFileName(recipe).c_str(),
                    error.what());
    }
}

void JoinRecipePreviewThread() {
    // A thread that joins itself gets a system error, hence the id check; an empty slot is simply
    // skipped.
    if (previewThread.joinable() && previewThread.get_id() != std::this_thread::get_id()) previewThread.join();
}

void PruneRecipePreviews() {
    if (recipePreviewBusy.load()) return;
    std::set<std::string> keep;
    // Entries are stems without the extension: a recipe with the file name "Boom" keeps
    // "Boom_preview", which the sweep compares with PathStem.
    for (const EventPreset& recipe : RecipeList) keep.insert(SanitiseRecipeFileName(recipe) + kRecipePreviewSuffix);
    CleanPreviewFiles(keep, GetRecipesDir());
}

void CleanPreviewFiles(const std::set<std::string>& keep, const std::string& folder) {
    if (folder.empty() || !IsDirectoryPath(folder)) return;
    for (const std::string& name : ListFolderEntries(folder)) {
        const std::string path = JoinPath(folder, name);
        const std::string extension = PathExtension(name);
        bool remove = false;
        if (extension == ".tmp") {
            // The flag is read again for each file because this function can be called without
            // going through PruneRecipePreviews.
            remove = !recipePreviewBusy.load();
        } else if (extension == ".wav") {
            const std::string stem = PathStem(name);
            remove = stem.ends_with(kRecipePreviewSuffix) && !keep.contains(stem);
        }
        if (remove && IsRemovableEntry(path)) ::unlink(path.c_str());
    }
}

bool LoadRecipePreview(const EventPreset& p, std::vector<float>& samples, int& sampleRate) {
    const std::string path = GetRecipePreviewPath(p);
    // A fifo or a device at the preview's name would block the open or never end.
    if (path.empty() || !IsRegularFilePath(path)) return false;
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
    if (!file) return false;
    // These bounds keep the block's size positive and limited, and rule out a zero divisor in the
    // channel mean here and in the rate conversion of PlayRecipePreview.
    if (info.channels < 1 || info.channels > kMaxPreviewChannels || info.frames < 1 || info.samplerate < 1) return false;
    // At 48000 Hz the cap is 2880000 frames; a ten-second file stays below it and is read whole.
    // The product is formed in 64 bits, so a high rate cannot overflow it.
    const std::int64_t cap = std::min<std::int64_t>(info.frames, static_cast<std::int64_t>(info.samplerate) * kMaxPreviewSeconds);
    std::vector<float> read;
    std::vector<float> block(static_cast<std::size_t>(kPreviewReadFrames * info.channels));
    for (std::int64_t done = 0; done < cap;) {
        // The last block asks only for the rest: 10000 frames are read as 4096, 4096 and 1808.
        const sf_count_t want = std::min<sf_count_t>(kPreviewReadFrames, cap - done);
        const sf_count_t got = sf_readf_float(file.get(), block.data(), want);
        // A file that ends or fails early still yields the frames read so far.
        if (got <= 0) break;
        AppendFrameMeans(block, got, info.channels, read);
        done += got;
    }
    if (read.empty()) return false;
    // The caller's outputs are written only on success, so a false result leaves both untouched.
    samples = std::move(read);
    sampleRate = info.samplerate;
    return true;
}

bool PlayRecipePreview(const EventPreset& p) {
    std::vector<float> samples;
    int rate = 0;
    if (!LoadRecipePreview(p, samples, rate)) return false;
    // The engine counts the preview's length in its own frames.
    const std::int64_t frames = static_cast<std::int64_t>(samples.size()) * gEngine.sampleRate.load() / rate;
    if (frames < 1) return false;
    const int length = static_cast<int>(std::min<std::int64_t>(frames, std::numeric_limits<int>::max()));
    StartRecipePreview(gEngine, std::move(samples), rate, length);
    return true;
}
