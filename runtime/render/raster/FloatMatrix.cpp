/*
 * Builds, combines and inverts float affine matrices. Matrices without rotation or skew take a
 * shorter path in both concat and invert.
 */
#include "runtime/render/raster/FloatMatrix.h"

#include "runtime/render/raster/MATRIX.h"

namespace tapestry {

FloatMatrix FloatMatrix::fromMatrix(const MATRIX& m)
{
    float tx = static_cast<float>(m.tx);
    float ty = static_cast<float>(m.ty);
    // Only the entry form the matrix says it holds is read; the translations are converted the
    // same way for both.
    if (m.isFloatForm())
        return { m._fp.a, m._fp.b, m._fp.c, m._fp.d, tx, ty };
    constexpr float scale = 1.0f / 65536.0f;
    return { m._fixed.a * scale, m._fixed.b * scale, m._fixed.c * scale, m._fixed.d * scale, tx, ty };
}

FloatMatrix FloatMatrix::concat(const FloatMatrix& first, const FloatMatrix& second)
{
    // b and c are written as exact zeros, so the product qualifies for the short path again when
    // it is combined or inverted later.
    if (first.b == 0.0f && first.c == 0.0f && second.b == 0.0f && second.c == 0.0f) {
        return { first.a * second.a, 0.0f, 0.0f, first.d * second.d, first.tx * second.a + second.tx,
            first.ty * second.d + second.ty };
    }
    return { first.a * second.a + first.b * second.c, first.a * second.b + first.b * second.d,
        first.c * second.a + first.d * second.c, first.c * second.b + first.d * second.d,
        first.tx * second.a + first.ty * second.c + second.tx, first.tx * second.b + first.ty * second.d + second.ty };
}

bool FloatMatrix::invert(const FloatMatrix& m, FloatMatrix& out)
{
    // Each result is complete before it is assigned, so out may be m itself.
    if (m.b == 0.0f && m.c == 0.0f) {
        if (m.a == 0.0f || m.d == 0.0f) {
            out = identity();
            return false;
        }
        out = { 1.0f / m.a, 0.0f, 0.0f, 1.0f / m.d, -m.tx / m.a, -m.ty / m.d };
        return true;
    }
    float det = m.a * m.d - m.b * m.c;
    if (det == 0.0f) {
        out = identity();
        return false;
    }
    // The translation is the inverted 2 x 2 part applied to (-tx, -ty), which takes the image of
    // the origin back to the origin.
    out = { m.d / det, -m.b / det, -m.c / det, m.a / det, -(m.d * m.tx - m.c * m.ty) / det,
        -(m.a * m.ty - m.b * m.tx) / det };
    return true;
}

} // namespace tapestry
