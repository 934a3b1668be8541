/*
 * Draws the inspector and, beside it, the scrolling list of events in their groups, with its menus
 * and drag and drop. Each frame refreshes the cached counts and groups, then walks the blocks of
 * rows near the visible band, adding up heights as it goes. A click met on the way is put aside as
 * one pending action and applied after the walk, because it may change the very groups and events
 * being read. Texts, widths and block positions are kept between frames and remade when their
 * sources differ. The places of the drawn parts are left in a frame record for callers.
 */
#include "panels/events/events_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/edit/event_list_edits.h"
#include "app/state/app_state.h"
#include "app/state/event_list_model.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/timeline_view.h"
#include "foundation/fixed_text.h"
#include "project/event_label.h"
#include "project/project_document.h"
#include "panels/events/event_layer_rows.h"
#include "panels/events/event_list_scene_bar.h"
#include "panels/inspector/event_inspector.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/rounded_rect_stamp.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/window/main_tabs.h"

namespace {

// The rows' drag source and both kinds of drop target have to use the same text, since ImGui
// matches payloads by it. ImGui allows at most 32 characters.
constexpr const char* kPayload = "EVENT_TO_FOLDER";
constexpr const char* kEventMenuId = "##eventCtx";
constexpr const char* kGroupMenuId = "##groupCtxMenu";
constexpr const char* kChainPopupId = "##saveGroupPreset";
// Added above and below the visible part of the list, so a row just outside it is still drawn.
constexpr float kCullMargin = 20;
constexpr float kRowLeft = 8;

constexpr const char* kExpandedGlyph = "\uF0D7";
constexpr const char* kCollapsedGlyph = "\uF0DA";
constexpr const char* kLockedGlyph = "\uF023";
constexpr const char* kUnlockedGlyph = "\uF09C";
constexpr const char* kHeroGlyph = "\uF621";
constexpr const char* kMutedGlyph = "\uF6A9";
constexpr const char* kOptionsGlyph = "\uF142";
constexpr const char* kLinkedGlyph = "\uF0C1";
constexpr const char* kUnlinkedGlyph = "\uF127";

// Figures of one frame of the list, from the font size.
struct ListSizes {
    float fs = 0;
    float rowH = 0;      // R
    float rowGap = 0;    // from a row's bottom to the next row
    float headerH = 0;
    float layerRowH = 0; // per layer of the expanded event
    float endZone = 0;   // the right-end zone of a row
};

// At a font size of 13 the minimums hold: rows of 32, gaps of 2, headers of 27.2 and an end zone
// of 18. At 20 they are 40, 2.4, 34 and 22.
ListSizes ComputeSizes(float fs) {
    ListSizes s;
    s.fs = fs;
    s.rowH = std::max(2 * fs, 32.0f);
    s.rowGap = std::max(0.12f * fs, 2.0f);
    s.headerH = 0.85f * s.rowH;
    s.layerRowH = EventLayerRowHeight(fs);
    s.endZone = std::max(1.1f * fs, 18.0f);
    return s;
}

// A click collected while the rows are drawn, applied after the last one.
enum class ListAction {
    None,
    RowClick,     // a left click away from the right-end zone
    RowPick,      // right-end zone, right click or drag start
    Drop,         // events dropped on a group header (group) or the drop zone (empty)
    GroupClick,
    GroupLink,
    GroupRename,  // a double click starts the rename
    GroupRenameDone,
};

struct PendingAction {
    ListAction kind = ListAction::None;
    int index = -1;
    // The keys as they were at the click, since the action is applied later in the frame.
    EventListKeys keys;
    // The name and the members are copies, so they hold even if applying the action makes the
    // groups anew.
    std::string group;
    std::vector<int> members;
};

// The list's state between frames: the group whose menu or chain popup is open and the chain name.
struct EventListGesture {
    std::string menuGroup;
    // Set while a header is drawn and used up by the menu code after the walk, which opens the
    // popup in its own ID scope.
    bool openMenu = false;
    std::string chainGroup;
    bool openChainPopup = false;
    char chainName[64] = {};
};

EventListGesture gesture;
// Emptied before each walk, then filled by it and by the drop zone.
EventListFrame lastFrame;

// What a row writes, kept between frames per event and made again only when what it is made from
// changed: the label and the timecode with their widths in the row's fonts.
struct RowText {
    // False until the first fill, so a fresh entry can't pass for a finished one by its zeros.
    bool made = false;
    // Made from:
    std::string keywords;
    int shape = 0;
    int userShapeIdx = -1;
    std::string shapeName;  // the user shape's name, when the label falls back to it
    float time = 0;
    float fps = 0;
    float startTC = 0;
    // The two font pointers are compared with the current ones and never read through.
    const ImFont* font = nullptr;
    const ImFont* small = nullptr;
    float fontSize = 0;
    float smallSize = 0;
    // Made:
    std::string label;
    float labelWidth = 0;
    char timecode[32] = {};
    float timecodeWidth = 0;
};
// Indexed like the document's events. When events move to other indices, an entry's sources no
// longer match its event and it is remade on its next use.
std::vector<RowText> rowTexts;

// The rectangles drawn for every row, header and weight mark, each built once for its size.
RoundedRectStamp rowStamp;
RoundedRectStamp headerStamp;
RoundedRectStamp markStamp;

// Where each block of rows starts in the list, kept until the blocks, the folded groups, the
// unfolded event or the sizes change: a frame finds the blocks in view by a search, not a walk over
// every block of a large session.
struct BlockTops {
    // The build number of the cached groups. While it is unchanged, their members are taken to be
    // unchanged too, without comparing them.
    int groupBuilds = -1;
    std::size_t groupCount = 0;
    std::set<std::string> collapsed;
    int expandedEvent = -1;
    int expandedLayers = -1;
    float rowStep = 0;
    float headerH = 0;
    float layerRowH = 0;
    // The extra last entry lets a block's end be read as the next block's start, for the last
    // block as well.
    std::vector<float> top;   // per block, and the list's end last
    std::vector<int> before;  // rows of unfolded blocks before each block, and the total last
};
BlockTops blockTops;


EventListKeys HeldKeys() {
    const ImGuiIO& io = ImGui::GetIO();
    return {io.KeyShift, io.KeyCtrl, io.KeyAlt};
}

// The huge maximum width and the zero wrap width keep the text from being cut or wrapped while it
// is measured.
float GlyphWidth(ImFont* font, float size, const char* text) { return font->CalcTextSizeA(size, 1e9f, 0, text).x; }

// The width of one of the list's fixed glyphs, measured once per font and size.
float FixedGlyphWidth(ImFont* font, float size, const char* glyph) {
    struct Measured {
        const ImFont* font;
        float fontSize;
        float size;
        const char* glyph;
        float width;
    };
    static std::vector<Measured> measured;
    for (const Measured& m : measured) {
        // Glyphs are told apart by address, not by content, so callers must pass constants or
        // literals that stay in place. The font's own size is compared too: a font at the same
        // address but of another size is measured again.
        if (m.font == font && m.fontSize == font->FontSize && m.size == size && m.glyph == glyph) return m.width;
    }
    // Keeps the linear search short; a dropped width is simply measured again when it is next
    // needed.
    if (measured.size() >= 64) measured.clear();
    measured.push_back({font, font->FontSize, size, glyph, GlyphWidth(font, size, glyph)});
    return measured.back().width;
}

// A group header's count and its widths, kept per group until its name, size or font changes.
struct HeaderText {
    std::string name;
    int members = -1;
    const ImFont* font = nullptr;
    float fontSize = 0;
    char count[24] = {};
    float nameWidth = 0;
    float countWidth = 0;
};

// The reference holds until the next call, which may clear the kept texts or move them as the
// vector grows. Use it up before asking for another group's texts.
const HeaderText& HeaderTexts(const EventListGroup& group, ImFont* font, float fs) {
    static std::vector<HeaderText> kept;
    const int members = static_cast<int>(group.members.size());
    for (const HeaderText& text : kept) {
        // The member count is part of the match, so a group that grows from 9 to 10 gets a new
        // "(10)" and a new width.
        if (text.name == group.name && text.members == members && text.font == font && text.fontSize == fs) return text;
    }
    if (kept.size() >= 256) kept.clear();
    HeaderText text;
    text.name = group.name;
    text.members = members;
    text.font = font;
    text.fontSize = fs;
    std::snprintf(text.count, sizeof text.count, "(%d)", members);
    text.nameWidth = GlyphWidth(font, fs, group.name.c_str());
    text.countWidth = GlyphWidth(font, fs, text.count);
    kept.push_back(std::move(text));
    return kept.back();
}

// The row's texts for this frame, made again when anything they are made from changed.
const RowText& RowTexts(const Event& event, int index, ImFont* font, ImFont* small, float fs, float smallSize) {
    // New entries start unmade, and entries past the new count are dropped. The events' count has
    // to be matched before the index is used.
    if (rowTexts.size() != gDoc.events.size()) rowTexts.resize(gDoc.events.size());
    RowText& row = rowTexts[static_cast<std::size_t>(index)];
    const std::string_view keywords = FixedTextView(event.keywords);
    const bool userShape = event.userShapeIdx >= 0 && event.userShapeIdx < static_cast<int>(gDoc.userShapes.size());
    // An index outside the user shapes counts as an empty name, so adding or removing the shape it
    // points at remakes the label.
    const char* shapeName = userShape ? gDoc.userShapes[static_cast<std::size_t>(event.userShapeIdx)].name : "";
    const bool same = row.made && row.keywords == keywords && row.shape == event.shape &&
                      row.userShapeIdx == event.userShapeIdx && row.shapeName == shapeName &&
                      row.time == event.time && row.fps == gDoc.fps && row.startTC == gDoc.startTC &&
                      row.font == font && row.small == small && row.fontSize == fs && row.smallSize == smallSize;
    // NaN times never compare equal: such a row is made each frame, as before.
    if (same) return row;
    row.made = true;
    row.keywords.assign(keywords.data(), keywords.size());
    row.shape = event.shape;
    row.userShapeIdx = event.userShapeIdx;
    row.shapeName = shapeName;
    row.time = event.time;
    row.fps = gDoc.fps;
    row.startTC = gDoc.startTC;
    row.font = font;
    row.small = small;
    row.fontSize = fs;
    row.smallSize = smallSize;
    row.label = FormatEventLabel(gDoc, event);
    row.labelWidth = GlyphWidth(font, fs, row.label.c_str());
    FormatTimelineTimecode(row.timecode, sizeof row.timecode, event.time, gDoc.fps, gDoc.startTC);
    // The timecode is measured in the small font at its own size, because the weight marks begin
    // right after it.
    row.timecodeWidth = GlyphWidth(small, smallSize, row.timecode);
    return row;
}

// One frame's walk over the list's blocks.
class ListWalk {
public:
    ListWalk(const ListSizes& sizes, float width, float scrollY, float visibleH, ImVec2 base)
        : s_(sizes), width_(width), scrollY_(scrollY), visibleH_(visibleH), base_(base) {}

    void Run(const std::vector<EventListGroup>& groups);
    float Height() const { return y_; }
    bool Stopped() const { return stopped_; }
    PendingAction& Pending() { return pending_; }

private:
    // Takes list units, with 0 at the top of the content. Scrolled to 500 with 300 visible, the
    // band runs from 480 to 820: a row from 450 to 482 is still drawn, one that ends at 479 is
    // not.
    bool Visible(float top, float height) const {
        return top + height >= scrollY_ - kCullMargin && top <= scrollY_ + visibleH_ + kCullMargin;
    }
    ImVec2 Screen(float x, float y) const { return ImVec2(base_.x + x, base_.y + y); }
    // The first action of a frame wins and later ones are dropped, so one click can't be applied
    // twice under two meanings.
    void Collect(PendingAction action) {
        if (pending_.kind == ListAction::None) pending_ = std::move(action);
    }
    void DrawHeader(const EventListGroup& group, bool collapsed);
    void DrawRenameField(const EventListGroup& group, ImVec2 min);
    void HeaderClicks(const EventListGroup& group, ImVec2 min, float linkX, bool hovered);
    void WalkRows(const EventListGroup& group, bool revealHere);
    void KeepBlockTops(const std::vector<EventListGroup>& groups, std::size_t expandedBlock, int expandedCount);
    void DrawRow(int index);
    void DrawRowText(const Event& event, int index, ImVec2 min, ImVec2 max, bool selected, bool hovered, bool inEnd);
    void RowInteractions(int index, ImVec2 max, bool selected);

    // Held by reference: the sizes must outlive the walk.
    const ListSizes& s_;
    float width_;
    float scrollY_;
    float visibleH_;
    ImVec2 base_;
    // Where the next header or row starts, in list units. It moves on past content that isn't
    // drawn too, so later rows keep their places.
    float y_ = 0;
    // Set when a row's context menu reports that the events were replaced. From then on no further
    // row or block may be touched in this frame.
    bool stopped_ = false;
    PendingAction pending_;
};

// Works in one of two ways. Normally it looks up the blocks that reach the band and walks those
// alone. While a changed selection is to be revealed it goes through the blocks from the start,
// because a folded group may open on the way and make the kept positions wrong.
void ListWalk::Run(const std::vector<EventListGroup>& groups) {
    const int primary = gApp.selectedEvent;
    const bool revealing = gApp.selectionChanged && gApp.selectedEvents.count(primary) > 0;
    auto holds = [](const EventListGroup& group, int index) {
        return std::find(group.members.begin(), group.members.end(), index) != group.members.end();
    };
    // The one block whose height differs from its row count: the one holding the unfolded event.
    std::size_t expandedBlock = groups.size();
    if (IsEventIndex(gDoc, gApp.expandedEvent)) {
        for (std::size_t g = 0; g < groups.size() && expandedBlock == groups.size(); ++g) {
            if (holds(groups[g], gApp.expandedEvent)) expandedBlock = g;
        }
    }
    const int expandedCount = CachedLayerCount(gApp.eventListCache, gApp.expandedEvent);
    const float expandedLayers = s_.layerRowH * static_cast<float>(expandedCount);
    std::size_t first = 0;
    std::size_t end = groups.size();
    if (!revealing) {
        // Only the blocks that reach into the band are walked; the others count by their kept tops.
        KeepBlockTops(groups, expandedBlock, expandedCount);
        const std::vector<float>& top = blockTops.top;
        const float bandTop = scrollY_ - kCullMargin;
        const float bandBottom = scrollY_ + visibleH_ + kCullMargin;
        // The first block whose end reaches the band, then the first that starts below it.
        first = static_cast<std::size_t>(std::lower_bound(top.begin() + 1, top.end(), bandTop) - (top.begin() + 1));
        end = static_cast<std::size_t>(std::upper_bound(top.begin(), top.end() - 1, bandBottom) - top.begin());
        // Keeps the range from running backwards, which would also spoil the count of skipped
        // rows.
        end = std::max(end, first);
        y_ = top[first];
        // Rows of the blocks before the first walked one, plus those from the end of the range to
        // the list's end. Folded blocks add none.
        lastFrame.culledRows += blockTops.before[first] + (blockTops.before.back() - blockTops.before[end]);
    }
    for (std::size_t g = first; g < end && !stopped_; ++g) {
        const EventListGroup& group = groups[g];
        const bool revealHere = revealing && holds(group, primary);
        bool collapsed = false;
        if (!group.name.empty()) {
            // A folded group opens by itself when the selection moves to one of its members.
            if (revealHere) gApp.collapsedGroups.erase(group.name);
            collapsed = gApp.collapsedGroups.count(group.name) > 0;
        }
        // A block wholly outside the band is passed over by its height, without touching its events.
        if (!revealHere) {
            // This sum must agree with what DrawHeader and DrawRow add to the position and with
            // KeepBlockTops, or rows would jump as blocks scroll in and out. With headers of 27.2,
            // rows of 32 and gaps of 2, a named block of three rows is 29.2 + 102 = 131.2 high.
            float height = group.name.empty() ? 0 : s_.headerH + 2;
            if (!collapsed) {
                height += static_cast<float>(group.members.size()) * (s_.rowH + s_.rowGap);
                if (g == expandedBlock) height += expandedLayers;
            }
            if (!Visible(y_, height)) {
                y_ += height;
                if (!collapsed) lastFrame.culledRows += static_cast<int>(group.members.size());
                continue;
            }
        }
        // The block's position keeps the headers' equal widget names apart.
        ImGui::PushID(static_cast<int>(g));
        if (!group.name.empty()) DrawHeader(group, collapsed);
        if (!collapsed) WalkRows(group, revealHere);
        ImGui::PopID();
    }
    // The walk ended at the last block in the band, while the drop zone has to begin after all of
    // them.
    if (!revealing && !stopped_) y_ = blockTops.top.back();
}

// Compares everything the block heights depend on with what was used last time and returns at once
// when nothing differs. Otherwise the running sums are made again from the first block.
void ListWalk::KeepBlockTops(const std::vector<EventListGroup>& groups, std::size_t expandedBlock, int expandedCount) {
    BlockTops& kept = blockTops;
    const float step = s_.rowH + s_.rowGap;
    // An unfolded event that none of the listed blocks holds adds no height, so it is noted as -1.
    const int expanded = expandedBlock < groups.size() ? gApp.expandedEvent : -1;
    if (kept.groupBuilds == gApp.eventListGroups.builds && kept.groupCount == groups.size() &&
        kept.collapsed == gApp.collapsedGroups && kept.expandedEvent == expanded &&
        kept.expandedLayers == expandedCount && kept.rowStep == step && kept.headerH == s_.headerH &&
        kept.layerRowH == s_.layerRowH && kept.top.size() == groups.size() + 1) {
        return;
    }
    kept.groupBuilds = gApp.eventListGroups.builds;
    kept.groupCount = groups.size();
    kept.collapsed = gApp.collapsedGroups;
    kept.expandedEvent = expanded;
    kept.expandedLayers = expandedCount;
    kept.rowStep = step;
    kept.headerH = s_.headerH;
    kept.layerRowH = s_.layerRowH;
    kept.top.assign(groups.size() + 1, 0.0f);
    kept.before.assign(groups.size() + 1, 0);
    // The heights the walk gives a block it passes over, summed in the same order, so that a block
    // starts where the walk would put it.
    const float expandedLayers = s_.layerRowH * static_cast<float>(expandedCount);
    float y = 0;
    int rows = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        kept.top[g] = y;
        kept.before[g] = rows;
        const EventListGroup& group = groups[g];
        const bool collapsed = !group.name.empty() && gApp.collapsedGroups.count(group.name) > 0;
        float height = group.name.empty() ? 0 : s_.headerH + 2;
        if (!collapsed) {
            height += static_cast<float>(group.members.size()) * step;
            if (g == expandedBlock) height += expandedLayers;
            rows += static_cast<int>(group.members.size());
        }
        y += height;
    }
    // The list's whole height and row count, read by Run through back().
    kept.top[groups.size()] = y;
    kept.before[groups.size()] = rows;
}

void ListWalk::WalkRows(const EventListGroup& group, bool revealHere) {
    const std::vector<int>& members = group.members;
    const std::size_t n = members.size();
    const float step = s_.rowH + s_.rowGap;
    const float bandTop = scrollY_ - kCullMargin;
    const float bandBottom = scrollY_ + visibleH_ + kCullMargin;
    // Becomes n when this group doesn't hold the unfolded event, because the search then ends at
    // members.end().
    const std::size_t expandedAt =
        IsEventIndex(gDoc, gApp.expandedEvent)
            ? static_cast<std::size_t>(std::find(members.begin(), members.end(), gApp.expandedEvent) - members.begin())
            : n;
    for (std::size_t k = 0; k < n && !stopped_;) {
        // Rows of one height outside the band are passed in one step, up to the unfolded event.
        std::size_t skip = 0;
        if (!revealHere) {
            // Before the unfolded event a jump may reach just up to it; after it, to the group's
            // end. At the event itself the jump is zero, so DrawRow handles it and adds its layer
            // rows.
            const std::size_t limit = expandedAt >= k ? expandedAt : n;
            if (y_ > bandBottom) {
                skip = limit - k;
            } else {
                // Row j from here ends above the band while j * step < bandTop - rowH - y_.
                const float rows = std::floor((bandTop - s_.rowH - y_) / step);
                if (rows > 0) skip = std::min(limit - k, static_cast<std::size_t>(rows));
            }
        }
        if (skip > 0) {
            y_ += static_cast<float>(skip) * step;
            lastFrame.culledRows += static_cast<int>(skip);
            k += skip;
            continue;
        }
        if (IsEventIndex(gDoc, members[k])) DrawRow(members[k]);
        ++k;
    }
}

void ListWalk::DrawHeader(const EventListGroup& group, bool collapsed) {
    const float top = y_;
    // Moved on before the visibility test, so the rows below stay in place when the header is
    // scrolled out of view.
    y_ += s_.headerH + 2;
    if (!Visible(top, s_.headerH)) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const ImVec2 min = Screen(0, top);
    const ImVec2 max = Screen(width_, top + s_.headerH);
    // The -1 stands for no link glyph. It is replaced once the name is laid out, so it remains
    // while the group is being renamed.
    lastFrame.headers.push_back({group.name, min, max, -1});
    const bool whole = GroupWhollySelected(gApp, group.members);
    headerStamp.Add(draw, min, ImVec2(width_, s_.headerH),
                    whole ? PaletteColor(kPaletteAccent, 25) : PaletteColor(kPaletteSurface, 60), 3);
    draw->AddRectFilled(min, ImVec2(min.x + 3, max.y), PaletteColor(kPaletteAccent, 120));
    const float midY = 0.5f * (min.y + max.y);
    const float arrowSize = 0.9f * s_.fs;
    const char* arrow = collapsed ? kCollapsedGlyph : kExpandedGlyph;
    draw->AddText(font, arrowSize, ImVec2(min.x + 12 - 0.5f * FixedGlyphWidth(font, arrowSize, arrow), midY - 0.5f * arrowSize),
                  PaletteColor(kPaletteDimText, 160), arrow);

    const bool renaming = gApp.groupRenameName == group.name;
    if (renaming) DrawRenameField(group, min);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    float linkX = min.x + 22;
    if (!renaming) {
        const float textY = midY - 0.5f * s_.fs;
        // Cuts a long name before the options glyph and stays within the clip of the scrolling
        // area.
        draw->PushClipRect(min, ImVec2(max.x - 20, max.y), true);
        draw->AddText(font, s_.fs, ImVec2(min.x + 22, textY), PaletteColor(kPaletteText, 255), group.name.c_str());
        const HeaderText& text = HeaderTexts(group, font, s_.fs);
        const float countX = min.x + 22 + text.nameWidth + 6;
        draw->AddText(font, s_.fs, ImVec2(countX, textY), PaletteColor(kPaletteDimText, 255), text.count);
        linkX = countX + text.countWidth + 6;
        lastFrame.headers.back().linkX = linkX;
        draw->PopClipRect();
    }
    ImGui::SetCursorScreenPos(min);
    // Pressed on the press, so that the second press of a double click renames and does nothing else.
    const bool pressed = ImGui::InvisibleButton("##fhdr", ImVec2(width_, s_.headerH), ImGuiButtonFlags_PressedOnClick);
    const bool hovered = ImGui::IsItemHovered();
    // Refers to the last item, so it must follow the header's button before another widget is
    // submitted.
    if (ImGui::BeginDragDropTarget()) {
        if (ImGui::AcceptDragDropPayload(kPayload)) Collect({ListAction::Drop, -1, {}, group.name, {}});
        ImGui::EndDragDropTarget();
    }
    // During a rename the button above serves as a drop target alone; the glyphs, clicks and
    // tooltips are left out.
    if (renaming) return;
    const bool linked = gApp.linkedGroups.count(group.name) > 0;
    // A zone 16 wide around the link glyph, the same as the one HeaderClicks tests. Change both
    // together, or the highlight and the click will disagree.
    const bool inLink = hovered && mouse.x >= linkX - 2 && mouse.x <= linkX + 14;
    const bool inOptions = hovered && mouse.x >= max.x - 20;
    draw->AddText(font, s_.fs, ImVec2(linkX, midY - 0.5f * s_.fs),
                  linked ? PaletteColor(kPaletteAccent, inLink ? 255 : 180) : PaletteColor(kPaletteDimText, inLink ? 140 : 60),
                  linked ? kLinkedGlyph : kUnlinkedGlyph);
    draw->AddText(font, s_.fs, ImVec2(max.x - 10 - 0.5f * FixedGlyphWidth(font, s_.fs, kOptionsGlyph), midY - 0.5f * s_.fs),
                  hovered ? PaletteColor(kPaletteText, 255) : PaletteColor(kPaletteDimText, 80), kOptionsGlyph);
    if (pressed) HeaderClicks(group, min, linkX, hovered);
    if (hovered && !ImGui::GetDragDropPayload()) {
        if (inLink) {
            ShowTooltip("%s", linked ? "Linked - select/move as unit\nClick to unlink"
                                     : "Unlinked - independent events\nClick to link");
        } else if (inOptions) {
            ShowTooltip("Group options");
        } else if (whole) {
            ShowTooltip("Click to %s  |  Double-click to rename", collapsed ? "expand" : "collapse");
        } else {
            ShowTooltip("Click to select  |  Double-click to rename");
        }
    }
}

// Sorts a press by place first and by count second: the link glyph, then the options glyph, then a
// double click, then a single one. Two quick presses on a glyph therefore never start a rename.
void ListWalk::HeaderClicks(const EventListGroup& group, ImVec2 min, float linkX, bool hovered) {
    const float x = ImGui::GetIO().MousePos.x;
    if (!hovered) return;
    if (x >= linkX - 2 && x <= linkX + 14) {
        Collect({ListAction::GroupLink, -1, {}, group.name, {}});
    } else if (x >= min.x + width_ - 20) {
        gesture.menuGroup = group.name;
        // The popup isn't opened here, because this runs inside the block's ID scope and ImGui
        // would not find it from the scope where the menu is drawn.
        gesture.openMenu = true;
    } else if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        Collect({ListAction::GroupRename, -1, {}, group.name, {}});
    } else {
        // The first press of a double click has already come through here in an earlier frame, so
        // a rename starts after the header was clicked once.
        Collect({ListAction::GroupClick, -1, HeldKeys(), group.name, group.members});
    }
}

void ListWalk::DrawRenameField(const EventListGroup& group, ImVec2 min) {
    const bool focusFrame = gApp.groupNameFocus;
    if (focusFrame) {
        ImGui::SetKeyboardFocusHere();
        gApp.groupNameFocus = false;
    }
    ImGui::SetCursorScreenPos(ImVec2(min.x + 22, min.y + 0.5f * (s_.headerH - ImGui::GetFrameHeight())));
    ImGui::SetNextItemWidth(width_ - 44);
    const bool enter = ImGui::InputText("##fedit", gApp.groupNameEdit, sizeof gApp.groupNameEdit,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // Checked before the test for lost focus: Escape also takes the focus from the field, which
    // would otherwise count as finishing and keep the typed name.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        gApp.groupRenameName.clear();
        return;
    }
    // Leaving the field finishes the rename just as Enter does. The frame that asks for the focus
    // is left out, since the field may not be active yet.
    if (enter || (!focusFrame && !ImGui::IsItemActive())) {
        Collect({ListAction::GroupRenameDone, -1, {}, group.name, group.members});
    }
}

void ListWalk::DrawRow(int index) {
    const bool expanded = gApp.expandedEvent == index;
    const float layerRows =
        expanded ? s_.layerRowH * static_cast<float>(CachedLayerCount(gApp.eventListCache, index)) : 0;
    const float top = y_;
    // The layer rows' space is reserved here, whether or not the row is drawn, and stays empty
    // when the layer rows draw nothing.
    y_ += s_.rowH + layerRows + s_.rowGap;
    const bool reveal = gApp.selectionChanged && index == gApp.selectedEvent && gApp.selectedEvents.count(index);
    // A row to be revealed is drawn even far outside the band, because the scroll is set from
    // further down in this method.
    if (!reveal && !Visible(top, s_.rowH + layerRows)) {
        ++lastFrame.culledRows;
        return;
    }
    const bool selected = gApp.selectedEvents.count(index) > 0;
    // Refers into the document's events, so it must not be used once the context menu below has
    // replaced them.
    const Event& event = gDoc.events[index];
    ImGui::PushID(index);
    const ImVec2 min = Screen(0, top);
    const ImVec2 max = Screen(width_, top + s_.rowH);
    lastFrame.rows.push_back({index, min, max});
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (selected) {
        rowStamp.Add(draw, min, ImVec2(width_, s_.rowH), PaletteColor(kPaletteAccent, 45), 5);
        draw->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), PaletteColor(kPaletteAccent, 220), 5);
    } else {
        rowStamp.Add(draw, min, ImVec2(width_, s_.rowH), PaletteColor(kPaletteSurface, gApp.selectedEvents.empty() ? 100 : 50), 5);
    }
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width_, s_.rowH));
    const bool hovered = ImGui::IsItemHovered();
    const bool inEnd = hovered && ImGui::GetIO().MousePos.x >= max.x - s_.endZone;
    if (clicked) {
        if (ImGui::GetIO().MousePos.x >= max.x - s_.endZone) {
            Collect({ListAction::RowPick, index, HeldKeys(), {}, {}});
            // Opened in the row's own ID scope, which is where the context menu call below looks
            // for it.
            ImGui::OpenPopup(kEventMenuId);
        } else {
            Collect({ListAction::RowClick, index, HeldKeys(), {}, {}});
        }
    }
    // Has to come before the text and the menu, since it asks about the last item and that is
    // still the row's button.
    RowInteractions(index, max, selected);
    DrawRowText(event, index, min, max, selected, hovered, inEnd);
    if (reveal) {
        // Centres the row: one at 1000 with a height of 32 in a view of 300 scrolls to 1000 + 16 -
        // 150 = 866. The flag is cleared with it, so the user can scroll away afterwards.
        ImGui::SetScrollY(std::max(0.0f, top + 0.5f * s_.rowH - 0.5f * visibleH_));
        gApp.selectionChanged = false;
    }
    // Called for each drawn row inside that row's ID scope, as the popup belongs to the row that
    // opened it. Without a menu set, the rows work as before but show none.
    const auto& menu = mainWindowPanels.eventContextMenu;
    if (menu && menu(kEventMenuId)) stopped_ = true;  // events were replaced: their indices no longer hold
    // Drawn last, into the space reserved above, and left out after a stop because the index may
    // now mean another event.
    if (!stopped_ && expanded) DrawEventLayerRows(index, Screen(0, top + s_.rowH), width_);
    ImGui::PopID();
}

void ListWalk::RowInteractions(int index, ImVec2, bool selected) {
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        // Acts on the press of the right button, while the left click in DrawRow comes with the
        // release.
        Collect({ListAction::RowPick, index, HeldKeys(), {}, {}});
        ImGui::OpenPopup(kEventMenuId);
    }
    if (ImGui::BeginDragDropSource()) {
        // The drag moves the selection: an unselected row becomes it first, with its linked group.
        if (!selected) Collect({ListAction::RowPick, index, {}, {}, {}});
        // ImGui copies the bytes, so the address of a parameter is enough. The drop targets don't
        // read the index; they move the selection, which is why an unselected row has to be picked
        // first.
        ImGui::SetDragDropPayload(kPayload, &index, sizeof index);
        const int count = selected ? static_cast<int>(gApp.selectedEvents.size()) : 1;
        ImGui::Text("Move %d event%s", count, count < 2 ? "" : "s");
        ImGui::EndDragDropSource();
    }
}

// Fills two lines: glyphs and label above, timecode and weight marks below. The upper line is laid
// out from left to right, with x moving past each piece, so a piece that is left out leaves no
// hole.
void ListWalk::DrawRowText(const Event& event, int index, ImVec2 min, ImVec2 max, bool selected, bool hovered,
                           bool inEnd) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    ImFont* small = gApp.fontSmall ? gApp.fontSmall : font;
    const float fs = s_.fs;
    // Without a small font the body font is used at 0.85 of its size.
    const float smallSize = small == font ? 0.85f * fs : small->FontSize;
    const float gap = std::max(0.08f * fs, 1.0f);
    // Centres both lines as one block: with a font size of 20, a small size of 17 and rows of 40
    // the gap is 1.6, and the text starts 0.7 below the row's top.
    const float lineTop = min.y + 0.5f * (s_.rowH - (fs + gap + smallSize));
    const float line1Mid = lineTop + 0.5f * fs;
    const float textRight = max.x - s_.endZone;
    draw->PushClipRect(min, ImVec2(textRight, max.y), true);
    float x = min.x + kRowLeft;
    const float space = 0.3f * fs;
    const RowText& texts = RowTexts(event, index, font, small, fs, smallSize);
    auto placed = [&](float size, uint32_t colour, const char* text, float width) {
        // Centred on the line's middle, so glyphs of different sizes line up with the label.
        draw->AddText(font, size, ImVec2(x, line1Mid - 0.5f * size), colour, text);
        x += width + space;
    };
    auto item = [&](float size, uint32_t colour, const char* glyph) {
        placed(size, colour, glyph, FixedGlyphWidth(font, size, glyph));
    };
    const bool muted = event.muted;
    // Rows without layers get no arrow, and their lock glyph moves to the left edge.
    if (CachedLayerCount(gApp.eventListCache, index) > 0) {
        const bool expanded = gApp.expandedEvent == index;
        item(0.85f * fs, PaletteColor(kPaletteDimText, expanded ? 120 : 90), expanded ? kExpandedGlyph : kCollapsedGlyph);
    }
    // A scene link decides the colour before the lock does, while the glyph itself follows the
    // lock alone.
    const uint32_t lockColour = event.sceneLink >= 0 ? PaletteColor(kPaletteSceneLink, 160)
                                : event.locked       ? PaletteColor(kPaletteAccent, 140)
                                                     : PaletteColor(kPaletteDimText, 50);
    item(0.7f * fs, lockColour, event.locked ? kLockedGlyph : kUnlockedGlyph);
    item(0.85f * fs, EventKindColor(event.shape, muted ? 50 : 200), EventKindGlyph(event.shape));
    const uint32_t labelColour = muted      ? PaletteColor(kPaletteDimText, 80)
                                 : selected ? PaletteColor(kPaletteText, 255)
                                            : PaletteColor(kPaletteText, 170);
    placed(fs, labelColour, texts.label.c_str(), texts.labelWidth);
    if (event.hero) item(0.7f * fs, PaletteColor(kPaletteHero, muted ? 70 : 255), kHeroGlyph);
    if (event.sceneFill && event.presetName[0] == '\0') item(fs, PaletteColor(kPaletteDimText, 100), "(no sound)");
    if (muted) item(fs, PaletteColor(kPaletteDimText, 80), kMutedGlyph);

    const float line2Top = lineTop + fs + gap;
    draw->AddText(small, smallSize, ImVec2(min.x + kRowLeft, line2Top), PaletteColor(kPaletteDimText, 255),
                  texts.timecode);
    const float mark = 0.55f * smallSize;
    float markX = min.x + kRowLeft + texts.timecodeWidth + 6;
    const float markY = line2Top + 0.5f * (smallSize - mark);
    const int samples = CachedSampleCount(gApp.eventListCache, index);
    // Stops before a mark that would reach into the end zone, so a narrow list shows fewer marks
    // than there are samples.
    for (int k = 0; k < samples && markX + mark < textRight; ++k) {
        markStamp.Add(draw, ImVec2(markX, markY), ImVec2(mark, mark), WeightColor(gApp.eventListCache.samples[index][k]),
                      1.5f);
        markX += mark + 1;
    }
    // Popped before the options glyph is drawn, which lies in the end zone outside this clip.
    draw->PopClipRect();

    const uint32_t endColour = inEnd     ? PaletteColor(kPaletteText, 200)
                               : hovered ? PaletteColor(kPaletteDimText, 100)
                                         : PaletteColor(kPaletteDimText, 40);
    // Half of the zone and half of the glyph back from the right edge, which puts the glyph in the
    // zone's middle.
    draw->AddText(font, fs, ImVec2(max.x - 0.5f * (s_.endZone + FixedGlyphWidth(font, fs, kOptionsGlyph)), line1Mid - 0.5f * fs),
                  endColour, kOptionsGlyph);
}

// Applies the click the walk collected; true when it changed the events (the walk is then over).
void ApplyPending(PendingAction& action) {
    switch (action.kind) {
    case ListAction::None:
        break;
    case ListAction::RowClick:
        // Checked again here because the index was taken earlier in the frame, and an index the
        // document doesn't hold is dropped without effect.
        if (IsEventIndex(gDoc, action.index)) ClickEventRow(gApp, gEngine, gDoc, action.index, action.keys);
        break;
    case ListAction::RowPick:
        if (IsEventIndex(gDoc, action.index)) PickEventRow(gApp, gDoc.events, action.index, action.keys.alt);
        break;
    case ListAction::Drop:
        // The drop zone passes an empty name, which takes the selected events out of their groups.
        MoveSelectionToGroup(action.group);
        break;
    case ListAction::GroupClick:
        ClickGroupHeader(gApp, action.group, action.members, action.keys.ctrl);
        break;
    case ListAction::GroupLink:
        ToggleGroupLink(gApp, action.group);
        break;
    case ListAction::GroupRename:
        StartGroupRename(gApp, action.group);
        break;
    case ListAction::GroupRenameDone:
        FinishGroupRename(action.members);
        break;
    }
}

// Blocks without a name are ungrouped events, so an empty name finds nothing. The pointer leads
// into the given list and holds as long as that list isn't remade.
const EventListGroup* FindGroup(const std::vector<EventListGroup>& groups, const std::string& name) {
    for (const EventListGroup& group : groups) {
        if (!name.empty() && group.name == name) return &group;
    }
    return nullptr;
}

void DrawGroupMenu(const std::vector<EventListGroup>& groups) {
    // Opened here, at the same ID level as BeginPopup below, on behalf of the header that was
    // clicked during the walk.
    if (gesture.openMenu) {
        ImGui::OpenPopup(kGroupMenuId);
        gesture.openMenu = false;
    }
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup(kGroupMenuId)) return;
    // Looked up by name in each frame the menu is open; if the group is gone or has a new name,
    // the menu closes.
    const EventListGroup* group = FindGroup(groups, gesture.menuGroup);
    if (!group) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Copies, because the commands below may change the groups that the pointer leads into.
    const std::string name = group->name;
    const std::vector<int> members = group->members;
    if (ImGui::MenuItem("\uF0C7  Save as Chain")) {
        CopyFixedText(gesture.chainName, name);
        gesture.chainGroup = name;
        // The chain popup isn't opened from inside this menu; DrawChainPopup picks the request up.
        gesture.openChainPopup = true;
    }
    if (ImGui::MenuItem("\uF303  Rename")) StartGroupRename(gApp, name);
    if (ImGui::MenuItem("\uF00D  Ungroup")) UngroupMembersCommand(name, members);
    ImGui::Separator();
    {
        StyleScope danger = PushHeaderTextStyle();
        if (ImGui::MenuItem("\uF1F8  Delete Group", nullptr, false, CanDeleteEvents(gApp))) DeleteGroupCommand(members);
    }
    ImGui::EndPopup();
}

void DrawChainPopup(const std::vector<EventListGroup>& groups, float fs) {
    // The request waits until the group menu has closed and is kept from frame to frame until
    // then.
    if (gesture.openChainPopup && !ImGui::IsPopupOpen(kGroupMenuId)) {
        ImGui::OpenPopup(kChainPopupId);
        gesture.openChainPopup = false;
    }
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup(kChainPopupId)) return;
    const float buttonW = 0.8f * fs + ImGui::CalcTextSize("Save").x;
    // Field, gap of 6 and button together are 150 wide: a button of 46 leaves 98 for the field.
    ImGui::SetNextItemWidth(150 - buttonW - 6);
    const bool enter = ImGui::InputText("##gpname", gesture.chainName, sizeof gesture.chainName,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    bool save = false;
    {
        StyleScope button = PushPanelButtonStyle();
        save = ImGui::Button("Save##gps", ImVec2(buttonW, 0));
    }
    if (enter || save) {
        // The group is looked up again when saving, so the chain gets its present members. If it
        // no longer exists, the popup closes and nothing is saved.
        const EventListGroup* group = FindGroup(groups, gesture.chainGroup);
        if (group) SaveGroupAsChain(gesture.chainName, group->members);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DrawEventList(const UILayout& layout, const ListSizes& sizes) {
    const ImVec2 size(layout.panelRightW, layout.topH);
    ImGui::BeginChild("##eventlist", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y),
                                              PaletteColor(kPaletteBackground, 255));
    // The heading is written again only when the count changed.
    static int headingCount = -1;
    static char heading[40];
    if (headingCount != static_cast<int>(gDoc.events.size())) {
        headingCount = static_cast<int>(gDoc.events.size());
        std::snprintf(heading, sizeof heading, "EVENTS (%d)", headingCount);
    }
    ImGui::SetCursorPos(ImVec2(8, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteSecondaryText, 255));
    ImGui::TextUnformatted(heading);
    ImGui::PopStyleColor();
    // Takes back the spacing ImGui added after the heading and puts a gap of 2 in its place.
    ImGui::SetCursorPos(ImVec2(8, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 2));
    const ImVec2 barMin = ImGui::GetCursorScreenPos();
    DrawEventListSceneBar(size.x - 16);
    const float scrollTop = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 4;
    const ImVec2 barMax(barMin.x + size.x - 16, origin.y + scrollTop - 4);

    // Must come before the groups and the rows: the groups are made from this cache, and the rows
    // read their layer and sample counts from it.
    RefreshEventListCache(gApp.eventListCache, gDoc);
    const std::vector<EventListGroup>& groups = CachedEventListGroups(
        gApp.eventListGroups, gApp.eventListCache, gDoc.events, gDoc.scenes, gApp.selectedScene);

    lastFrame = EventListFrame();
    lastFrame.sceneBarMin = barMin;
    lastFrame.sceneBarMax = barMax;
    ImGui::SetCursorPos(ImVec2(8, scrollTop));
    // At least 1 high, because ImGui reads a child height of zero or less as a share of the
    // remaining space, not as nothing.
    const ImVec2 scrollSize(size.x - 16, std::max(size.y - scrollTop - 8, 1.0f));
    StyleScope spacing;
    // The rows are placed by their own sums, so ImGui's spacing must not add to them.
    spacing.Value(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("##evscroll", scrollSize, false);
    // Already shifted by the scroll, so adding list units to it gives screen positions directly.
    const ImVec2 base = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float scrollY = ImGui::GetScrollY();
    const float visibleH = ImGui::GetWindowHeight();
    lastFrame.listMin = ImGui::GetWindowPos();
    lastFrame.listMax = ImVec2(lastFrame.listMin.x + ImGui::GetWindowWidth(), lastFrame.listMin.y + visibleH);
    ListWalk walk(sizes, width, scrollY, visibleH, base);
    walk.Run(groups);

    // The drop zone takes events out of their groups.
    const float rowsEnd = walk.Height();
    // Fills the rest of the view below the rows, at least 30 high: rows that end at 200 in a view
    // of 500 leave 300. Lying at the list's end, it also makes ImGui count blocks that weren't
    // walked towards the scroll range.
    const float zoneH = std::max(visibleH - rowsEnd, 30.0f);
    ImGui::SetCursorScreenPos(ImVec2(base.x, base.y + rowsEnd));
    ImGui::InvisibleButton("##dropzone", ImVec2(std::max(width, 1.0f), zoneH));
    lastFrame.dropZoneMin = ImGui::GetItemRectMin();
    lastFrame.dropZoneMax = ImGui::GetItemRectMax();
    if (ImGui::BeginDragDropTarget()) {
        // Replaces whatever the walk collected, unlike Collect, which keeps the first action.
        if (ImGui::AcceptDragDropPayload(kPayload)) walk.Pending() = {ListAction::Drop, -1, {}, {}, {}};
        ImGui::EndDragDropTarget();
    }
    // After a stop the collected indices belong to the replaced events, so the action is dropped.
    if (!walk.Stopped()) ApplyPending(walk.Pending());
    DrawGroupMenu(groups);
    DrawChainPopup(groups, sizes.fs);
    ImGui::EndChild();
    spacing.Pop();
    ImGui::EndChild();
}

}  // namespace

void DrawEventsTab(ImDrawList*, const UILayout& layout) {
    StyleScope font;
    font.Font(gApp.fontBody);
    const ListSizes sizes = ComputeSizes(layout.fontSize);
    DrawEventInspector(layout);
    // Puts the list right beside the inspector, so the inspector has to be drawn first.
    ImGui::SameLine(0, 0);
    DrawEventList(layout, sizes);
}

// Describes the latest draw and is overwritten by the next one; copy what has to last longer.
const EventListFrame& LastEventListFrame() { return lastFrame; }
