#include "ui/window/text_fit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "ui/window/main_tabs.h"

namespace {

constexpr int kSettleFrames = 3;       // a tab's layout settles over its first frames
constexpr std::size_t kPairsLogged = 4;

bool Floating(const ImGuiWindow* window) {
    return (window->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) != 0;
}

bool TextsOverlap(const DrawnText& a, const DrawnText& b) {
    const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > 1.0f && h > 1.0f;
}

// The atlas's glyphs by the top left corner of their place in the atlas.
std::map<std::pair<float, float>, const ImFontGlyph*> AtlasGlyphs() {
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) glyphs.emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
    }
    return glyphs;
}

// The runs of one window's draw list. A glyph continues the run when its pen position (its left
// edge less the glyph's bearing) lies where the last glyph's advance ended, or a few spaces on, on
// the same line: the glyphs of one word may overlap by their bearings ("kf"), while a text that
// starts before the last one ended is another text.
void AddWindowTexts(const ImGuiWindow& window, const std::map<std::pair<float, float>, const ImFontGlyph*>& glyphs,
                    std::vector<DrawnText>& texts) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    const ImDrawList* list = window.DrawList;
    DrawnText run;
    bool open = false;
    float penEnd = 0;  // where the run's last glyph's advance ended
    const auto close = [&] {
        if (open) texts.push_back(run);
        open = false;
    };
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        close();
        if (cmd.UserCallback != nullptr || cmd.TextureId != atlas) continue;
        const unsigned end = cmd.IdxOffset + cmd.ElemCount;
        for (unsigned i = cmd.IdxOffset; i + 6 <= end; i += 6) {
            const ImDrawIdx* idx = list->IdxBuffer.Data + i;
            const unsigned base = cmd.VtxOffset + idx[0];
            const bool quad = idx[1] == idx[0] + 1 && idx[2] == idx[0] + 2 && idx[3] == idx[0] &&
                              idx[4] == idx[0] + 2 && idx[5] == idx[0] + 3;
            if (!quad) {
                close();
                continue;
            }
            ImDrawVert a = list->VtxBuffer[static_cast<int>(base)];
            ImDrawVert c = list->VtxBuffer[static_cast<int>(base + 2)];
            const bool glyph = (a.uv.x != white.x || a.uv.y != white.y) && a.pos.x < c.pos.x && a.pos.y < c.pos.y &&
                               (a.col >> IM_COL32_A_SHIFT) > 0x10;
            if (!glyph) {
                close();
                continue;
            }
            // The pen: the quad's left edge less the glyph's bearing, at the size it was drawn.
            float pen = a.pos.x;
            float advance = c.pos.x - a.pos.x;
            const auto found = glyphs.find(std::make_pair(a.uv.x, a.uv.y));
            if (found != glyphs.end() && found->second->X1 > found->second->X0) {
                const float scale = (c.pos.x - a.pos.x) / (found->second->X1 - found->second->X0);
                pen = a.pos.x - found->second->X0 * scale;
                advance = found->second->AdvanceX * scale;
            }
            const float top = a.pos.y, bottom = c.pos.y;
            // What the scissor of the command leaves of the glyph is what the screen shows.
            a.pos.x = std::max(a.pos.x, cmd.ClipRect.x);
            a.pos.y = std::max(a.pos.y, cmd.ClipRect.y);
            c.pos.x = std::min(c.pos.x, cmd.ClipRect.z);
            c.pos.y = std::min(c.pos.y, cmd.ClipRect.w);
            if (c.pos.x - a.pos.x < 1.0f || c.pos.y - a.pos.y < 1.0f) continue;
            const bool follows = open && pen >= penEnd - 1.0f && pen - penEnd < 8.0f &&
                                 std::min(bottom, run.y1) - std::max(top, run.y0) > 0.0f;
            if (!follows) {
                close();
                run = DrawnText{a.pos.x, a.pos.y, c.pos.x, c.pos.y, {}, window.Name};
                open = true;
            }
            penEnd = pen + advance;
            run.x1 = std::max(run.x1, c.pos.x);
            run.y0 = std::min(run.y0, a.pos.y);
            run.y1 = std::max(run.y1, c.pos.y);
            run.uvs.insert(run.uvs.end(), {a.uv.x, a.uv.y, c.uv.x, c.uv.y});
        }
    }
    close();
}

// The tab's name without its icon ("Mixer").
std::string TabName(MainTab tab) {
    const char* label = MainTabLabel(tab);
    const char* gap = std::strstr(label, "  ");
    return gap ? gap + 2 : label;
}

// What the check last saw: the tab, the display size and how many frames they have been on show.
int checkedTab = -1;
ImVec2 checkedSize{0, 0};
int framesShown = 0;

}  // namespace

std::vector<DrawnText> DrawnTexts() {
    std::vector<DrawnText> texts;
    const auto glyphs = AtlasGlyphs();
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (!window->WasActive || Floating(window) || (window->RootWindow && Floating(window->RootWindow))) continue;
        AddWindowTexts(*window, glyphs, texts);
    }
    return texts;
}

std::string DrawnTextCharacters(const DrawnText& text) {
    std::string characters;
    for (std::size_t g = 0; g + 3 < text.uvs.size(); g += 4) {
        char found = '?';
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
            for (const ImFontGlyph& glyph : font->Glyphs) {
                if (glyph.U0 == text.uvs[g] && glyph.V0 == text.uvs[g + 1] && glyph.Codepoint < 128) {
                    found = static_cast<char>(glyph.Codepoint);
                }
            }
        }
        characters += found;
    }
    return characters;
}

std::string DescribeDrawnText(const DrawnText& text) {
    char line[256];
    std::snprintf(line, sizeof line, "\"%s\" at (%.0f,%.0f)-(%.0f,%.0f) in %s", DrawnTextCharacters(text).c_str(),
                  text.x0, text.y0, text.x1, text.y1, text.window.c_str());
    return line;
}

std::vector<std::pair<std::size_t, std::size_t>> MeetingTexts(const std::vector<DrawnText>& texts) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            if (TextsOverlap(texts[i], texts[j]) && texts[i].uvs != texts[j].uvs) pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

void LogTabTextFit() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const int tab = static_cast<int>(MainTabToDraw(gApp.activeTab));
    if (tab != checkedTab || size.x != checkedSize.x || size.y != checkedSize.y) {
        checkedTab = tab;
        checkedSize = size;
        framesShown = 0;
    }
    if (++framesShown != kSettleFrames) return;
    const std::vector<DrawnText> texts = DrawnTexts();
    const auto pairs = MeetingTexts(texts);
    std::printf("[UI] %s tab at %.0fx%.0f: %zu texts, ", TabName(static_cast<MainTab>(tab)).c_str(), size.x, size.y,
                texts.size());
    if (pairs.empty()) {
        std::printf("none meet\n");
    } else {
        std::printf("texts meet:\n");
        for (std::size_t k = 0; k < pairs.size() && k < kPairsLogged; ++k) {
            std::printf("[UI]   %s meets %s\n", DescribeDrawnText(texts[pairs[k].first]).c_str(),
                        DescribeDrawnText(texts[pairs[k].second]).c_str());
        }
    }
    std::fflush(stdout);
}
