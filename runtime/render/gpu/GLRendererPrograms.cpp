// The GL renderer's programs: the choice of a fill's program and its uniforms (colour transforms,
// scale-9 grids, strokes, bitmaps, gradients, textures, glyphs), for the display list and the
// character renderer.
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// Element (row, column) of these matrices sits at index column * 4 + row, so the translation is at
// 12 and 13 and the diagonal at 0, 5, 10 and 15.
void identity4(float m[16])
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A 2 x 3 matrix (a, b, c, d, tx, ty) as the 4 x 4 column matrix.
void toMatrix4(const double m[6], float out[16])
{
    identity4(out);
    out[0] = static_cast<float>(m[0]);
    out[1] = static_cast<float>(m[1]);
    out[4] = static_cast<float>(m[2]);
    out[5] = static_cast<float>(m[3]);
    out[12] = static_cast<float>(m[4]);
    out[13] = static_cast<float>(m[5]);
}

// Inverts (a, b, c, d, tx, ty); a singular matrix inverts to the identity.
void invert2x3(const double m[6], double out[6])
{
    // All six inputs are read before out is written. Without rotation or skew both a and d must be
    // non-zero. For example (2, 0, 0, 4, 10, 8) gives (0.5, 0, 0, 0.25, -5, -2), which takes the
    // point (10, 8) back to the origin.
    const double a = m[0], b = m[1], c = m[2], d = m[3], tx = m[4], ty = m[5];
    if (b != 0 || c != 0) {
        const double det = a * d - b * c;
        if (det != 0) {
            out[0] = d / det;
            out[1] = -b / det;
            out[2] = -c / det;
            out[3] = a / det;
            out[4] = (c * ty - d * tx) / det;
            out[5] = (b * tx - a * ty) / det;
            return;
        }
    } else if (a != 0 && d != 0) {
        out[0] = 1 / a;
        out[1] = 0;
        out[2] = 0;
        out[3] = 1 / d;
        out[4] = -tx / a;
        out[5] = -ty / d;
        return;
    }
    out[0] = 1;
    out[1] = 0;
    out[2] = 0;
    out[3] = 1;
    out[4] = 0;
    out[5] = 0;
}

// first followed by second.
void compose(const double first[6], const double second[6], double out[6])
{
    // Points are row vectors here: x' = a*x + c*y + tx and y' = b*x + d*y + ty. The results wait
    // in locals until all products are taken, so out may be the same array as first or second.
    const double a = first[0] * second[0] + first[1] * second[2];
    const double b = first[0] * second[1] + first[1] * second[3];
    const double c = first[2] * second[0] + first[3] * second[2];
    const double d = first[2] * second[1] + first[3] * second[3];
    const double tx = first[4] * second[0] + first[5] * second[2] + second[4];
    const double ty = first[4] * second[1] + first[5] * second[3] + second[5];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
    out[4] = tx;
    out[5] = ty;
}

void matrixValues(const MATRIX& m, double out[6])
{
    out[0] = m.getA();
    out[1] = m.getB();
    out[2] = m.getC();
    out[3] = m.getD();
    out[4] = m.tx;
    out[5] = m.ty;
}

// Moves a texture mapping so that it is read half a device pixel up and left of where it is
// evaluated: `tex` maps world positions (`world`) or positions under `model` to texture space, and a
// device pixel is `pixel` world units.
void shiftToPixelCorner(double tex[6], const MATRIX& model, double pixel, bool world)
{
    // With 20 world units to a device pixel the step is (-10, -10) in world space.
    double dx = -0.5 * pixel, dy = -0.5 * pixel;
    if (!world) {
        // The same step in the model's own space.
        const double a = model.getA(), b = model.getB(), c = model.getC(), d = model.getD();
        // Solves the model's linear part for the step that moves a point by (dx, dy) in the world.
        // A model that collapses to a line has no such step, and tex stays as it was.
        const double det = a * d - b * c;
        if (det == 0)
            return;
        const double x = (d * dx - c * dy) / det;
        const double y = (a * dy - b * dx) / det;
        dx = x;
        dy = y;
    }
    // Adding the step's image to the translation equals shifting the position before the mapping,
    // so the scale and rotation of tex stay the same.
    tex[4] += dx * tex[0] + dy * tex[2];
    tex[5] += dx * tex[1] + dy * tex[3];
}

void matrixToFloat4(const MATRIX& m, float out[16])
{
    double v[6];
    matrixValues(m, v);
    toMatrix4(v, out);
}

// Multipliers count 256 as one. An alpha multiplier above 256 fails the test and takes the full
// transform. Flags are not looked at, so an identity transform passes too; callers test the flags
// themselves. The same test sets the kAlphaOnly key flag and picks the uniforms in
// setColorTransformUniforms, and the two must agree or the program gets the wrong uniforms.
bool alphaOnlyTransform(const ColorTransform& t)
{
    return t.alphaMultiplier <= 256 && t.redMultiplier == 256 && t.greenMultiplier == 256 && t.blueMultiplier == 256
        && t.alphaOffset == 0 && t.redOffset == 0 && t.greenOffset == 0 && t.blueOffset == 0;
}

// The BT.601, BT.709, SMPTE 240M and FCC conversions: three columns and the offsets, video range
// then full range.
struct YUVTable {
    // Each group of three holds the weights of Y, U and V for one output channel, in the order
    // red, green, blue: red takes nothing from U and blue nothing from V.
    float columns[9];
    float offset[3];
};

// The luma gain that stretches video range, 219 steps from black to white, to full range: 255 /
// 219. The full range tables use 1 instead.
constexpr float kR = 1.16438f;
// The first index is the row that setBitmapUniforms derives from the texture flags, with BT.601 as
// its default, and the second is 1 for full range. Reordering the rows means changing that choice
// too.
constexpr YUVTable kYUV[4][2] = {
    { { { kR, 0, 1.59603f, kR, -0.391762f, -0.812967f, kR, 2.01723f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.59603f, 1, -0.391762f, -0.812967f, 1, 2.01723f, 0 }, { 0, -0.5f, -0.5f } } },
    { { { kR, 0, 1.79274f, kR, -0.213249f, -0.532909f, kR, 2.1124f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.79274f, 1, -0.213249f, -0.532909f, 1, 2.1124f, 0 }, { 0, -0.5f, -0.5f } } },
    { { { kR, 0, 1.79411f, kR, -0.257984f, -0.542583f, kR, 2.07871f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.79411f, 1, -0.257984f, -0.542583f, 1, 2.07871f, 0 }, { 0, -0.5f, -0.5f } } },
    { { { kR, 0, 1.59375f, kR, -0.377792f, -0.810381f, kR, 2.02634f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.59375f, 1, -0.377792f, -0.810381f, 1, 2.02634f, 0 }, { 0, -0.5f, -0.5f } } },
};

} // namespace

// ---- Fill set-up and uniforms ----

void GLRenderer::setViewModelUniforms(GLSLProgram& program, const MATRIX* matrix, bool modelUniforms)
{
    // The view transform takes world units to clip space: the scale in x is 2 / (w * s) and the
    // offset puts the base rectangle's left edge at -1. With a base from 0 to 200 pixels and
    // m_scale 20, x = 2000 gives 2000 * 2 / 4000 - 1 = 0, the middle. Widths and heights are held
    // to at least 1, which keeps the divisions defined for an empty rectangle.
    RenderTarget* target = topTarget();
    const SRECT base = target ? target->baseRect : SRECT { 0, 1, 0, 1 };
    const float w = static_cast<float>(std::max(1, base.xmax - base.xmin));
    const float h = static_cast<float>(std::max(1, base.ymax - base.ymin));
    const float s = static_cast<float>(m_scale);
    float yScale = 2.0f / (h * s);
    float y0 = static_cast<float>(base.ymin);
    if (m_flipY) {
        yScale = -yScale;
        y0 = static_cast<float>(base.ymin) - static_cast<float>(target ? target->height() : 0);
    }
    float x0Clip = -2.0f * static_cast<float>(base.xmin) / w - 1.0f;
    float y0Clip = -2.0f * y0 / h - 1.0f;
    if (m_hairlineShift) {
        // The software raster's one-pixel hairline covers the device pixels from its path down and
        // right, a GL line of one pixel is centred on it: the line moves by half a device pixel.
        x0Clip += 1.0f / w;
        // A pixel is 2 / w wide in clip space, so half of one is 1 / w. The vertical half is taken
        // from yScale, whose sign already follows m_flipY, so the line moves down in the picture's
        // own direction either way.
        y0Clip += yScale * s * 0.5f;
    }
    program.setVec4("u_viewTransform", 2.0f / (w * s), yScale, x0Clip, y0Clip);
    // Scale-9 fills pass modelUniforms as false, since the matrices from setScale9Uniforms place
    // their vertices.
    if (modelUniforms && matrix) {
        program.setVec4("u_modelTransform", static_cast<float>(matrix->getA()), static_cast<float>(matrix->getB()),
            static_cast<float>(matrix->getC()), static_cast<float>(matrix->getD()));
        program.setVec4("u_modelOffset", static_cast<float>(matrix->tx), static_cast<float>(matrix->ty), 0, 1);
    }
    program.setFloat("u_screenDepth", target ? target->depthValue : 0.999f);
}

bool GLRenderer::alphaOnlyColorTransform(const ColorTransform& t) { return t.flags != 0 && alphaOnlyTransform(t); }

// Writes to m_program and not to a program passed in, so the program must have been selected
// before the call.
void GLRenderer::setColorTransformUniforms(const ColorTransform& t)
{
    if (!m_program)
        return;
    if (alphaOnlyColorTransform(t)) {
        m_program->setFloat("u_alpha_scale", t.alphaMultiplier * 0.00390625f);
        return;
    }
    // A transform without flags still writes neutral values, so nothing set by an earlier draw
    // stays in the uniforms.
    if (t.flags == 0) {
        m_program->setVec4("u_ct_scale", 1, 1, 1, 1);
        m_program->setVec4("u_ct_bias", 0, 0, 0, 0);
        return;
    }
    // The factor is 1 / 256, for the multipliers and for the offsets: a red multiplier of 128
    // becomes 0.5 and a red offset of 64 becomes a bias of 0.25.
    m_program->setVec4("u_ct_scale", t.redMultiplier * 0.00390625f, t.greenMultiplier * 0.00390625f,
        t.blueMultiplier * 0.00390625f, t.alphaMultiplier * 0.00390625f);
    m_program->setVec4("u_ct_bias", t.redOffset * 0.00390625f, t.greenOffset * 0.00390625f, t.blueOffset * 0.00390625f,
        t.alphaOffset * 0.00390625f);
}

void GLRenderer::setScale9Uniforms(const GPUScale9& scale9, const MATRIX* mapping)
{
    if (!m_program)
        return;
    m_program->setVec4("s9_inner", static_cast<float>(scale9.inner.xmin), static_cast<float>(scale9.inner.ymin),
        static_cast<float>(scale9.inner.xmax), static_cast<float>(scale9.inner.ymax));
    // The nine slice matrices lie end to end, 16 floats each, so that they upload as one uniform
    // array. Slice i starts at slices + 16 * i.
    float slices[9 * 16];
    for (int32_t i = 0; i < 9; ++i)
        matrixToFloat4(scale9.slices[i], slices + 16 * i);
    m_program->setMat4("s9_slice", slices, 9);
    float m[16];
    matrixToFloat4(scale9.toRoot, m);
    m_program->setMat4("s9_toRoot", m);
    matrixToFloat4(scale9.composite, m);
    m_program->setMat4("s9_composite", m);
    // Matches the kScale9Mapping flag that setFillProgram puts in the key when there is a mapping.
    if (mapping) {
        matrixToFloat4(*mapping, m);
        m_program->setMat4("s9_mapping", m);
    }
}

// The factor from a stroke's width to world units. The default mode measures where the matrix
// takes the vector (1, 1), namely (a + c, b + d), and divides that length by the square root of 2.
// A uniform scale of 3 gives sqrt((9 + 9) * 2) * 0.5 = 3. Modes 2 and 4 take the horizontal or the
// vertical part alone, and mode 6 ignores the matrix. A null stroke counts as the default mode.
double GLRenderer::strokeScale(const RenderContext& context, const GPUStrokeStyle* stroke) const
{
    const double a = context.matrix.getA(), b = context.matrix.getB(), c = context.matrix.getC(),
                 d = context.matrix.getD();
    switch (stroke ? stroke->scaleMode : 0) {
    case 2:
        return a + c;
    case 4:
        return b + d;
    case 6:
        return 0.05 * m_scale;
    default:
        return std::sqrt(((b + d) * (b + d) + (a + c) * (a + c)) * 2) * 0.5;
    }
}

void GLRenderer::setStrokeUniforms(
    GLSLProgram& program, const RenderContext& context, int32_t strokeKind, const GPUStrokeStyle* stroke)
{
    const double a = context.matrix.getA(), b = context.matrix.getB(), c = context.matrix.getC(),
                 d = context.matrix.getD();
    const double s = m_scale;
    const double w = stroke ? stroke->width : 0;
    const double m = strokeScale(context, stroke);
    // Kind 2 is drawn with GL lines, so its width is GL state in device pixels and the expansion
    // uniforms below are not needed. A width of 40 at scale 1 with m_scale 20 gives 2 pixels;
    // thinner lines are raised to 1.
    if (strokeKind == 2) {
        gl().LineWidth(static_cast<float>(std::max(1.0, m * w / s)));
        return;
    }
    // The inverse of the matrix's linear part, in the same a, b, c, d order. A singular matrix
    // gives all zeros instead of a division by zero.
    const double det = a * d - b * c;
    const double k = det != 0 ? 1 / det : 0;
    program.setVec4("u_normalMatrix", static_cast<float>(d * k), static_cast<float>(-b * k), static_cast<float>(-c * k),
        static_cast<float>(a * k));
    // Half the width in world units, but at least half a device pixel, so that a thin stroke does
    // not fall between pixels. With m_scale 20 a scaled width of 10 gives max(5, 10) = 10, one
    // pixel in full.
    program.setFloat("u_halfStrokeWidth", static_cast<float>(std::max(m * w * 0.5, s * 0.5)));
    if (strokeKind == 4 && stroke)
        program.setFloat("u_miterLimit", stroke->miterLimit);
}

// Needs a non-null paint.texture. With world set, positions reach the texture matrix already
// transformed, so the context's matrix is folded into it; otherwise they are in the shape's own
// space.
bool GLRenderer::setBitmapUniforms(GLSLProgram& program, const GPUBitmapPaint& paint, const RenderContext& context,
    const ColorTransform* transform, bool world)
{
    GPUTextureSource& t = *paint.texture;
    const float tw = static_cast<float>(std::max(1, t.textureWidth()));
    const float th = static_cast<float>(std::max(1, t.textureHeight()));
    const bool padded = t.textureFlags() & GPUTextureSource::kPadded;
    // For a texture larger than its content, coordinate 1 is brought to half a texel inside the
    // content's edge, which keeps filtering away from the padding. Content of 100 in a texture of
    // 128 gives 99.5 / 128, about 0.777.
    const float padX = (static_cast<float>(t.contentWidth()) - 0.5f) / tw;
    const float padY = (static_cast<float>(t.contentHeight()) - 0.5f) / th;
    if (transform)
        setColorTransformUniforms(*transform);
    int32_t level = 0;
    if (paint.projective || paint.uvt) {
        float m[16];
        // For these paints cached already holds the matrix to use. The padding factors go into a
        // copy, since scaling cached itself would shrink it again at the next draw.
        std::memcpy(m, paint.cached, sizeof m);
        if (padded) {
            // Scales the matrix's first two rows across all four columns, translation included,
            // and so scales the resulting u and v as a whole.
            for (int32_t col = 0; col < 4; ++col) {
                m[col * 4] *= padX;
                m[col * 4 + 1] *= padY;
            }
        }
        program.setMat4("u_textureMatrix", m);
    } else {
        const uint32_t flags = t.textureFlags();
        const double ma = context.matrix.getA(), mb = context.matrix.getB(), mc = context.matrix.getC(),
                     md = context.matrix.getD();
        if (flags & GPUTextureSource::kMipLevels) {
            const double a2 = paint.matrix[0], b2 = paint.matrix[1], c2 = paint.matrix[2], d2 = paint.matrix[3];
            // The paint's matrix followed by the context's, linear parts only: how far one texel
            // reaches in world units.
            const double p = a2 * ma + c2 * mb, q = a2 * mc + c2 * md, r = b2 * ma + d2 * mb, u = b2 * mc + d2 * md;
            const float s = static_cast<float>(std::max(q * q, r * r) + std::max(p * p, u * u));
            // Reads log2 from the float's exponent. That field starts at bit 23 and s is a squared
            // length, so shifting by 24 also halves the logarithm. With m_scaleLog2 = 4 and texels
            // of 4 units, s is 16 and the result is 4 - 2 = level 2: four texels to a pixel.
            // Enlarged bitmaps come out negative and are held at level 0.
            int32_t bits;
            std::memcpy(&bits, &s, sizeof bits);
            level = std::max(0, (0x3f800000 + (m_scaleLog2 << 24) - bits) >> 24);
        }
        if (flags & (GPUTextureSource::kYUVOpaque | GPUTextureSource::kYUVAlpha)) {
            const int32_t row = (flags & GPUTextureSource::kBT709) ? 1
                : (flags & GPUTextureSource::kSMPTE240M)           ? 2
                : (flags & GPUTextureSource::kFCC)                 ? 3
                                                                   : 0;
            const YUVTable& table = kYUV[row][(flags & GPUTextureSource::kFullRange) ? 1 : 0];
            program.setVec3("u_yuvoffset", table.offset);
            program.setMat3("u_yuvtorgb", table.columns);
        }
        // The matrix is cached in the paint although it comes in as const. It contains
        // paint.matrix, the texture's size and the padding, so cachedValid must be cleared when
        // one of these changes.
        auto& mutablePaint = const_cast<GPUBitmapPaint&>(paint);
        if (world || !paint.cachedValid) {
            // The paint's matrix works in texels; multiplying by the texture's size makes it start
            // from the unit square, and its inverse yields coordinates from 0 to 1. With a width
            // of 64 and a scale of 20, position 640 becomes 640 / 1280 = 0.5.
            double bm[6] = { paint.matrix[0] * tw, paint.matrix[1] * tw, paint.matrix[2] * th, paint.matrix[3] * th,
                paint.matrix[4], paint.matrix[5] };
            double inverse[6];
            if (world) {
                double model[6];
                matrixValues(context.matrix, model);
                double composed[6];
                compose(bm, model, composed);
                invert2x3(composed, inverse);
            } else {
                invert2x3(bm, inverse);
            }
            float m[16];
            toMatrix4(inverse, m);
            if (padded) {
                for (int32_t col = 0; col < 4; ++col) {
                    m[col * 4] *= padX;
                    m[col * 4 + 1] *= padY;
                }
            }
            // The world form depends on the context's matrix, which differs from draw to draw, so
            // it is computed anew and never stored.
            if (!world) {
                std::memcpy(mutablePaint.cached, m, sizeof m);
                mutablePaint.cachedValid = 1;
            }
            program.setMat4("u_textureMatrix", m);
        } else {
            program.setMat4("u_textureMatrix", paint.cached);
        }
    }
    return t.bindTexture(*this, 0, level, paint.smooth ? 2 : 3);
}

bool GLRenderer::setGradientUniforms(GLSLProgram& program, const GPUGradientPaint& paint, const RenderContext& context,
    const ColorTransform* transform, bool world)
{
    const GPUGradient& g = paint.gradient;
    // Focal gradients need the constant 1 - focal squared, computed once here: a focal of 0.5
    // gives 0.75.
    if (g.type == 2) {
        program.setFloat("u_focal", g.focal);
        program.setFloat("u_focalDenom", 1.0f - g.focal * g.focal);
    }
    double m[6]
        = { paint.matrix[0], paint.matrix[1], paint.matrix[2], paint.matrix[3], paint.matrix[4], paint.matrix[5] };
    if (world) {
        double model[6];
        matrixValues(context.matrix, model);
        double composed[6];
        compose(m, model, composed);
        std::memcpy(m, composed, sizeof m);
    }
    // A collapsed axis would make the matrix singular, and its inverse would fall back to the
    // identity. A linear gradient reads along x alone, so any non-zero d serves; a radial one gets
    // a tiny extent instead. When b and c are both non-zero, a zero a or d does not make the
    // matrix singular, so nothing is changed.
    if (m[1] == 0 || m[2] == 0) {
        if (g.type == 0 && m[3] == 0)
            m[3] = 1;
        if (g.type == 1) {
            if (m[0] == 0)
                m[0] = 0.000001;
            if (m[3] == 0)
                m[3] = 0.000001;
        }
    }
    double inverse[6];
    invert2x3(m, inverse);
    // The software raster takes a pixel's ratio at its top-left corner, a fragment is shaded at its
    // centre: the lookup moves back by half a device pixel so both read the same ramp entry. A
    // singular matrix keeps the identity it inverts to.
    if (m[0] * m[3] - m[1] * m[2] != 0)
        shiftToPixelCorner(inverse, context.matrix, m_scale, world);
    float m4[16];
    toMatrix4(inverse, m4);
    program.setMat4("u_textureMatrix", m4);
    // The colour transform goes into the request for the ramp, because setFillProgram sets no
    // transform flag in a gradient's key and no transform uniforms are written for it.
    GradientRamp* ramp = gradientRamp(g, transform ? transform : &m_identityTransform);
    if (!ramp || !ramp->bindTexture(*this, 0, 0, 2))
        return false;
    // Wrap modes belong to the bound texture, so they are set after bindTexture. Coordinates
    // beyond the ramp mirror for spread 2, repeat for 1 and otherwise keep the end colour.
    const GLint wrap = g.spread == 2 ? GL_MIRRORED_REPEAT : (g.spread == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return true;
}

// Gets everything ready for one fill or stroke: settles paint and blend mode, selects the program
// by key, then writes uniforms and blend state. False means that the caller has nothing to draw or
// that a step failed. True is also returned while drawing is suppressed, and then no program has
// been selected.
bool GLRenderer::setFillProgram(const RenderContext& context, const GPUScale9* scale9, int32_t strokeKind,
    const GPUPaint& inPaint, const GPUStrokeStyle* stroke, int32_t incoming, const MATRIX* mapping)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    const GPUPaint* paint = &inPaint;
    // A mask needs the shape's coverage and not its colours: the paint is swapped for the solid
    // fill, and colour transform and blend stack are left out further down. Stroke kinds above 1
    // are not drawn into masks.
    if (m_buildingMask) {
        if (strokeKind > 1)
            return false;
        paint = &m_solidFill;
    }
    if (m_stencilMode == 1 || m_stencilMode == 2)
        paint = &m_solidFill;
    const ColorTransform& ct = context.colorTransform;
    const bool hasTransform = ct.flags != 0;
    int32_t mode = paint->hasTransparency ? 1 : 0;
    // An opaque paint needs blending once the transform can lower its alpha.
    if (!mode && hasTransform && (ct.alphaMultiplier < 256 || ct.alphaOffset < 0))
        mode = 1;
    if (!m_buildingMask) {
        const int32_t effective = effectiveBlendMode(&context.blendStack, incoming);
        if (effective != 0)
            mode = effective;
        // Even an opaque pixel would end with no alpha, for example with multiplier 100 and offset
        // -100, so the draw is skipped. Other blend modes go on, since they may change the target
        // regardless of alpha.
        if (hasTransform && mode == 1 && ct.alphaMultiplier + ct.alphaOffset < 1)
            return false;
    }
    // The key must describe all that changes the shader: paint kind, stroke kind, flags and blend
    // mode. The renderer's address keeps the keys of two renderers apart.
    ProgramKey key;
    key.kind = static_cast<uint32_t>(paint->kind + 1) << 16;
    key.setStrokeKind(strokeKind);
    key.owner = reinterpret_cast<uintptr_t>(this);
    uint32_t solidColor = 0;
    if (paint->kind == GPUPaint::kGradient) {
        key.setGradientType(static_cast<const GPUGradientPaint*>(paint)->gradient.type);
    } else if (paint->kind == GPUPaint::kBitmap) {
        const auto* bitmap = static_cast<const GPUBitmapPaint*>(paint);
        if (!bitmap->texture)
            return false;
        if (bitmap->projective)
            key.flags |= ProgramKey::kProjective;
        if (bitmap->uvt)
            key.flags |= ProgramKey::kUVT;
        if (bitmap->repeat == 1)
            key.flags |= ProgramKey::kRepeat;
        const uint32_t tf = bitmap->texture->textureFlags();
        if (tf & GPUTextureSource::kSwapped)
            key.flags |= ProgramKey::kSwapRedBlue;
        if (tf & GPUTextureSource::kYUVOpaque)
            key.flags |= ProgramKey::kYUVOpaque;
        if (tf & GPUTextureSource::kYUVAlpha)
            key.flags |= ProgramKey::kYUVAlpha;
        if (tf & GPUTextureSource::kFullRange)
            key.flags |= ProgramKey::kYUVFullRange;
        // Bitmaps alone need the transform in the shader. A solid colour is transformed on the CPU
        // below, and a gradient passes it to its ramp.
        if (hasTransform) {
            key.flags |= ProgramKey::kColorTransform;
            if (alphaOnlyTransform(ct))
                key.flags |= ProgramKey::kAlphaOnly;
        }
    } else {
        solidColor = static_cast<const GPUColorPaint*>(paint)->argb;
        if (!m_buildingMask && hasTransform)
            solidColor = ct.applyToPixel(solidColor);
        if (mode == 1 && (solidColor >> 24) == 0)
            return false;
    }
    if (scale9)
        key.flags |= ProgramKey::kScale9;
    if (mapping)
        key.flags |= ProgramKey::kScale9Mapping;
    key.setBlendMode(mode);
    GLSLProgram* program = selectProgram(key);
    if (!program)
        return false;
    // Applies to lines no wider than one device pixel: with m_scale 20 a scaled width of 20 is
    // shifted and one of 40 is not. The member is set just around the next call and then cleared,
    // because setGlyphProgram uses setViewModelUniforms too and must not inherit the shift.
    m_hairlineShift = strokeKind == 2 && strokeScale(context, stroke) * (stroke ? stroke->width : 0) <= m_scale;
    setViewModelUniforms(*program, &context.matrix, !scale9 || strokeKind >= 4);
    m_hairlineShift = false;
    if (scale9)
        setScale9Uniforms(*scale9, mapping);
    if (strokeKind >= 2)
        setStrokeUniforms(*program, context, strokeKind, stroke);
    // Scale-9 shapes and stroke kinds above 1 look up their paint by world position, so their
    // texture matrices must include the context's matrix.
    const bool world = scale9 || strokeKind > 1;
    if (paint->kind == GPUPaint::kGradient) {
        if (!setGradientUniforms(
                *program, *static_cast<const GPUGradientPaint*>(paint), context, hasTransform ? &ct : nullptr, world))
            return false;
    } else if (paint->kind == GPUPaint::kBitmap) {
        if (!setBitmapUniforms(
                *program, *static_cast<const GPUBitmapPaint*>(paint), context, hasTransform ? &ct : nullptr, world))
            return false;
    } else {
        // Colours are premultiplied: 0x80FF0000 has alpha 128 / 255, about 0.502, and its red is
        // sent as 0.502 and not 1.
        const float alpha = static_cast<float>(solidColor >> 24) / 255.0f;
        program->setVec4("u_solidColor", static_cast<float>((solidColor >> 16) & 255) / 255.0f * alpha,
            static_cast<float>((solidColor >> 8) & 255) / 255.0f * alpha,
            static_cast<float>(solidColor & 255) / 255.0f * alpha, alpha);
    }
    setBlendState(mode);
    return true;
}

// Shared by the quad and mesh programs. The transform handed back points into the context, or is
// null when its flags are zero, and is usable as long as the context lives. The caller passes it
// and mode on to finishTextureProgram, so that the uniforms and blend state fit the selected key.
GLSLProgram* GLRenderer::selectTextureProgram(
    uint32_t kind, const RenderContext* context, int32_t blendMode, const ColorTransform*& transform, int32_t& mode)
{
    ProgramKey key;
    key.kind = kind;
    key.owner = reinterpret_cast<uintptr_t>(this);
    transform = context && context->colorTransform.flags ? &context->colorTransform : nullptr;
    if (transform) {
        key.flags |= ProgramKey::kColorTransform;
        if (alphaOnlyTransform(*transform))
            key.flags |= ProgramKey::kAlphaOnly;
    }
    mode = effectiveBlendMode(context ? &context->blendStack : nullptr, blendMode);
    key.setBlendMode(mode);
    return selectProgram(key);
}

// Maps the unit square onto the source rectangle in texture coordinates. Source columns 32 to 96
// of a 128 wide texture give scale 0.5 and offset 0.25, so 1 lands on 0.75.
void GLRenderer::sourceTextureMatrix(const GPUTextureSource& texture, const SRECT& source, float m[16]) const
{
    const float tw = static_cast<float>(std::max(1, texture.textureWidth()));
    const float th = static_cast<float>(std::max(1, texture.textureHeight()));
    identity4(m);
    m[0] = static_cast<float>(source.xmax - source.xmin) / tw;
    m[5] = static_cast<float>(source.ymax - source.ymin) / th;
    m[12] = static_cast<float>(source.xmin) / tw;
    m[13] = static_cast<float>(source.ymin) / th;
}

// The destination is in pixels, so unlike setViewModelUniforms the view transform has no m_scale
// in it. The result is that of binding the texture, which comes last.
bool GLRenderer::finishTextureProgram(GLSLProgram& program, GPUTextureSource& texture, const float textureMatrix[16],
    const SRECT& destination, int32_t mode, const ColorTransform* transform)
{
    program.setMat4("u_textureMatrix", textureMatrix);
    RenderTarget* target = topTarget();
    const float w = static_cast<float>(target ? target->width() : 1);
    const float h = static_cast<float>(target ? target->height() : 1);
    if (m_flipY)
        program.setVec4("u_viewTransform", 2.0f / w, -2.0f / h, -1, 1);
    else
        program.setVec4("u_viewTransform", 2.0f / w, 2.0f / h, -1, -1);
    // Stretches unit coordinates over the destination. For a destination from 10 to 110 on a
    // target 200 wide, 1 becomes 110 and then 110 * 2 / 200 - 1 = 0.1 in clip space.
    program.setVec4("u_modelTransform", static_cast<float>(destination.xmax - destination.xmin), 0, 0,
        static_cast<float>(destination.ymax - destination.ymin));
    program.setVec4("u_modelOffset", static_cast<float>(destination.xmin), static_cast<float>(destination.ymin), 0, 1);
    program.setFloat("u_screenDepth", target ? target->depthValue : 0.999f);
    setBlendState(mode);
    if (transform)
        setColorTransformUniforms(*transform);
    return texture.bindTexture(*this, 0, 0, 1);
}

bool GLRenderer::setTextureQuadProgram(GPUTextureSource& texture, const SRECT& source, const SRECT& destination,
    const RenderContext* context, int32_t blendMode)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    const ColorTransform* ct = nullptr;
    int32_t mode = 0;
    GLSLProgram* program = selectTextureProgram(ProgramKey::kTextureQuad, context, blendMode, ct, mode);
    if (!program)
        return false;
    float m[16];
    sourceTextureMatrix(texture, source, m);
    // Mirrors v within the content and not within the whole texture: the offset comes to
    // contentHeight / th - m[13]. With content 100 high in a texture of 128 and a source from 0 to
    // 100, v runs from 0.78125 down to 0, and the unused rows are never read.
    if (m_flipY) {
        const float th = static_cast<float>(std::max(1, texture.textureHeight()));
        m[5] = -m[5];
        m[13] = 1.0f - m[13] - (th - static_cast<float>(texture.contentHeight())) / th;
    }
    return finishTextureProgram(*program, texture, m, destination, mode, ct);
}

bool GLRenderer::setSourceQuadProgram(
    GPUTextureSource& source, const SRECT& sourceRect, const SRECT& destination, const RenderContext* context)
{
    // Passes 1 as the incoming blend mode; the context's blend stack still has its say in
    // effectiveBlendMode.
    return setTextureQuadProgram(source, sourceRect, destination, context, 1);
}

bool GLRenderer::setTextureMeshProgram(
    GPUTextureSource& texture, const SRECT& r, const RenderContext* context, int32_t blendMode)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    const ColorTransform* ct = nullptr;
    int32_t mode = 0;
    GLSLProgram* program = selectTextureProgram(ProgramKey::kTextureMesh, context, blendMode, ct, mode);
    if (!program)
        return false;
    float m[16];
    sourceTextureMatrix(texture, r, m);
    // The flip mirrors about the full 0 to 1 range, so it must come before the padding factors,
    // which then squeeze the mirrored coordinates into the content. In the other order the 1 would
    // no longer be the top of the range.
    if (m_flipY) {
        m[5] = -m[5];
        m[13] = 1.0f - m[13];
    }
    if (texture.textureFlags() & GPUTextureSource::kPadded) {
        const float tw = static_cast<float>(std::max(1, texture.textureWidth()));
        const float th = static_cast<float>(std::max(1, texture.textureHeight()));
        const float px = (static_cast<float>(texture.contentWidth()) - 0.5f) / tw;
        const float py = (static_cast<float>(texture.contentHeight()) - 0.5f) / th;
        m[0] *= px;
        m[12] *= px;
        m[5] *= py;
        m[13] *= py;
    }
    // The rectangle r serves as source and as destination, so the mesh's texels land on the same
    // pixels of the target.
    return finishTextureProgram(*program, texture, m, r, mode, ct);
}

bool GLRenderer::setGlyphProgram(const RenderContext& context, GPUTextureSource& glyphs)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    ProgramKey key;
    key.kind = ProgramKey::kGlyphs;
    key.owner = reinterpret_cast<uintptr_t>(this);
    // Glyphs blend with the renderer's current m_blendMode. The context contributes its matrix
    // alone; its blend stack and colour transform are not read, as glyph colours come with the
    // vertices.
    key.setBlendMode(m_blendMode);
    GLSLProgram* program = selectProgram(key);
    if (!program)
        return false;
    setViewModelUniforms(*program, &context.matrix, true);
    // A temporary paint lets glyphs share setBitmapUniforms. The texture matrix cached in it goes
    // away with it, so a texture that was reallocated at another size cannot meet an old matrix.
    GPUBitmapPaint paint;
    paint.texture = &glyphs;
    paint.hasTransparency = 1;
    paint.smooth = 0;
    if (!setBitmapUniforms(*program, paint, context, nullptr, false))
        return false;
    setBlendState(m_blendMode);
    return true;
}

// ---- The character renderer's interface ----

bool GLRenderer::setFillProgram(const PaintColor& paint, const RenderContext& context)
{
    GPUColorPaint fill;
    fill.argb = paint.argb;
    // An alpha byte below 255 asks for blending; an opaque colour leaves that to the context's
    // transform and blend stack.
    fill.hasTransparency = (paint.argb >> 24) != 255;
    return setFillProgram(context, nullptr, 0, fill, nullptr, 1, nullptr);
}

bool GLRenderer::setFillProgram(const BitmapPaint& paint, const RenderContext& context)
{
    // The full setFillProgram makes the same check, but here it comes before bitmapTexture, so a
    // suppressed draw does not ask for a texture.
    copyScissorState();
    if (m_suppressDraw)
        return true;
    if (!paint.bitmap)
        return false;
    if (paint.bitmap->format() == 6) {
        // A video frame store: drawn from its frame source's own texture (no pixels of its own).
        auto* frames = dynamic_cast<GPUFrameTextureSource*>(paint.bitmap->frameSource());
        // A frame source of another type, or one with no frame at the moment, leaves nothing to
        // draw, and the fill is refused.
        GPUTextureSource* frame = frames ? frames->frameTexture() : nullptr;
        if (!frame)
            return false;
        GPUBitmapPaint video;
        video.texture = frame;
        video.smooth = paint.smooth && m_bitmapSmoothing ? 1 : 0;
        video.hasTransparency = (frame->textureFlags() & GPUTextureSource::kYUVAlpha) ? 1 : 0;
        std::memcpy(video.matrix, paint.matrix, sizeof video.matrix);
        return setFillProgram(context, nullptr, 0, video, nullptr, 1, nullptr);
    }
    GLTexture* texture = bitmapTexture(*paint.bitmap);
    if (!texture)
        return false;
    GPUBitmapPaint fill;
    fill.texture = texture;
    fill.smooth = paint.smooth && m_bitmapSmoothing ? 1 : 0;
    fill.hasTransparency = paint.bitmap->hasAlpha() ? 1 : 0;
    std::memcpy(fill.matrix, paint.matrix, sizeof fill.matrix);
    // A texture clamped to the device's size holds fewer texels than the bitmap has pixels: the
    // matrix still places the bitmap's own pixels.
    if (texture->textureWidth() != texture->requestedWidth()) {
        // Fewer texels must cover the same area, so each one grows by k. A bitmap of 8192 columns
        // in a texture of 4096 gives k = 2, and setBitmapUniforms, multiplying by 4096, arrives at
        // the full 8192 again. Width scales the a and b entries, height c and d.
        const float k = static_cast<float>(texture->requestedWidth()) / static_cast<float>(texture->textureWidth());
        fill.matrix[0] *= k;
        fill.matrix[1] *= k;
    }
    if (texture->textureHeight() != texture->requestedHeight()) {
        const float k = static_cast<float>(texture->requestedHeight()) / static_cast<float>(texture->textureHeight());
        fill.matrix[2] *= k;
        fill.matrix[3] *= k;
    }
    return setFillProgram(context, nullptr, 0, fill, nullptr, 1, nullptr);
}

} // namespace tapestry
