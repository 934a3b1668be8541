// The small text-input helpers of the keyword fields.

#include "ui/keyword_autocomplete.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

// The callback returns 0 to keep a character and 1 to drop it. The last two cases are Arabic-Indic
// and full-width zeros: Unicode digits, yet refused.
TEST(TextInputHelpersTest, TheTimecodeFilterKeepsDigitsAndColonsOnly) {
    ImGuiInputTextCallbackData data{};
    const struct {
        ImWchar c;
        int refused;
    } cases[] = {{'0', 0}, {'9', 0}, {':', 0}, {'a', 1}, {'.', 1}, {';', 1}, {0x0660, 1}, {0xFF10, 1}};
    for (const auto& c : cases) {
        data.EventChar = c.c;
        EXPECT_EQ(TimecodeCharFilter(&data), c.refused) << int(c.c);
    }
}

}  // namespace
