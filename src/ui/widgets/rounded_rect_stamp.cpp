/*
 * Replays a cached mesh of a filled rounded rectangle into a draw list. Add compares the request
 * with what the cache was built for, calls Build when anything differs, then writes shifted and
 * tinted copies straight into the list's reserved buffers. One stamp holds one shape, so
 * alternating two sizes on it rebuilds on each call.
 */
#include "ui/widgets/rounded_rect_stamp.h"

#include <imgui_internal.h>

void RoundedRectStamp::Build(const ImDrawList* draw, ImVec2 size, float rounding) {
    data_ = draw->_Data;
    segmentError_ = draw->_Data->CircleSegmentMaxError;
    flags_ = draw->Flags;
    fringeScale_ = draw->_FringeScale;
    size_ = size;
    rounding_ = rounding;
    ImDrawList scratch(draw->_Data);
    // The reset puts the flags and fringe scale back to defaults, so they are copied from the
    // target only afterwards.
    scratch._ResetForNewFrame();
    scratch.Flags = draw->Flags;
    scratch._FringeScale = draw->_FringeScale;
    scratch.PushClipRectFullScreen();
    scratch.AddRectFilled(ImVec2(0, 0), size, IM_COL32_WHITE, rounding);
    vertices_.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
    // Solid vertices keep the whole colour and fringe vertices lose its alpha: 0x80FF0000 &
    // 0x00FFFFFF gives 0x00FF0000.
    for (ImDrawVert& vertex : vertices_) vertex.col = (vertex.col & IM_COL32_A_MASK) != 0 ? ~0u : ~IM_COL32_A_MASK;
    indices_.assign(scratch.IdxBuffer.begin(), scratch.IdxBuffer.end());
}

void RoundedRectStamp::Add(ImDrawList* draw, ImVec2 min, ImVec2 size, ImU32 colour, float rounding) {
    if ((colour & IM_COL32_A_MASK) == 0) return;
    if (data_ != draw->_Data || segmentError_ != draw->_Data->CircleSegmentMaxError || flags_ != draw->Flags ||
        fringeScale_ != draw->_FringeScale || size_.x != size.x || size_.y != size.y || rounding_ != rounding) {
        Build(draw, size, rounding);
    }
    const int vertexCount = static_cast<int>(vertices_.size());
    const int indexCount = static_cast<int>(indices_.size());
    draw->PrimReserve(indexCount, vertexCount);
    // Read after the reserve: it may start a new vertex offset.
    const auto base = static_cast<ImDrawIdx>(draw->_VtxCurrentIdx);
    const ImDrawVert* __restrict from = vertices_.data();
    ImDrawVert* __restrict vertex = draw->_VtxWritePtr;
    for (int i = 0; i < vertexCount; ++i) {
        vertex[i].pos = ImVec2(min.x + from[i].pos.x, min.y + from[i].pos.y);
        vertex[i].uv = from[i].uv;
        vertex[i].col = colour & from[i].col;
    }
    const ImDrawIdx* __restrict triangles = indices_.data();
    ImDrawIdx* __restrict index = draw->_IdxWritePtr;
    // Cached indices count from 0; with base 100, triangle 0, 1, 2 becomes 100, 101, 102.
    for (int i = 0; i < indexCount; ++i) index[i] = static_cast<ImDrawIdx>(base + triangles[i]);
    draw->_VtxWritePtr += vertexCount;
    draw->_IdxWritePtr += indexCount;
    draw->_VtxCurrentIdx += static_cast<unsigned int>(vertexCount);
}
