#pragma once

namespace tapestry {

struct MATRIX;

// A 2-D affine matrix of six 32-bit floats, with MATRIX's meaning (a point maps as
// x' = a x + c y + tx, y' = b x + d y + ty), in whatever units the caller uses.
struct FloatMatrix {
    float a;
    float b;
    float c;
    float d;
    float tx;
    float ty;

    static FloatMatrix identity() { return { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }; }
    // The entries of a float MATRIX, or its 16.16 entries times 2^-16; the translations converted.
    static FloatMatrix fromMatrix(const MATRIX& m);
    // first followed by second.
    static FloatMatrix concat(const FloatMatrix& first, const FloatMatrix& second);
    // false, with out the identity, when the determinant is 0 (a zero on the diagonal of a matrix
    // with b = c = 0 included). A matrix with b = c = 0 is inverted entry by entry.
    static bool invert(const FloatMatrix& m, FloatMatrix& out);
};

} // namespace tapestry
