#pragma once

#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class FillBitmap;
class GlyphStore;
class RRaster;
class RasterHost;
class ShaderInterpreter;
struct ActiveFillNode;
struct LayerRecord;

// The per-type record of a solid fill, built by RColor::buildCache: the colour as one 32-bit word for
// 32-bit targets, and the 4 x 4 ordered-dither pattern of 5-5-5 pixels for 16-bit ones.
struct SolidFillData {
    uint32_t colourWord;
    uint16_t pattern[4][4];
};

// The per-type record of a bitmap fill. style is 0x40, plus 1 when clipped rather than repeated,
// plus 2 when not smoothed (the movie format's bitmap fill codes 0x40-0x43).
struct BitmapFillData {
    uint8_t style;
    bool hasColorTransform;
    FillBitmap* bits;
    MATRIX matrix;
    ColorTransform colorTransform;
    // The painters' state, made by buildCache (BitmapFillPainters.h).
    void* sampler;
    // The device-to-bitmap matrix in 16.16 fixed form (translations in 16.16 texels), which maps a
    // device point (x << 16, y << 16) to texel coordinates; set by the fill's builder
    // (bitmapFillTextureMatrix) or by RRaster::addBitmapRects. Zero until set.
    MATRIX textureMatrix;
    // The painters' mapping from pixels to the bitmap, 16.16 (set by RRaster::addBitmapRects).
    int32_t inverseScaleX;
    int32_t inverseScaleY;
    int32_t inverseOffsetX;
    int32_t inverseOffsetY;
};

// A gradient: at most 16 stops, ratios 0..255 (non-decreasing), colours as 32-bit words alpha << 24 |
// red << 16 | green << 8 | blue, not premultiplied.
struct GradientStops {
    static constexpr int32_t kMaxStops = 16;
    uint8_t stopCount;
    uint8_t ratios[kMaxStops];
    uint32_t colours[kMaxStops];
};

// The per-type record of a gradient fill. kind: 16 linear, 18 radial centred on the origin with the
// pad method, 19 focal or otherwise general radial. In gradient space the gradient square spans
// -2^22..2^22 on both axes; deviceMatrix maps a device point (x * 256, y * 256) into it and is
// stored by the code that builds the fill. flags: bits 0-1 interpolation (0 RGB, 1 linear RGB), bits
// 2-3 spread method (0 pad, 1 reflect, 2 repeat). The ramps are made by RColor::buildCache: the
// 32-bit one (257 premultiplied colours) is shared through the host, the float one (257 x red,
// green, blue, alpha, premultiplied) is the fill's own.
struct GradientFill {
    enum Kind : uint8_t {
        kLinear = 16,
        kRadial = 18,
        kFocalRadial = 19,
    };
    RasterHost* host;
    uint8_t kind;
    uint16_t flags;
    // -256..255; 0 for kinds 16 and 18.
    int16_t focal;
    MATRIX matrix;
    MATRIX deviceMatrix;
    GradientStops gradient;
    uint32_t* ramp;
    float* floatRamp;
};

// The per-type record of a perspective bitmap fill, filled by its builder: the projection record
// (u, v and w rows: coefficients of x, of y, and the constant; the width and height words, the pixel
// offsets), the raster's factor, and the bitmap fill it derives from (style byte, store, colour
// transform). paint is the painters' state (PerspectiveFill.h).
struct PerspectiveFillData {
    float u[3];
    float v[3];
    float w[3];
    int32_t width;
    int32_t height;
    float offsets[2];
    int32_t factor;
    uint8_t style;
    bool hasColorTransform;
    FillBitmap* bits;
    ColorTransform colorTransform;
    void* paint;
};

// The per-type record of a shader fill: the device-to-shader matrix, the kernel's instance (a
// ShaderInterpreter made with its per-thread instances, not owned; null paints nothing), the fill's
// colour transform and what preparation derives: the sample offsets (16.16) and the lookup table.
struct ShaderFillData {
    // The fill's own matrix (shader pixels to the shape's space) as setShader was given it.
    MATRIX placement;
    MATRIX matrix;
    void* shader;
    bool hasColorTransform;
    ColorTransform colorTransform;
    int32_t offsetX;
    int32_t offsetY;
    bool hasLookup;
    ColorLookupTable lookup;
};

// A fill record: everything the rasterizer can paint is one. Edges point at their fills; the
// scanline core keeps the fills covering the current x in a depth-ordered list and asks them for
// pixels through the three painter slots, which RColor::buildCache installs per kind.
//
// A fill is read by all band workers of a paint at once; each worker paints its own copy
// (cloneForRaster), made in the worker's temporary memory and never destroyed one by one.
class RColor {
public:
    enum Type : uint8_t {
        kSolid = 0,
        kBitmap = 1,
        kGradient = 2,
        kGlyphSubpixel = 3,
        kGlyphGrey = 4,
        kClip = 5,
        kPerspective = 6,
        kShader = 7,
        kClear = 8,
    };
    static constexpr uint32_t kNoPixel = 0x80008000;
    static constexpr uint8_t kCacheBuilt = 0x80;
    // The pixels this fill paints were copied into the target before the paint: a run it alone
    // covers whole is left as it is; its other pixels (under translucent fills, partly covered) are
    // painted as any fill's.
    static constexpr uint8_t kHeldByTarget = 0x40;

    // The end marker of a clip chain (the pointer value 1); never dereferenced.
    static RColor* clipChainEnd() { return reinterpret_cast<RColor*>(uintptr_t { 1 }); }
    static bool isClipChainEnd(const RColor* fill) { return reinterpret_cast<uintptr_t>(fill) == 1; }

    // A shared fill has no per-worker copies table.
    explicit RColor(bool shared = false);
    // Constructs a fill in memory the caller provides (at least sizeof(RColor), suitably aligned).
    static RColor* create(void* memory, bool shared);
    virtual ~RColor();
    RColor(const RColor&) = delete;
    RColor& operator=(const RColor&) = delete;

    // The instance that paints for the raster: the fill itself on a main raster, else the worker's
    // copy, made in the raster's temporary memory on first use (null when that memory is used up).
    virtual RColor* cloneForRaster(RRaster* raster);

    // Switches the kind: frees the old record and the bounds pair and makes the new record (zeroed,
    // except a solid fill's); nothing when the type is unchanged and (solid or a record exists).
    void setType(uint8_t newType);
    // A solid colour, the transform applied when given and not the identity; alpha above 254 is
    // opaque, else the colour lanes are premultiplied as lane * (alpha + 1) >> 8.
    void setSolid(const ColorTransform* cxform, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
    // A bitmap fill (the movie format's codes 0x40-0x43 in its style byte); transparent where the
    // bitmap has alpha or the transform lowers it. A missing or empty bitmap gives transparent black.
    void setBitmap(const ColorTransform* cxform, FillBitmap* bits, const MATRIX& matrix, bool clipped, bool smoothed);
    // A gradient; cxform is required (the identity when there is none) and transforms every stop
    // colour unless it is the identity. A non-zero focal value, or a radial gradient with spread bits
    // 0xc, gives the focal kind with the focal value sign-extended from 9 bits.
    void setGradient(const ColorTransform& cxform, bool linear, uint8_t spreadBits, int32_t focal, const MATRIX& matrix,
        const GradientStops& gradient);
    // A shader fill painted by the kernel's instances (a ShaderInterpreter made with its per-thread
    // instances; null paints nothing): every input of the instance gets the identity step and the
    // half-pixel offset and is read by coordinates; the fill is translucent. The matrix is the
    // placement; the painters' device-to-shader matrix starts as the same and is prepared by the
    // shape's owner.
    void setShader(const ColorTransform* cxform, const MATRIX& matrix, ShaderInterpreter* shader);
    // Makes this fill a copy of source for painting beside it: the kind, the record (without the
    // painters' state; a shader fill's copy runs the same instances), the colour, blend mode and
    // paint order; unprepared. False, and nothing changed, for kinds that cannot be copied
    // (glyph-run, clip and clearing fills).
    bool copyFrom(const RColor& source);
    // Two rectangles, created empty on first request.
    SRECT* bounds();
    // Releases what buildCache made and the per-worker copies.
    void freeCache();
    void forgetClones(bool followClipChain);
    // Prepares the fill for painting into the raster: installs the painters of its kind and marks it
    // prepared. Without a raster or a raster target it stays unprepared with no-op painters.
    void buildCache(RRaster* rasterToPaint);

    // Sets current, with the settle steps worked out from it: the way a solid fill's colour is set.
    void setCurrent(RGBI colour)
    {
        current = colour;
        keepSettleSteps();
    }

    // For a clearing fill writes a transparent pixel at x of the raster's current row; otherwise
    // nothing.
    static void defaultBuildPixel(RColor* fill, int32_t x);

    bool isPrepared() const { return flags & kCacheBuilt; }
    // Opaque in the scanline core's sense: no blending, no clipping and no layers.
    bool isOpaque() const { return blendMode == 0 && !clipChain && !layers; }
    SolidFillData* solidData() const { return static_cast<SolidFillData*>(typeData); }
    GradientFill* gradientData() const { return static_cast<GradientFill*>(typeData); }
    BitmapFillData* bitmapData() const { return static_cast<BitmapFillData*>(typeData); }
    // The glyph store of a glyph-run fill (types 3 and 4), made by setType.
    GlyphStore* glyphStore() const { return static_cast<GlyphStore*>(typeData); }
    static bool isGlyphType(uint8_t kind) { return kind == kGlyphSubpixel || kind == kGlyphGrey; }

    // The fields a crossing of the scanline core reads come first, within the record's first 64
    // bytes: with 16,000 fills active a crossing is mostly the wait for the fill's cache lines.
    // Paint order, higher is nearer: the raster's layer number in the high 16 bits and the order
    // within the shape in the low 16 bits.
    uint32_t order = 0;
    // 0 opaque, 1 transparent; a layer's blend mode while a layered span is composed.
    uint8_t blendMode = 0;
    // The even-odd flag or winding count while painting; the hit counter in hit tests.
    uint8_t visible = 0;
    uint8_t type = kSolid;
    // The raster's index of its active fills (ActiveFillIndex) while the fill is active: its key in
    // the list's order, what it counts for and, while the index holds it in its tree, the leaf that
    // holds it (a removal starts there); the links of the list only while the index walks the list
    // alone. Where it last went in and left from while the index held it in its tree (the number of
    // the leaf and the entries in it), or the ranks it went in and left at while every fill was in the
    // index's arrays, are where the index looks first the next time: it checks them, any value is
    // safe.
    uint8_t activeKinds = 0;
    uint8_t activeEntryIn = 0;
    uint8_t activeEntryOut = 0;
    // The fill's entry in the index's pool of fills deep below the stacks, while it is pooled.
    uint16_t activePoolAt = 0;
    uint32_t activeNodeIn = 0;
    uint64_t activeKey = 0;
    RColor* clipChain = nullptr;
    LayerRecord* layers = nullptr;
    // Read only while the index keeps its tree or walks its list: after the fields every crossing
    // reads (up to layers, 48 bytes), so that a crossing mostly touches one cache line of the fill.
    ActiveFillNode* activeLeaf = nullptr;
    RColor* activeNext = nullptr;
    RColor* activePrev = nullptr;
    RGBI current {};
    uint8_t flags = 0;
    uint32_t pixelKey = kNoPixel;
    RRaster* raster = nullptr;
    RColor* next = nullptr;
    void* shader = nullptr;
    DrawRunFn drawRun;
    CompositeSpanFn compositeSpan;
    BuildPixelFn buildPixel;
    SRECT* boundsPair = nullptr;
    RColor** clones = nullptr;
    uint8_t savedType = 0;
    void* typeData = nullptr;
    // A solid colour as the settle of a deep stack steps it (settledColour): its four lanes each
    // twice over, then (256 - alpha) << 8 in every 16-bit lane (0 for alpha 0), then the ends a settle
    // starts from when the fill is its bottom one (each lane over 0, then over 255, the alpha over 255
    // at 256), worked out from current whenever a solid fill's colour is set (setCurrent), so
    // that a step takes them as they are.
    alignas(16) uint16_t settleSteps[24] = {};

protected:
    struct CopyTag { };
    // Works settleSteps out from current.
    void keepSettleSteps();
    RColor(CopyTag) { }

private:
    void freeTypeData();
    // Unlocks and frees what a bitmap or perspective fill's preparation made.
    void releasePainterState();
    RColor* makeCopy(RRaster* band);
};

} // namespace tapestry
