/*
 * Turns a recorded drawing into text, so that tests can compare two recordings line by line and
 * read the difference. drawingCommandLines walks the list from its first record, picks the
 * record's layout by its type and formats it; fills that carry a matrix pass it to matrixText and
 * join the result to their own line. The list is only read and nothing is kept between calls. A
 * null list gives an empty vector, as a list without records does.
 */
#pragma once

#include "runtime/display/DrawingCommandList.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tapestry::test {

// A matrix as text: its form, the four entries as stored and the translation. Entries read as
// numbers: a negative zero, which maps every point as zero does, is written as 0.
inline std::string matrixText(const MATRIX& m)
{
    char text[160];
    if (m.isFloatForm()) {
        // Adding positive zero turns -0 into +0 and leaves other numbers unchanged; without it
        // printf would write "-0" and two matrices that map alike would differ as text. Nine
        // significant digits keep any two distinct floats apart.
        auto entry = [](float value) { return static_cast<double>(value + 0.0f); };
        std::snprintf(text, sizeof text, "float(%.9g %.9g %.9g %.9g %d %d)", entry(m._fp.a), entry(m._fp.b),
            entry(m._fp.c), entry(m._fp.d), m.tx, m.ty);
    } else {
        std::snprintf(
            text, sizeof text, "fixed(%d %d %d %d %d %d)", m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d, m.tx, m.ty);
    }
    return text;
}

// One line a record of the list, in order, with what its pointers hold written out (a bitmap by
// its surface): two lists with equal lines replay the same drawing.
inline std::vector<std::string> drawingCommandLines(const DrawingCommandList* list)
{
    using List = DrawingCommandList;
    std::vector<std::string> lines;
    for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r)) {
        char text[200];
        switch (r->type) {
        case List::kSolidFill: {
            const auto& f = List::as<List::SolidFillRecord>(r);
            std::snprintf(
                text, sizeof text, "fill %06x alpha %d none %d line %d", f.colour, f.alpha, f.noColour, f.isLine);
            lines.emplace_back(text);
            break;
        }
        case List::kGradientFill: {
            const auto& g = List::as<List::GradientFillRecord>(r);
            std::snprintf(text, sizeof text, "gradient linear %d none %d line %d flags %#x ", g.linear, g.noColour,
                g.isLine, static_cast<unsigned>(g.flags));
            // The line grows in a string because the number of stops is not bounded by the size of
            // text. The buffer is free for reuse in the loop, its contents being copied already: a
            // stop of ratio 0 and colour 0xff0000ff adds " 0:ff0000ff".
            std::string line = text + matrixText(*g.matrix.get());
            const GradientStops* stops = g.ramp.get();
            for (int32_t i = 0; i < stops->stopCount; ++i) {
                std::snprintf(text, sizeof text, " %d:%08x", stops->ratios[i], stops->colours[i]);
                line += text;
            }
            lines.push_back(line);
            break;
        }
        case List::kMove:
        case List::kLine: {
            const auto& p = List::as<List::PointRecord>(r);
            std::snprintf(text, sizeof text, "%s %d %d", r->type == List::kMove ? "move" : "line", p.x, p.y);
            lines.emplace_back(text);
            break;
        }
        case List::kCurve: {
            const auto& c = List::as<List::CurveRecord>(r);
            std::snprintf(text, sizeof text, "curve %d %d %d %d", c.cx, c.cy, c.x, c.y);
            lines.emplace_back(text);
            break;
        }
        case List::kLineStyle: {
            const auto& s = List::as<List::LineStyleRecord>(r);
            std::snprintf(text, sizeof text, "style %d %06x alpha %d flags %#x miter %d noLine %d", s.thickness,
                s.colour, s.alpha, s.flags, s.miter, s.header.byte2);
            lines.emplace_back(text);
            break;
        }
        case List::kEndFill:
            lines.emplace_back("end");
            break;
        case List::kBitmapFill: {
            const auto& b = List::as<List::BitmapFillRecord>(r);
            // The surface is written as its address, so two such lines agree only when both
            // records share the surface, and the text can be compared within one run but not with
            // a stored expectation.
            std::snprintf(text, sizeof text, "bitmap clip %d smooth %d line %d surface %p ", b.clip, b.smooth, b.isLine,
                static_cast<const void*>(b.bitmap.get()->surface()));
            lines.push_back(text + matrixText(*b.matrix.get()));
            break;
        }
        default:
            lines.push_back("type " + std::to_string(r->type));
            break;
        }
    }
    return lines;
}

} // namespace tapestry::test
