// The keyword field with its proposal list, driven with the mouse and keys on the headless harness,
// and the small text-input helpers.

#include "ui/widgets/keyword_autocomplete.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/state/globals.h"
#include "ui/ui_harness.h"

namespace {

class AutocompleteFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [word, count] : {std::pair<const char*, int>{"foley", 2}, {"foot", 7}, {"footstep", 12}, {"metal", 4}}) {
            index_.push_back({word, word, count});
        }
        textEntryActive = false;
        Frame();
        // The mouse arrives in one frame, is pressed in the next and let go in a third, as a hand does.
        ClickAt((fieldMin_.x + fieldMax_.x) / 2, (fieldMin_.y + fieldMax_.y) / 2);
        ASSERT_EQ(GImGui->ActiveId, fieldId_);
    }
    void TearDown() override {
        // The field states live for the run of the program: the next test starts afresh.
        ui_.FrameInWindow([] { AutocompleteStateFor("##kw") = AutocompleteState(); });
        textEntryActive = false;
    }

    void Frame() {
        ui_.FrameInWindow([&] {
            fieldId_ = ImGui::GetID("##kw");
            state_ = &AutocompleteStateFor("##kw");
            InputTextWithAutocomplete("##kw", "keywords", buf_, sizeof buf_, index_, 300, 0);
            fieldMin_ = ImGui::GetItemRectMin();
            fieldMax_ = ImGui::GetItemRectMax();
        });
    }
    void ClickAt(float x, float y) {
        ui_.MoveMouse(x, y);
        Frame();
        ui_.SetMouseButton(0, true);
        Frame();
        ui_.SetMouseButton(0, false);
        Frame();
    }
    void Key(ImGuiKey key) {
        ui_.SetKey(key, true);
        Frame();
        ui_.SetKey(key, false);
        Frame();
    }
    void Type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frame();
        Frame();  // the proposals follow the cursor the field reported
    }
    const AutocompleteState& State() const { return *state_; }
    bool ListShown() const {
        const ImGuiWindow* list = qvtest::FindWindowContaining("##ac_##kw");
        return list && list->Active;
    }

    qvtest::UiHarness ui_;
    KeywordIndex index_;
    char buf_[64] = "";
    ImGuiID fieldId_ = 0;
    AutocompleteState* state_ = nullptr;
    ImVec2 fieldMin_, fieldMax_;
};

TEST_F(AutocompleteFieldTest, TwoTypedLettersShowTheProposalsMostFrequentFirst) {
    Type("f");
    EXPECT_FALSE(ListShown());
    Type("o");
    ASSERT_TRUE(ListShown());
    const AutocompleteState& state = State();
    EXPECT_EQ(state.proposals, (std::vector<std::string>{"footstep", "foot", "foley"}));
    EXPECT_EQ(state.selected, 0);
    EXPECT_TRUE(textEntryActive);
    // The list sits under the field.
    EXPECT_NEAR(state.popupRect[1], fieldMax_.y + 2, 0.5f);
}

TEST_F(AutocompleteFieldTest, UpAndDownMoveTheHighlightWithinTheList) {
    Type("fo");
    Key(ImGuiKey_DownArrow);
    EXPECT_EQ(State().selected, 1);
    Key(ImGuiKey_DownArrow);
    Key(ImGuiKey_DownArrow);
    EXPECT_EQ(State().selected, 2);  // stays on the last
    Key(ImGuiKey_UpArrow);
    EXPECT_EQ(State().selected, 1);
    Key(ImGuiKey_UpArrow);
    Key(ImGuiKey_UpArrow);
    EXPECT_EQ(State().selected, 0);
    EXPECT_EQ(GImGui->ActiveId, fieldId_);
    EXPECT_STREQ(buf_, "fo");
}

TEST_F(AutocompleteFieldTest, TabAndEnterAcceptTheHighlightedWordAndKeepTheKeyboard) {
    const ImGuiKey keys[] = {ImGuiKey_Tab, ImGuiKey_Enter, ImGuiKey_KeyPadEnter};
    for (const ImGuiKey key : keys) {
        SCOPED_TRACE(key);
        buf_[0] = '\0';
        ImGui::ClearActiveID();
        Frame();
        ClickAt((fieldMin_.x + fieldMax_.x) / 2, (fieldMin_.y + fieldMax_.y) / 2);
        Type("metal fo");
        Key(ImGuiKey_DownArrow);
        Key(key);
        EXPECT_STREQ(buf_, "metal foot ");
        EXPECT_EQ(GImGui->ActiveId, fieldId_);
        EXPECT_FALSE(ListShown());  // the cursor now stands after the space: no word is typed
    }
}

// Return keeps what the user typed: the list's highlight is taken only when the arrows chose it.
TEST_F(AutocompleteFieldTest, EnterKeepsTheTypedWordUnlessTheArrowsChoseAProposal) {
    const auto startTyping = [&](const char* text) {
        buf_[0] = '\0';
        ImGui::ClearActiveID();
        Frame();
        ClickAt((fieldMin_.x + fieldMax_.x) / 2, (fieldMin_.y + fieldMax_.y) / 2);
        Type(text);
    };
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
        SCOPED_TRACE(key);
        startTyping("metal fo");
        ASSERT_TRUE(ListShown());
        Key(key);
        EXPECT_STREQ(buf_, "metal fo");
        // Arrows, then more typing: the word is being typed again and Enter keeps it.
        startTyping("metal fo");
        Key(ImGuiKey_DownArrow);
        Type("o");
        Key(key);
        EXPECT_STREQ(buf_, "metal foo");
    }
}

TEST_F(AutocompleteFieldTest, EscapeNeverReachesTheFieldAndTheListStartsAgainFromTheTop) {
    Type("fo");
    Key(ImGuiKey_DownArrow);
    Key(ImGuiKey_Escape);
    EXPECT_EQ(GImGui->ActiveId, fieldId_);
    EXPECT_STREQ(buf_, "fo");  // the field would have reverted its text on Esc
    EXPECT_EQ(State().selected, 0);
    // Once the word no longer qualifies, the list is gone.
    ui_.SetKey(ImGuiKey_Backspace, true);
    Frame();
    ui_.SetKey(ImGuiKey_Backspace, false);
    Frame();
    Frame();
    EXPECT_FALSE(ListShown());
}

TEST_F(AutocompleteFieldTest, AClickOnAProposalAcceptsItAndTheFieldKeepsTheKeyboard) {
    Type("+fo");
    ASSERT_TRUE(ListShown());
    const AutocompleteState& state = State();
    const float rowHeight = ImGui::GetTextLineHeight() + 1;
    const float x = state.popupRect[0] + 20;
    const float y = state.popupRect[1] + 4 + rowHeight * 2.5f;  // the third row: "foley"
    ClickAt(x, y);
    Frame();
    EXPECT_STREQ(buf_, "+foley ");
    EXPECT_EQ(GImGui->ActiveId, fieldId_);
}

TEST_F(AutocompleteFieldTest, AFieldWithoutTheKeyboardProposesNothing) {
    Type("fo");
    ASSERT_TRUE(ListShown());
    ClickAt(500, 300);  // elsewhere in the window
    EXPECT_NE(GImGui->ActiveId, fieldId_);
    EXPECT_FALSE(ListShown());
    EXPECT_TRUE(State().proposals.empty());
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

}  // namespace
