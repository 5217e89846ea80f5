#pragma once

// The stretch copy behind StretchBlt, by rows: which source column each destination column
// takes and which source row each destination row takes are worked out once per geometry and
// kept (a window painted every frame keeps its geometry), each source row is read once for
// however many destination rows show it, and whole pixels are stored.
//
// Nearest neighbour by the pixel centres: destination column dx of a copy to x..x+width-1
// from srcX..srcX+srcWidth-1 takes source column srcX + (2(dx - x) + 1) srcWidth / (2 width),
// rounded down; rows likewise. Destination pixels outside the clip are not written; those
// whose source pixel lies outside the source bitmap are left alone.
//
// Call with the drawing lock held: the kept maps are shared by every caller.
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Gfx.h"

namespace plat::detail {

// Sizes must be positive (StretchBlt checks them).
void StretchCanvasLocked(const Canvas& to, int x, int y, int width, int height, const Canvas& from,
                         int srcX, int srcY, int srcWidth, int srcHeight);
// The same from a row source, the whole of it.
void StretchRowsLocked(const Canvas& to, int x, int y, int width, int height,
                       const RowSource& from);

}  // namespace plat::detail
