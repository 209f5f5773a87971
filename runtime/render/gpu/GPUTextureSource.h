#pragma once

#include <cstdint>

namespace tapestry {

class GLRenderer;

// A texture a program samples: its GL size, the size of its content (smaller when padded), its
// flags (bit 0 red and blue swapped, 2 transparent, 3 and 4 two-plane YUV, 5 mip levels, 6 padded,
// 7 BT.709, 8 SMPTE 240M, 9 FCC, 10 full-range luminance) and its binding.
class GPUTextureSource {
public:
    enum Flags : uint32_t {
        kSwapped = 0x1,
        kTransparent = 0x4,
        kYUVOpaque = 0x8,
        kYUVAlpha = 0x10,
        kMipLevels = 0x20,
        kPadded = 0x40,
        kBT709 = 0x80,
        kSMPTE240M = 0x100,
        kFCC = 0x200,
        kFullRange = 0x400,
    };
    virtual ~GPUTextureSource() = default;
    virtual int32_t textureWidth() const = 0;
    virtual int32_t textureHeight() const = 0;
    virtual int32_t contentWidth() const { return textureWidth(); }
    virtual int32_t contentHeight() const { return textureHeight(); }
    virtual uint32_t textureFlags() const { return 0; }
    // Filter mode 2 linear, anything else nearest.
    virtual bool bindTexture(GLRenderer& renderer, int32_t unit, int32_t level, int32_t filterMode) = 0;
    virtual void unbindTexture(GLRenderer&, int32_t) { }
};

// The frame source of a format 6 store whose frames the renderer draws from a texture the source
// keeps: the current frame, uploaded, or null when there is none to draw.
class GPUFrameTextureSource {
public:
    virtual ~GPUFrameTextureSource() = default;
    virtual GPUTextureSource* frameTexture() = 0;
};

// A paint of a fill: colour, bitmap or gradient.
struct GPUPaint {
    enum Kind : uint8_t { kColor = 0, kBitmap = 1, kGradient = 2 };
    uint8_t hasTransparency = 0;
    uint8_t kind = kColor;
};

struct GPUColorPaint : GPUPaint {
    uint32_t argb = 0xff000000u;
};

struct GPUBitmapPaint : GPUPaint {
    GPUBitmapPaint() { kind = kBitmap; }
    GPUTextureSource* texture = nullptr;
    int32_t repeat = 0;
    uint8_t smooth = 0;
    uint8_t projective = 0;
    uint8_t cachedValid = 0;
    uint8_t uvt = 0;
    // Bitmap pixels to object space: a, b, c, d, tx, ty.
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
    // The 4 x 4 texture matrix (columns), kept between draws while the matrix is valid.
    float cached[16] = {};
};

struct GPUGradient {
    int32_t type = 0; // 0 linear, 1 radial, 2 radial with focal point
    int32_t spread = 0; // 0 pad, 1 repeat, 2 reflect
    int32_t interpolation = 0; // 1 linear RGB, else sRGB
    float focal = 0;
    int32_t count = 0;
    uint8_t ratios[16] = {};
    uint32_t colors[16] = {};
    uint32_t hash = 0;
};

struct GPUGradientPaint : GPUPaint {
    GPUGradientPaint() { kind = kGradient; }
    GPUGradient gradient;
    // Gradient space (the -16384..16384 square) to object space.
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
};

struct GPUStrokeStyle {
    float width = 0;
    float miterLimit = 3;
    int32_t scaleMode = 0; // 0 normal, 2 horizontal only, 4 vertical only, 6 none
};

} // namespace tapestry
