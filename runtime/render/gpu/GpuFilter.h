#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/gpu/GPUResource.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BlurFilter;
class DropShadowFilter;
class GradientRamp;
class ColorMatrixFilter;
class ConvolutionFilter;
class DisplacementMapFilter;
class GLTexture;
class GLRenderer;
class GLSLProgram;
class GLSLProgramBuilder;
class GPUTextureSource;
struct RenderContext;

// One full-quad pass of a GPU filter, filled by the filter before the pass is drawn.
struct FilterPass {
    enum Flags : uint8_t {
        kClear = 0x01,
        // Only the margin between innerRect and outerRect is cleared (with kClear).
        kClearMargins = 0x02,
        kMipmaps = 0x04,
        // Texture 0 is the saved filter layer, texture 1 the current source.
        kTwoSources = 0x08,
        // Drawn into the saved filter layer rather than the scratch layer.
        kIntoSaved = 0x40,
        // The fragment code starts from the constant colour 1.0 rather than the source.
        kConstantStart = 0x80,
    };

    uint8_t flags = 0;
    // 1 samples the sources with linear filtering, anything else nearest.
    int32_t linear = 0;
    // The pass kind and its options: part of the program key.
    uint32_t programCode = 0;
    // x0, y0, x1, y1.
    float texture0Rect[4] = {};
    float sourceRect[4] = {};
    float destRect[4] = {};
    SRECT targetRect {};
    SRECT innerRect {};
    SRECT outerRect {};
    float offsetX = 0;
    float offsetY = 0;
    float clearColour[4] = {};
};

// {min(ceil x0, floor x1), max(...)} per axis, and the outward form (floor x0, ceil x1).
SRECT roundRectInward(const float rect[4]);
SRECT roundRectOutward(const float rect[4]);
// destRect rounded to the nearest integers.
SRECT roundRectNearest(const float rect[4]);

// The blur radii (target pixels) of a quality, blur amounts and scales: 0 at quality 0, else half
// blurSpreadForQuality times max(1, 1 + (blur - 1) x scale) per axis; a radius of 1 or less is 0.
void blurRadius(
    int32_t quality, double blurX, double blurY, float scaleX, float scaleY, float& radiusX, float& radiusY);

// Halvings of an image of the size until the radius is at most 4: their count and the size ratio
// between the full and the halved image.
void planDownsample(float radius, int32_t size, int32_t& count, float& factor);

// Texture reads per axis for a radius at a downsampling factor: 0, 3, 5, 7 or 9.
int32_t blurTapCount(float radius, float factor);

// The separable blur kernel of n taps (3 to 9) as linear-sampled pairs: h + 1 weights and h offsets
// in texels (h = n / 2), box weights (quality 1) or Gaussian ones with sigma a third of the radius.
void blurKernel(int32_t taps, float radius, float factor, bool box, float weights[5], float offsets[4]);

// The GPU side of a bitmap filter: a few full-quad passes between the renderer's filter layers, the
// last one of the last filter drawn into the destination. Each pass gets a generated program, cached
// by its code. A resource of the renderer: when the GL context goes, the filter deletes it and makes
// a new one on its next GPU draw.
class GpuFilter : public BitmapFilterGpuObject, public GPUResource {
public:
    GpuFilter(GLRenderer& renderer, BitmapFilter& filter);

    // Runs the passes from the source (its region currentRect, in pixels of its texture with y from
    // the bottom) and leaves the output in the renderer's current-result layer, or draws it into the
    // top target at outRect when last. currentRect and outRect then describe the output. 1 on
    // success, 0 when a pass program could not be made (nothing more is drawn).
    int32_t run(GPUTextureSource& source, bool isLastFilter, SRECT& currentRect, float outRect[4],
        const RenderContext* destination, float scaleX, float scaleY);

    // The filter lets go of its GPU side (this object).
    void releaseGL() override { m_filter.releaseGL(); }
    bool restoreGL() override { return true; }

    BitmapFilter& filter() const { return m_filter; }

protected:
    // The number of passes (at least 1).
    virtual int32_t prepare(const SRECT& currentRect, const float outRect[4]) = 0;
    virtual void setupPass(int32_t index, const SRECT& currentRect, const SRECT& rectCopy, FilterPass& pass) = 0;
    virtual void emitFragmentCode(int32_t, GLSLProgramBuilder&) { }
    virtual void setUniforms(int32_t, float, float, float, float, const FilterPass&, GLSLProgram&) { }
    virtual void afterPass(int32_t) { }

    GLRenderer& m_renderer;
    float m_scaleX = 1;
    float m_scaleY = 1;

private:
    GLSLProgram* buildProgram(int32_t index, bool finalPass, const FilterPass& pass, const RenderContext* destination);
    void drawPass(GLSLProgram& program, GPUTextureSource* texture0, GPUTextureSource& source, int32_t targetWidth,
        int32_t targetHeight, int32_t index, int32_t blendState, const FilterPass& pass,
        const RenderContext* destination);
    void bindSource(GPUTextureSource& source, int32_t unit, const FilterPass& pass);
    void clearMargins(const SRECT& inner, const SRECT& outer);

    BitmapFilter& m_filter;
};

// A colour matrix in one pass on the unpremultiplied colour.
class GpuColorMatrixFilter final : public GpuFilter {
public:
    GpuColorMatrixFilter(GLRenderer& renderer, ColorMatrixFilter& filter);

private:
    int32_t prepare(const SRECT&, const float[4]) override { return 1; }
    void setupPass(int32_t index, const SRECT& currentRect, const SRECT& rectCopy, FilterPass& pass) override;
    void emitFragmentCode(int32_t index, GLSLProgramBuilder& builder) override;
    void setUniforms(int32_t index, float texel0X, float texel0Y, float texel1X, float texel1Y, const FilterPass& pass,
        GLSLProgram& program) override;

    ColorMatrixFilter& m_matrix;
};

// A convolution: an unpremultiplying pass (with a margin in the filter colour when not clamped),
// then the kernel pass; an empty kernel copies. Kernels of 36 or more elements are left unapplied.
class GpuConvolutionFilter final : public GpuFilter {
public:
    static constexpr int32_t kMaxKernel = 36;

    GpuConvolutionFilter(GLRenderer& renderer, ConvolutionFilter& filter);

private:
    int32_t prepare(const SRECT& currentRect, const float outRect[4]) override;
    void setupPass(int32_t index, const SRECT& currentRect, const SRECT& rectCopy, FilterPass& pass) override;
    void emitFragmentCode(int32_t index, GLSLProgramBuilder& builder) override;
    void setUniforms(int32_t index, float texel0X, float texel0Y, float texel1X, float texel1Y, const FilterPass& pass,
        GLSLProgram& program) override;
    int32_t count() const;

    ConvolutionFilter& m_convolution;
    float m_halfX = 0;
    float m_halfY = 0;
};

// A displacement map in one pass that reads the map's texture on unit 2; without a map, or with no
// channel named for either axis, a copy. In colour mode the result grows by the largest displacement
// the map can give on each side.
class GpuDisplacementMapFilter final : public GpuFilter {
public:
    GpuDisplacementMapFilter(GLRenderer& renderer, DisplacementMapFilter& filter);

private:
    int32_t prepare(const SRECT& currentRect, const float outRect[4]) override;
    void setupPass(int32_t index, const SRECT& currentRect, const SRECT& rectCopy, FilterPass& pass) override;
    void emitFragmentCode(int32_t index, GLSLProgramBuilder& builder) override;
    void setUniforms(int32_t index, float texel0X, float texel0Y, float texel1X, float texel1Y, const FilterPass& pass,
        GLSLProgram& program) override;
    void afterPass(int32_t index) override;
    char channelLetter(int32_t component) const;

    DisplacementMapFilter& m_displacement;
    GLTexture* m_map = nullptr;
    bool m_swapRB = false;
    bool m_skip = true;
    float m_padX = 0, m_padY = 0;
    float m_sourceWidth = 0, m_sourceHeight = 0;
    float m_mapScaleX = 1, m_mapScaleY = 1, m_mapOffsetX = 0, m_mapOffsetY = 0;
};

// A blur: copy into a target with a 16-pixel transparent margin, halvings until the radius is at
// most 4, a horizontal and a vertical pass of at most 9 reads, and the scale back to full size grown
// by ceil(radius) on each side. Quality 0 copies.
class GpuBlurFilter final : public GpuFilter {
public:
    GpuBlurFilter(GLRenderer& renderer, BlurFilter& filter);

private:
    int32_t prepare(const SRECT& currentRect, const float outRect[4]) override;
    void setupPass(int32_t index, const SRECT& currentRect, const SRECT& rectCopy, FilterPass& pass) override;
    void emitFragmentCode(int32_t index, GLSLProgramBuilder& builder) override;
    void setUniforms(int32_t index, float texel0X, float texel0Y, float texel1X, float texel1Y, const FilterPass& pass,
        GLSLProgram& program) override;
    void addMargin(FilterPass& pass) const;

    BlurFilter& m_blur;
    float m_outWidth = 0, m_outHeight = 0;
    int32_t m_countX = 0, m_countY = 0;
    float m_radiusX = 0, m_radiusY = 0;
    float m_factorX = 1, m_factorY = 1;
    int32_t m_tapsX = 0, m_tapsY = 0;
    int32_t m_passCount = 1;
};

// The drop shadow, glow, bevel, gradient glow and gradient bevel: the object copied aside, its alpha
// (inverted for inner effects) blurred as the blur filter blurs, and a two-source pass that
// composites the shifted, coloured mask with the object by the inner, knockout, compositeSource,
// bevel and onTop options.
class GpuShadowFilter final : public GpuFilter {
public:
    GpuShadowFilter(GLRenderer& renderer, DropShadowFilter& filter);

private:
    int32_t prepare(const SRECT& currentRect, const float outRect[4]) override;
    void setupPass(int32_t index, const SRECT& currentRect, const SRECT& rectCopy, FilterPass& pass) override;
    void emitFragmentCode(int32_t index, GLSLProgramBuilder& builder) override;
    void setUniforms(int32_t index, float texel0X, float texel0Y, float texel1X, float texel1Y, const FilterPass& pass,
        GLSLProgram& program) override;
    void afterPass(int32_t index) override;
    uint32_t prefix() const;
    bool gradientType() const;
    void maskMargin(FilterPass& pass) const;
    void maskClearColour(FilterPass& pass) const;

    DropShadowFilter& m_shadow;
    float m_outWidth = 0, m_outHeight = 0;
    int32_t m_countX = 0, m_countY = 0;
    float m_radiusX = 0, m_radiusY = 0;
    float m_factorX = 1, m_factorY = 1;
    int32_t m_tapsX = 0, m_tapsY = 0;
    int32_t m_passCount = 0;
    SRECT m_objectRect {};
    float m_dx = 0, m_dy = 0;
    float m_finalSourceRect[4] = {};
    float m_padLeft = 0, m_padTop = 0, m_padRight = 0, m_padBottom = 0;
    GradientRamp* m_ramp = nullptr;
};

// The fragment and vertex lines of a blur pass of n taps (nothing below 3).
void emitBlurTaps(int32_t taps, GLSLProgramBuilder& builder);

} // namespace tapestry
