#include "runtime/fonts/raster/GlyphRenderer.h"

#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"

namespace tapestry::fonts {

namespace {

constexpr int64_t kMatrixLimit = int64_t(2000) << 16;
constexpr int64_t kTranslationLimit = int64_t(24000) << 16;

int32_t sum32(int64_t a, int64_t b, int64_t c = 0) { return saturate32(a + b + c); }

void emptyOutline(GlyphOutline& outline, const GlyphTransform& transform)
{
    outline.xMin = outline.yMin = outline.xMax = outline.yMax = 0;
    outline.wordCount = 0;
    outline.moveCount = outline.lineCount = outline.quadCount = outline.cubicCount = 0;
    outline.penX = transform.tx;
    outline.penY = transform.ty;
}

void emptyBitmap(GlyphBitmap& bitmap, const GlyphTransform& transform)
{
    bitmap.width = bitmap.height = bitmap.left = bitmap.top = bitmap.rowBytes = 0;
    bitmap.penX = transform.tx;
    bitmap.penY = transform.ty;
}

} // namespace

FontPoint mapGlyphPoint(const PreparedTransform& t, int32_t x, int32_t y, FontPoint translation)
{
    int32_t X = sum32(fixedMul(t.sx, x), fixedMul(t.shear, y));
    int32_t Y = fixedMul(t.sy, y);
    return FontPoint { sum32(fixedMul(t.r00, X), fixedMul(t.r10, Y), translation.x),
        sum32(fixedMul(t.r01, X), fixedMul(t.r11, Y), translation.y) };
}

GlyphRenderer::GlyphRenderer(FontAllocator& memory, FontAllocator& outputMemory, FontFace* face, GlyphBranch* branch)
    : m_memory(memory)
    , m_outputMemory(outputMemory)
    , m_face(face)
    , m_branch(branch)
{
    m_builder.init(memory, m_error);
    m_scanConverter.init(memory, m_error);
}

GlyphRenderer::~GlyphRenderer()
{
    m_branch->destroy();
    m_scanConverter.finalize();
    m_builder.finalize();
}

GlyphRenderer* GlyphRenderer::createWithBranch(FontAllocator& memory, int32_t& errorWord, FontFace* face,
    FontAllocator& outputMemory, int32_t renderMode, int32_t renderFlags, GlyphBranch* branch)
{
    if (!branch) {
        setFontError(errorWord, 4, kModuleRenderer, kErrorInvalidArgument);
        return nullptr;
    }
    GlyphRenderer* renderer = fontNew<GlyphRenderer>(memory, memory, outputMemory, face, branch);
    if (!renderer) {
        branch->destroy();
        setFontError(errorWord, 5, kModuleRenderer, kErrorAllocation);
        return nullptr;
    }
    renderer->setRenderMode(renderer->m_error, renderMode);
    renderer->setRenderFlags(renderer->m_error, renderFlags);
    if (renderer->m_error) {
        setFontError(errorWord, renderer->m_error);
        renderer->destroy();
        return nullptr;
    }
    if (face) {
        renderer->m_boldWidth = saturate32(static_cast<int64_t>(face->syntheticBoldWidth()) * 65536);
        renderer->m_boldHeight = saturate32(static_cast<int64_t>(face->syntheticBoldHeight()) * 65536);
    }
    return renderer;
}

void GlyphRenderer::destroy() { fontDelete(m_memory, this); }

void GlyphRenderer::setRenderMode(int32_t& errorWord, int32_t mode)
{
    if (static_cast<uint32_t>(mode) > kLcd) {
        setFontError(errorWord, 6, kModuleRenderer, kErrorInvalidArgument);
        return;
    }
    m_stale = m_stale || mode != m_renderMode;
    m_renderMode = mode;
}

void GlyphRenderer::setRenderFlags(int32_t& errorWord, int32_t flags)
{
    if (static_cast<uint32_t>(flags) > 15) {
        setFontError(errorWord, 7, kModuleRenderer, kErrorInvalidArgument);
        return;
    }
    m_stale = m_stale || flags != m_renderFlags;
    m_renderFlags = flags;
}

void GlyphRenderer::setCurveMode(int32_t& errorWord, int32_t mode)
{
    if (static_cast<uint32_t>(mode) > kLinesOnly) {
        setFontError(errorWord, 8, kModuleRenderer, kErrorInvalidArgument);
        return;
    }
    m_curveMode = mode;
}

bool GlyphRenderer::checkGlyphTransform(const GlyphTransform& t)
{
    auto within = [](int32_t v, int64_t limit) { return abs64(v) <= limit; };
    return within(t.a, kMatrixLimit) && within(t.b, kMatrixLimit) && within(t.c, kMatrixLimit)
        && within(t.d, kMatrixLimit) && within(t.tx, kTranslationLimit) && within(t.ty, kTranslationLimit);
}

PreparedTransform GlyphRenderer::decomposeTransform(const GlyphTransform& t, int32_t xMultiplier)
{
    PreparedTransform p;
    if (t.b == 0) {
        p.sx = t.a;
        p.shear = t.c;
        p.sy = t.d;
        p.r00 = p.r11 = kFixedOne;
    } else if (t.a == 0) {
        p.sx = t.b;
        p.shear = t.d;
        p.sy = saturate32(-static_cast<int64_t>(t.c));
        p.r01 = kFixedOne;
        p.r10 = -kFixedOne;
    } else {
        int32_t length = wideSqrt(static_cast<uint64_t>(mul64(t.a, t.a) + mul64(t.b, t.b)));
        p.sx = length;
        p.shear = wideDiv(mul64(t.a, t.c) + mul64(t.b, t.d), length);
        p.sy = wideDiv(mul64(t.a, t.d) - mul64(t.b, t.c), length);
        p.r00 = fixedDiv(t.a, length);
        p.r01 = fixedDiv(t.b, length);
        p.r10 = -p.r01;
        p.r11 = p.r00;
    }
    if (p.sy < 0) {
        p.sy = saturate32(-static_cast<int64_t>(p.sy));
        p.r10 = -p.r10;
        p.r11 = -p.r11;
    }
    if (p.sx < 0) {
        p.sx = saturate32(-static_cast<int64_t>(p.sx));
        p.shear = saturate32(-static_cast<int64_t>(p.shear));
        p.r00 = -p.r00;
        p.r01 = -p.r01;
    }
    p.xMultiplier = xMultiplier;
    p.r00 *= xMultiplier;
    p.r10 *= xMultiplier;
    p.pixelsPerEm = p.sy < 4 * kFixedOne ? 4 * kFixedOne : p.sy;
    return p;
}

void GlyphRenderer::prepare(const GlyphTransform& t, int32_t xMultiplier)
{
    const GlyphTransform& last = m_lastTransform;
    if (!m_stale && last.a == t.a && last.b == t.b && last.c == t.c && last.d == t.d
        && m_prepared.xMultiplier == xMultiplier)
        return;
    m_prepared = decomposeTransform(t, xMultiplier);
    m_lastTransform = t;
    m_stale = false;
    m_branch->prepare(m_error, m_prepared, m_renderMode, m_renderFlags);
    if (m_error)
        m_stale = true;
}

void GlyphRenderer::getOutline(
    int32_t& errorWord, uint32_t glyph, const GlyphTransform& transform, GlyphOutline& outline)
{
    m_error = 0;
    if (!checkGlyphTransform(transform)) {
        setFontError(errorWord, 9, kModuleRenderer, kErrorNumericRange);
        emptyOutline(outline, transform);
        return;
    }
    prepare(transform, 1);
    int32_t advance = 0;
    if (!m_error) {
        m_builder.begin(outline, m_curveMode == kNativeCurves ? m_branch->nativeCurveMode() : m_curveMode);
        m_branch->emitGlyph(
            m_error, m_prepared, FontPoint { transform.tx, transform.ty }, glyph & 0xFFFF, m_builder, advance);
    }
    if (!m_error)
        m_builder.finish(m_outputMemory, outline, m_branch->errorModule());
    if (m_error) {
        setFontError(errorWord, m_error);
        emptyOutline(outline, transform);
        return;
    }
    if (m_builder.sawPoints()) {
        outline.xMin = m_builder.box.xMin;
        outline.yMin = m_builder.box.yMin;
        outline.xMax = m_builder.box.xMax;
        outline.yMax = m_builder.box.yMax;
    } else {
        outline.xMin = outline.yMin = outline.xMax = outline.yMax = 0;
    }
    outline.penX = sum32(transform.tx, fixedMul(transform.a, advance));
    outline.penY = sum32(transform.ty, fixedMul(transform.b, advance));
}

void GlyphRenderer::getBitmap(int32_t& errorWord, uint32_t glyph, const GlyphTransform& transform, GlyphBitmap& bitmap)
{
    m_error = 0;
    if (!checkGlyphTransform(transform)) {
        setFontError(errorWord, 10, kModuleRenderer, kErrorNumericRange);
        emptyBitmap(bitmap, transform);
        return;
    }
    const int32_t xMultiplier = m_renderMode == kLcd ? 3 : 1;
    prepare(transform, xMultiplier);
    // Only the fractions of the translation are rendered; the whole pixels move the bitmap.
    const FontPoint fraction { (transform.tx & 0xFFFF) * xMultiplier, transform.ty & 0xFFFF };
    int32_t advance = 0;
    m_scanConverter.begin();
    if (!m_error)
        m_branch->emitGlyph(m_error, m_prepared, fraction, glyph & 0xFFFF, m_scanConverter, advance);
    m_scanConverter.finish();
    ScanConverter::Bounds bounds = m_scanConverter.bitmapBounds(m_renderMode, m_renderFlags);
    const int64_t area = m_scanConverter.pixelArea();
    int32_t width = bounds.right - bounds.left;
    const int32_t height = bounds.bottom - bounds.top;
    int32_t rowBytes = width;
    if (!m_error && area > 0) {
        if (area > 0x7FFFFFFF) {
            setFontError(m_error, 11, m_branch->errorModule(), kErrorOutputGrowth);
        } else if (bitmap.capacity < static_cast<uint64_t>(area)) {
            void* grown = m_outputMemory.reallocate(bitmap.buffer, static_cast<size_t>(area));
            if (!grown) {
                setFontError(m_error, 12, m_branch->errorModule(), kErrorOutputGrowth);
            } else {
                bitmap.buffer = static_cast<uint8_t*>(grown);
                bitmap.capacity = static_cast<uint32_t>(area);
            }
        }
        if (!m_error)
            m_scanConverter.renderCoverage(bitmap.buffer, bitmap.capacity);
        if (!m_error && m_renderMode == kLcd) {
            if (!(m_renderFlags & kNoLcdFilter)) {
                if (m_renderFlags & kLightLcdFilter)
                    lcdFilterLight(bitmap.buffer, rowBytes, height);
                else
                    lcdFilterDefault(bitmap.buffer, rowBytes, height);
            }
            width /= 3;
        }
        if (!m_error && m_renderMode == kMono)
            rowBytes = packMonochrome(bitmap.buffer, width, height, m_branch->monoThreshold());
    }
    if (m_error) {
        setFontError(errorWord, m_error);
        emptyBitmap(bitmap, transform);
        return;
    }
    bitmap.width = area > 0 ? width : 0;
    bitmap.height = area > 0 ? height : 0;
    bitmap.rowBytes = area > 0 ? rowBytes : 0;
    bitmap.left = (m_renderMode == kLcd ? bounds.left / 3 : bounds.left) + fixedFloor(transform.tx);
    bitmap.top = bounds.top + fixedFloor(transform.ty);
    bitmap.penX = sum32(transform.tx, fixedMul(transform.a, advance));
    bitmap.penY = sum32(transform.ty, fixedMul(transform.b, advance));
}

} // namespace tapestry::fonts
