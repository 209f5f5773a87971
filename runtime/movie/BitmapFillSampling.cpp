#include "runtime/movie/BitmapFillSampling.h"

#include "runtime/movie/BitmapBits.h"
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
        double A = m * (a * l + b * h);
        double B = m * (c * g + r * d);
        double C = m * (c * l + h * d);
        double D = m * (b * r + a * g);
        double E = A * B - C * D;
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
        double na = 65536 / (m * a * l);
        double nd = 65536 / (m * d * r);
        values[0] = na;
        values[1] = 0;
        values[2] = 0;
        values[3] = nd;
        values[4] = -na * m * (l * t + v);
        values[5] = -nd * m * (r * u + w);
    }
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
        int64_t otx = (int64_t { object.tx } << 16) / factor, oty = (int64_t { object.ty } << 16) / factor;
        auto mul = [](int64_t p, int64_t q) { return (p * q + 0x8000) >> 16; };
        forward._fixed.a = saturateFill(mul(oa, f.a) + mul(oc, f.b));
        forward._fixed.b = saturateFill(mul(ob, f.a) + mul(od, f.b));
        forward._fixed.c = saturateFill(mul(oa, f.c) + mul(oc, f.d));
        forward._fixed.d = saturateFill(mul(ob, f.c) + mul(od, f.d));
        forward.tx = saturateFill(oa * fill.tx + oc * fill.ty + otx);
        forward.ty = saturateFill(ob * fill.tx + od * fill.ty + oty);
    } else {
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

void splitWord(uint32_t word, FetchedPixel& out)
{
    out = { static_cast<uint16_t>(word & 0xff), static_cast<uint16_t>((word >> 8) & 0xff),
        static_cast<uint16_t>((word >> 16) & 0xff), static_cast<uint16_t>(word >> 24) };
}

// The texel at (x, y), inside the store, as blue, green, red, alpha.
void texelAt(BitmapBits& store, const uint8_t* pixels, int32_t x, int32_t y, FetchedPixel& out)
{
    const uint8_t* row = pixels + static_cast<int64_t>(y) * store.rowBytes();
    switch (store.format()) {
    case 3: {
        const GifColourTable* palette = store.palette();
        splitWord(palette ? palette->entries[row[x]] : 0, out);
        break;
    }
    case 4: {
        uint16_t p = loadTexel16(row + int64_t { x } * 2);
        out = { BitmapBits::widen5(p), BitmapBits::widen5(p >> 5), BitmapBits::widen5(p >> 10), 255 };
        break;
    }
    default:
        splitWord(loadTexel32(row + int64_t { x } * 4), out);
        break;
    }
}

} // namespace

int bitmapFillTextureMatrix(
    const MATRIX& fillMatrix, const MATRIX& objectMatrix, int32_t factor, MATRIX& out, bool floatMatrices)
{
    if (factor < 1)
        factor = 1;
    if (floatMatrices)
        return floatTextureMatrix(fillMatrix, objectMatrix, factor, out);
    return fixedTextureMatrix(fillMatrix, objectMatrix, factor, out);
}

void sampleBitmapSmooth(BitmapBits& store, int32_t x, int32_t y, FetchedPixel& out, const BitmapSampler& sampler)
{
    const uint8_t* pixels = store.getPixels();
    if (!pixels) {
        store.ensureBits();
        pixels = store.getPixels();
    }
    const int32_t format = store.format();
    const int32_t width = store.getWidth();
    const int32_t height = store.getHeight();
    if (!pixels || format < 3 || format > 5 || width < 1 || height < 1) {
        out = { 0, 0, 0, 255 };
        return;
    }
    const bool translucent = sampler.translucent;
    const bool magnified = std::abs(int64_t { sampler.dudx }) <= 0x10000
        && std::abs(int64_t { sampler.dvdx }) <= 0x10000 && std::abs(int64_t { sampler.dudy }) <= 0x10000
        && std::abs(int64_t { sampler.dvdy }) <= 0x10000;
    if ((translucent && store.transparentEdge()) || magnified) {
        // The position is clamped before its fraction is taken: outside the bitmap the nearest edge
        // texel shows on every side, with no blend towards the texel beside it.
        const auto cx = static_cast<int32_t>(std::clamp<int64_t>(x, 0, int64_t { width - 1 } << 16));
        const auto cy = static_cast<int32_t>(std::clamp<int64_t>(y, 0, int64_t { height - 1 } << 16));
        int32_t ix = cx >> 16;
        int32_t iy = cy >> 16;
        int32_t rx = ix + 1 < width ? ix + 1 : ix;
        int32_t ly = iy + 1 < height ? iy + 1 : iy;
        uint32_t fx = (static_cast<uint32_t>(cx) >> 8) & 0xff;
        uint32_t fy = (static_cast<uint32_t>(cy) >> 8) & 0xff;
        uint32_t w00 = (256 - fx) * (256 - fy) / 256;
        uint32_t w10 = fx * (256 - fy) / 256;
        uint32_t w01 = (256 - fx) * fy / 256;
        uint32_t w11 = 256 - w00 - w10 - w01;
        FetchedPixel t00, t10, t01, t11;
        texelAt(store, pixels, ix, iy, t00);
        texelAt(store, pixels, rx, iy, t10);
        texelAt(store, pixels, ix, ly, t01);
        texelAt(store, pixels, rx, ly, t11);
        auto lane = [&](uint16_t FetchedPixel::*c) {
            return static_cast<uint16_t>((w00 * (t00.*c) + w10 * (t10.*c) + w01 * (t01.*c) + w11 * (t11.*c)) >> 8);
        };
        out = { lane(&FetchedPixel::blue), lane(&FetchedPixel::green), lane(&FetchedPixel::red),
            lane(&FetchedPixel::alpha) };
        return;
    }
    // The footprint: the texels from (x, y) to (x + ex, y + ey), the partly covered first and last
    // columns and rows weighted by their coverage.
    const int64_t ex = std::max(std::abs(int64_t { sampler.dudx }), std::abs(int64_t { sampler.dudy }));
    const int64_t ey = std::max(std::abs(int64_t { sampler.dvdx }), std::abs(int64_t { sampler.dvdy }));
    const int64_t x0 = x >> 16, x1 = (int64_t { x } + ex) >> 16;
    const int64_t y0 = y >> 16, y1 = (int64_t { y } + ey) >> 16;
    const uint32_t firstColumn = 255 - ((static_cast<uint32_t>(x) >> 8) & 0xff);
    const uint32_t lastColumn = static_cast<uint32_t>(((int64_t { x } + ex) >> 8) & 0xff);
    const uint32_t firstRow = 255 - ((static_cast<uint32_t>(y) >> 8) & 0xff);
    const uint32_t lastRow = static_cast<uint32_t>(((int64_t { y } + ey) >> 8) & 0xff);
    uint64_t weightSum = 0, blue = 0, green = 0, red = 0, alpha = 0;
    for (int64_t row = std::max<int64_t>(y0, 0); row <= std::min<int64_t>(y1, height - 1); ++row) {
        for (int64_t col = std::max<int64_t>(x0, 0); col <= std::min<int64_t>(x1, width - 1); ++col) {
            uint32_t weight = col == x0 ? firstColumn : col == x1 ? lastColumn : 256;
            if (row == y0)
                weight = (weight * firstRow) >> 8;
            else if (row == y1)
                weight = (weight * lastRow) >> 8;
            FetchedPixel t;
            texelAt(store, pixels, static_cast<int32_t>(col), static_cast<int32_t>(row), t);
            if (!translucent && t.alpha == 0)
                continue;
            weightSum += weight;
            blue += uint64_t { weight } * t.blue;
            green += uint64_t { weight } * t.green;
            red += uint64_t { weight } * t.red;
            alpha += uint64_t { weight } * t.alpha;
        }
    }
    if (alpha != 0) {
        auto average = [&](uint64_t sum) {
            if (weightSum >= 0x10000)
                return static_cast<uint16_t>(sum / weightSum);
            return static_cast<uint16_t>((sum * ((uint64_t { 1 } << 24) / weightSum)) >> 24);
        };
        out = { average(blue), average(green), average(red), average(alpha) };
        return;
    }
    if (translucent && weightSum != 0) {
        out = { 0, 0, 0, 0 };
        return;
    }
    texelAt(store, pixels, std::clamp(x >> 16, 0, width - 1), std::clamp(y >> 16, 0, height - 1), out);
}

} // namespace tapestry
