#pragma once
// The texts a frame drew and the ones that meet. The texts are read back from the draw lists of the
// frame's windows as runs of glyph quads of the font atlas, clipped as the screen clips them, so
// they are what the screen shows whichever widget drew them. Tooltips and popups stand over the rest
// on purpose and are left out. The frame loop checks the tab on show once it has settled and logs
// what it found, so a label that runs into another at some window size is named in the log. UI
// thread, after the frame is rendered.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One run of glyphs drawn side by side: a word or a label as the screen shows it.
struct DrawnText {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<float> uvs;  // the glyphs' atlas corners, which tell one text from another
    std::string window;      // the name of the window that drew it
};

// The glyph runs of every window drawn in the last frame but tooltips and popups.
std::vector<DrawnText> DrawnTexts();

// The run's characters found back in the atlas's fonts ('?' for a glyph outside ASCII).
std::string DrawnTextCharacters(const DrawnText& text);

// "\"Mixer\" at (10,20)-(50,34) in ##main".
std::string DescribeDrawnText(const DrawnText& text);

// The index pairs of different texts that overlap by more than a pixel each way; the same text twice
// at one place (a shadow, an outline) does not count.
std::vector<std::pair<std::size_t, std::size_t>> MeetingTexts(const std::vector<DrawnText>& texts);

// Once the tab on show has been drawn for three frames, and again after the tab or the display size
// changes: "[UI] <tab> tab at <w>x<h>: <n> texts, none meet", or "... texts meet:" with the first
// four pairs, on standard output.
void LogTabTextFit();
