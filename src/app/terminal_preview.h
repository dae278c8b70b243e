// The preview picture on a character terminal: the preview area is a block
// of cells, each showing two pixels (an upper and a lower half), and the
// picture is placed in it with the window's geometry (zoom step, aspect
// ratio, clipped to the area) and scaled by averaging the bitmap's pixels.
#pragma once

#include <vector>

#include "app/preview.h"
#include "app/preview_bitmap.h"

namespace vomex {

struct PreviewCell {
    Rgb top;
    Rgb bottom;
};

// columns x rows cells, row by row from the top; the area outside the
// picture is black. An image without pixels gives an all-black area.
std::vector<PreviewCell> preview_cells(const PreviewImage& image, int columns, int rows, int zoom);

// The nearest of the 240 colours 16 ... 255 of the 256-colour palette (the
// 6 x 6 x 6 cube and the grey ramp), by squared distance.
int nearest_palette_colour(Rgb colour);

}  // namespace vomex
