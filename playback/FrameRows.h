/*
 * Passes size, row key and row requests straight through to a picture held by reference, so that
 * picture must outlive the adapter; the caller supplies the scratch row handed on with each read.
 */
#pragma once

#include "platform/gfx/Gfx.h"
#include "video/FramePicture.h"

// A frame's picture as the drawing layer's row source, for plat::StretchRows.
class FrameRows final : public plat::RowSource {
public:
    explicit FrameRows(const FramePicture& picture) : m_Picture(picture) {}
    int Width() const override { return m_Picture.Width(); }
    int Height() const override { return m_Picture.Height(); }
    int RowKey(int row) const override { return m_Picture.RowKey(row); }
    const plat::DWORD* Row(int row, plat::DWORD* scratch) const override
    {
        return m_Picture.Row(row, scratch);
    }

private:
    const FramePicture& m_Picture;
};
