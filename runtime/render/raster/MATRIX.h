#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class RasterHost;

// A float point, mapped without rounding by MATRIX::transformPointFloat.
struct FloatPoint {
    float x;
    float y;
};

// A 2-D affine matrix: a point maps as x' = a x + c y + tx, y' = b x + d y + ty. The four linear
// entries are 16.16 fixed point (isFloat 0) or floats (isFloat 1); the translations are integers in
// both forms. Every rounding rule here is part of the visible output.
//
// Operations that receive mixed forms convert in place where stated (concat and the comparisons);
// the transforms, concatToFloat and rectToRect only read their inputs.
struct MATRIX {
    struct FixedEntries {
        int32_t a;
        int32_t b;
        int32_t c;
        int32_t d;
    };
    struct FloatEntries {
        float a;
        float b;
        float c;
        float d;
    };

    union {
        FixedEntries _fixed;
        FloatEntries _fp;
    };
    int32_t tx;
    int32_t ty;
    uint32_t isFloat;

    // Every test of the form reads bit 0.
    bool isFloatForm() const { return isFloat & 1; }

    // Entries as doubles: the float widened, or the fixed value times 2^-16.
    double getA() const;
    double getB() const;
    double getC() const;
    double getD() const;
    // Float form stores the value narrowed to float; fixed form rint(value narrowed to float * 65536).
    void setA(double value);
    void setB(double value);
    void setC(double value);
    void setD(double value);
    // Keeps the form: floats narrowed, or fixed entries value * 65536 in double truncated toward zero.
    void setFromDoubles(double a, double b, double c, double d, int32_t tx, int32_t ty);
    // In-place conversions: entries * 2^-16 as floats, or rint(entry * 65536).
    void toFloat();
    void toFixed();

    // The float identity when a player is given and it uses version-8 rules, else the fixed one;
    // answers whether it chose float.
    bool setIdentity(const RasterHost* host);
    void setFixedIdentity();
    void setFloatIdentity();
    // The identity chosen as by setIdentity, then the translation.
    void setTranslation(int32_t tx, int32_t ty, const RasterHost* host);
    void setScaleFixed(int32_t a, int32_t d);
    void setScaleFloat(float a, float d);
    // A rotation by a 16.16 angle in degrees through the fixed sine and cosine, fixed form.
    void setRotationFixed(int32_t angle);
    // A rotation in degrees; k = degrees * 0.017453292522222223 (3.141592654 / 180) in double, float form.
    void setRotationFloat(double degrees);

    // in and out may alias.
    void transformPoint(const SPOINT& in, SPOINT& out) const;
    // transformPoint without the translation.
    void transformPointDelta(const SPOINT& in, SPOINT& out) const;
    // Float arithmetic with no rounding; the translation added as float.
    void transformPointFloat(const FloatPoint& in, FloatPoint& out) const;
    // Maps (p[0], p[1]), (p[2], p[1]) and (p[0], p[3]) with transformPoint.
    void transformTriangle(const int32_t p[4], SPOINT& out1, SPOINT& out2, SPOINT& out3) const;
    // The bounds of the mapped rectangle; an empty rectangle stays empty.
    void transformRect(const SRECT& in, SRECT& out) const;
    // The length of the mapped vector (len, len) divided by the square root of 2; at least 1 for len > 0.
    int32_t transformLength(int32_t len) const;

    // out = first followed by second (a point is mapped by first, then by second); out may alias
    // either input. When either input is float, a fixed input is converted to float IN PLACE and the
    // product is float; otherwise it is fixed. The fixed entries are each the sum of two 64-bit
    // products rounded once, the translations saturate to the int32 range.
    static void concat(MATRIX& first, MATRIX& second, MATRIX& out);
    // The same product; answers 0 when out is in fixed form and 1 when it is in float form. The float
    // path multiplies in single precision without fused multiply-add and rounds the translations to
    // nearest even before adding the second translation.
    static int concatSimd(MATRIX& first, MATRIX& second, MATRIX& out);
    // first followed by second in float without touching the inputs; translations rounded half up
    // (floor(v + 0.5)) when snap, else to nearest even; out is float.
    static void concatToFloat(const MATRIX& first, const MATRIX& second, MATRIX& out, bool snap);
    // 1 on success; 0 when m is singular, with out set to the identity chosen by setIdentity. out must
    // not alias m.
    static int invert(const MATRIX& m, MATRIX& out, const RasterHost* host);
    // The unrotated matrix that maps from onto to (the y translation anchored at ymax); extents below
    // 2 count as 1. Float under version-8 rules, else fixed.
    static void rectToRect(const SRECT& from, const SRECT& to, MATRIX& out, const RasterHost* host);
    // The matrix that maps the triangle src onto dst, computed in float; out is float.
    static void fromTriangles(const SPOINT src[3], const SPOINT dst[3], MATRIX& out);
    // x and y scale in 16.16 units and the rotation in 16.16 degrees; when skewed is given it receives
    // 1 when m is not the scale followed by the rotation within max(min(scales) >> 8, 16). Versions
    // below 9 compare in fixed form, later ones in the mixed form of nearlyEqual.
    static void decompose(const MATRIX& m, int32_t scales[2], int32_t* angle, int32_t* skewed, int32_t version);

    // All six entries within tol (16.16 units for a-d).
    static bool nearlyEqualFixed(const MATRIX& m1, const MATRIX& m2, int32_t tol);
    // All six entries within tol, compared in double precision.
    static bool nearlyEqualFloat(const MATRIX& m1, const MATRIX& m2, float tol);
    // tol in 16.16 units. A float m1 converts m2 to float in place (tol * 2^-16); a fixed m1
    // converts a float m2 to fixed in place.
    static bool nearlyEqual(const MATRIX& m1, MATRIX& m2, int32_t tol);
    // a-d only. Under version-8 rules both convert to float in place and tol is a plain number;
    // otherwise both convert to fixed and tol is in 16.16 units.
    static bool nearlyEqualLinear(MATRIX& m1, MATRIX& m2, int32_t tol, const RasterHost* host);

    // Zero translations and the identity entries of its form, compared exactly.
    bool isIdentity() const;
    // |b| and |c| at most 2^-12 (16 in fixed form), and a and d positive.
    bool isNearlyPositiveScale() const;
    // |a - 1|, |b|, |c|, |d - 1| at most 2^-12 (16 in fixed form); translations ignored.
    bool isNearlyIdentityLinear() const;
    // 0 when b and c are both zero; fixed form: otherwise 1 when a or d is non-zero; float form: 1
    // unless a and d are both zero.
    bool isSkewed() const;

private:
    void setEntry(int32_t FixedEntries::*fixedEntry, float FloatEntries::*floatEntry, double value);
};

} // namespace tapestry
