#include "runtime/render/raster/RColor.h"

#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/GlyphPainters.h"
#include "runtime/render/raster/GlyphStore.h"
#include "runtime/render/raster/GradientSpans.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/PerspectiveFill.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/ShaderFillPainters.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/TempAlloc.h"
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace tapestry {

namespace {

// A per-worker copy: it lives in the worker's temporary memory, is never destroyed one by one, and
// is its own instance for the worker.
class RColorCopy final : public RColor {
public:
    RColorCopy()
        : RColor(CopyTag {})
    {
    }
    RColor* cloneForRaster(RRaster*) override { return this; }
};

size_t typeDataSize(uint8_t type)
{
    switch (type) {
    case RColor::kSolid:
        return sizeof(SolidFillData);
    case RColor::kBitmap:
        return sizeof(BitmapFillData);
    case RColor::kGradient:
        return sizeof(GradientFill);
    case RColor::kPerspective:
        return sizeof(PerspectiveFillData);
    case RColor::kShader:
        return sizeof(ShaderFillData);
    default:
        // Clip and clearing fills have no record; glyph-run stores are made by setType.
        return 0;
    }
}

uint32_t transformStopColour(const ColorTransform& cxform, uint32_t colour)
{
    RGBI pixel = RGBI::fromLanes(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff, colour >> 24);
    cxform.applyToColors(&pixel, 1);
    return pixel.blue() | pixel.green() << 8 | pixel.red() << 16 | pixel.alpha() << 24;
}

} // namespace

RColor::RColor(bool shared)
    : drawRun(noOpPainter)
    , compositeSpan(noOpCompositeSpan)
    , buildPixel(defaultBuildPixel)
{
    if (!shared) {
        int32_t workers = rasterWorkerCount();
        clones = static_cast<RColor**>(std::calloc(static_cast<size_t>(std::max(workers, 1)), sizeof(RColor*)));
    }
}

RColor* RColor::create(void* memory, bool shared) { return new (memory) RColor(shared); }

RColor::~RColor()
{
    freeCache();
    freeTypeData();
    std::free(clones);
    std::free(boundsPair);
}

void RColor::freeTypeData()
{
    if (type == kGradient && typeData)
        releaseGradientRamps(gradientData());
    if (isGlyphType(type)) {
        delete glyphStore();
        typeData = nullptr;
        return;
    }
    std::free(typeData);
    typeData = nullptr;
}

void RColor::setType(uint8_t newType)
{
    if (newType == type && (newType == kSolid || typeData))
        return;
    releasePainterState();
    freeTypeData();
    std::free(boundsPair);
    boundsPair = nullptr;
    flags &= static_cast<uint8_t>(~kCacheBuilt);
    if (size_t size = typeDataSize(newType)) {
        // A solid fill's record is filled by buildCache; the others start zeroed.
        typeData = newType == kSolid ? std::malloc(size) : std::calloc(1, size);
    } else if (isGlyphType(newType)) {
        // Glyph coverage is composited over what lies below, never painted as opaque runs.
        typeData = new GlyphStore();
        blendMode = std::max<uint8_t>(blendMode, 1);
    }
    // A kernel's pixels are composited over what lies below, never painted as opaque runs.
    if (newType == kShader)
        blendMode = std::max<uint8_t>(blendMode, 1);
    // Switching a clearing fill to clearing again keeps the type to return to.
    if (newType == kClear && type != kClear)
        savedType = type;
    type = newType;
}

void RColor::setSolid(const ColorTransform* cxform, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    setType(kSolid);
    current = RGBI::fromLanes(blue & 0xff, green & 0xff, red & 0xff, alpha & 0xff);
    if (cxform && !cxform->isIdentity())
        cxform->applyToColors(&current, 1);
    uint32_t a = current.alpha();
    if (a > 254) {
        blendMode = 0;
    } else {
        current = RGBI::fromLanes(
            current.blue() * (a + 1) >> 8, current.green() * (a + 1) >> 8, current.red() * (a + 1) >> 8, a);
        blendMode = 1;
    }
    keepSettleSteps();
}

void RColor::keepSettleSteps()
{
    // current's four 16-bit lanes (blue, green, red, alpha), each doubled, and its alpha in every lane.
    __m128i lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&current));
    lanes = _mm_unpacklo_epi16(lanes, lanes);
    const __m128i alpha = _mm_shuffle_epi32(lanes, 0xff);
    const __m128i scale = _mm_slli_epi16(_mm_sub_epi16(_mm_set1_epi16(256), alpha), 8);
    // Over 255 (the high lane of each pair) the fill keeps 255 - alpha of it; the alpha over 255 is 256.
    const __m128i overWhite = _mm_and_si128(_mm_sub_epi16(_mm_set_epi16(256, 0, 255, 0, 255, 0, 255, 0), alpha),
        _mm_set1_epi32(static_cast<int32_t>(0xffff0000u)));
    auto* steps = reinterpret_cast<__m128i*>(settleSteps);
    _mm_store_si128(steps, lanes);
    _mm_store_si128(steps + 1, scale);
    _mm_store_si128(steps + 2, _mm_add_epi16(lanes, overWhite));
}

void RColor::setBitmap(
    const ColorTransform* cxform, FillBitmap* bits, const MATRIX& matrix, bool clipped, bool smoothed)
{
    current = { 0, 0 };
    blendMode = 1;
    if (!bits || !bits->width() || !bits->height()) {
        setType(kSolid);
        setCurrent({ 0, 0 });
        return;
    }
    setType(kBitmap);
    BitmapFillData* data = bitmapData();
    if (!data)
        return;
    // A prepared fill given another bitmap lets go of the old one and is prepared again.
    releasePainterState();
    flags &= static_cast<uint8_t>(~kCacheBuilt);
    data->style = static_cast<uint8_t>(0x40 | (clipped ? 1 : 0) | (smoothed ? 0 : 2));
    data->bits = bits;
    data->matrix = matrix;
    data->hasColorTransform = cxform != nullptr;
    if (cxform)
        data->colorTransform = *cxform;
    bool lowersAlpha = cxform && (cxform->alphaMultiplier < 256 || cxform->alphaOffset < 0);
    blendMode = bits->hasAlpha() || lowersAlpha ? 1 : 0;
}

void RColor::setShader(const ColorTransform* cxform, const MATRIX& matrix, ShaderInterpreter* shader)
{
    setType(kShader);
    auto* data = static_cast<ShaderFillData*>(typeData);
    if (!data)
        return;
    flags &= static_cast<uint8_t>(~kCacheBuilt);
    data->placement = matrix;
    data->matrix = matrix;
    data->shader = shader;
    if (shader) {
        for (int32_t i = 0; i < ShaderInterpreter::kInputs; ++i) {
            ShaderInputState& input = shader->input(i);
            input.stepX() = 1.0f;
            input.stepY() = 0.0f;
            input.rowStepX() = 0.0f;
            input.rowStepY() = 1.0f;
            input.offsetX() = -0.5f;
            input.offsetY() = -0.5f;
            shader->inputFlags(i) &= ~ShaderInterpreter::kStreamed;
        }
    }
    data->hasColorTransform = cxform != nullptr;
    if (cxform)
        data->colorTransform = *cxform;
    blendMode = 1;
}

void RColor::setGradient(const ColorTransform& cxform, bool linear, uint8_t spreadBits, int32_t focal,
    const MATRIX& matrix, const GradientStops& gradient)
{
    current = RGBI::fromLanes(0, 0, 255, 255);
    setType(kGradient);
    GradientFill* data = gradientData();
    if (!data)
        return;
    // New stops need new ramps.
    releaseGradientRamps(data);
    flags &= static_cast<uint8_t>(~kCacheBuilt);
    data->flags = spreadBits;
    focal &= 0x1ff;
    if (focal || (!linear && (spreadBits & 0xc))) {
        data->kind = GradientFill::kFocalRadial;
        data->focal = static_cast<int16_t>(focal & 0x100 ? focal - 0x200 : focal);
    } else {
        data->kind = linear ? GradientFill::kLinear : GradientFill::kRadial;
        data->focal = 0;
    }
    data->matrix = matrix;
    data->gradient = gradient;
    data->gradient.stopCount = std::min<uint8_t>(gradient.stopCount, GradientStops::kMaxStops);
    blendMode = 0;
    for (int32_t i = 0; i < data->gradient.stopCount; ++i) {
        if (!cxform.isIdentity())
            data->gradient.colours[i] = transformStopColour(cxform, data->gradient.colours[i]);
        if (data->gradient.colours[i] >> 24 != 255)
            blendMode = 1;
    }
}

bool RColor::copyFrom(const RColor& source)
{
    const uint8_t kind = source.type;
    if (kind != kSolid && kind != kBitmap && kind != kGradient && kind != kPerspective && kind != kShader)
        return false;
    if (kind != kSolid && !source.typeData)
        return false;
    freeCache();
    setType(kind);
    if (kind != kSolid && !typeData)
        return false;
    if (kind != kSolid)
        std::memcpy(typeData, source.typeData, typeDataSize(kind));
    // The painters' state belongs to the source; this fill makes its own when prepared.
    if (kind == kBitmap)
        bitmapData()->sampler = nullptr;
    else if (kind == kGradient) {
        gradientData()->ramp = nullptr;
        gradientData()->floatRamp = nullptr;
    } else if (kind == kPerspective)
        static_cast<PerspectiveFillData*>(typeData)->paint = nullptr;
    flags &= static_cast<uint8_t>(~kCacheBuilt);
    setCurrent(source.current);
    blendMode = source.layers ? 1 : source.blendMode;
    order = source.order;
    pixelKey = kNoPixel;
    return true;
}

SRECT* RColor::bounds()
{
    if (!boundsPair) {
        boundsPair = static_cast<SRECT*>(std::malloc(2 * sizeof(SRECT)));
        if (boundsPair) {
            boundsPair[0] = SRECT::empty();
            boundsPair[1] = SRECT::empty();
        }
    }
    return boundsPair;
}

void RColor::freeCache()
{
    if (type == kGradient && typeData)
        releaseGradientRamps(gradientData());
    if (flags & kCacheBuilt) {
        // A solid fill keeps its record for the next preparation; the other kinds' caches (samplers,
        // ramps, glyph images, shader buffers) belong to their painters.
        flags &= static_cast<uint8_t>(~kCacheBuilt);
        releasePainterState();
    }
    delete layers;
    layers = nullptr;
    forgetClones(false);
}

void RColor::forgetClones(bool followClipChain)
{
    for (RColor* fill = this; fill && !isClipChainEnd(fill); fill = followClipChain ? fill->clipChain : nullptr) {
        if (fill->clones)
            std::fill_n(fill->clones, std::max(rasterWorkerCount(), 1), nullptr);
    }
}

RColor* RColor::cloneForRaster(RRaster* rasterToPaint)
{
    if (!rasterToPaint || rasterToPaint->workerIndex < 0)
        return this;
    int32_t index = rasterToPaint->workerIndex;
    if (clones && index < rasterWorkerCount() && clones[index])
        return clones[index];
    RColor* copy = makeCopy(rasterToPaint);
    // The band forgets the copies it kept when its rows are painted (RRaster::forgetFillCopies): a
    // copy it cannot note is used once and not kept.
    if (copy && clones && index < rasterWorkerCount() && rasterToPaint->noteFillCopy(this))
        clones[index] = copy;
    return copy;
}

RColor* RColor::makeCopy(RRaster* band)
{
    if (!band->tempAllocator)
        return nullptr;
    void* memory = band->tempAllocator->allocate(sizeof(RColorCopy));
    if (!memory)
        return nullptr;
    RColorCopy* copy = new (memory) RColorCopy;
    if (layers) {
        // The copy composes its layers with tables of its own; a fill whose record does not fit is
        // not painted by the band.
        copy->layers = LayerRecord::createForBand(*layers, *band->tempAllocator);
        if (!copy->layers)
            return nullptr;
    }
    copy->raster = band;
    copy->pixelKey = kNoPixel;
    copy->type = type;
    copy->order = order;
    copy->flags = flags & (kCacheBuilt | kHeldByTarget);
    copy->drawRun = drawRun;
    copy->compositeSpan = compositeSpan;
    copy->buildPixel = buildPixel;
    if (type == kSolid)
        copy->setCurrent(current);
    // The painting thread changes a layered fill's mode and shader while it composes its layers;
    // a layered copy starts from its own.
    if (layers) {
        copy->blendMode = 1;
        copy->shader = nullptr;
    } else {
        copy->blendMode = blendMode;
        copy->shader = shader;
    }
    copy->savedType = savedType;
    if (isGlyphType(type) && typeData) {
        // The band paints through its own row list over the shared glyph entries; the copy lives
        // in the band's temporary memory and is never destroyed.
        void* memory = band->tempAllocator->allocate(sizeof(GlyphStore));
        GlyphStore* store = memory ? new (memory) GlyphStore(nullptr, GlyphStore::kBandCopy) : nullptr;
        if (store)
            store->initCopy(band->tempAllocator, *glyphStore());
        copy->typeData = store;
    } else if (type == kPerspective && typeData) {
        void* data = band->tempAllocator->allocate(sizeof(PerspectiveFillData));
        if (data)
            std::memcpy(data, typeData, sizeof(PerspectiveFillData));
        copy->typeData = data;
    } else {
        // Solid, gradient, clip and clearing records are only read while painting, and so are bitmap
        // and shader records until their painters keep state in them.
        copy->typeData = typeData;
    }
    if (clipChain && !isClipChainEnd(clipChain))
        copy->clipChain = clipChain->cloneForRaster(band);
    else
        copy->clipChain = clipChain;
    return copy;
}

void RColor::buildCache(RRaster* rasterToPaint)
{
    if (flags & kCacheBuilt)
        return;
    raster = rasterToPaint;
    if (!raster || !raster->target) {
        drawRun = noOpPainter;
        compositeSpan = noOpCompositeSpan;
        buildPixel = defaultBuildPixel;
        return;
    }
    switch (type) {
    case kSolid: {
        uint32_t format = raster->pixelFormat.get();
        drawRun = SolidRunTable[format <= 2 ? format : 1];
        compositeSpan = compositeSolidSpan;
        buildPixel = defaultBuildPixel;
        if (!typeData)
            typeData = std::malloc(sizeof(SolidFillData));
        if (!typeData) {
            drawRun = noOpPainter;
            compositeSpan = noOpCompositeSpan;
            return;
        }
        SolidFillData* data = solidData();
        uint32_t r = current.red();
        uint32_t g = current.green();
        uint32_t b = current.blue();
        data->colourWord = current.alpha() << 24 | r << 16 | g << 8 | b;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                uint32_t t = SolidDitherMatrix[i][j];
                data->pattern[i][j] = static_cast<uint16_t>(std::min<uint32_t>(31, (r + t) >> 3) << 10
                    | std::min<uint32_t>(31, (g + t) >> 3) << 5 | std::min<uint32_t>(31, (b + t) >> 3));
            }
        }
        break;
    }
    case kGradient:
        if (!prepareGradientFill(this, raster))
            return;
        break;
    case kClear:
        drawRun = eraseDrawRun;
        compositeSpan = eraseCompositeSpan;
        buildPixel = eraseBuildPixel;
        break;
    case kBitmap:
        if (!prepareBitmapFill(this, raster)) {
            buildCache(rasterToPaint);
            return;
        }
        break;
    case kPerspective:
        if (!preparePerspectiveFill(this, raster)) {
            buildCache(rasterToPaint);
            return;
        }
        break;
    case kGlyphSubpixel:
    case kGlyphGrey:
        if (!typeData)
            return;
        glyphStore()->prepareForPaint();
        drawRun = noOpPainter;
        compositeSpan = type == kGlyphGrey ? grayGlyphCompositeSpan : lcdGlyphCompositeSpan;
        buildPixel = type == kGlyphGrey ? grayGlyphBuildPixel : lcdGlyphBuildPixel;
        break;
    case kShader:
        if (!prepareShaderFill(this, raster))
            return;
        break;
    default:
        // Clip fills need no set-up.
        break;
    }
    flags |= kCacheBuilt;
    pixelKey = kNoPixel;
}

void RColor::releasePainterState()
{
    // Copies share or copy the record of the fill they were made from; only the fill that prepared
    // the state lets go of it.
    if (!typeData)
        return;
    if (type == kBitmap) {
        auto* state = static_cast<BitmapPaintState*>(bitmapData()->sampler);
        if (state && state->bitmapSampler.fill == this)
            releaseBitmapFill(*bitmapData());
    } else if (type == kPerspective) {
        auto* data = static_cast<PerspectiveFillData*>(typeData);
        auto* state = static_cast<PerspectivePaintState*>(data->paint);
        if (state && state->bitmapSampler.fill == this)
            releasePerspectiveFill(*data);
    }
}

void RColor::defaultBuildPixel(RColor* fill, int32_t x)
{
    if (fill->type != kClear)
        return;
    RRaster* raster = fill->raster;
    if (!raster || !raster->rowPtr)
        return;
    uint32_t format = raster->pixelFormat.get();
    if (format == 0)
        reinterpret_cast<uint16_t*>(raster->rowPtr)[x + raster->rowOffset] = 0;
    else if (format == 1 || format == 2)
        reinterpret_cast<uint32_t*>(raster->rowPtr)[x + raster->rowOffset] = 0;
}

} // namespace tapestry
