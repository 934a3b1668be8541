// Every character the program's own texts use has a glyph in the font atlas: menus, tab labels,
// toasts, task names and icons are string literals in the sources, so the sources are the list.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/state/font_presets.h"
#include "foundation/text_encoding.h"
#include "ui/widgets/fonts.h"
#include "ui/window/main_tabs.h"

namespace {

namespace fs = std::filesystem;

// The bytes of one string literal's body (between the quotes), escapes resolved.
std::string LiteralBytes(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char kind = body[++i];
        if (kind == 'x') {
            unsigned value = 0;
            std::size_t n = 0;
            while (n < 2 && i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1]))) {
                value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, body[++i]), nullptr, 16));
                ++n;
            }
            out += static_cast<char>(value);
        } else if (kind == 'u' && i + 4 < body.size()) {
            AppendUtf8(out, static_cast<char32_t>(std::stoul(body.substr(i + 1, 4), nullptr, 16)));
            i += 4;
        } else {
            out += kind;
        }
    }
    return out;
}

// Every code point above ASCII in the string literals of one source file (comments and character
// literals skipped), with the file it was first seen in.
void CollectFileCodePoints(const fs::path& file, std::map<unsigned, std::string>& found) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (text[i] == '\'') {
            i = text.find('\'', i + (text[i + 1] == '\\' ? 3 : 2));
            if (i == std::string::npos) break;
        } else if (text[i] == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            const std::string bytes = LiteralBytes(text.substr(i + 1, end - i - 1));
            for (const char* at = bytes.c_str(); *at;) {
                unsigned cp = 0;
                at += ImTextCharFromUtf8(&cp, at, nullptr);
                if (cp >= 0x80) found.emplace(cp, file.string());
            }
            i = end;
        }
    }
}

std::map<unsigned, std::string> SourceCodePoints() {
    // The source tree is the first folder above this file that holds src/main.cpp.
    fs::path root = fs::path(__FILE__).parent_path();
    while (!root.empty() && root != root.root_path() && !fs::exists(root / "src" / "main.cpp")) root = root.parent_path();
    const fs::path src = root / "src";
    std::map<unsigned, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".cpp" || extension == ".h") CollectFileCodePoints(entry.path(), found);
    }
    // A byte-order mark is skipped when a file is read; it is never drawn.
    found.erase(0xFEFF);
    return found;
}

// The program's fonts in a UI context of its own, every preset loaded and the atlas built.
class GlyphCoverageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        app_ = std::make_unique<AppState>();
        LoadUiFonts(*app_, fs::path(QV_FONTS_DIR).parent_path().string(), 1.0f);
        ASSERT_TRUE(BuildUiFontAtlas());
    }
    void TearDown() override { ImGui::DestroyContext(); }

    std::unique_ptr<AppState> app_;
};

TEST_F(GlyphCoverageTest, EveryCharacterOfTheProgramsTextsIsInEveryTextFont) {
    const std::map<unsigned, std::string> codePoints = SourceCodePoints();
    // The sources are read: the ellipsis of the menus and an icon are there.
    ASSERT_TRUE(codePoints.count(0x2026));
    ASSERT_TRUE(codePoints.count(0xF5FD));
    for (int preset = 0; preset < kFontPresetCount; ++preset) {
        for (int slot = 0; slot < kFontSlotCount; ++slot) {
            for (ImFont* font : {app_->regularFontTable[preset][slot], app_->boldFontTable[preset][slot]}) {
                ASSERT_NE(font, nullptr);
                for (const auto& [cp, file] : codePoints) {
                    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
                        << "U+" << std::hex << std::uppercase << cp << " (used in " << file << ") preset " << std::dec
                        << preset << " slot " << slot;
                }
            }
        }
    }
    // The display font draws text only.
    ASSERT_NE(app_->displayFont, nullptr);
    EXPECT_NE(app_->displayFont->FindGlyphNoFallback(0x2026), nullptr);
}

TEST_F(GlyphCoverageTest, StandInIconsDrawTheirIconFontGlyphAndTabIconsDiffer) {
    ImFont* body = app_->boldFontTable[1][1];
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < kIconStandInCount; ++i) {
        const ImFontGlyph* shown = body->FindGlyphNoFallback(static_cast<ImWchar>(kIconStandIns[i].shown));
        ASSERT_NE(shown, nullptr) << std::hex << kIconStandIns[i].shown;
        EXPECT_EQ(shown, body->FindGlyphNoFallback(static_cast<ImWchar>(kIconStandIns[i].drawnAs)));
    }
    // A narrow window shows the tabs' icons alone: no two may look the same.
    std::set<const ImFontGlyph*> tabIcons;
    for (int tab = 0; tab < kMainTabCount; ++tab) {
        const char* label = MainTabLabel(static_cast<MainTab>(tab));
        unsigned cp = 0;
        ImTextCharFromUtf8(&cp, label, nullptr);
        const ImFontGlyph* glyph = body->FindGlyphNoFallback(static_cast<ImWchar>(cp));
        ASSERT_NE(glyph, nullptr) << label;
        EXPECT_TRUE(tabIcons.insert(glyph).second) << label;
    }
}

}  // namespace
