/*
 * Does the arithmetic of 2-D affine matrices whose linear entries share one storage between 16.16
 * integers and floats, with bit 0 of isFloat telling which is held. Methods test that form first
 * and then follow separate fixed and float paths, so the flag must be set together with the
 * entries. Mapping points, rectangles and lengths builds on transformPoint and
 * transformPointDelta, while concat, invert and decompose derive new matrices and compare them.
 * Where a host is passed, its version-8 rules choose the float form for identities and rectangle
 * mappings, and a null host means fixed.
 */
#include "runtime/render/raster/MATRIX.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/RasterHost.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace tapestry {

namespace {

// Scaling by a power of two is exact in double for every 16.16 value. The float constant goes with
// an int32 first converted to float, which keeps only 24 significant bits.
constexpr double kFixedToDouble = 1.0 / 65536.0;
constexpr float kFixedToFloat = 1.0f / 65536.0f;

// Tests the bit pattern, so negative zero does not count as zero here, although it does in an
// ordinary comparison with 0.0f.
bool isZeroBits(float value) { return std::bit_cast<uint32_t>(value) == 0; }

// A float whose exponent field is zero (zero or denormal) counts as zero for the diagonal inverse.
bool hasExponent(float value) { return (std::bit_cast<uint32_t>(value) & 0x7f800000u) != 0; }

// 1.5 becomes 98304 (0x18000). A 16.16 entry spans -32768 up to just under 32768, so larger floats
// have no fixed equivalent.
int32_t fixedFromFloat(float value) { return roundToInt32(value * 65536.0f); }

bool usesVersion8Rules(const RasterHost* host) { return host && host->usesVersion8Rules(); }

// The sum of two 16.16 products, rounded once; the 64-bit sum wraps.
int64_t roundedProductSum(int32_t p1, int32_t q1, int32_t p2, int32_t q2)
{
    // Added as unsigned because two products of 2^62 reach 2^63, which signed addition may not
    // overflow into. Rounding once matters: with all four factors 128 each product is 0x4000, the
    // sum 0x8000 rounds up to 1, while two separately rounded products would give 0.
    uint64_t sum
        = static_cast<uint64_t>(static_cast<int64_t>(p1) * q1) + static_cast<uint64_t>(static_cast<int64_t>(p2) * q2);
    return static_cast<int64_t>(sum + 0x8000) >> 16;
}

int32_t saturate(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

} // namespace

double MATRIX::getA() const { return isFloatForm() ? double(_fp.a) : _fixed.a * kFixedToDouble; }
double MATRIX::getB() const { return isFloatForm() ? double(_fp.b) : _fixed.b * kFixedToDouble; }
double MATRIX::getC() const { return isFloatForm() ? double(_fp.c) : _fixed.c * kFixedToDouble; }
double MATRIX::getD() const { return isFloatForm() ? double(_fp.d) : _fixed.d * kFixedToDouble; }

void MATRIX::setA(double value) { setEntry(&FixedEntries::a, &FloatEntries::a, value); }
void MATRIX::setB(double value) { setEntry(&FixedEntries::b, &FloatEntries::b, value); }
void MATRIX::setC(double value) { setEntry(&FixedEntries::c, &FloatEntries::c, value); }
void MATRIX::setD(double value) { setEntry(&FixedEntries::d, &FloatEntries::d, value); }

// The member pointers name the same entry in both forms, so the form is tested here once for all
// four setters. Only that entry is written; the form and the other entries stay.
void MATRIX::setEntry(int32_t FixedEntries::*fixedEntry, float FloatEntries::*floatEntry, double value)
{
    if (isFloatForm())
        _fp.*floatEntry = static_cast<float>(value);
    else
        _fixed.*fixedEntry = fixedFromFloat(static_cast<float>(value));
}

void MATRIX::setFromDoubles(double a, double b, double c, double d, int32_t newTx, int32_t newTy)
{
    if (isFloatForm()) {
        _fp = { static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d) };
    } else {
        // Truncates straight from double, unlike setEntry, which narrows to float and rounds: 0.1
        // * 65536 is 6553.6, stored here as 6553 but by setA as 6554.
        _fixed = { truncateToInt32(a * 65536.0), truncateToInt32(b * 65536.0), truncateToInt32(c * 65536.0),
            truncateToInt32(d * 65536.0) };
    }
    tx = newTx;
    ty = newTy;
}

void MATRIX::toFloat()
{
    // Without this return a second call would read float bits as 16.16 integers and ruin the
    // entries.
    if (isFloatForm())
        return;
    // Copied out first because _fp occupies the same storage and is about to overwrite it. Fixed
    // entries of magnitude up to 256.0 (2^24 units) convert exactly and survive a trip back
    // through toFixed; larger ones may lose low bits.
    FixedEntries fixed = _fixed;
    _fp = { fixed.a * kFixedToFloat, fixed.b * kFixedToFloat, fixed.c * kFixedToFloat, fixed.d * kFixedToFloat };
    isFloat = 1;
}

void MATRIX::toFixed()
{
    if (!isFloatForm())
        return;
    FloatEntries fp = _fp;
    _fixed = { fixedFromFloat(fp.a), fixedFromFloat(fp.b), fixedFromFloat(fp.c), fixedFromFloat(fp.d) };
    isFloat = 0;
}

void MATRIX::setFixedIdentity()
{
    _fixed = { 0x10000, 0, 0, 0x10000 };
    tx = ty = 0;
    isFloat = 0;
}

void MATRIX::setFloatIdentity()
{
    _fp = { 1.0f, 0.0f, 0.0f, 1.0f };
    tx = ty = 0;
    isFloat = 1;
}

// The singular cases of invert also end here, so a failed inversion leaves a usable matrix in the
// form that the host's rules ask for.
bool MATRIX::setIdentity(const RasterHost* host)
{
    if (usesVersion8Rules(host)) {
        setFloatIdentity();
        return true;
    }
    setFixedIdentity();
    return false;
}

void MATRIX::setTranslation(int32_t newTx, int32_t newTy, const RasterHost* host)
{
    // Must come before the translations are stored, since both identities reset them to zero.
    setIdentity(host);
    tx = newTx;
    ty = newTy;
}

void MATRIX::setScaleFixed(int32_t a, int32_t d)
{
    _fixed = { a, 0, 0, d };
    tx = ty = 0;
    isFloat = 0;
}

void MATRIX::setScaleFloat(float a, float d)
{
    _fp = { a, 0.0f, 0.0f, d };
    tx = ty = 0;
    isFloat = 1;
}

void MATRIX::setRotationFixed(int32_t angle)
{
    int32_t cosine = fixedCos(angle, 16, 16);
    int32_t sine = fixedSin(angle, 16, 16);
    // The x axis maps to (cosine, sine) and the y axis to (-sine, cosine), so 90 degrees sends (1,
    // 0) to (0, 1).
    _fixed = { cosine, sine, wrapNeg(sine), cosine };
    tx = ty = 0;
    isFloat = 0;
}

void MATRIX::setRotationFloat(double degrees)
{
    double k = degrees * 0.017453292522222223;
    float cosine = static_cast<float>(std::cos(k));
    float sine = static_cast<float>(std::sin(k));
    // A rotation by 0 degrees stores negative zero in c. isZeroBits rejects it, so such a matrix
    // takes the general path of the transforms, while isIdentity still accepts it.
    _fp = { cosine, sine, -sine, cosine };
    tx = ty = 0;
    isFloat = 1;
}

void MATRIX::transformPoint(const SPOINT& in, SPOINT& out) const
{
    // Both coordinates are read before out is written, which is what lets in and out be the same
    // point.
    int32_t x = in.x;
    int32_t y = in.y;
    if (isFloatForm()) {
        float fx = static_cast<float>(x);
        float fy = static_cast<float>(y);
        if (isZeroBits(_fp.b) && isZeroBits(_fp.c)) {
            out.x = wrapAdd(tx, roundToInt32(_fp.a * fx));
            out.y = wrapAdd(ty, roundToInt32(_fp.d * fy));
        } else {
            // The two products are summed in float and rounded once; the translation is added
            // afterwards as an integer, so a large tx keeps its low bits.
            out.x = wrapAdd(tx, roundToInt32(_fp.a * fx + _fp.c * fy));
            out.y = wrapAdd(ty, roundToInt32(_fp.b * fx + _fp.d * fy));
        }
        return;
    }
    // Here each product goes through FixMul on its own, unlike the single rounding of
    // roundedProductSum. With a = 0x20000 (2.0), b = c = 0, x = 100 and tx = 10 the new x is 210.
    int32_t newX = wrapAdd(FixMul(_fixed.a, x), tx);
    int32_t newY = wrapAdd(FixMul(_fixed.d, y), ty);
    if (_fixed.b || _fixed.c) {
        newX = wrapAdd(newX, FixMul(_fixed.c, y));
        newY = wrapAdd(newY, FixMul(_fixed.b, x));
    }
    out = { newX, newY };
}

void MATRIX::transformPointDelta(const SPOINT& in, SPOINT& out) const
{
    int32_t x = in.x;
    int32_t y = in.y;
    if (isFloatForm()) {
        float fx = static_cast<float>(x);
        float fy = static_cast<float>(y);
        // Each axis tests only its own cross entry, so a matrix with just one of b and c set still
        // skips the other product.
        out.x = roundToInt32(isZeroBits(_fp.c) ? _fp.a * fx : _fp.a * fx + _fp.c * fy);
        out.y = roundToInt32(isZeroBits(_fp.b) ? _fp.d * fy : _fp.b * fx + _fp.d * fy);
        return;
    }
    int32_t newX = FixMul(_fixed.a, x);
    int32_t newY = FixMul(_fixed.d, y);
    if (_fixed.c)
        newX = wrapAdd(newX, FixMul(_fixed.c, y));
    if (_fixed.b)
        newY = wrapAdd(newY, FixMul(_fixed.b, x));
    out = { newX, newY };
}

void MATRIX::transformPointFloat(const FloatPoint& in, FloatPoint& out) const
{
    // Fixed entries are converted into locals, so the matrix keeps its form, and both forms then
    // share one formula.
    float a, b, c, d;
    if (isFloatForm()) {
        a = _fp.a;
        b = _fp.b;
        c = _fp.c;
        d = _fp.d;
    } else {
        a = _fixed.a * kFixedToFloat;
        b = _fixed.b * kFixedToFloat;
        c = _fixed.c * kFixedToFloat;
        d = _fixed.d * kFixedToFloat;
    }
    float x = in.x;
    float y = in.y;
    out.x = a * x + c * y + static_cast<float>(tx);
    out.y = b * x + d * y + static_cast<float>(ty);
}

// The four numbers describe a right triangle with axis-parallel legs: p = {0, 0, 10, 20} gives the
// corners (0, 0), (10, 0) and (0, 20).
void MATRIX::transformTriangle(const int32_t p[4], SPOINT& out1, SPOINT& out2, SPOINT& out3) const
{
    SPOINT first = { p[0], p[1] };
    SPOINT second = { p[2], p[1] };
    SPOINT third = { p[0], p[3] };
    transformPoint(first, out1);
    transformPoint(second, out2);
    transformPoint(third, out3);
}

void MATRIX::transformRect(const SRECT& in, SRECT& out) const
{
    // Decided before any arithmetic, so the coordinates of an empty rectangle are never mapped as
    // if they were real corners.
    if (in.isEmpty()) {
        out.setEmpty();
        return;
    }
    bool diagonal = isFloatForm() ? isZeroBits(_fp.b) && isZeroBits(_fp.c) : !_fixed.b && !_fixed.c;
    // Without cross terms x depends only on x and y only on y, so four products replace the
    // mapping of four corners.
    if (diagonal) {
        int32_t x1, x2, y1, y2;
        if (isFloatForm()) {
            x1 = roundToInt32(static_cast<float>(in.xmin) * _fp.a);
            x2 = roundToInt32(static_cast<float>(in.xmax) * _fp.a);
            y1 = roundToInt32(static_cast<float>(in.ymin) * _fp.d);
            y2 = roundToInt32(static_cast<float>(in.ymax) * _fp.d);
        } else {
            x1 = FixMul(_fixed.a, in.xmin);
            x2 = FixMul(_fixed.a, in.xmax);
            y1 = FixMul(_fixed.d, in.ymin);
            y2 = FixMul(_fixed.d, in.ymax);
        }
        // A negative scale swaps the edges, hence min and max: with a = -1.0, tx = 100 and x from
        // 10 to 30 the products are -10 and -30, and the result runs from 70 to 90.
        out = { wrapAdd(tx, std::min(x1, x2)), wrapAdd(tx, std::max(x1, x2)), wrapAdd(ty, std::min(y1, y2)),
            wrapAdd(ty, std::max(y1, y2)) };
        return;
    }
    // The corners in getPoint's order 0 to 3, each included as SRECT::includePoint does (minimum
    // first), written out here because this is on the rasterizer's hot path.
    const SPOINT corners[4]
        = { { in.xmin, in.ymax }, { in.xmax, in.ymax }, { in.xmax, in.ymin }, { in.xmin, in.ymin } };
    SRECT bounds = SRECT::empty();
    for (const SPOINT& corner : corners) {
        SPOINT point;
        transformPoint(corner, point);
        if (bounds.isEmpty()) {
            // The first point sets both edges of each axis. From then on the minimum never exceeds
            // the maximum, so a point can pass only one edge per axis and the else-if below is
            // enough.
            bounds = { point.x, point.x, point.y, point.y };
            continue;
        }
        if (point.x < bounds.xmin)
            bounds.xmin = point.x;
        else if (point.x > bounds.xmax)
            bounds.xmax = point.x;
        if (point.y < bounds.ymin)
            bounds.ymin = point.y;
        else if (point.y > bounds.ymax)
            bounds.ymax = point.y;
    }
    out = bounds;
}

int32_t MATRIX::transformLength(int32_t len) const
{
    SPOINT delta;
    transformPointDelta({ len, len }, delta);
    float x = static_cast<float>(delta.x);
    float y = static_cast<float>(delta.y);
    // For len = 100 under the identity the vector (100, 100) has length 141.4, truncated to 141,
    // and 141 * 46341 / 65536 is about 99.7.
    int32_t length = truncateToInt32(std::sqrt(x * x + y * y));
    int32_t result = FixMul(length, 46341);
    // Keeps a positive length from vanishing under a strong reduction; zero and negative lengths
    // pass through without this minimum.
    if (len > 0 && result <= 0)
        return 1;
    return result;
}

void MATRIX::concat(MATRIX& first, MATRIX& second, MATRIX& out)
{
    // The single-rounding rules of the vector concatenation are the ones every concatenation follows.
    concatSimd(first, second, out);
}

int MATRIX::concatSimd(MATRIX& first, MATRIX& second, MATRIX& out)
{
    // The product is gathered in a local and copied to out last, because out may be one of the
    // inputs still being read.
    MATRIX result;
    if (first.isFloatForm() || second.isFloatForm()) {
        first.toFloat();
        second.toFloat();
        const FloatEntries& f = first._fp;
        const FloatEntries& s = second._fp;
        float ftx = static_cast<float>(first.tx);
        float fty = static_cast<float>(first.ty);
        if (isZeroBits(f.b) && isZeroBits(f.c) && isZeroBits(s.b) && isZeroBits(s.c)) {
            // Writes plain positive zeros so that later calls stay on this short path. The general
            // formula with a and d negative on both sides would yield negative zeros, which
            // isZeroBits rejects.
            result._fp = { f.a * s.a, 0.0f, 0.0f, f.d * s.d };
            // The first translation is mapped by the second matrix's linear part and then shifted:
            // first.tx = 10 with second a = 2 and tx = 5 gives 25.
            result.tx = wrapAdd(second.tx, roundToInt32(s.a * ftx));
            result.ty = wrapAdd(second.ty, roundToInt32(s.d * fty));
        } else {
            result._fp = { f.a * s.a + f.b * s.c, f.a * s.b + f.b * s.d, f.c * s.a + f.d * s.c, f.c * s.b + f.d * s.d };
            result.tx = wrapAdd(second.tx, roundToInt32(s.a * ftx + s.c * fty));
            result.ty = wrapAdd(second.ty, roundToInt32(s.b * ftx + s.d * fty));
        }
        result.isFloat = 1;
        out = result;
        return 1;
    }
    const FixedEntries& f = first._fixed;
    const FixedEntries& s = second._fixed;
    // The linear entries keep only the low 32 bits of the rounded sum: 256.0 times 256.0 is 2^32
    // in 16.16 units and leaves 0. Only the translations below are clamped.
    result._fixed = { static_cast<int32_t>(roundedProductSum(f.a, s.a, f.b, s.c)),
        static_cast<int32_t>(roundedProductSum(f.a, s.b, f.b, s.d)),
        static_cast<int32_t>(roundedProductSum(f.c, s.a, f.d, s.c)),
        static_cast<int32_t>(roundedProductSum(f.c, s.b, f.d, s.d)) };
    // The addition runs in 64 bits because roundedProductSum returns int64_t, so the sum is still
    // exact when saturate clamps it.
    result.tx = saturate(second.tx + roundedProductSum(s.a, first.tx, s.c, first.ty));
    result.ty = saturate(second.ty + roundedProductSum(s.b, first.tx, s.d, first.ty));
    result.isFloat = 0;
    out = result;
    return 0;
}

void MATRIX::concatToFloat(const MATRIX& first, const MATRIX& second, MATRIX& out, bool snap)
{
    FloatMatrix product = FloatMatrix::concat(FloatMatrix::fromMatrix(first), FloatMatrix::fromMatrix(second));
    // A translation of 2.5 becomes 3 with snap and 2 without. It stays in float through the
    // product and is rounded only here.
    auto round = [snap](float v) { return snap ? roundToInt32(std::floor(v + 0.5f)) : roundToInt32(v); };
    out._fp = { product.a, product.b, product.c, product.d };
    out.tx = round(product.tx);
    out.ty = round(product.ty);
    out.isFloat = 1;
}

int MATRIX::invert(const MATRIX& m, MATRIX& out, const RasterHost* host)
{
    if (m.isFloatForm()) {
        const FloatEntries& e = m._fp;
        float ftx = static_cast<float>(m.tx);
        float fty = static_cast<float>(m.ty);
        // An ordinary comparison, so negative zeros in b and c lead to the diagonal branch, unlike
        // the bit tests in the transforms.
        if (e.b != 0.0f || e.c != 0.0f) {
            float det = e.a * e.d - e.b * e.c;
            if (det == 0.0f) {
                out.setIdentity(host);
                return 0;
            }
            FloatEntries inverse = { e.d / det, -e.b / det, -e.c / det, e.a / det };
            out._fp = inverse;
            // The inverse must undo the translation before the linear part, so its own translation
            // is the negated image of (tx, ty). With a = d = 2 and tx = 10 that gives a = 0.5 and
            // tx = -5: 3 maps to 16 and back to 3.
            out.tx = wrapNeg(roundToInt32(inverse.a * ftx + inverse.c * fty));
            out.ty = wrapNeg(roundToInt32(inverse.b * ftx + inverse.d * fty));
        } else {
            // Denormals are refused along with zero because the reciprocal of such a small number
            // can overflow to infinity.
            if (!hasExponent(e.a) || !hasExponent(e.d)) {
                out.setIdentity(host);
                return 0;
            }
            float a = 1.0f / e.a;
            float d = 1.0f / e.d;
            out._fp = { a, 0.0f, 0.0f, d };
            out.tx = wrapNeg(roundToInt32(a * ftx));
            out.ty = wrapNeg(roundToInt32(d * fty));
        }
        out.isFloat = 1;
        return 1;
    }

    const FixedEntries& e = m._fixed;
    if (!e.b && !e.c) {
        if (!e.a || !e.d) {
            out.setIdentity(host);
            return 0;
        }
        // Dividing 1.0 by the entry in 16.16: 0x20000 (2.0) gives 0x8000 (0.5). Both entries were
        // checked to be non-zero above.
        int32_t a = FixDiv(0x10000, e.a);
        int32_t d = FixDiv(0x10000, e.d);
        out._fixed = { a, 0, 0, d };
        out.tx = wrapNeg(FixMul(a, m.tx));
        out.ty = wrapNeg(FixMul(d, m.ty));
        out.isFloat = 0;
        return 1;
    }

    // Normalise so that the largest entry has its top bits set, take the determinant at that
    // precision and rescale the entries to match, so that each quotient keeps 16 fraction bits.
    auto magnitude = [](int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); };
    // The OR has its highest bit where the largest magnitude has it. At least one of b and c is
    // non-zero here, so bits is not 0 and the shifting loops end.
    uint32_t bits = magnitude(e.a) | magnitude(e.b) | magnitude(e.c) | magnitude(e.d);
    int s = 0;
    while (bits < 0x1000000) {
        s += 6;
        bits <<= 6;
    }
    while (bits < 0x20000000) {
        s += 1;
        bits <<= 1;
    }
    // For a quarter turn the largest magnitude is 0x10000, so s = 13 and h = 6. The determinant
    // 2^32 becomes 2^26, the entries are shifted left by 10 to 2^26, and the quotient is 0x10000
    // (1.0).
    int h = 32 - 2 * s;
    int32_t det;
    if (h > 0) {
        int64_t half = int64_t(1) << (h - 1);
        int64_t ad = (static_cast<int64_t>(e.a) * e.d + half) >> h;
        int64_t bc = (static_cast<int64_t>(e.b) * e.c + half) >> h;
        det = static_cast<int32_t>(ad - bc);
    } else {
        // This branch needs s of at least 16, so every entry is below 2^14 in magnitude and the
        // difference of products fits 32 bits. Unsigned operands still give the right low bits for
        // negative entries.
        det = static_cast<int32_t>(static_cast<uint32_t>(e.a) * static_cast<uint32_t>(e.d)
            - static_cast<uint32_t>(e.b) * static_cast<uint32_t>(e.c));
    }
    // The determinant was rounded at the chosen scale, so a nearly singular matrix can also reach
    // 0 and is then treated as singular.
    if (!det) {
        out.setIdentity(host);
        return 0;
    }
    // Each entry is brought to the determinant's scale plus 16 fraction bits. Below h = 0 the
    // determinant is taken unscaled, so the entries are shifted by 16 as at h = 0 (shifting them by
    // 16 - h would make the inverse 2^-h times too large).
    auto rescale = [h](int32_t v) -> int32_t {
        if (h > 16)
            return v >> (h - 16);
        int shift = h > 0 ? 16 - h : 16;
        return static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
    };
    auto quotient = [det](int32_t numerator) { return numerator ? FixDiv(numerator, det) : 0; };
    MATRIX result;
    // The usual 2x2 inverse: a and d change places, b and c are negated, and all are divided by
    // the determinant.
    result._fixed = { quotient(rescale(e.d)), wrapNeg(quotient(rescale(e.b))), wrapNeg(quotient(rescale(e.c))),
        quotient(rescale(e.a)) };
    result.tx = result.ty = 0;
    // Set before transformPointDelta is called, which picks the entries to read by this flag.
    result.isFloat = 0;
    SPOINT translation;
    result.transformPointDelta({ m.tx, m.ty }, translation);
    result.tx = wrapNeg(translation.x);
    result.ty = wrapNeg(translation.y);
    out = result;
    return 1;
}

void MATRIX::rectToRect(const SRECT& from, const SRECT& to, MATRIX& out, const RasterHost* host)
{
    int32_t width = wrapSub(from.xmax, from.xmin);
    int32_t height = wrapSub(from.ymax, from.ymin);
    // Catches zero and inverted extents too, so the divisions below always have a divisor of at
    // least 1.
    if (width < 2)
        width = 1;
    if (height < 2)
        height = 1;
    int32_t toWidth = wrapSub(to.xmax, to.xmin);
    int32_t toHeight = wrapSub(to.ymax, to.ymin);
    if (usesVersion8Rules(host)) {
        float sx = static_cast<float>(toWidth) / static_cast<float>(width);
        float sy = static_cast<float>(toHeight) / static_cast<float>(height);
        out._fp = { sx, 0.0f, 0.0f, sy };
        // Chosen so that from.xmin lands on to.xmin: mapping 10..110 onto 50..250 gives sx = 2 and
        // tx = 50 - 20 = 30. In y it is ymax that is matched.
        out.tx = roundToInt32(static_cast<float>(to.xmin) - sx * static_cast<float>(from.xmin));
        out.ty = roundToInt32(static_cast<float>(to.ymax) - sy * static_cast<float>(from.ymax));
        out.isFloat = 1;
        return;
    }
    // A target without extent gets scale 0 directly, with no division.
    int32_t sx = toWidth ? FixDiv(toWidth, width) : 0;
    int32_t sy = toHeight ? FixDiv(toHeight, height) : 0;
    out._fixed = { sx, 0, 0, sy };
    out.tx = wrapSub(to.xmin, FixMul(from.xmin, sx));
    out.ty = wrapSub(to.ymax, FixMul(from.ymax, sy));
    out.isFloat = 0;
}

void MATRIX::fromTriangles(const SPOINT src[3], const SPOINT dst[3], MATRIX& out)
{
    // Builds the matrix that sends (0, 0), (1, 0) and (0, 1) to the three points. Undoing it for
    // src and then applying it for dst carries each source corner to its counterpart.
    auto affine = [](const SPOINT p[3]) {
        float x0 = static_cast<float>(p[0].x);
        float y0 = static_cast<float>(p[0].y);
        return FloatMatrix { static_cast<float>(p[1].x) - x0, static_cast<float>(p[1].y) - y0,
            static_cast<float>(p[2].x) - x0, static_cast<float>(p[2].y) - y0, x0, y0 };
    };
    FloatMatrix source = affine(src);
    FloatMatrix inverse;
    if (source.b == 0.0f && source.c == 0.0f) {
        float a = 1.0f / source.a;
        float d = 1.0f / source.d;
        // The inverse keeps its translation as float; rounding waits for the final product, so the
        // error of a rounded intermediate is not scaled up.
        inverse = { a, 0.0f, 0.0f, d, -a * source.tx, -d * source.ty };
    } else {
        FloatMatrix::invert(source, inverse);
    }
    FloatMatrix product = FloatMatrix::concat(inverse, affine(dst));
    out._fp = { product.a, product.b, product.c, product.d };
    out.tx = roundToInt32(product.tx);
    out.ty = roundToInt32(product.ty);
    out.isFloat = 1;
}

void MATRIX::decompose(const MATRIX& m, int32_t scales[2], int32_t* angle, int32_t* skewed, int32_t version)
{
    FixedEntries e;
    if (m.isFloatForm())
        e = { fixedFromFloat(m._fp.a), fixedFromFloat(m._fp.b), fixedFromFloat(m._fp.c), fixedFromFloat(m._fp.d) };
    else
        e = m._fixed;
    auto length = [](int32_t p, int32_t q) {
        float x = static_cast<float>(p);
        float y = static_cast<float>(q);
        return truncateToInt32(std::sqrt(x * x + y * y));
    };
    // The lengths of the mapped x and y unit vectors, so a scale is never negative. A mirrored
    // matrix (a = -1, d = 1) yields scales of 1 and a half turn, whose rebuilt d is -1, and is
    // therefore reported as skewed.
    scales[0] = length(e.a, e.b);
    scales[1] = length(e.c, e.d);
    int32_t rotation = fixedAtan2(e.b, e.a, 16, 16);
    if (angle)
        *angle = rotation;
    if (!skewed)
        return;
    MATRIX scale;
    scale.setScaleFixed(scales[0], scales[1]);
    MATRIX rotate;
    rotate.setRotationFixed(rotation);
    MATRIX rebuilt;
    concat(scale, rotate, rebuilt);
    // For scales of 1.0 the tolerance is 65536 >> 8 = 256, about 0.004; the floor of 16 takes over
    // once the smaller scale drops below 4096 (0.0625).
    int32_t tol = std::max(std::min(scales[0], scales[1]) >> 8, 16);
    // Works on a copy because m is const and toFixed changes its matrix. The translations are
    // cleared because rebuilt has none and the comparisons check them too.
    MATRIX linear = m;
    linear.tx = linear.ty = 0;
    bool same;
    if (version < 9) {
        linear.toFixed();
        same = nearlyEqualFixed(linear, rebuilt, tol);
    } else {
        same = nearlyEqual(linear, rebuilt, tol);
    }
    *skewed = same ? 0 : 1;
}

bool MATRIX::nearlyEqualFixed(const MATRIX& m1, const MATRIX& m2, int32_t tol)
{
    // The difference is taken in 64 bits, as two int32 values can lie further apart than an int32
    // holds. Both matrices must already be in fixed form; it is not tested here.
    auto near = [tol](int32_t p, int32_t q) { return std::llabs(int64_t(p) - q) <= tol; };
    return near(m1._fixed.a, m2._fixed.a) && near(m1._fixed.b, m2._fixed.b) && near(m1._fixed.c, m2._fixed.c)
        && near(m1._fixed.d, m2._fixed.d) && near(m1.tx, m2.tx) && near(m1.ty, m2.ty);
}

bool MATRIX::nearlyEqualFloat(const MATRIX& m1, const MATRIX& m2, float tol)
{
    // A NaN entry makes its comparison false, so the matrices count as different. Both must
    // already hold floats.
    auto near = [tol](double p, double q) { return std::fabs(p - q) <= tol; };
    return near(m1._fp.a, m2._fp.a) && near(m1._fp.b, m2._fp.b) && near(m1._fp.c, m2._fp.c) && near(m1._fp.d, m2._fp.d)
        && near(m1.tx, m2.tx) && near(m1.ty, m2.ty);
}

bool MATRIX::nearlyEqual(const MATRIX& m1, MATRIX& m2, int32_t tol)
{
    if (m1.isFloatForm()) {
        m2.toFloat();
        // The scaled tolerance applies to the translations as well. With tol = 256 it is about
        // 0.004, so here integer translations must match exactly, whereas the fixed path lets them
        // differ by up to 256.
        return nearlyEqualFloat(m1, m2, static_cast<float>(tol) * kFixedToFloat);
    }
    m2.toFixed();
    return nearlyEqualFixed(m1, m2, tol);
}

bool MATRIX::nearlyEqualLinear(MATRIX& m1, MATRIX& m2, int32_t tol, const RasterHost* host)
{
    if (usesVersion8Rules(host)) {
        m1.toFloat();
        m2.toFloat();
        // tol is not scaled here, so 1 allows entries to differ by a whole 1.0, against 1/65536 on
        // the fixed path below.
        auto near = [tol](double p, double q) { return std::fabs(p - q) <= tol; };
        return near(m1._fp.a, m2._fp.a) && near(m1._fp.b, m2._fp.b) && near(m1._fp.c, m2._fp.c)
            && near(m1._fp.d, m2._fp.d);
    }
    m1.toFixed();
    m2.toFixed();
    auto near = [tol](int32_t p, int32_t q) { return std::llabs(int64_t(p) - q) <= tol; };
    return near(m1._fixed.a, m2._fixed.a) && near(m1._fixed.b, m2._fixed.b) && near(m1._fixed.c, m2._fixed.c)
        && near(m1._fixed.d, m2._fixed.d);
}

bool MATRIX::isIdentity() const
{
    if (tx || ty)
        return false;
    if (isFloatForm())
        return _fp.a == 1.0f && _fp.b == 0.0f && _fp.c == 0.0f && _fp.d == 1.0f;
    return _fixed.a == 0x10000 && !_fixed.b && !_fixed.c && _fixed.d == 0x10000;
}

bool MATRIX::isNearlyPositiveScale() const
{
    if (isFloatForm()) {
        // The same bound as 16 units in fixed form, since 16 / 65536 = 1 / 4096; the limit itself
        // still passes.
        constexpr float limit = 1.0f / 4096.0f;
        return std::fabs(_fp.b) <= limit && std::fabs(_fp.c) <= limit && _fp.a > 0.0f && _fp.d > 0.0f;
    }
    return std::llabs(_fixed.b) <= 16 && std::llabs(_fixed.c) <= 16 && _fixed.a > 0 && _fixed.d > 0;
}

bool MATRIX::isNearlyIdentityLinear() const
{
    if (isFloatForm()) {
        constexpr float limit = 1.0f / 4096.0f;
        return std::fabs(_fp.a - 1.0f) <= limit && std::fabs(_fp.b) <= limit && std::fabs(_fp.c) <= limit
            && std::fabs(_fp.d - 1.0f) <= limit;
    }
    // Widened to 64 bits before subtracting, so an entry near INT32_MIN cannot overflow.
    return std::llabs(int64_t(_fixed.a) - 0x10000) <= 16 && std::llabs(_fixed.b) <= 16 && std::llabs(_fixed.c) <= 16
        && std::llabs(int64_t(_fixed.d) - 0x10000) <= 16;
}

bool MATRIX::isSkewed() const
{
    if (isFloatForm()) {
        if (_fp.b == 0.0f && _fp.c == 0.0f)
            return false;
        // With a and d both zero the axes merely change places, as in a quarter turn, and upright
        // rectangles stay upright. A 45-degree rotation has all four entries set and answers true.
        return !(_fp.a == 0.0f && _fp.d == 0.0f);
    }
    if (!_fixed.b && !_fixed.c)
        return false;
    return _fixed.a || _fixed.d;
}

} // namespace tapestry
