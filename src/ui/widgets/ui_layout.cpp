/*
 * Cuts the display into bands and columns with plain arithmetic, keeping no state.
 */
#include "ui/widgets/ui_layout.h"

#include <algorithm>

namespace {

constexpr float kWideAspect = 1.7777778f;  // 16:9
constexpr float kCaptionButtonsExtra = 8.0f;

}  // namespace

UILayout ComputeUILayout(float displayW, float displayH, float fontSize, bool captionButtons, bool hasVideo,
                         float videoAspect) {
    UILayout layout;
    layout.displayW = displayW;
    layout.displayH = displayH;
    layout.fontSize = fontSize;
    // At font size 18 this is 32.4, or 40.4 with caption buttons; at 16 the minimum of 32 applies.
    layout.titleH = std::max(1.8f * fontSize, 32.0f) + (captionButtons ? kCaptionButtonsExtra : 0.0f);
    layout.topH = 0.38f * displayH;
    layout.transportH = std::max(2.3f * fontSize, 40.0f);
    layout.footerH = std::max(1.4f * fontSize, 24.0f);
    layout.timelineH = displayH - layout.titleH - layout.topH - layout.transportH - layout.footerH;
    layout.hasVideo = hasVideo;
    // On 1600 x 1000, topH is 380 and the width min(928, 960) = 928.
    layout.videoW = std::min(2.4f * layout.topH + 16.0f, 0.6f * displayW);
    // There, an aspect of 2 shrinks the 928 to 760. Testing topH first avoids dividing by zero.
    if (hasVideo && videoAspect >= kWideAspect && layout.topH > 0 && layout.videoW / layout.topH >= videoAspect) {
        layout.videoW = videoAspect * layout.topH;
    }
    layout.panelW = displayW - layout.videoW;
    layout.panelLeftW = 0.5f * layout.panelW;
    // Taken as the remainder so that both halves add up to panelW.
    layout.panelRightW = layout.panelW - layout.panelLeftW;
    return layout;
}
