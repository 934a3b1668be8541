#pragma once
// The figures of one frame of the main window, in layout units (pixels at 96 dpi). The screen is cut
// top to bottom into the title bar, the top row (video area at the left, tab panel at the right),
// the transport bar, the timeline and the footer.

struct UILayout {
    float displayW = 0;
    float displayH = 0;
    float fontSize = 0;     // the current font size at the start of the layout
    float titleH = 0;       // max(1.8 fontSize, 32), plus 8 with the shell's caption buttons
    float topH = 0;         // 0.38 displayH
    float transportH = 0;   // max(2.3 fontSize, 40)
    float footerH = 0;      // max(1.4 fontSize, 24)
    float timelineH = 0;    // what the others leave
    float videoW = 0;       // min(2.4 topH + 16, 0.6 displayW); a wide picture fills its height
    float panelW = 0;       // displayW - videoW: the tab panel
    float panelLeftW = 0;   // 0.5 panelW
    float panelRightW = 0;  // panelW - panelLeftW
    bool hasVideo = false;  // a picture is loaded and its frame texture exists
};

// The layout of a display. videoAspect (width / height) counts only with hasVideo: at 16:9 or wider,
// when the video area is at least that wide, the area shrinks to aspect x topH.
UILayout ComputeUILayout(float displayW, float displayH, float fontSize, bool captionButtons, bool hasVideo,
                         float videoAspect);

// Top of the timeline: titleH + topH + transportH.
inline float TimelineTop(const UILayout& layout) { return layout.titleH + layout.topH + layout.transportH; }
