#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's drawing class of clips (901): the this value names the clip, whose node's
// drawing-command list receives one command a call (the list is made on first use). Coordinates
// arrive in pixels and are stored as twips truncated toward zero (NaN as 0); names become the list's
// flag bits.
//
// Methods: 0 an empty child clip (name, depth), 1 solid fill, 2 gradient fill, 3 move, 4 line, 5
// curve, 6 line style, 7 end fill, 8 clear, 9 gradient line, 10 only makes the list, 11 bitmap fill,
// 12/13 read and write the scale-9 grid. Only 0, 12 and 13 answer; a refused call appends nothing.
// Gradients take a geometry matrix (a, b, c, d, tx, ty), a box ({matrixType: "box", x, y, w, h, r})
// or a 3 x 3 matrix (a, b, d, e, g, h); at most 8 entries are used for content of version 7 and
// lower and 16 from version 8, which also reads the line style's hinting, scale, caps, joint and
// miter arguments.
void clipDrawingClassRoutine(NativeCallInfo* info);

} // namespace tapestry
