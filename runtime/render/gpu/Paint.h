#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class FillBitmap;
struct FloatMatrix;
struct MATRIX;

// Six 32-bit words of a morph's start or end matrix: a, b, c, d in 16.16, tx and ty in shape units.
struct FixedMatrix {
    int32_t a = 0x10000, b = 0, c = 0, d = 0x10000, tx = 0, ty = 0;

    // A fixed-form MATRIX copied; a float-form one's entries times 65536 truncated toward zero (held
    // to the 32-bit range, NaN as 0). The translations are copied.
    static FixedMatrix fromMatrix(const MATRIX& m);
    // The entries times 2^-16, the translations converted.
    FloatMatrix toFloat() const;
};

// Interpolation of morph values at t (16.16): colours per channel, rounding half up; matrices per
// word, rounding half up.
uint32_t lerpColor(uint32_t start, uint32_t end, int32_t t);
FixedMatrix lerpMatrix(const FixedMatrix& start, const FixedMatrix& end, int32_t t);

// What fills a region of a GPU shape: a solid colour, a bitmap or a gradient. Morph variants hold a
// start and an end value and compute the current one for a morph ratio.
class Paint {
public:
    enum Kind : int32_t { kColor = 0, kBitmap = 1, kGradient = 2 };

    explicit Paint(Kind kind)
        : kind(kind)
    {
    }
    virtual ~Paint() = default;
    // The current value for a morph ratio in [0, 1]; nothing for paints that do not morph.
    virtual void setRatio(float) { }

    uint8_t hasTransparency = 0;
    Kind kind;
};

class ColorPaint : public Paint {
public:
    ColorPaint()
        : Paint(kColor)
    {
    }
    void setColor(uint32_t argb)
    {
        color = argb;
        hasTransparency = (argb >> 24) < 255;
    }

    uint32_t color = 0xff000000u;
};

class BitmapFillPaint : public Paint {
public:
    BitmapFillPaint()
        : Paint(kBitmap)
    {
    }
    // The bitmap (borrowed) and whether any of its pixels is translucent.
    void setBitmap(FillBitmap* store, bool transparent)
    {
        bitmap = store;
        hasTransparency = transparent;
    }
    void setMatrixFixed(const MATRIX& m);
    void setMatrixFixed(const FixedMatrix& m);
    void setMatrix(const float m[6]);
    void setMatrix(const FloatMatrix& m);
    void setProjectiveMatrix(const float m[16]);

    FillBitmap* bitmap = nullptr;
    int32_t repeat = 0;
    uint8_t smooth = 0;
    uint8_t projective = 0;
    uint8_t cachedMatrixValid = 0;
    // Set by meshes that carry their own texture coordinates.
    uint8_t uvt = 0;
    // Bitmap pixels to shape units: a, b, c, d, tx, ty.
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
    float cachedTextureMatrix[16] = {};
};

class GradientPaint : public Paint {
public:
    enum Type : int32_t { kLinear = 0, kRadial = 1, kFocal = 2 };
    static constexpr int32_t kMaxStops = 16;
    static constexpr float kMaxFocalRatio = 0.9765625f;

    explicit GradientPaint(Type type)
        : Paint(kGradient)
        , type(type)
    {
    }
    void setStops(int32_t count, const uint32_t* colors, const uint8_t* ratios);
    void setSpread(int32_t value)
    {
        spread = value;
        rehash();
    }
    void setInterpolation(int32_t value)
    {
        interpolation = value;
        rehash();
    }
    void setFocalRatio(float value);
    // Maps the gradient square (-16384..16384) into shape units as the renderer samples it: [0, 1]
    // for linear gradients, [-1, 1] for radial ones.
    void setMatrix(const MATRIX& m);
    void setMatrix(const FixedMatrix& m);
    // The key of the gradient's colour ramp: count, type, interpolation and colours.
    void rehash();

    Type type;
    int32_t spread = 0;
    int32_t interpolation = 0;
    float focalRatio = 0;
    int32_t stopCount = 0;
    uint8_t ratios[kMaxStops] = {};
    uint32_t colors[kMaxStops] = {};
    uint32_t rampHash = 0;
    float matrix[6] = {};
};

// How a line style strokes: its paint (owned), width in shape units, miter limit, caps (0 round,
// 1 none, 2 square), join (0 round, 1 bevel, 2 miter) and scale mode (0 normal, 2 horizontal only,
// 4 vertical only, 6 none).
class StrokeStyle {
public:
    virtual ~StrokeStyle() = default;
    virtual void setRatio(float) { }

    void setPaint(std::unique_ptr<Paint> value) { paint = std::move(value); }
    void setWidth(uint32_t value) { width = float(value); }
    // 8.8 fixed point; below 1.0 counts as 1.0.
    void setMiterLimit(uint32_t value) { miterLimit = value < 256 ? 1.0f : float(value) / 256.0f; }

    std::unique_ptr<Paint> paint;
    float width = 0;
    float miterLimit = 4.0f;
    int32_t startCap = 0;
    int32_t endCap = 0;
    int32_t join = 0;
    int32_t scaleMode = 0;
};

class MorphColorPaint : public ColorPaint {
public:
    void setRatio(float ratio) override;

    uint32_t startColor = 0xff000000u;
    uint32_t endColor = 0xff000000u;
};

class MorphBitmapPaint : public BitmapFillPaint {
public:
    void setRatio(float ratio) override;

    FixedMatrix startMatrix;
    FixedMatrix endMatrix;
};

class MorphGradientPaint : public GradientPaint {
public:
    using GradientPaint::GradientPaint;
    void setRatio(float ratio) override;

    int32_t morphStopCount = 0;
    uint32_t startColors[kMaxStops] = {};
    uint32_t endColors[kMaxStops] = {};
    uint8_t startRatios[kMaxStops] = {};
    uint8_t endRatios[kMaxStops] = {};
    FixedMatrix startMatrix;
    FixedMatrix endMatrix;
    // The ratio the stops were last built for.
    float lastRatio = -1.0f;
};

class MorphStrokeStyle : public StrokeStyle {
public:
    void setRatio(float ratio) override;

    uint16_t startWidth = 1;
    uint16_t endWidth = 1;
};

} // namespace tapestry
