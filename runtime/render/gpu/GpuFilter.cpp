/*
 * Runs bitmap filters on the GPU as chains of textured-quad passes: colour matrix, convolution,
 * displacement map, blur, and the shadow, glow and bevel family. GpuFilter::run gets the pass
 * count from prepare; then, pass by pass, setupPass fills a FilterPass with rectangles, flags and
 * a program code, buildProgram finds or links the shader, and drawPass sets uniforms, clears and
 * draws. Subclasses carry state between these calls, such as radii and remaining halvings, so the
 * order matters. An intermediate result lands in a filter layer that feeds the next pass, while
 * the last pass of the last filter draws straight into the renderer's top target.
 */
#include "runtime/render/gpu/GpuFilter.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GLSLProgram.h"
#include "runtime/render/gpu/GPUPrograms.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// Converts with truncation toward zero, so -2.7 gives -2. A NaN gives 0 and values beyond 2^30 in
// either direction are held there, because converting an out-of-range double to int32_t is
// undefined behaviour.
int32_t toInt(double v)
{
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, -1073741824.0, 1073741824.0));
}

// Takes both x edges first and then both y edges, and sorts each pair. The sorting matters for
// inward rounding of a rectangle narrower than a pixel: edges 0.2 and 0.8 round to 1 and 0, which
// come out as 0..1 instead of a negative width.
SRECT ordered(double x0, double x1, double y0, double y1)
{
    SRECT r;
    r.xmin = toInt(std::min(x0, x1));
    r.xmax = toInt(std::max(x0, x1));
    r.ymin = toInt(std::min(y0, y1));
    r.ymax = toInt(std::max(y0, y1));
    return r;
}

// Float rectangles here run left, top, right, bottom, while SRECT is initialised as xmin, xmax,
// ymin, ymax. Going through this helper avoids mixing up the two orders.
void rectOf(const SRECT& r, float out[4])
{
    out[0] = float(r.xmin);
    out[1] = float(r.ymin);
    out[2] = float(r.xmax);
    out[3] = float(r.ymax);
}

// The same size as r but moved to the origin. Most setupPass methods start their destination from
// this, since a layer's size is taken from the right and bottom edges of its target rectangle.
void sizeRectOf(const SRECT& r, float out[4])
{
    out[0] = 0;
    out[1] = 0;
    out[2] = float(r.xmax - r.xmin);
    out[3] = float(r.ymax - r.ymin);
}

// A column-major 4 x 4 matrix that scales by (sx, sy) and then moves by (tx, ty).
void scaleTranslate(float sx, float sy, float tx, float ty, float m[16])
{
    std::fill(m, m + 16, 0.0f);
    m[0] = sx;
    m[5] = sy;
    m[10] = 1;
    m[12] = tx;
    m[13] = ty;
    m[15] = 1;
}

// Decides both whether the shader gets a colour transform piece and whether its uniforms are set,
// so the two stay in step. Intermediate passes draw with a null destination and therefore never
// carry a transform.
bool carriesColorTransform(const RenderContext* destination)
{
    return destination && !destination->colorTransform.isIdentity();
}

} // namespace

// The pixels that lie wholly inside r. Passes use this as the inner rectangle of a margin clear,
// so a partly covered edge pixel counts as margin and is cleared before the quad is drawn over it.
SRECT roundRectInward(const float r[4])
{
    return ordered(std::ceil(r[0]), std::floor(r[2]), std::ceil(r[1]), std::floor(r[3]));
}

SRECT roundRectOutward(const float r[4])
{
    return ordered(std::floor(r[0]), std::ceil(r[2]), std::floor(r[1]), std::ceil(r[3]));
}

SRECT roundRectNearest(const float r[4])
{
    SRECT out;
    out.xmin = toInt(std::nearbyint(r[0]));
    out.ymin = toInt(std::nearbyint(r[1]));
    out.xmax = toInt(std::nearbyint(r[2]));
    out.ymax = toInt(std::nearbyint(r[3]));
    return out;
}

// Both the renderer and the filter are kept by reference and must outlive this object. Filter
// parameters are read again on each run, so nothing is copied here.
GpuFilter::GpuFilter(GLRenderer& renderer, BitmapFilter& filter)
    : GPUResource(&renderer)
    , m_renderer(renderer)
    , m_filter(filter)
{
}

// On entry currentRect is the area of source to filter and outRect is where the result belongs.
// Unless the final pass draws directly, both are updated for the next filter in the chain. Returns
// 0 when a program cannot be built and 1 otherwise, including when a target could not be pushed
// and its pass was not drawn.
int32_t GpuFilter::run(GPUTextureSource& source, bool isLastFilter, SRECT& currentRect, float outRect[4],
    const RenderContext* destination, float scaleX, float scaleY)
{
    // Stored before prepare runs, because the subclasses turn radii, distances and displacements
    // into pixels with these scales there and in later calls.
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    const int32_t n = prepare(currentRect, outRect);
    FilterPass pass;
    GPUTextureSource* input = &source;
    for (int32_t i = 0; i < n; ++i) {
        // One FilterPass serves the whole chain, and just these three members are reset between
        // passes. Rectangles and offsets keep their previous values unless setupPass writes them,
        // and the last pass's values are still read after the loop.
        pass.flags = 0;
        pass.linear = 0;
        std::fill(pass.clearColour, pass.clearColour + 4, 0.0f);
        const SRECT copy = currentRect;
        setupPass(i, currentRect, copy, pass);
        // A pass flagged kIntoSaved writes to a layer of its own that the later exchanges leave
        // alone. The shadow filter parks the untouched object there until its composite pass reads
        // it back as texture 0.
        RenderLayer& saved = m_renderer.filterLayer(GLRenderer::kSavedFilterLayer);
        RenderLayer& target
            = (pass.flags & FilterPass::kIntoSaved) ? saved : m_renderer.filterLayer(GLRenderer::kScratchFilterLayer);
        // The very last pass skips the layers and draws onto the top target with blend state 1 and
        // the destination's settings. Its rectangle starts out relative to the result, so it is
        // moved by outRect's corner plus the pass offset. On this path currentRect and outRect are
        // left as they were.
        if (isLastFilter && i == n - 1) {
            GLSLProgram* program = buildProgram(i, true, pass, destination);
            if (!program)
                return 0;
            const float dx = outRect[0] + pass.offsetX, dy = outRect[1] + pass.offsetY;
            pass.destRect[0] += dx;
            pass.destRect[2] += dx;
            pass.destRect[1] += dy;
            pass.destRect[3] += dy;
            RenderTarget* top = m_renderer.topTarget();
            if (top)
                drawPass(*program, &saved, *input, top->width(), top->height(), i, 1, pass, destination);
            m_renderer.useProgram(nullptr);
            return 1;
        }
        GLSLProgram* program = buildProgram(i, false, pass, destination);
        if (!program)
            return 0;
        // The layer is sized by the right and bottom edges, not by the width, so a target
        // rectangle of 8..124 needs 124 columns. An empty result still gets a texture of 1 x 1.
        target.setSize(
            m_renderer.displayContext(), std::max(1, pass.targetRect.xmax), std::max(1, pass.targetRect.ymax));
        target.begin(m_renderer, true, 0);
        if (m_renderer.pushTarget(target)) {
            drawPass(*program, &saved, *input, target.width(), target.height(), i, 0, pass, nullptr);
            m_renderer.popTarget();
        }
        target.end(m_renderer);
        GPUTextureSource* output = &target;
        // After the exchange the layer just written is the current one, so it has to be fetched
        // again instead of reusing target. The next pass then reads it while writing to the other
        // layer, never reading and writing the same texture. The saved layer takes no part in the
        // exchange and is handed on directly.
        if (!(pass.flags & FilterPass::kIntoSaved)) {
            m_renderer.exchangeFilterLayers();
            output = &m_renderer.filterLayer(GLRenderer::kCurrentFilterLayer);
        }
        currentRect = pass.targetRect;
        m_renderer.useProgram(nullptr);
        input = output;
    }
    // Only the last pass decides where the result lies. With outRect at x = 100, an offset of -3
    // and a destination 106 wide, the new edges are 97 and 203. When prepare asked for no passes,
    // outRect collapses to an empty rectangle at its own corner.
    if (n >= 1) {
        outRect[0] += pass.offsetX;
        outRect[1] += pass.offsetY;
        outRect[2] = outRect[0] + (pass.destRect[2] - pass.destRect[0]);
        outRect[3] = outRect[1] + (pass.destRect[3] - pass.destRect[1]);
    } else {
        outRect[2] = outRect[0];
        outRect[3] = outRect[1];
    }
    return 1;
}

// Looks the program up by key and links it on a miss. Whatever changes the text that
// emitFragmentCode writes must therefore be part of pass.programCode or pass.flags, or a cached
// program with different code would be drawn with. A failed link returns null and caches nothing,
// so the next run tries again.
GLSLProgram* GpuFilter::buildProgram(
    int32_t index, bool finalPass, const FilterPass& pass, const RenderContext* destination)
{
    const bool transform = finalPass && carriesColorTransform(destination);
    // The alpha-only and the full colour-transform pieces are different programs with different
    // uniforms: the key tells them apart, and the piece is chosen as the uniforms will be set.
    const bool alphaOnly = transform && GLRenderer::alphaOnlyColorTransform(destination->colorTransform);
    ProgramKey key;
    key.kind = pass.programCode;
    key.flags
        = (transform ? 1u : 0u) | (alphaOnly ? uint32_t(ProgramKey::kAlphaOnly) : 0u) | (uint32_t(pass.flags) << 24);
    key.owner = reinterpret_cast<uintptr_t>(&m_renderer);
    ProgramCache& cache = m_renderer.programs();
    if (ProgramCache::Entry* entry = cache.find(key))
        return entry->program.get();

    using B = GLSLProgramBuilder;
    // The vertex code scales a quad position to target pixels with u_modelMatrix and then to clip
    // space with u_viewTransform. The input's coordinates come from u_textureMatrix1 in both
    // variants; u_textureMatrix0 exists just for the second texture of a two-source pass.
    B b;
    b.declare(B::kVertex,
        "precision mediump float;\nattribute vec2 a_position;\nuniform vec4 u_viewTransform;\nuniform mat4 "
        "u_modelMatrix;\n");
    b.bindAttribute(0, "a_position");
    const bool two = pass.flags & FilterPass::kTwoSources;
    if (!two) {
        b.declare(B::kVertex, "varying vec2 v_texCoord;\n");
        b.declare(B::kVertex, "uniform mat4 u_textureMatrix1;\n");
        b.body(B::kVertex,
            "vec4 object_pos = vec4(a_position,0.0,1.0);\nv_texCoord = (u_textureMatrix1 * vec4(a_position,0.0,1.0) "
            ").xy;\nvec4 world_pos = u_modelMatrix * object_pos;\ngl_Position = vec4(vec3(u_viewTransform.xy * "
            "world_pos.xy + u_viewTransform.zw,world_pos.z),1.0);\n");
    } else {
        b.declare(B::kVertex, "varying vec2 v_texCoord0;\n");
        b.declare(B::kVertex, "varying vec2 v_texCoord1;\n");
        b.declare(B::kVertex, "uniform mat4 u_textureMatrix0;\n");
        b.declare(B::kVertex, "uniform mat4 u_textureMatrix1;\n");
        b.body(B::kVertex,
            "vec4 object_pos = vec4(a_position,0.0,1.0);\nv_texCoord0 = (u_textureMatrix0 * vec4(a_position,0.0,1.0) "
            ").xy;\nv_texCoord1 = (u_textureMatrix1 * vec4(a_position,0.0,1.0) ).xy;\nvec4 world_pos = u_modelMatrix "
            "* object_pos;\ngl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + "
            "u_viewTransform.zw,world_pos.z),1.0);\n");
    }
    b.declare(B::kFragment, "precision mediump float;\n");
    if (!two) {
        b.declare(B::kFragment, "varying vec2 v_texCoord;\n");
        b.declare(B::kFragment, "uniform sampler2D u_texture;\n");
        b.bindSampler(0, "u_texture");
        b.body(B::kFragment,
            (pass.flags & FilterPass::kConstantStart) ? "vec4 cur_color = vec4(1.0);\n"
                                                      : "vec4 cur_color = texture2D(u_texture, v_texCoord );\n");
    } else {
        b.declare(B::kFragment, "varying vec2 v_texCoord0;\n");
        b.declare(B::kFragment, "varying vec2 v_texCoord1;\n");
        b.declare(B::kFragment, "uniform sampler2D u_texture0;\n");
        b.declare(B::kFragment, "uniform sampler2D u_texture1;\n");
        // With two sources the saved layer takes unit 0 and the pass input moves to unit 1,
        // whereas a single source is on unit 0. drawPass binds the textures by the same rule, so a
        // change here has to be made there too.
        b.bindSampler(0, "u_texture0");
        b.bindSampler(1, "u_texture1");
        b.body(B::kFragment, "vec4 cur_color = texture2D(u_texture0, v_texCoord0 );\n");
    }
    // The pieces run in the order they are appended, all working on cur_color: first the filter's
    // own code, then the destination's colour transform, then the blend piece. The filter code can
    // thus rely on cur_color already holding the sampled input.
    emitFragmentCode(index, b);
    if (transform)
        appendColorTransformPiece(b, true, alphaOnly, true);
    appendBlendPiece(b, 0, m_renderer.programCapabilities());
    b.body(B::kFragment, "gl_FragColor = cur_color;\n");
    std::unique_ptr<GLSLProgram> linked = b.link();
    m_renderer.useProgram(nullptr);
    if (!linked)
        return nullptr;
    // The raw pointer is taken before ownership moves into the cache. The caller borrows the
    // program and must not delete it.
    GLSLProgram* program = linked.get();
    cache.insert(std::move(linked), key, 1);
    return program;
}

void GpuFilter::bindSource(GPUTextureSource& source, int32_t unit, const FilterPass& pass)
{
    source.bindTexture(m_renderer, unit, 0, pass.linear == 1 ? 2 : 1);
    if (pass.flags & FilterPass::kMipmaps) {
        gl().Hint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
        gl().GenerateMipmap(GL_TEXTURE_2D);
    }
    // Set after the bind, because glTexParameteri acts on the texture bound to the active unit.
    // Clamping matters since source rectangles may reach past the image: such samples repeat the
    // border pixels, which is why several passes leave a cleared margin there.
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Clears the frame between inner and outer as up to four strips that do not overlap. With outer
// 0..132 and inner 16..116 on both axes, the left and right strips take the full height, and the
// top and bottom ones just x 16..116. The caller must have enabled the scissor test and set the
// clear colour, and inner must lie within outer, since glScissor rejects negative sizes.
void GpuFilter::clearMargins(const SRECT& inner, const SRECT& outer)
{
    auto clear = [](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        gl().Scissor(x0, y0, x1 - x0, y1 - y0);
        gl().Clear(GL_COLOR_BUFFER_BIT);
    };
    if (outer.ymax > outer.ymin) {
        if (outer.xmin != inner.xmin)
            clear(outer.xmin, inner.xmin, outer.ymin, outer.ymax);
        if (inner.xmax != outer.xmax)
            clear(inner.xmax, outer.xmax, outer.ymin, outer.ymax);
    }
    if (inner.xmax > inner.xmin) {
        if (outer.ymin != inner.ymin)
            clear(inner.xmin, inner.xmax, outer.ymin, inner.ymin);
        if (inner.ymax != outer.ymax)
            clear(inner.xmin, inner.xmax, inner.ymax, outer.ymax);
    }
}

// Draws one pass into the target that is already bound. The program is made current first because
// the uniform calls that follow apply to it. A null destination marks an intermediate pass, which
// keeps the given blend state and has no colour transform.
void GpuFilter::drawPass(GLSLProgram& program, GPUTextureSource* texture0, GPUTextureSource& source,
    int32_t targetWidth, int32_t targetHeight, int32_t index, int32_t blendState, const FilterPass& pass,
    const RenderContext* destination)
{
    m_renderer.useProgram(&program);
    int32_t mode = blendState;
    if (destination)
        mode = GLRenderer::effectiveBlendMode(&destination->blendStack, blendState);
    const float* d = pass.destRect;
    float m[16];
    scaleTranslate(d[2] - d[0], d[3] - d[1], d[0], d[1], m);
    program.setMat4("u_modelMatrix", m);
    // Maps pixels to clip space as 2x / width - 1: in a target 200 wide, x = 0 gives -1, 100 gives
    // 0 and 200 gives 1. The sizes are held at 1 or more to keep the division defined.
    program.setVec4("u_viewTransform", 2.0f / float(std::max(1, targetWidth)), 2.0f / float(std::max(1, targetHeight)),
        -1.0f, -1.0f);
    const bool two = (pass.flags & FilterPass::kTwoSources) && texture0;
    // Source rectangles are in pixels, so they are divided by the size of the whole texture, which
    // need not equal the size of the image inside it.
    const float w1 = float(std::max(1, source.textureWidth())), h1 = float(std::max(1, source.textureHeight()));
    const float* s = pass.sourceRect;
    scaleTranslate((s[2] - s[0]) / w1, (s[3] - s[1]) / h1, s[0] / w1, s[1] / h1, m);
    program.setMat4("u_textureMatrix1", m);
    float w0 = 0, h0 = 0;
    if (two) {
        w0 = float(std::max(1, texture0->textureWidth()));
        h0 = float(std::max(1, texture0->textureHeight()));
        const float* t = pass.texture0Rect;
        scaleTranslate((t[2] - t[0]) / w0, (t[3] - t[1]) / h0, t[0] / w0, t[1] / h0, m);
        program.setMat4("u_textureMatrix0", m);
    }
    m_renderer.setBlendState(mode);
    if (carriesColorTransform(destination))
        m_renderer.setColorTransformUniforms(destination->colorTransform);
    // The texel sizes let a subclass turn pixel distances into texture coordinates. Those of
    // texture 0 are passed as 0 when there is a single source. A subclass may also bind extra
    // textures here; afterPass is where it lets go of them.
    setUniforms(index, two ? 1.0f / w0 : 0.0f, two ? 1.0f / h0 : 0.0f, 1.0f / w1, 1.0f / h1, pass, program);
    if (pass.flags & FilterPass::kClear) {
        m_renderer.flushClears();
        gl().ClearColor(pass.clearColour[0], pass.clearColour[1], pass.clearColour[2], pass.clearColour[3]);
        gl().Enable(GL_SCISSOR_TEST);
        if (pass.flags & FilterPass::kClearMargins) {
            // In mode 0 just the margins are cleared and the inner area is left to the quad. In
            // other modes the whole outer rectangle is cleared, so that the quad is blended onto
            // the clear colour and not onto whatever the target held before.
            if (mode != 0) {
                const SRECT& o = pass.outerRect;
                gl().Scissor(o.xmin, o.ymin, o.xmax - o.xmin, o.ymax - o.ymin);
                gl().Clear(GL_COLOR_BUFFER_BIT);
            } else {
                clearMargins(pass.innerRect, pass.outerRect);
            }
        } else {
            gl().Scissor(0, 0, targetWidth, targetHeight);
            gl().Clear(GL_COLOR_BUFFER_BIT);
        }
        gl().Disable(GL_SCISSOR_TEST);
        // The scissor box and test were changed directly through GL, so the display context's own
        // scissor state is marked dirty and gets applied again.
        m_renderer.displayContext().markDirty(GLDisplayContext::kDirtyScissor);
    }
    if (two) {
        bindSource(*texture0, 0, pass);
        bindSource(source, 1, pass);
    } else {
        bindSource(source, 0, pass);
    }
    m_renderer.drawUnitQuad();
    source.unbindTexture(m_renderer, two ? 1 : 0);
    if (two)
        texture0->unbindTexture(m_renderer, 0);
    afterPass(index);
}

// ---- Colour matrix ----

GpuColorMatrixFilter::GpuColorMatrixFilter(GLRenderer& renderer, ColorMatrixFilter& filter)
    : GpuFilter(renderer, filter)
    , m_matrix(filter)
{
}

// A single copy at unchanged size. The program code is constant because the matrix and bias travel
// as uniforms, so filters with different matrices share one program.
void GpuColorMatrixFilter::setupPass(int32_t, const SRECT& currentRect, const SRECT&, FilterPass& pass)
{
    rectOf(currentRect, pass.sourceRect);
    sizeRectOf(currentRect, pass.destRect);
    pass.targetRect = roundRectNearest(pass.destRect);
    pass.programCode = 257;
    pass.flags = 0;
}

// The matrix works on straight colour, so the sample is divided by its alpha first, with 0 in
// place of a division by zero. The result is multiplied by the new alpha, not the old one. A
// transparent pixel can become visible if the bias raises its alpha.
void GpuColorMatrixFilter::emitFragmentCode(int32_t, GLSLProgramBuilder& b)
{
    b.declare(GLSLProgramBuilder::kFragment, "uniform mat4 u_colorFilterMatrix;\nuniform vec4 u_colorFilterBias;\n");
    b.body(GLSLProgramBuilder::kFragment,
        "cur_color.rgb *= (cur_color.a == 0.0) ? 0.0 : (1.0 / cur_color.a);\ncur_color = "
        "cur_color*u_colorFilterMatrix + u_colorFilterBias;\ncur_color.rgb = cur_color.rgb * cur_color.aaa;\n");
}

void GpuColorMatrixFilter::setUniforms(int32_t, float, float, float, float, const FilterPass&, GLSLProgram& program)
{
    const float* M = m_matrix.m;
    float matrix[16];
    float bias[4];
    for (int j = 0; j < 4; ++j) {
        // The filter matrix has rows of five: four factors and an offset. Each row is written as a
        // column of the GL matrix, which is right because the shader multiplies with the vector on
        // the left, so a component is the dot product with one column. An offset of 128 becomes a
        // bias of 0.5.
        for (int k = 0; k < 4; ++k)
            matrix[j * 4 + k] = M[j * 5 + k];
        bias[j] = M[j * 5 + 4] / 256.0f;
    }
    program.setMat4("u_colorFilterMatrix", matrix);
    program.setVec4("u_colorFilterBias", bias);
}

// ---- Convolution ----

GpuConvolutionFilter::GpuConvolutionFilter(GLRenderer& renderer, ConvolutionFilter& filter)
    : GpuFilter(renderer, filter)
    , m_convolution(filter)
{
}

// The number of kernel entries, multiplied in 64 bits so that large dimensions cannot overflow. It
// is 0 when the product is not positive or the matrix vector is shorter than the dimensions claim,
// and the filter then becomes a plain copy. That check is what keeps setUniforms from reading past
// the end of the matrix.
int32_t GpuConvolutionFilter::count() const
{
    const int64_t n = int64_t(m_convolution.matrixX) * m_convolution.matrixY;
    if (n <= 0 || size_t(n) > m_convolution.matrix.size())
        return 0;
    return int32_t(std::min<int64_t>(n, 0x7fffffff));
}

// Two passes: the first turns the image into straight colour and pads it if needed, the second
// applies the kernel. The half sizes are the kernel's reach in pixels: 3 columns give 1, 4 give
// ceil(1.5) = 2 and 5 give 2. With no usable kernel they stay unset, and no later step reads them.
int32_t GpuConvolutionFilter::prepare(const SRECT&, const float[4])
{
    if (count() == 0)
        return 1;
    m_halfX = std::ceil((float(m_convolution.matrixX) - 1) * 0.5f);
    m_halfY = std::ceil((float(m_convolution.matrixY) - 1) * 0.5f);
    return 2;
}

void GpuConvolutionFilter::setupPass(int32_t index, const SRECT& currentRect, const SRECT&, FilterPass& pass)
{
    rectOf(currentRect, pass.sourceRect);
    sizeRectOf(currentRect, pass.destRect);
    pass.targetRect = roundRectNearest(pass.destRect);
    const int32_t n = count();
    if (n == 0) {
        pass.programCode = 258;
        return;
    }
    if (index == 0) {
        pass.programCode = 0x10102;
        // Without clamping the kernel may read beyond the image, so the image is shifted into a
        // larger target whose border holds the filter colour. A 100 x 50 image and a 3 x 3 kernel
        // give a destination of 1..101 by 1..51 in a target of 102 x 52.
        if (!m_convolution.clamp) {
            pass.destRect[0] += m_halfX;
            pass.destRect[2] += m_halfX;
            pass.destRect[1] += m_halfY;
            pass.destRect[3] += m_halfY;
            pass.targetRect.xmax += int32_t(2 * m_halfX);
            pass.targetRect.ymax += int32_t(2 * m_halfY);
            pass.flags = FilterPass::kClear | FilterPass::kClearMargins;
            pass.innerRect = roundRectInward(pass.destRect);
            float whole[4];
            rectOf(pass.targetRect, whole);
            pass.outerRect = roundRectOutward(whole);
            // The colour is not premultiplied, matching the straight colour that this pass's
            // shader writes inside the border. The kernel pass can then mix both without telling
            // them apart.
            const uint32_t c = m_convolution.colour;
            pass.clearColour[0] = float((c >> 16) & 0xff) / 255.0f;
            pass.clearColour[1] = float((c >> 8) & 0xff) / 255.0f;
            pass.clearColour[2] = float(c & 0xff) / 255.0f;
            pass.clearColour[3] = float(c >> 24) / 255.0f;
        }
        return;
    }
    // Without clamping the kernel pass samples the image area of the padded target, whose margin
    // holds the filter colour, so that the result lies where the source did.
    if (!m_convolution.clamp) {
        pass.sourceRect[0] += m_halfX;
        pass.sourceRect[2] -= m_halfX;
        pass.sourceRect[1] += m_halfY;
        pass.sourceRect[3] -= m_halfY;
        pass.destRect[2] = std::max(0.0f, pass.sourceRect[2] - pass.sourceRect[0]);
        pass.destRect[3] = std::max(0.0f, pass.sourceRect[3] - pass.sourceRect[1]);
        pass.targetRect = roundRectNearest(pass.destRect);
    }
    pass.linear = 1;
    // The entry count is printed into the shader as array sizes and loop bound, and the three
    // options add or remove statements, so they belong in the code. Weights, offsets and the bias
    // value are uniforms; for the bias only whether it is zero counts.
    pass.programCode = 0x103 | (m_convolution.bias != 0 ? 0x10000u : 0u) | (m_convolution.clamp ? 0x20000u : 0u)
        | (m_convolution.preserveAlpha ? 0x40000u : 0u) | (uint32_t(n) << 19);
}

// Must mirror setUniforms: a uniform declared here under some condition is set there under the
// same one. With kMaxKernel or more entries neither touches the kernel, and the second pass just
// multiplies the colour by its alpha again.
void GpuConvolutionFilter::emitFragmentCode(int32_t index, GLSLProgramBuilder& b)
{
    using B = GLSLProgramBuilder;
    const int32_t n = count();
    if (n == 0)
        return;
    if (index == 0) {
        b.body(B::kFragment, "cur_color.rgb *= (cur_color.a == 0.0) ? 0.0 : (1.0 / cur_color.a);\n");
        return;
    }
    if (n < kMaxKernel) {
        char line[64];
        std::snprintf(line, sizeof line, "uniform vec2 u_offsets[%d];\n", n);
        b.declare(B::kFragment, line);
        std::snprintf(line, sizeof line, "uniform float u_weights[%d];\n", n);
        b.declare(B::kFragment, line);
        if (m_convolution.bias != 0)
            b.declare(B::kFragment, "uniform float u_bias;\n");
        if (m_convolution.clamp) {
            b.declare(B::kFragment, "uniform vec2 u_texMinBound;\n");
            b.declare(B::kFragment, "uniform vec2 u_texMaxBound;\n");
        }
        // Saved before cur_color is reset for the sum, because at this point it still holds the
        // pixel's own sample. The saved alpha replaces the summed one after the bias has been
        // added.
        if (m_convolution.preserveAlpha)
            b.body(B::kFragment, "float alpha = cur_color.a;\n");
        b.body(B::kFragment, "cur_color = vec4(0.0);\n");
        std::snprintf(line, sizeof line, "for( int i = 0; i<%d; ++i ){\n", n);
        b.body(B::kFragment, line);
        b.body(B::kFragment,
            m_convolution.clamp ? "  vec2 texPos = clamp(v_texCoord + u_offsets[i],u_texMinBound,u_texMaxBound);"
                                : "  vec2 texPos = v_texCoord + u_offsets[i];");
        b.body(B::kFragment, "  cur_color += vec4(u_weights[i]) * texture2D(u_texture,texPos);\n}\n");
        if (m_convolution.bias != 0)
            b.body(B::kFragment, "cur_color += vec4(u_bias);\n");
        if (m_convolution.preserveAlpha)
            b.body(B::kFragment, "cur_color.a = alpha;\n");
        // Sums outside 0..1 (a bias, negative or large weights) are clamped before the colour is
        // premultiplied again, as the CPU filter clamps its channels; an alpha above 1 would
        // otherwise brighten the colour.
        b.body(B::kFragment, "cur_color = clamp(cur_color, 0.0, 1.0);\n");
    }
    b.body(B::kFragment, "cur_color.rgb = cur_color.rgb * cur_color.aaa;\n");
}

void GpuConvolutionFilter::setUniforms(
    int32_t index, float, float, float texelX, float texelY, const FilterPass& pass, GLSLProgram& program)
{
    const int32_t n = count();
    if (index != 1 || n == 0 || n >= kMaxKernel)
        return;
    // A divisor of 0 counts as 1, which leaves the weights as they are instead of making them
    // infinite.
    const float divisor = m_convolution.divisor == 0 ? 1.0f : m_convolution.divisor;
    std::vector<float> offsets(size_t(n) * 2, 0.0f);
    std::vector<float> weights(size_t(n), 0.0f);
    const int32_t columns = m_convolution.matrixX;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t r = k / columns, c = k % columns;
        // Entry k sits at row k / columns and column k % columns, taken relative to the kernel
        // centre. The y offset is negated, so in a 3 x 3 kernel entry 0 reads at (-1, +1) texels
        // and entry 5 at (+1, 0).
        offsets[size_t(k) * 2] = (float(c) - m_halfX) * texelX;
        offsets[size_t(k) * 2 + 1] = -(float(r) - m_halfY) * texelY;
        weights[size_t(k)] = m_convolution.matrix[size_t(k)] / divisor;
    }
    program.setVec2("u_offsets", offsets.data(), n);
    program.setFloats("u_weights", weights.data(), n);
    if (m_convolution.bias != 0)
        program.setFloat("u_bias", m_convolution.bias / 255.0f);
    if (m_convolution.clamp) {
        // In clamp mode the first pass added no border, so sourceRect is the image itself and its
        // edges, as texture coordinates, are the limits for sampling.
        const float lo[2] = { pass.sourceRect[0] * texelX, pass.sourceRect[1] * texelY };
        const float hi[2] = { pass.sourceRect[2] * texelX, pass.sourceRect[3] * texelY };
        program.setVec2("u_texMinBound", lo);
        program.setVec2("u_texMaxBound", hi);
    }
}

// ---- Displacement map ----

GpuDisplacementMapFilter::GpuDisplacementMapFilter(GLRenderer& renderer, DisplacementMapFilter& filter)
    : GpuFilter(renderer, filter)
    , m_displacement(filter)
{
}

// Gives the shader component that holds a colour channel, with red and blue exchanged when the map
// texture stores them that way. An unknown component gives 0, meaning no displacement along that
// axis. The answer depends on m_swapRB, so setupPass must have examined the map first.
char GpuDisplacementMapFilter::channelLetter(int32_t component) const
{
    switch (component) {
    case DisplacementMapFilter::kRed:
        return m_swapRB ? 'b' : 'r';
    case DisplacementMapFilter::kGreen:
        return 'g';
    case DisplacementMapFilter::kBlue:
        return m_swapRB ? 'r' : 'b';
    case DisplacementMapFilter::kAlpha:
        return 'a';
    default:
        return 0;
    }
}

int32_t GpuDisplacementMapFilter::prepare(const SRECT&, const float[4])
{
    // The alpha is raised to 255 before the multiplication so that it is applied once to the alpha
    // channel and not squared. The result is kept in the filter, from which setUniforms sends it
    // to the shader.
    const uint32_t c = m_displacement.colour;
    m_displacement.premultipliedColour = multiplyPixelByAlpha(c | 0xff000000u, c >> 24);
    if (!m_displacement.maxDevComputed)
        m_displacement.computeMaxDisplacement();
    return 1;
}

void GpuDisplacementMapFilter::setupPass(int32_t, const SRECT& currentRect, const SRECT&, FilterPass& pass)
{
    const DisplacementMapFilter& f = m_displacement;
    rectOf(currentRect, pass.sourceRect);
    sizeRectOf(currentRect, pass.destRect);
    m_map = nullptr;
    m_swapRB = false;
    BitmapDataSurface* surface = f.map();
    if (surface) {
        // The map's own pixels: a library bitmap not yet copied is copied now.
        surface->realizeFromSource();
        if (FillBitmap* bitmap = surface->fillBitmap())
            m_map = m_renderer.bitmapTexture(*bitmap);
    }
    if (m_map)
        m_swapRB = (m_map->textureFlags() & GPUTextureSource::kSwapped) != 0;
    // With no map texture, or with neither axis tied to a known channel, the pass becomes a plain
    // copy. The flag is also read by emitFragmentCode, setUniforms and afterPass, so it has to be
    // settled here first.
    m_skip = !m_map || (!channelLetter(f.componentX) && !channelLetter(f.componentY));
    pass.programCode = uint32_t(f.componentX & 0xf) << 19 | uint32_t(f.componentY & 0xf) << 22
        | uint32_t(f.mode & 3) << 25 | 0x110u | (m_swapRB ? 1u << 30 : 0u) | (m_skip ? 1u << 31 : 0u);
    // The fields above overlap (an alpha x component shares its bit with a red y component, an
    // alpha y component with the clamp mode), so filters whose programs differ could share one
    // code and draw with each other's program; the components and the mode again in bits of their
    // own keep the codes apart.
    pass.programCode
        |= uint32_t(f.componentX & 0xf) << 9 | uint32_t(f.componentY & 0xf) << 13 | uint32_t(f.mode & 3) << 17;
    m_padX = m_padY = 0;
    // Only the colour mode grows the result. With maxDevX 128, scaleX 20 and a view scale of 1 the
    // margin is 128 * 20 / 256 = 10 pixels: a 100-pixel image becomes 120 wide with an offset of
    // -10. Source and destination grow alike, so the image is not stretched.
    if (!m_skip && f.mode == DisplacementMapFilter::kColour) {
        // Truncated through toInt: a scale that is not a number gives no margin, a huge one a bounded one.
        m_padX = std::fabs(float(toInt(float(f.maxDevX) * f.scaleX * m_scaleX / 256.0f)));
        m_padY = std::fabs(float(toInt(float(f.maxDevY) * f.scaleY * m_scaleY / 256.0f)));
        pass.sourceRect[0] -= m_padX;
        pass.sourceRect[1] -= m_padY;
        pass.sourceRect[2] += m_padX;
        pass.sourceRect[3] += m_padY;
        pass.destRect[2] += 2 * m_padX;
        pass.destRect[3] += 2 * m_padY;
        pass.offsetX = -m_padX;
        pass.offsetY = -m_padY;
    }
    pass.targetRect = roundRectNearest(pass.destRect);
    m_sourceWidth = pass.sourceRect[2] - pass.sourceRect[0];
    m_sourceHeight = pass.sourceRect[3] - pass.sourceRect[1];
    if (m_skip)
        return;
    if (surface && surface->isTransparent())
        pass.programCode |= 1u << 29;
    pass.linear = 1;
    const float mapW = float(surface->getWidth()), mapH = float(surface->getHeight());
    const float sx = m_scaleX, sy = m_scaleY;
    // Map coordinates are the quad position times this scale plus the offset, in units of the
    // scaled map size. A 200-pixel area over a 100-pixel map gives 2, so the map covers half of
    // it. The offset moves the map's corner to mapPoint and allows for the margin.
    m_mapScaleX = m_sourceWidth / (sx * mapW);
    m_mapScaleY = m_sourceHeight / (sy * mapH);
    m_mapOffsetX = -(m_padX + float(f.mapPoint.x) * sx) / (sx * mapW);
    if (m_renderer.flipY()) {
        // With y flipped the map runs the other way. For an area 200 high, a map 100 high, no
        // margin and mapPoint 0, the scale is -2 and the offset 1 + 100 / 100 = 2. Position 0.5
        // then gives 1 and position 1 gives 0, so the map covers the far half.
        m_mapScaleY = -m_mapScaleY;
        m_mapOffsetY = 1
            + (m_padY + (float(currentRect.ymax - currentRect.ymin) - sy * mapH) + float(f.mapPoint.y) * sy)
                / (sy * mapH);
    } else {
        m_mapOffsetY = -(m_padY + float(f.mapPoint.y) * sy) / (sy * mapH);
    }
}

void GpuDisplacementMapFilter::emitFragmentCode(int32_t, GLSLProgramBuilder& b)
{
    using B = GLSLProgramBuilder;
    if (m_skip)
        return;
    b.declare(B::kVertex, "varying vec2 v_texCoord2;\n");
    b.declare(B::kVertex, "uniform mat4 u_textureMatrix2;\n");
    // Added to the vertex body after the shared code, giving the map coordinates of their own,
    // since the map can differ from the image in size and position. The map uses unit 2, clear of
    // the pass sources.
    b.body(B::kVertex, "v_texCoord2 = (u_textureMatrix2 * vec4(a_position,0.0,1.0) ).xy;\n");
    b.declare(B::kFragment, "varying vec2 v_texCoord2;\n");
    b.declare(B::kFragment, "uniform sampler2D u_displacement;\n");
    b.bindSampler(2, "u_displacement");
    b.declare(B::kFragment, "uniform vec4 u_imageBounds;\n");
    b.declare(B::kFragment, "uniform vec4 u_boundsScale;\n");
    b.declare(B::kFragment, "uniform vec2 u_scale;\n");
    b.body(B::kFragment, "vec4 rawdisp = texture2D(u_displacement,v_texCoord2);\n");
    b.body(B::kFragment, "vec2 disp;\n");
    b.body(B::kFragment, "vec2 scale = u_scale;\n");
    // Where the map does not cover the image the scale drops to zero and pixels stay in place,
    // instead of following the map's repeated edge pixels. Inside, a channel value of 0.5 means no
    // movement.
    b.body(B::kFragment,
        "if( v_texCoord2.x>=1.0 ||  v_texCoord2.x<=0.0 || v_texCoord2.y>=1.0 ||  v_texCoord2.y<=0.0) \n"
        "  scale=vec2(0.0,0.0);\n");
    char line[96];
    if (char x = channelLetter(m_displacement.componentX)) {
        std::snprintf(line, sizeof line, "disp.x = v_texCoord.x + ((rawdisp.%c-0.5) * scale.x);\n", x);
        b.body(B::kFragment, line);
    } else {
        b.body(B::kFragment, "disp.x = v_texCoord.x;\n");
    }
    if (char y = channelLetter(m_displacement.componentY)) {
        std::snprintf(line, sizeof line, "disp.y = v_texCoord.y + ((rawdisp.%c-0.5) * scale.y);\n", y);
        b.body(B::kFragment, line);
    } else {
        b.body(B::kFragment, "disp.y = v_texCoord.y;\n");
    }
    // A condition without its statement; the modes that use it append what to do when the
    // displaced position leaves the image. The upper limits count as outside and the lower ones as
    // inside.
    static constexpr const char* kOutside
        = "if( disp.x>=u_imageBounds.z ||  disp.x<u_imageBounds.x ||    disp.y>=u_imageBounds.w ||  "
          "disp.y<u_imageBounds.y) \n";
    switch (m_displacement.mode) {
    case DisplacementMapFilter::kWrap:
        b.body(B::kFragment,
            "disp.xy = disp.xy-u_imageBounds.xy;\ndisp.xy *= u_boundsScale.xy;\ndisp.xy = disp.xy-floor(disp.xy);\n"
            "disp.xy = disp.xy*u_boundsScale.zw ;\ncur_color = texture2D(u_texture,disp.xy);\n");
        break;
    case DisplacementMapFilter::kClamp:
        b.body(B::kFragment,
            "disp.xy = clamp(disp.xy,u_imageBounds.xy,u_imageBounds.zw);\ncur_color = texture2D(u_texture,disp.xy);\n");
        break;
    // A position outside the image falls back to the undisplaced one before the single texture
    // read. The default mode reads first and then replaces the result with the constant colour.
    case DisplacementMapFilter::kIgnore:
        b.body(B::kFragment, (std::string(kOutside) + "  disp.xy=v_texCoord.xy;\n").c_str());
        b.body(B::kFragment, "cur_color = texture2D(u_texture,disp.xy);\n");
        break;
    default:
        b.declare(B::kFragment, "uniform vec4 u_constColor;\n");
        b.body(B::kFragment, "cur_color = texture2D(u_texture,disp.xy);\n");
        b.body(B::kFragment, (std::string(kOutside) + "  cur_color=u_constColor;\n").c_str());
        break;
    }
}

void GpuDisplacementMapFilter::setUniforms(
    int32_t, float, float, float texelX, float texelY, const FilterPass& pass, GLSLProgram& program)
{
    if (m_skip || !m_map)
        return;
    const DisplacementMapFilter& f = m_displacement;
    // Bound to unit 2 before drawPass binds the image, and released in afterPass. The active unit
    // goes back to 0 so that later texture calls do not act on the map.
    m_map->bindTexture(m_renderer, 2, 0, 2);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl().ActiveTexture(GL_TEXTURE0);
    float m[16];
    scaleTranslate(m_mapScaleX, m_mapScaleY, m_mapOffsetX, m_mapOffsetY, m);
    program.setMat4("u_textureMatrix2", m);
    // The filter scale is in pixels and the shader multiplies it by channel minus 0.5, so a scale
    // of 20 moves a pixel by at most 10 either way. The y part changes sign when the renderer is
    // flipped.
    const float scale[2]
        = { texelX * f.scaleX * m_scaleX, texelY * f.scaleY * m_scaleY * (m_renderer.flipY() ? -1.0f : 1.0f) };
    program.setVec2("u_scale", scale);
    if (f.mode == DisplacementMapFilter::kColour) {
        program.setColour("u_constColor", f.premultipliedColour);
    }
    // The margins added in setupPass are taken off again, so the bounds enclose the real image. In
    // colour mode this is what makes the added border count as outside.
    const float x0 = (pass.sourceRect[0] + m_padX) * texelX, y0 = (pass.sourceRect[1] + m_padY) * texelY;
    const float x1 = (pass.sourceRect[2] - m_padX) * texelX, y1 = (pass.sourceRect[3] - m_padY) * texelY;
    program.setVec4("u_imageBounds", x0, y0, x1, y1);
    if (f.mode == DisplacementMapFilter::kWrap) {
        const float w = x1 - x0, h = y1 - y0;
        program.setVec4("u_boundsScale", w > 0 ? 1 / w : 0, h > 0 ? 1 / h : 0, w, h);
    }
}

void GpuDisplacementMapFilter::afterPass(int32_t)
{
    if (m_skip || !m_map)
        return;
    m_map->unbindTexture(m_renderer, 2);
    gl().ActiveTexture(GL_TEXTURE0);
}

// ---- Blur ----

void blurRadius(int32_t quality, double blurX, double blurY, float scaleX, float scaleY, float& radiusX, float& radiusY)
{
    // Turns blur sizes into pixel radii. Only the part of a size above 1 is scaled: size 9 at
    // scale 2 counts as 1 + 8 * 2 = 17, giving 8.5 times the spread factor. A size of 1 stays 1 at
    // any scale.
    radiusX = radiusY = 0;
    if (quality == 0)
        return;
    const float factor = blurSpreadForQuality(quality);
    radiusX = float(0.5 * factor * std::max(1.0, 1.0 + (blurX - 1.0) * scaleX));
    radiusY = float(0.5 * factor * std::max(1.0, 1.0 + (blurY - 1.0) * scaleY));
    // A radius of 1 or less counts as no blur on that axis. The negated comparison also turns a
    // NaN into 0.
    if (!(radiusX > 1))
        radiusX = 0;
    if (!(radiusY > 1))
        radiusY = 0;
}

// Counts the halvings that bring the radius down to 4 or less and tracks the true size ratio,
// since odd sizes round up. Radius 10 at size 101 goes to 51 and then 26 pixels, so count is 2 and
// factor 101 / 26, about 3.88, not 4. The setupPass methods must round the same way. A size of 0
// gives no halvings.
void planDownsample(float radius, int32_t size, int32_t& count, float& factor)
{
    count = 0;
    factor = 1;
    double w = size;
    // A radius is at most a few thousand pixels; the halvings stop once the image is one pixel.
    while (radius > 4 && count < 64) {
        const double half = std::ceil(w * 0.5);
        if (half < 1)
            break;
        radius *= 0.5f;
        factor = float(factor * w / half);
        w = half;
        ++count;
        if (w <= 1)
            break;
    }
}

// Chooses the tap count from the radius in reduced pixels. A radius of 10 at factor 3.88 is about
// 2.6 and takes 5 taps. The result is 0 or an odd number from 3 to 9, which the kernel and the
// shader text rely on.
int32_t blurTapCount(float radius, float factor)
{
    const float d = factor > 0 ? radius / factor : 0;
    if (d == 0)
        return 0;
    if (d <= 2)
        return 3;
    if (d <= 4)
        return 5;
    if (d <= 6)
        return 7;
    return 9;
}

// First computes one-sided weights for n texels, w[0] being the centre and the others counting on
// both sides. It then joins neighbours in pairs, so n texture reads cover 2n - 1 texels. The
// radius must be positive for the Gaussian case; callers ensure this, because a radius of 0 gives
// no taps and they return early.
void blurKernel(int32_t taps, float radius, float factor, bool box, float weights[5], float offsets[4])
{
    const int32_t n = std::min(taps, 9);
    const int32_t h = n >> 1;
    double w[9] = { 1 };
    if (box) {
        // The box has a fractional edge so that its width follows the radius smoothly. A reduced
        // radius of 3 gives R = 2.5: texels 1 and 2 weigh 1, texel 3 weighs 0.5 and the rest 0,
        // for a total of 1 + 2 * 2.5 = 6.
        const double R = std::max(0.0, double(radius) / factor - 0.5);
        for (int32_t i = 1; i < n; ++i) {
            if (i <= R)
                w[i] = 1;
            else if (i - 1 < R && R < i)
                w[i] = R - (i - 1);
            else
                w[i] = 0;
        }
    } else {
        // Three standard deviations span the radius. Distances are multiplied by the factor,
        // because neighbouring texels of the reduced image lie that many full-size pixels apart.
        const double sigma = double(radius * 0.33333334f);
        for (int32_t i = 1; i < n; ++i) {
            const double x = double(i) * factor;
            w[i] = float(std::exp(-(x * x) / (2 * sigma * sigma)));
        }
    }
    // Off-centre weights count twice, once for each side. Dividing by the sum makes the whole
    // kernel add up to 1, which keeps a flat area unchanged.
    double sum = 1;
    for (int32_t i = 1; i < n; ++i)
        sum += 2 * w[i];
    for (int32_t i = 0; i < n; ++i)
        w[i] = float(w[i] / sum);
    weights[0] = float(w[0]);
    for (int32_t k = 1; k <= h; ++k) {
        // A single read between two texels returns their weighted mix if the texture is filtered
        // linearly, so these passes must set pass.linear. Equal weights on texels 1 and 2 put the
        // read at 1.5; weights 0.5 and 0 on texels 3 and 4 put it at exactly 3. A pair that weighs
        // nothing gets offset 0 to avoid 0 / 0.
        const double e = w[2 * k - 1] + (2 * k < n ? w[2 * k] : 0);
        weights[k] = float(e);
        offsets[k - 1] = e == 0 ? 0.0f : float((2 * k - 1) + (2 * k < n ? w[2 * k] : 0) / e);
    }
}

// Each pair of taps lies at plus and minus the same offset, so 9 taps need 5 weights, 4 offsets
// and 8 varyings. The centre sample is already in cur_color and just takes weight[0]. The
// direction comes from the offsets alone, so one text serves both axes. Fewer than 3 taps add
// nothing, which leaves a plain copy.
void emitBlurTaps(int32_t taps, GLSLProgramBuilder& b)
{
    using B = GLSLProgramBuilder;
    const int32_t n = std::min(taps, 9);
    if (n < 3)
        return;
    const int32_t h = n >> 1;
    char line[160];
    std::snprintf(line, sizeof line, "uniform float weight[%d];\n", h + 1);
    b.declare(B::kFragment, line);
    std::snprintf(line, sizeof line, "uniform vec2 offset[%d];\n", h);
    b.declare(B::kVertex, line);
    for (int32_t i = 0; i <= n - 2; ++i) {
        std::snprintf(line, sizeof line, "varying vec2 v_tapCoord%d;\n", i);
        b.declare(B::kVertex, line);
        b.declare(B::kFragment, line);
    }
    b.body(B::kFragment, "cur_color *= weight[0];\n");
    for (int32_t k = 0; k < h; ++k) {
        std::snprintf(line, sizeof line,
            "  cur_color += (texture2D(u_texture, v_tapCoord%d)+\n\t\t\t\t   texture2D(u_texture, "
            "v_tapCoord%d))*weight[%d];\n",
            2 * k, 2 * k + 1, k + 1);
        b.body(B::kFragment, line);
        std::snprintf(line, sizeof line,
            "  v_tapCoord%d = v_texCoord + offset[%d];\n  v_tapCoord%d = v_texCoord - offset[%d];\n", 2 * k, k,
            2 * k + 1, k);
        b.body(B::kVertex, line);
    }
}

GpuBlurFilter::GpuBlurFilter(GLRenderer& renderer, BlurFilter& filter)
    : GpuFilter(renderer, filter)
    , m_blur(filter)
{
}

int32_t GpuBlurFilter::prepare(const SRECT& currentRect, const float outRect[4])
{
    if (m_blur.quality == 0) {
        m_passCount = 1;
        return 1;
    }
    blurRadius(m_blur.quality, m_blur.blurX, m_blur.blurY, m_scaleX, m_scaleY, m_radiusX, m_radiusY);
    m_outWidth = outRect[2] - outRect[0];
    m_outHeight = outRect[3] - outRect[1];
    planDownsample(m_radiusX, currentRect.xmax - currentRect.xmin, m_countX, m_factorX);
    planDownsample(m_radiusY, currentRect.ymax - currentRect.ymin, m_countY, m_factorY);
    m_tapsX = blurTapCount(m_radiusX, m_factorX);
    m_tapsY = blurTapCount(m_radiusY, m_factorY);
    // The four fixed passes are the initial copy, the horizontal blur, the vertical blur and the
    // return to full size; the halvings come after the copy. Two halvings make six passes. The
    // axis with more halvings sets the number.
    m_passCount = std::max(m_countX, m_countY) + 4;
    return m_passCount;
}

// Puts a 16-pixel transparent border around the image, since the blur spreads colour outward and
// nine taps reach 8 texels. An image 100 wide lands at 16..116 in a target 132 wide. It is called
// once per run, by the last pass before the blur passes.
void GpuBlurFilter::addMargin(FilterPass& pass) const
{
    pass.destRect[0] += 16;
    pass.destRect[2] += 16;
    pass.destRect[1] += 16;
    pass.destRect[3] += 16;
    pass.targetRect = roundRectNearest(pass.destRect);
    pass.targetRect.xmin = pass.targetRect.ymin = 0;
    pass.targetRect.xmax += 16;
    pass.targetRect.ymax += 16;
    pass.flags = FilterPass::kClear | FilterPass::kClearMargins;
    pass.innerRect = roundRectInward(pass.destRect);
    float whole[4];
    rectOf(pass.targetRect, whole);
    pass.outerRect = roundRectOutward(whole);
}

void GpuBlurFilter::setupPass(int32_t index, const SRECT& currentRect, const SRECT&, FilterPass& pass)
{
    rectOf(currentRect, pass.sourceRect);
    sizeRectOf(currentRect, pass.destRect);
    pass.targetRect = roundRectNearest(pass.destRect);
    pass.offsetX = pass.offsetY = 0;
    if (m_blur.quality == 0) {
        pass.programCode = 260;
        return;
    }
    // Passes are recognised by their distance from the end, because the number of halvings varies:
    // 3 is horizontal, 2 vertical and 1 the return to full size.
    const int32_t d = m_passCount - index;
    if (index == 0) {
        pass.programCode = 261;
        if (m_countX == 0 && m_countY == 0)
            addMargin(pass);
        return;
    }
    if (d > 3) {
        // A halving pass.
        pass.linear = 1;
        pass.programCode = 262;
        float w = pass.destRect[2], h = pass.destRect[3];
        // The remaining halvings are counted down as the passes are set up, so setupPass must run
        // exactly once per pass and in order. An axis that is done keeps its size while the other
        // goes on shrinking.
        if (m_countX) {
            w = std::ceil(w * 0.5f);
            --m_countX;
        }
        if (m_countY) {
            h = std::ceil(h * 0.5f);
            --m_countY;
        }
        pass.destRect[2] = w;
        pass.destRect[3] = h;
        pass.targetRect = roundRectNearest(pass.destRect);
        if (m_countX == 0 && m_countY == 0)
            addMargin(pass);
        return;
    }
    if (d == 3 || d == 2) {
        pass.linear = 1;
        rectOf(currentRect, pass.destRect);
        pass.targetRect = currentRect;
        pass.targetRect.xmin = pass.targetRect.ymin = 0;
        pass.flags = FilterPass::kClear | FilterPass::kClearMargins;
        pass.innerRect = roundRectInward(pass.destRect);
        float whole[4];
        rectOf(pass.targetRect, whole);
        pass.outerRect = roundRectOutward(whole);
        // The tap count is part of the code because it changes the shader text. Both directions
        // may share a program when their counts agree.
        pass.programCode = 263 | uint32_t(d == 3 ? m_tapsX : m_tapsY) << 16;
        return;
    }
    // Back to full size, grown by the radius.
    pass.linear = 1;
    // The border is peeled off to find the image, and the radius is added in both scales. With an
    // output 100 wide, radius 6 and one halving, the image is 50 wide at 16..66, the source
    // becomes 13..69, the destination 112 wide and the offset -6. An empty output adds nothing to
    // the source instead of dividing by zero.
    const float g = std::ceil(m_radiusX), r = std::ceil(m_radiusY);
    const float x0 = float(currentRect.xmin) + 16, x1 = float(currentRect.xmax) - 16;
    const float y0 = float(currentRect.ymin) + 16, y1 = float(currentRect.ymax) - 16;
    const float iw = x1 - x0, ih = y1 - y0;
    const float gx = m_outWidth > 0 ? iw * g / m_outWidth : 0;
    const float gy = m_outHeight > 0 ? ih * r / m_outHeight : 0;
    pass.sourceRect[0] = x0 - gx;
    pass.sourceRect[1] = y0 - gy;
    pass.sourceRect[2] = x1 + gx;
    pass.sourceRect[3] = y1 + gy;
    pass.destRect[0] = 0;
    pass.destRect[1] = 0;
    pass.destRect[2] = m_outWidth + 2 * g;
    pass.destRect[3] = m_outHeight + 2 * r;
    pass.targetRect = roundRectNearest(pass.destRect);
    pass.offsetX = -g;
    pass.offsetY = -r;
    pass.programCode = 264;
}

void GpuBlurFilter::emitFragmentCode(int32_t index, GLSLProgramBuilder& builder)
{
    if (m_blur.quality == 0)
        return;
    const int32_t d = m_passCount - index;
    if (d == 3)
        emitBlurTaps(m_tapsX, builder);
    else if (d == 2)
        emitBlurTaps(m_tapsY, builder);
}

void GpuBlurFilter::setUniforms(
    int32_t index, float, float, float texelX, float texelY, const FilterPass&, GLSLProgram& program)
{
    if (m_blur.quality == 0)
        return;
    const int32_t d = m_passCount - index;
    if (d != 3 && d != 2)
        return;
    const int32_t taps = std::min(d == 3 ? m_tapsX : m_tapsY, 9);
    if (taps < 3)
        return;
    float weights[5] = {}, offsets[4] = {};
    blurKernel(
        taps, d == 3 ? m_radiusX : m_radiusY, d == 3 ? m_factorX : m_factorY, m_blur.quality == 1, weights, offsets);
    const int32_t h = taps >> 1;
    float vectors[8] = {};
    // Offsets come in texels and are converted along one axis only, x in the horizontal pass and y
    // in the vertical one. This is the single difference between the two passes beyond their taps
    // and weights.
    for (int32_t k = 0; k < h; ++k) {
        vectors[2 * k] = d == 3 ? offsets[k] * texelX : 0.0f;
        vectors[2 * k + 1] = d == 3 ? 0.0f : offsets[k] * texelY;
    }
    program.setFloats("weight", weights, h + 1);
    program.setVec2("offset", vectors, h);
}

// ---- Shadows, glows and bevels ----

GpuShadowFilter::GpuShadowFilter(GLRenderer& renderer, DropShadowFilter& filter)
    : GpuFilter(renderer, filter)
    , m_shadow(filter)
{
}

bool GpuShadowFilter::gradientType() const
{
    const int32_t type = m_shadow.typeId();
    return type == BitmapFilter::kGradientGlow || type == BitmapFilter::kGradientBevel;
}

// Packs the filter type and its options into the upper half of the program code, because they
// select shader text. setupPass fills the lower half with the kind of pass.
uint32_t GpuShadowFilter::prefix() const
{
    uint32_t p = uint32_t(m_shadow.typeId());
    if (m_shadow.compositeSource)
        p |= 0x100;
    if (m_shadow.knockout)
        p |= 0x200;
    if (m_shadow.inner)
        p |= 0x400;
    if (m_shadow.bevel)
        p |= 0x800;
    if (m_shadow.onTop)
        p |= 0x1000;
    return p << 16;
}

// Works out the shadow offset, blur plan and growth of the result. An empty source returns 0
// passes, so run collapses the output. Otherwise the count is the halvings plus five: saving the
// object, making the mask, two blur passes and the composite.
int32_t GpuShadowFilter::prepare(const SRECT& currentRect, const float outRect[4])
{
    const double distanceX = double(m_scaleX) * m_shadow.distance, distanceY = double(m_scaleY) * m_shadow.distance;
    // The offset is a whole number of pixels, rounded down: distance 4 at 45 degrees gives 2.83
    // and so 2. A NaN or a value beyond a million becomes 0, which keeps the paddings derived from
    // it within reason.
    m_dx = float(std::floor(std::cos(m_shadow.angle) * distanceX));
    m_dy = float(std::floor(std::sin(m_shadow.angle) * distanceY));
    if (!(m_dx == m_dx) || std::abs(m_dx) > 1e6f)
        m_dx = 0;
    if (!(m_dy == m_dy) || std::abs(m_dy) > 1e6f)
        m_dy = 0;
    if (m_renderer.flipY())
        m_dy = -m_dy;
    m_outWidth = outRect[2] - outRect[0];
    m_outHeight = outRect[3] - outRect[1];
    const int32_t w = currentRect.xmax - currentRect.xmin, h = currentRect.ymax - currentRect.ymin;
    if (w <= 0 || h <= 0) {
        m_passCount = 0;
        return 0;
    }
    blurRadius(m_shadow.quality, m_shadow.blurX, m_shadow.blurY, m_scaleX, m_scaleY, m_radiusX, m_radiusY);
    planDownsample(m_radiusX, w, m_countX, m_factorX);
    planDownsample(m_radiusY, h, m_countY, m_factorY);
    m_tapsX = blurTapCount(m_radiusX, m_factorX);
    m_tapsY = blurTapCount(m_radiusY, m_factorY);
    m_passCount = std::max(m_countX, m_countY) + 5;
    const float gx = std::ceil(m_radiusX), gy = std::ceil(m_radiusY);
    // A bevel reads the mask on both sides of a pixel and grows equally both ways: radius 5 and dx
    // 3 give 8 on each side. A shadow grows only where it sticks out: the same numbers give 2 on
    // the left and 8 on the right, and with dx 10 the left needs nothing.
    if (m_shadow.bevel) {
        m_padLeft = m_padRight = gx + std::abs(m_dx);
        m_padTop = m_padBottom = gy + std::abs(m_dy);
    } else {
        m_padLeft = m_dx - m_radiusX < 0 ? gx - m_dx : 0;
        m_padTop = m_dy - m_radiusY < 0 ? gy - m_dy : 0;
        m_padRight = m_dx + m_radiusX > 0 ? m_dx + gx : 0;
        m_padBottom = m_dy + m_radiusY > 0 ? m_dy + gy : 0;
    }
    return m_passCount;
}

// The margin must look like the mask of an empty pixel. Inner filters other than the gradient glow
// use the inverted mask, so their outside is 1; for the others it is 0. The condition has to match
// the one in emitFragmentCode's mask pass.
void GpuShadowFilter::maskClearColour(FilterPass& pass) const
{
    const float c = (m_shadow.inner && m_shadow.typeId() != BitmapFilter::kGradientGlow) ? 1.0f : 0.0f;
    std::fill(pass.clearColour, pass.clearColour + 4, c);
}

// Gives the mask the 16-pixel border the blur needs, filled with the mask's clear colour. It is
// called by the last pass before the blurs: the mask pass if nothing is halved, otherwise the
// final halving.
void GpuShadowFilter::maskMargin(FilterPass& pass) const
{
    pass.destRect[0] += 16;
    pass.destRect[2] += 16;
    pass.destRect[1] += 16;
    pass.destRect[3] += 16;
    pass.targetRect = roundRectNearest(pass.destRect);
    pass.targetRect.xmin = pass.targetRect.ymin = 0;
    pass.targetRect.xmax += 16;
    pass.targetRect.ymax += 16;
    pass.flags = FilterPass::kClear | FilterPass::kClearMargins;
    pass.innerRect = roundRectInward(pass.destRect);
    float whole[4];
    rectOf(pass.targetRect, whole);
    pass.outerRect = roundRectOutward(whole);
    pass.outerRect.xmin -= int32_t(std::ceil(m_padLeft / m_factorX));
    pass.outerRect.xmax += int32_t(std::ceil(m_padRight / m_factorX));
    pass.outerRect.ymin -= int32_t(std::ceil(m_padTop / m_factorY));
    pass.outerRect.ymax += int32_t(std::ceil(m_padBottom / m_factorY));
}

void GpuShadowFilter::setupPass(int32_t index, const SRECT& currentRect, const SRECT&, FilterPass& pass)
{
    const uint32_t p = prefix();
    const int32_t d = m_passCount - index;
    const float w = float(currentRect.xmax - currentRect.xmin), h = float(currentRect.ymax - currentRect.ymin);
    pass.offsetX = pass.offsetY = 0;
    maskClearColour(pass);
    if (index == 0) {
        rectOf(currentRect, pass.sourceRect);
        // The object is saved with a one-pixel transparent frame: 100 x 50 becomes 1..101 by 1..51
        // in 102 x 52. The composite samples beyond the object where the shadow sticks out, and
        // with edge clamping it then repeats transparent pixels instead of smearing the object's
        // edge. m_objectRect remembers the position for that pass.
        pass.destRect[0] = 1;
        pass.destRect[1] = 1;
        pass.destRect[2] = w + 1;
        pass.destRect[3] = h + 1;
        m_objectRect = roundRectNearest(pass.destRect);
        pass.targetRect = SRECT { 0, int32_t(w) + 2, 0, int32_t(h) + 2 };
        pass.flags = FilterPass::kIntoSaved | FilterPass::kClear | FilterPass::kClearMargins;
        pass.innerRect = roundRectInward(pass.destRect);
        float whole[4];
        rectOf(pass.targetRect, whole);
        pass.outerRect = roundRectOutward(whole);
        pass.outerRect.xmin -= int32_t(std::ceil(m_padLeft));
        pass.outerRect.xmax += int32_t(std::ceil(m_padRight));
        pass.outerRect.ymin -= int32_t(std::ceil(m_padTop));
        pass.outerRect.ymax += int32_t(std::ceil(m_padBottom));
        // Replaces the mask colour set above, because this layer holds the object itself and its
        // surroundings must be transparent even for an inverted mask.
        std::fill(pass.clearColour, pass.clearColour + 4, 0.0f);
        pass.programCode = p | 267;
        return;
    }
    if (index == 1) {
        // The input is the saved layer, so the one-pixel frame is cut off again and the mask
        // starts at the object's own size.
        pass.sourceRect[0] = float(currentRect.xmin) + 1;
        pass.sourceRect[1] = float(currentRect.ymin) + 1;
        pass.sourceRect[2] = float(currentRect.xmax) - 1;
        pass.sourceRect[3] = float(currentRect.ymax) - 1;
        pass.destRect[0] = pass.destRect[1] = 0;
        pass.destRect[2] = std::max(0.0f, w - 2);
        pass.destRect[3] = std::max(0.0f, h - 2);
        pass.targetRect = roundRectNearest(pass.destRect);
        if (m_countX == 0 && m_countY == 0)
            maskMargin(pass);
        pass.programCode = p | 268;
        return;
    }
    if (d > 3) {
        pass.linear = 1;
        rectOf(currentRect, pass.sourceRect);
        float nw = w, nh = h;
        if (m_countX) {
            nw = std::ceil(nw * 0.5f);
            --m_countX;
        }
        if (m_countY) {
            nh = std::ceil(nh * 0.5f);
            --m_countY;
        }
        pass.destRect[0] = pass.destRect[1] = 0;
        pass.destRect[2] = nw;
        pass.destRect[3] = nh;
        pass.targetRect = roundRectNearest(pass.destRect);
        if (m_countX == 0 && m_countY == 0)
            maskMargin(pass);
        pass.programCode = p | 269;
        return;
    }
    if (d == 3) {
        pass.linear = 1;
        // Half of the 16-pixel border is dropped here while the pixels keep their positions. For
        // an image at 16..116 in 0..132 the pass covers 8..124, and that rectangle becomes
        // currentRect for the two passes after it.
        pass.sourceRect[0] = float(currentRect.xmin) + 8;
        pass.sourceRect[1] = float(currentRect.ymin) + 8;
        pass.sourceRect[2] = float(currentRect.xmax) - 8;
        pass.sourceRect[3] = float(currentRect.ymax) - 8;
        std::copy(pass.sourceRect, pass.sourceRect + 4, pass.destRect);
        pass.targetRect = roundRectNearest(pass.destRect);
        pass.flags = FilterPass::kClear | FilterPass::kClearMargins;
        pass.innerRect = roundRectInward(pass.destRect);
        float whole[4];
        rectOf(pass.targetRect, whole);
        pass.outerRect = roundRectOutward(whole);
        pass.outerRect.outset(8);
        // The tap count takes the top four bits and shares the lowest of them with the onTop flag.
        // Codes still stay apart: counts of 3 to 9 are odd and have that bit set anyway, and a
        // count of 0 with the flag reads as 1, which no count uses.
        pass.programCode = p | 270 | uint32_t(m_tapsX) << 28;
        return;
    }
    if (d == 2) {
        pass.linear = 1;
        rectOf(currentRect, pass.sourceRect);
        rectOf(currentRect, pass.destRect);
        pass.targetRect = currentRect;
        pass.flags = FilterPass::kClear | FilterPass::kClearMargins;
        pass.innerRect = roundRectInward(pass.destRect);
        float whole[4];
        rectOf(pass.targetRect, whole);
        pass.outerRect = roundRectOutward(whole);
        pass.programCode = p | 270 | uint32_t(m_tapsY) << 28;
        return;
    }
    // The composite: texture 0 the object in the saved target, texture 1 the blurred mask.
    pass.linear = 1;
    pass.flags = FilterPass::kTwoSources;
    rectOf(currentRect, m_finalSourceRect);
    // Both source rectangles must describe the same output area, each in its own pixels, so the
    // mask's padding is divided by the downsampling factor. For a 100-pixel object without halving
    // and paddings 2 and 8, the object spans -1..109, the mask 14..124 and the destination 0..110,
    // with an offset of -2.
    pass.texture0Rect[0] = float(m_objectRect.xmin) - m_padLeft;
    pass.texture0Rect[1] = float(m_objectRect.ymin) - m_padTop;
    pass.texture0Rect[2] = float(m_objectRect.xmax) + m_padRight;
    pass.texture0Rect[3] = float(m_objectRect.ymax) + m_padBottom;
    pass.sourceRect[0] = float(currentRect.xmin) + 8 - m_padLeft / m_factorX;
    pass.sourceRect[1] = float(currentRect.ymin) + 8 - m_padTop / m_factorY;
    pass.sourceRect[2] = float(currentRect.xmax) - 8 + m_padRight / m_factorX;
    pass.sourceRect[3] = float(currentRect.ymax) - 8 + m_padBottom / m_factorY;
    const float objectWidth = float(m_objectRect.xmax - m_objectRect.xmin);
    const float objectHeight = float(m_objectRect.ymax - m_objectRect.ymin);
    pass.destRect[0] = pass.destRect[1] = 0;
    pass.destRect[2] = objectWidth + m_padLeft + m_padRight;
    pass.destRect[3] = objectHeight + m_padTop + m_padBottom;
    pass.targetRect = roundRectNearest(pass.destRect);
    pass.offsetX = -m_padLeft;
    pass.offsetY = -m_padTop;
    pass.programCode = p | 271;
}

void GpuShadowFilter::emitFragmentCode(int32_t index, GLSLProgramBuilder& b)
{
    using B = GLSLProgramBuilder;
    const int32_t d = m_passCount - index;
    const int32_t type = m_shadow.typeId();
    if (index == 0)
        return;
    if (index == 1) {
        b.body(B::kFragment,
            (m_shadow.inner && type != BitmapFilter::kGradientGlow) ? "cur_color.rgba = vec4(1.0-cur_color.a);\n"
                                                                    : "cur_color = vec4(cur_color.a);\n");
        return;
    }
    if (d == 3) {
        emitBlurTaps(m_tapsX, b);
        return;
    }
    if (d == 2) {
        emitBlurTaps(m_tapsY, b);
        return;
    }
    if (d != 1)
        return;
    b.declare(B::kFragment,
        "uniform float strength;\nuniform vec2 dropShadowOffset;\nuniform vec2 minDropShadowBounds;\nuniform vec2 "
        "maxDropShadowBounds;\n");
    b.body(B::kFragment,
        "vec2 clampedPos =  v_texCoord1+dropShadowOffset;\nclampedPos = "
        "clamp(clampedPos,minDropShadowBounds,maxDropShadowBounds);\n");
    // A bevel is the difference of the mask on the two sides of a pixel: zero on flat areas and of
    // opposite sign at opposite edges. A plain bevel uses the sign to choose between its two
    // colours. A gradient bevel maps -1..1 to 0..1, so flat areas read the middle of the ramp.
    if (m_shadow.bevel) {
        b.body(B::kFragment,
            "vec4 dropShadow = texture2D(u_texture1, clampedPos );\nclampedPos =  v_texCoord1-dropShadowOffset;\n"
            "clampedPos = clamp(clampedPos,minDropShadowBounds,maxDropShadowBounds);\ndropShadow -= "
            "texture2D(u_texture1, clampedPos );\ndropShadow *= vec4(strength);\n");
        if (type == BitmapFilter::kGradientBevel) {
            b.declare(B::kFragment, "uniform sampler2D u_ramp;\n");
            b.bindSampler(2, "u_ramp");
            b.body(B::kFragment,
                m_shadow.inner ? "vec2 UV = vec2(( dropShadow.x)*0.5 + 0.5,0.5);\n"
                               : "vec2 UV = vec2((-dropShadow.x)*0.5 + 0.5,0.5);\n");
            b.body(B::kFragment, "UV.x = clamp(UV.x,0.0,1.0);\ndropShadow = texture2D(u_ramp,UV);\n");
        } else {
            if (!m_shadow.inner)
                b.body(B::kFragment, "dropShadow = -dropShadow;\n");
            b.declare(B::kFragment, "uniform vec4 constColor0;\nuniform vec4 constColor1;\n");
            b.body(B::kFragment,
                "if( dropShadow.r > 0.0 )\n\tdropShadow = constColor0*min(1.0,dropShadow.r);\nelse\n\tdropShadow = "
                "constColor1*min(1.0,-dropShadow.r);\n");
        }
    } else {
        b.body(B::kFragment, "vec4 dropShadow = vec4(min(1.0,texture2D(u_texture1, clampedPos ).r * strength));\n");
        if (type == BitmapFilter::kGradientGlow) {
            b.declare(B::kFragment, "uniform sampler2D u_ramp;\n");
            b.bindSampler(2, "u_ramp");
            b.body(B::kFragment, "dropShadow = texture2D(u_ramp,vec2(dropShadow.x,0.5));\n");
        } else {
            b.declare(B::kFragment, "uniform vec4 constColor0;\n");
            b.body(B::kFragment, "dropShadow *= constColor0;\n");
        }
    }
    const bool g
        = type == BitmapFilter::kBevel || type == BitmapFilter::kGradientGlow || type == BitmapFilter::kGradientBevel;
    // The formulas work on premultiplied colour, with cur_color still holding the object. Knockout
    // keeps the effect and drops the object, outside or inside its shape. Otherwise the effect
    // goes under the object, over it, or stands alone.
    const char* line;
    if (m_shadow.knockout) {
        if (!m_shadow.inner)
            line = (g && m_shadow.onTop) ? "cur_color = dropShadow;\n"
                                         : "cur_color = dropShadow * vec4(1.0-cur_color.a);\n";
        else
            line = "cur_color = dropShadow * vec4(cur_color.a);\n";
    } else if (!m_shadow.inner) {
        if (g)
            line = m_shadow.onTop ? "cur_color = cur_color*vec4(1.0-dropShadow.a) + dropShadow;\n"
                                  : "cur_color = cur_color + dropShadow*vec4(1.0-cur_color.a);\n";
        else
            line = m_shadow.compositeSource ? "cur_color = cur_color +dropShadow*vec4(1.0-cur_color.a);\n"
                                            : "cur_color = dropShadow;\n";
    } else {
        // An inner effect may not change the object's outline, so the colour is made straight, the
        // effect is laid over it and the object's own alpha is multiplied back in. The test for
        // zero alpha replaces the undefined result of the division before it.
        line = m_shadow.compositeSource
            ? "cur_color.rgb = cur_color.rgb * vec3(1.0/cur_color.a);\nif( cur_color.a == 0.0 ) cur_color.rgb = "
              "vec3(0.0);\ncur_color.rgb = cur_color.rgb*vec3(1.0-dropShadow.a) + dropShadow.rgb;\ncur_color.rgb *= "
              "vec3(cur_color.a);\n"
            : "cur_color = dropShadow * vec4(cur_color.a);\n";
    }
    b.body(B::kFragment, line);
}

namespace {

// Scales the channels by alpha: 0x80ff0000 gives about (0.5, 0, 0, 0.5). The shader multiplies the
// whole vector by the mask, which keeps it premultiplied.
void premultipliedColour(uint32_t argb, float out[4])
{
    const float a = float(argb >> 24) / 255.0f;
    out[0] = float((argb >> 16) & 0xff) / 255.0f * a;
    out[1] = float((argb >> 8) & 0xff) / 255.0f * a;
    out[2] = float(argb & 0xff) / 255.0f * a;
    out[3] = a;
}

} // namespace

void GpuShadowFilter::setUniforms(
    int32_t index, float, float, float texelX, float texelY, const FilterPass&, GLSLProgram& program)
{
    const int32_t d = m_passCount - index;
    if (index >= 2 && (d == 3 || d == 2)) {
        const int32_t taps = std::min(d == 3 ? m_tapsX : m_tapsY, 9);
        if (taps < 3)
            return;
        float weights[5] = {}, offsets[4] = {};
        blurKernel(taps, d == 3 ? m_radiusX : m_radiusY, d == 3 ? m_factorX : m_factorY, m_shadow.quality == 1, weights,
            offsets);
        const int32_t h = taps >> 1;
        float vectors[8] = {};
        for (int32_t k = 0; k < h; ++k) {
            vectors[2 * k] = d == 3 ? offsets[k] * texelX : 0.0f;
            vectors[2 * k + 1] = d == 3 ? 0.0f : offsets[k] * texelY;
        }
        program.setFloats("weight", weights, h + 1);
        program.setVec2("offset", vectors, h);
        return;
    }
    if (d != 1)
        return;
    // To move a shadow by +dx the mask has to be read at -dx. The distance is divided by the
    // factor, since the mask may be reduced, and turned into texture coordinates by the texel
    // size.
    const float offset[2] = { texelX * -m_dx / m_factorX, texelY * -m_dy / m_factorY };
    program.setVec2("dropShadowOffset", offset);
    const float lo[2] = { texelX * m_finalSourceRect[0], texelY * m_finalSourceRect[1] };
    const float hi[2] = { texelX * m_finalSourceRect[2], texelY * m_finalSourceRect[3] };
    program.setVec2("minDropShadowBounds", lo);
    program.setVec2("maxDropShadowBounds", hi);
    program.setFloat("strength", float(m_shadow.strength) / 256.0f);
    if (gradientType()) {
        // The cast relies on gradientType, which admits just the two gradient types. At most 16
        // stops are copied; further ones are ignored.
        const auto& stops = static_cast<const GradientFilter&>(m_shadow).gradient;
        GPUGradient gradient;
        gradient.count = std::min<int32_t>(stops.stopCount, 16);
        for (int32_t i = 0; i < gradient.count; ++i) {
            gradient.ratios[i] = stops.ratios[i];
            gradient.colors[i] = stops.colours[i];
        }
        if (gradient.count == 0) {
            // No entries: one transparent-black entry.
            gradient.count = 1;
            gradient.ratios[0] = 255;
            gradient.colors[0] = 0;
        }
        // Computed after the empty case has been filled in, and over the entries in use only, so
        // equal gradients get equal hashes.
        uint32_t hash = 2166136261u;
        for (int32_t i = 0; i < gradient.count; ++i) {
            hash = (hash ^ gradient.ratios[i]) * 16777619u;
            hash = (hash ^ gradient.colors[i]) * 16777619u;
        }
        gradient.hash = hash;
        m_ramp = m_renderer.gradientRamp(gradient, nullptr);
        // Without a ramp texture nothing is bound and the draw goes ahead. Otherwise the ramp
        // stays on unit 2 until afterPass, with unit 0 made active again for the calls that
        // follow.
        if (m_ramp) {
            m_ramp->bindTexture(m_renderer, 2, 0, 2);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl().ActiveTexture(GL_TEXTURE0);
        }
        return;
    }
    float colour[4];
    premultipliedColour(m_shadow.colour, colour);
    program.setVec4("constColor0", colour);
    if (m_shadow.typeId() == BitmapFilter::kBevel) {
        premultipliedColour(m_shadow.secondColour, colour);
        program.setVec4("constColor1", colour);
    }
}

void GpuShadowFilter::afterPass(int32_t index)
{
    // Only the composite pass binds a ramp, so only that one lets it go. Clearing the pointer
    // keeps a later run from unbinding a ramp it did not bind.
    if (m_passCount - index == 1 && m_ramp) {
        m_ramp->unbindTexture(m_renderer, 2);
        gl().ActiveTexture(GL_TEXTURE0);
        m_ramp = nullptr;
    }
}

} // namespace tapestry
