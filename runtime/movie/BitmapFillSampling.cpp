/*
 * Finds which texel lies under a device pixel and reads a smoothed colour there.
 * bitmapFillTextureMatrix joins the fill and object matrices into one texel-to-device placement,
 * scales it down by the supersampling factor and inverts it, in doubles or in 16.16 integers as
 * the caller chooses. Both ways leave a fixed-form matrix in the output, the identity when no
 * usable inverse exists, so the return value tells the path taken and not success.
 * sampleBitmapSmooth works on a texel position in the same 16.16 units and loads the store's
 * pixels first when they are absent.
 */
#include "runtime/movie/BitmapFillSampling.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/render/raster/BitmapAreaSampler.h"
#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/MATRIX.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tapestry {

namespace {

void setIdentityRecord(MATRIX& out) { out.setFixedIdentity(); }

// Rounds to the nearest integer (ties to even); false when the value leaves the int32 range.
bool toInt32(double value, int32_t& out)
{
    // The test is a negated <= so that a NaN, which fails every ordered comparison, is refused
    // along with the infinities.
    if (!(std::fabs(value) <= 2147483647.0))
        return false;
    out = static_cast<int32_t>(std::nearbyint(value));
    return true;
}

int floatTextureMatrix(const MATRIX& fill, const MATRIX& object, int32_t factor, MATRIX& out)
{
    // The placement is m (object o fill): a texel goes through the fill matrix into the shape, then
    // through the object matrix. Inner entries a..d, t, u (fill) and outer l, g, h, r, v, w (object).
    const double a = fill.getA(), b = fill.getB(), c = fill.getC(), d = fill.getD();
    const double t = fill.tx, u = fill.ty;
    const double l = object.getA(), g = object.getB(), h = object.getC(), r = object.getD();
    const double v = object.tx, w = object.ty;
    const double m = 1.0 / factor;
    double values[6];
    if (b != 0 || c != 0 || g != 0 || h != 0) {
        // One texel step along a row moves the device point by (A, D), one step down a column by
        // (C, B). E is therefore the determinant, and the inverse swaps A and B and negates C and
        // D.
        double A = m * (a * l + b * h);
        double B = m * (c * g + r * d);
        double C = m * (c * l + h * d);
        double D = m * (b * r + a * g);
        double E = A * B - C * D;
        // Only an exact zero stops here; for a nearly flat placement the quotients can grow past
        // the int32 range, which toInt32 catches below.
        if (E == 0) {
            setIdentityRecord(out);
            return 1;
        }
        E = 65536 / E;
        double na = B * E, nb = -D * E, nc = -C * E, nd = A * E;
        double J = m * (g * t + r * u + w);
        double K = m * (v + l * t + h * u);
        values[0] = na;
        values[1] = nb;
        values[2] = nc;
        values[3] = nd;
        values[4] = -(J * nc + K * na);
        values[5] = -(K * nb + J * nd);
    } else {
        if (a * l == 0 || d * r == 0) {
            setIdentityRecord(out);
            return 1;
        }
        // Example: a = 2, l = 1, t = 0, v = 10 and factor 4 put texels 0.5 pixel apart, starting
        // at pixel 2.5. Then na = 65536 / 0.5 = 131072 (two texels per pixel) and the translation
        // is -131072 * 0.25 * 10 = -327680 (minus five texels), so pixel 2.5 maps back to texel 0.
        double na = 65536 / (m * a * l);
        double nd = 65536 / (m * d * r);
        values[0] = na;
        values[1] = 0;
        values[2] = 0;
        values[3] = nd;
        values[4] = -na * m * (l * t + v);
        values[5] = -nd * m * (r * u + w);
    }
    // All six values are converted before any is stored, so one out-of-range value gives a whole
    // identity and not a half-written matrix.
    int32_t ints[6];
    for (int i = 0; i < 6; ++i) {
        if (!toInt32(values[i], ints[i])) {
            setIdentityRecord(out);
            return 1;
        }
    }
    out.setFixedIdentity();
    out._fixed = { ints[0], ints[1], ints[2], ints[3] };
    out.tx = ints[4];
    out.ty = ints[5];
    return 1;
}

int32_t saturateFill(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int fixedTextureMatrix(const MATRIX& fillIn, const MATRIX& objectIn, int32_t factor, MATRIX& out)
{
    // Working copies, because toFixed converts a matrix in place and the caller's matrices are
    // const.
    MATRIX fill = fillIn;
    MATRIX object = objectIn;
    if (fill.isFloatForm())
        fill.toFixed();
    if (object.isFloatForm())
        object.toFixed();
    const MATRIX::FixedEntries& f = fill._fixed;
    const MATRIX::FixedEntries& o = object._fixed;
    // The placement texel -> device in 16.16: entries in pixels per texel, translations in 16.16
    // pixels; then inverted.
    MATRIX forward {};
    forward.setFixedIdentity();
    if (f.b || f.c || o.b || o.c) {
        // Object matrix scaled by 1 / factor, its translation in 16.16, then concatenated.
        int64_t oa = o.a / factor, ob = o.b / factor, oc = o.c / factor, od = o.d / factor;
        // Shifting before dividing keeps the fraction: a translation of 10 at factor 4 gives
        // 655360 / 4 = 163840, which is 2.5 pixels.
        int64_t otx = (int64_t { object.tx } << 16) / factor, oty = (int64_t { object.ty } << 16) / factor;
        auto mul = [](int64_t p, int64_t q) { return (p * q + 0x8000) >> 16; };
        forward._fixed.a = saturateFill(mul(oa, f.a) + mul(oc, f.b));
        forward._fixed.b = saturateFill(mul(ob, f.a) + mul(od, f.b));
        forward._fixed.c = saturateFill(mul(oa, f.c) + mul(oc, f.d));
        forward._fixed.d = saturateFill(mul(ob, f.c) + mul(od, f.d));
        // A 16.16 entry times a whole-number translation is already 16.16, so these products need
        // no shift, unlike those in mul.
        forward.tx = saturateFill(oa * fill.tx + oc * fill.ty + otx);
        forward.ty = saturateFill(ob * fill.tx + od * fill.ty + oty);
    } else {
        // Here the division by the factor comes last, after the full product, while the branch
        // above truncates the object entries first. The two can differ in the low bits, so merging
        // them would change results.
        forward._fixed.a = saturateFill(((int64_t { f.a } * o.a + 0x8000) >> 16) / factor);
        forward._fixed.d = saturateFill(((int64_t { f.d } * o.d + 0x8000) >> 16) / factor);
        forward._fixed.b = forward._fixed.c = 0;
        forward.tx = saturateFill((int64_t { o.a } * fill.tx + (int64_t { object.tx } << 16)) / factor);
        forward.ty = saturateFill((int64_t { o.d } * fill.ty + (int64_t { object.ty } << 16)) / factor);
    }
    if (!MATRIX::invert(forward, out, nullptr))
        setIdentityRecord(out);
    return 0;
}

} // namespace

int bitmapFillTextureMatrix(
    const MATRIX& fillMatrix, const MATRIX& objectMatrix, int32_t factor, MATRIX& out, bool floatMatrices)
{
    // Both paths divide by the factor, so zero must not reach them.
    if (factor < 1)
        factor = 1;
    if (floatMatrices)
        return floatTextureMatrix(fillMatrix, objectMatrix, factor, out);
    return fixedTextureMatrix(fillMatrix, objectMatrix, factor, out);
}

void sampleBitmapSmooth(BitmapBits& store, int32_t x, int32_t y, FetchedPixel& out, const BitmapSampler& sampler)
{
    if (!store.getPixels())
        store.ensureBits();
    const AreaSampleBitmap bitmap { store.getPixels(), store.rowBytes(), store.getWidth(), store.getHeight(),
        store.format(), store.paletteEntries(), 256 };
    const RGBI sample = sampleSmoothAt(bitmap, store.transparentEdge(), x, y, sampler);
    // The fields are filled by position, blue first and alpha last; reordering them in
    // FetchedPixel would swap colours here.
    out = { static_cast<uint16_t>(sample.blue()), static_cast<uint16_t>(sample.green()),
        static_cast<uint16_t>(sample.red()), static_cast<uint16_t>(sample.alpha()) };
}

} // namespace tapestry
