// A drop as SDL delivers it (begin, one event per path, complete) lands in the pending fields.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "platform/window_chrome_gui.h"
#include "support/temp_dir.h"

namespace {

// SDL leaves it to the receiver of a drop event to free the string with SDL_free, so the text is
// copied with SDL's own allocator. Begin and complete events carry none.
SDL_Event DropEvent(Uint32 type, const char* file = nullptr) {
    SDL_Event event{};
    event.type = type;
    event.drop.file = file ? SDL_strdup(file) : nullptr;
    return event;
}

TEST(WindowDropEvents, ADroppedListLandsInThePendingFields) {
    InitAppState(gApp);
    qvtest::TempDir dir;
    const std::string folder = dir.File("Library.wav");
    // The folder is named like an audio file and really exists, so it can only be sorted correctly
    // by looking at the disk. The other paths do not exist and are judged by their names.
    mkdir(folder.c_str(), 0755);
    const std::vector<std::string> paths = {"/films/Reel 1.MOV", "/fx/door slam.wav", folder, "/fx/notes.txt",
                                            "/read/picture.qvtrace", "/fx/hit.flac"};
    EXPECT_TRUE(HandleDropEvent(DropEvent(SDL_DROPBEGIN)));
    for (const std::string& path : paths) EXPECT_TRUE(HandleDropEvent(DropEvent(SDL_DROPFILE, path.c_str())));
    EXPECT_TRUE(HandleDropEvent(DropEvent(SDL_DROPTEXT, "just some text")));
    // Nothing is sorted before the drop completes.
    EXPECT_TRUE(gApp.droppedAudioFiles.empty());
    EXPECT_TRUE(HandleDropEvent(DropEvent(SDL_DROPCOMPLETE)));

    EXPECT_EQ(gApp.pendingVideoPath, "/films/Reel 1.MOV");
    EXPECT_EQ(gApp.pendingTracePath, "/read/picture.qvtrace");
    // Drop order is kept, and neither notes.txt nor the dropped text shows up.
    EXPECT_EQ(gApp.droppedAudioFiles, (std::vector<std::string>{"/fx/door slam.wav", "/fx/hit.flac"}));
    EXPECT_EQ(gApp.droppedFolders, (std::vector<std::string>{folder}));
    EXPECT_FALSE(gApp.dropAltHeld);

    // The next drop starts a new list; the pending lists grow.
    HandleDropEvent(DropEvent(SDL_DROPBEGIN));
    HandleDropEvent(DropEvent(SDL_DROPFILE, "/fx/more.aiff"));
    HandleDropEvent(DropEvent(SDL_DROPCOMPLETE));
    // Two files from the first drop and one from the second; the folder is not added again.
    EXPECT_EQ(gApp.droppedAudioFiles.size(), 3u);
    EXPECT_EQ(gApp.droppedFolders.size(), 1u);

    SDL_Event other{};
    other.type = SDL_MOUSEMOTION;
    // An event of another kind is reported as not handled.
    EXPECT_FALSE(HandleDropEvent(other));
    InitAppState(gApp);
}

}  // namespace
