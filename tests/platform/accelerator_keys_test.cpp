// The accelerator table: eleven keys with exact modifiers.

#include "platform/accelerator_keys_gui.h"

#include <gtest/gtest.h>

namespace {

// Left and right modifier keys count alike, and Num Lock is ignored: F1 gives 45 with KMOD_NONE
// and with KMOD_NUM. An extra Shift or Alt spoils the match, so Ctrl+N gives 38 but Ctrl+Shift+N
// gives 0.
TEST(AcceleratorKeys, EachKeyActsOnlyWithItsOwnModifiers) {
    struct Case {
        SDL_Keycode key;
        Uint16 modifiers;
        // 0 means that this key with these modifiers is no accelerator.
        int command;
    };
    const Case cases[] = {
        {SDLK_n, KMOD_LCTRL, 38},          {SDLK_o, KMOD_RCTRL, 39},
        {SDLK_s, KMOD_LCTRL | KMOD_LSHIFT, 40}, {SDLK_e, KMOD_LCTRL | KMOD_RSHIFT, 41},
        {SDLK_w, KMOD_LCTRL, 42},          {SDLK_1, KMOD_LCTRL | KMOD_LSHIFT, 46},
        {SDLK_COMMA, KMOD_LCTRL, 43},      {SDLK_EQUALS, KMOD_LCTRL, 15},
        {SDLK_MINUS, KMOD_LCTRL, 16},      {SDLK_0, KMOD_LCTRL, 47},
        {SDLK_F1, KMOD_NONE, 45},          {SDLK_F1, KMOD_NUM, 45},
        // Not accelerators: the UI's key maps or nothing.
        {SDLK_1, KMOD_LCTRL, 0},           {SDLK_s, KMOD_LCTRL, 0},
        {SDLK_n, KMOD_NONE, 0},            {SDLK_n, KMOD_LCTRL | KMOD_LSHIFT, 0},
        {SDLK_n, KMOD_LCTRL | KMOD_LALT, 0}, {SDLK_F1, KMOD_LCTRL, 0},
        {SDLK_z, KMOD_LCTRL, 0},
    };
    for (const Case& c : cases) {
        // The key and modifiers are printed as numbers, which tells a failing row from the others.
        EXPECT_EQ(AcceleratorCommand(c.key, c.modifiers), c.command) << c.key << " " << c.modifiers;
    }
}

}  // namespace
