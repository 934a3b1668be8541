#pragma once
// Filled rounded rectangles of one size drawn many times a frame (list rows, weight marks). The
// anti-aliased mesh the UI library builds for such a shape (its arcs, its fringe) costs far more than
// the rectangle itself; a stamp builds it once for the size, the rounding and the draw list's
// settings, and then copies it to each place with its colour: the same vertices and triangles, in
// the same order, as the library's own AddRectFilled. UI thread.

#include <imgui.h>

#include <vector>

class RoundedRectStamp {
public:
    // Draws the filled rectangle from `min`, `size` large, with all corners rounded by `rounding`.
    void Add(ImDrawList* draw, ImVec2 min, ImVec2 size, ImU32 colour, float rounding);

private:
    void Build(const ImDrawList* draw, ImVec2 size, float rounding);

    // What the mesh was built for.
    const ImDrawListSharedData* data_ = nullptr;
    float segmentError_ = 0;
    ImDrawListFlags flags_ = 0;
    float fringeScale_ = 0;
    ImVec2 size_{-1, -1};
    float rounding_ = -1;
    // The mesh from the origin: the vertices (each colour a mask of the colour given: all of it, or
    // the fringe's transparent one) and the triangles.
    std::vector<ImDrawVert> vertices_;
    std::vector<ImDrawIdx> indices_;
};
