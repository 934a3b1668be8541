#include "ui/widgets/fonts.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/state/font_presets.h"

// Code points the program draws that no font has: each is drawn as the icon font's nearest glyph.
const IconStandIn kIconStandIns[] = {
    {0x2192, 0xF30B},  // the delivery summary's arrow: long-arrow-alt-right (the text font lacks it)
    {0xE400, 0xF83E},  // the logo: wave-square
    {0xE51E, 0xF02D},  // the Library tab: book
    {0xE09A, 0xF56E},  // the Export tab: file-export
    {0xE52D, 0xF5BB},  // Bloom: spa (a blossom)
    {0xE131, 0xF0C1},  // the scene lane and the scene link: link
    {0xE477, 0xF0E2},  // the event menu's Revert to Source: undo
    {0xE47A, 0xF1C7},  // the event menu's Bounce to Clip: file-audio
    {0xE4C0, 0xF074},  // the event menu's Export variations: random
};
const int kIconStandInCount = static_cast<int>(sizeof kIconStandIns / sizeof kIconStandIns[0]);

namespace {

// Latin-1, General Punctuation ("…", dashes, quotes) and Arrows ("→").
const ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
const ImWchar kIconRanges[] = {0xE000, 0xE5FF, 0xF000, 0xF8FF, 0};

struct FontFiles {
    std::string regular;
    std::string medium;
    std::string bold;
    std::string icons;
};

FontFiles FindFontFiles(const std::string& exeDir) {
    return {FindFontFile(exeDir, "Roboto-Regular"), FindFontFile(exeDir, "Roboto-Medium"),
            FindFontFile(exeDir, "Roboto-Bold"), FindFontFile(exeDir, "fa-solid-900")};
}

// The file's bytes in a buffer the atlas takes over; null when it is unreadable or not a font (the
// UI library stops the program on a font it cannot open, so it gets only what looks like one).
void* LoadFontData(const std::string& file, int& size) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const char kTrueType[4] = {0, 1, 0, 0};
    if (bytes.size() < 12 || bytes.size() > (64u << 20) ||
        (std::memcmp(bytes.data(), kTrueType, 4) != 0 && std::memcmp(bytes.data(), "true", 4) != 0 &&
         std::memcmp(bytes.data(), "OTTO", 4) != 0)) {
        return nullptr;
    }
    void* data = ImGui::MemAlloc(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    size = static_cast<int>(bytes.size());
    return data;
}

// The font is rasterised at size x scale pixels and drawn at size UI units.
ImFont* AddFont(const std::string& file, float size, float scale, ImFontConfig config, const ImWchar* ranges) {
    int dataSize = 0;
    void* data = LoadFontData(file, dataSize);
    if (!data) return nullptr;
    config.GlyphOffset = ImVec2(config.GlyphOffset.x * scale, config.GlyphOffset.y * scale);
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, dataSize, size * scale, &config, ranges);
    if (font && !config.MergeMode) font->Scale = 1.0f / scale;
    return font;
}

ImFontConfig TextConfig() {
    ImFontConfig config;
    config.OversampleH = 3;
    config.OversampleV = 2;
    config.PixelSnapH = false;
    return config;
}

// A base font with the icon font merged into it; null when the base is missing.
ImFont* AddSlotFont(const FontFiles& files, const std::string& base, float size, float scale) {
    if (base.empty()) return nullptr;
    ImFont* font = AddFont(base, size, scale, TextConfig(), kTextRanges);
    if (!font) return nullptr;
    if (!files.icons.empty()) {
        ImFontConfig icons;
        icons.MergeMode = true;
        icons.PixelSnapH = true;
        icons.OversampleH = 2;
        icons.OversampleV = 1;
        icons.GlyphOffset = ImVec2(0, 1);
        AddFont(files.icons, size * 0.78f, scale, icons, kIconRanges);
    }
    return font;
}

}  // namespace

void LoadUiFontPreset(AppState& app, const std::string& exeDir, float scale, int preset) {
    if (preset < 0 || preset >= kFontPresetCount) return;
    if (!(scale > 0)) scale = 1.0f;
    const bool firstLoad = app.loadedFontPresets == 0;
    if (app.loadedFontPresets & (1u << preset)) return;
    app.loadedFontPresets |= 1u << preset;
    app.fontRasterScale = scale;
    app.fontExeDir = exeDir;
    const FontFiles files = FindFontFiles(exeDir);
    for (int slot = 0; slot < kFontSlotCount; ++slot) {
        const std::string& base = slot < 2 ? files.regular : files.medium;
        app.regularFontTable[preset][slot] = AddSlotFont(files, base, kFontPresetSizes[preset][slot], scale);
    }
    if (files.bold.empty()) return;
    for (int slot = 0; slot < kFontSlotCount; ++slot) {
        app.boldFontTable[preset][slot] = AddSlotFont(files, files.bold, kFontPresetSizes[preset][slot], scale);
    }
    if (!firstLoad) return;
    ImFontConfig display = TextConfig();
    display.PixelSnapH = true;
    app.displayFont = AddFont(files.bold, 42.0f, scale, display, kTextRanges);
}

void LoadUiFonts(AppState& app, const std::string& exeDir, float scale) {
    for (int preset = 0; preset < kFontPresetCount; ++preset) LoadUiFontPreset(app, exeDir, scale, preset);
}

bool BuildUiFontAtlas() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->ClearTexData();
    if (!atlas->Build()) return false;
    for (ImFont* font : atlas->Fonts) {
        for (int i = 0; i < kIconStandInCount; ++i) {
            const IconStandIn& standIn = kIconStandIns[i];
            if (font->FindGlyphNoFallback(static_cast<ImWchar>(standIn.drawnAs))) {
                font->AddRemapChar(static_cast<ImWchar>(standIn.shown), static_cast<ImWchar>(standIn.drawnAs));
            }
        }
    }
    return true;
}

void SetUpUiFonts(AppState& app, const std::string& exeDir, float scale) {
    if (!(scale > 0)) scale = 1.0f;
    app.autoFontPreset = 1;
    LoadUiFontPreset(app, exeDir, scale, app.autoFontPreset);
    std::printf("[UI] uiScale=%.2f, autoFontPreset=Medium\n", scale);
    if (FindFontFile(exeDir, "fa-solid-900").empty()) {
        std::printf("[UI] Icon font Fonts/fa-solid-900.ttf not found: icons show as question marks (scripts/setup installs it)\n");
    }
    std::fflush(stdout);
    ApplyFontSizePreset(app, app.autoFontPreset);
    if (!app.fontBody) {
        ImFontConfig config;
        config.SizePixels = 13.0f * scale;
        ImFont* font = ImGui::GetIO().Fonts->AddFontDefault(&config);
        font->Scale = 1.0f / scale;
        app.fontBody = app.fontSmall = app.fontEmphasis = app.fontTitle = font;
        if (app.setUiDefaultFont) app.setUiDefaultFont(font);
    }
    BuildUiFontAtlas();
}

bool LoadCurrentFontPresetIfMissing(AppState& app) {
    const int preset = app.fontSizePreset;
    if (preset < 0 || preset >= kFontPresetCount || (app.loadedFontPresets & (1u << preset)) ||
        app.loadedFontPresets == 0) {
        return false;
    }
    LoadUiFontPreset(app, app.fontExeDir, app.fontRasterScale, preset);
    BuildUiFontAtlas();
    ApplyFontSizePreset(app, preset);
    return true;
}
