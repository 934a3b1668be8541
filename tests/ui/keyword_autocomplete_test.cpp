// The keyword field with completions from the index: typing shows proposals, the keys and a click
// accept them while the field keeps the keyboard, and the small input helpers.

#include "ui/keyword_autocomplete.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <optional>

#include "support/ui/ui_harness.h"

namespace {

class AutocompleteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_.emplace();
        for (const auto& [word, count] : {std::pair{"door", 3}, {"foley", 2}, {"foot", 7}, {"footstep", 12}, {"metal", 5}}) {
            index_.push_back({word, word, count});
        }
        std::memset(buf_, 0, sizeof buf_);
        Frame();
        ui_->Click(60, 18, [&] { Body(); });  // into the field
    }
    void TearDown() override { ui_.reset(); }
    void Body() { InputTextWithAutocomplete("##kw", "keywords", buf_, sizeof buf_, index_, 240, 0); }
    void Frame() { ui_->FrameInWindow([&] { Body(); }); }
    void Type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frame();
    }
    void Key(ImGuiKey key) {
        ui_->SetKey(key, true);
        Frame();
        ui_->SetKey(key, false);
        Frame();
    }
    AutocompleteState& State() {
        AutocompleteState* state = nullptr;
        ui_->FrameInWindow([&] {
            state = &AutocompleteStateFor("##kw");
            Body();
        });
        return *state;
    }
    bool FieldActive() const { return GImGui->ActiveId != 0; }

    std::optional<qvtest::UiHarness> ui_;
    KeywordIndex index_;
    char buf_[256];
};

TEST_F(AutocompleteTest, TwoTypedCharactersShowProposalsAndEnterAcceptsTheHighlightedOne) {
    ASSERT_TRUE(FieldActive());
    Type("metal f");
    EXPECT_EQ(State().count, 0);  // one character proposes nothing
    Type("O");
    EXPECT_EQ(State().proposals, (std::vector<std::string>{"footstep", "foot", "foley"}));
    Key(ImGuiKey_DownArrow);
    EXPECT_EQ(State().selected, 1);
    Key(ImGuiKey_Enter);
    EXPECT_STREQ(buf_, "metal foot ");
    EXPECT_TRUE(FieldActive());
}

TEST_F(AutocompleteTest, EscKeepsTextAndKeyboardAndTabAcceptsTheFirst) {
    Type("+fo");
    Key(ImGuiKey_Escape);
    EXPECT_STREQ(buf_, "+fo");
    EXPECT_TRUE(FieldActive());
    EXPECT_EQ(State().selected, 0);
    Key(ImGuiKey_Tab);
    EXPECT_STREQ(buf_, "+footstep ");
    EXPECT_TRUE(FieldActive());
}

TEST_F(AutocompleteTest, AClickOnAProposalAcceptsItAndTheFieldStaysActive) {
    Type("do");
    const AutocompleteState& state = State();
    ASSERT_EQ(state.count, 1);
    const float x = 0.5f * (state.popupRect[0] + state.popupRect[2]);
    const float y = state.popupRect[1] + 8;
    ui_->Click(x, y, [&] { Body(); });
    Frame();
    EXPECT_STREQ(buf_, "door ");
    EXPECT_TRUE(FieldActive());
}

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

TEST(TextInputHelpersTest, ANameButtonWithAnEmptyTextNeverReports) {
    qvtest::UiHarness ui;
    char name[32] = "";
    bool focus = false;
    bool reported = false;
    auto body = [&] { reported = NameInputWithButton("tpl", name, sizeof name, "Save", 120, &focus) || reported; };
    ui.FrameInWindow(body);
    ImGuiWindow* window = qvtest::FindWindowContaining("Test");
    ASSERT_NE(window, nullptr);
    // The button lies right of the 120-wide field.
    ui.Click(window->Pos.x + 8 + 120 + 6 + 10, window->Pos.y + 18, body);
    EXPECT_FALSE(reported);
    std::strcpy(name, "Mine");
    ui.Click(window->Pos.x + 8 + 120 + 6 + 10, window->Pos.y + 18, body);
    EXPECT_TRUE(reported);
}

}  // namespace
