#pragma once

#include <cstdint>

namespace tapestry {

// The YUV-to-RGB matrix a GPU draws a colour space with (codes 0 BT.601, 1 BT.709, 2 SMPTE 240M,
// 3 FCC; above 3 BT.601 without the primaries step): rows B, G, R, columns Y, Cb, Cr, times the
// code's primaries and the conversion to the output primaries; nine floats row by row.
void buildColourMatrix(int32_t code, bool fullRange, float out[9]);
// The first step alone: the code's YUV-to-RGB rows before the primaries and output conversions.
void buildYuvMatrix(int32_t code, bool fullRange, float out[9]);
// a = a x b for row-major 3 x 3 matrices.
void multiply3x3(float a[9], const float b[9]);

} // namespace tapestry
