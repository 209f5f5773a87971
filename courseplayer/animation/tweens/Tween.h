#pragma once

#include "courseplayer/animation/tweens/Easing.h"
#include "courseplayer/animation/tweens/MotionPath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The tween engine without the VM: one tween entry of an animation's data (when it starts, how
// long it lasts, the property tweens it holds) and each property tween, a pure function of the
// time inside its entry. The easing is applied once over the whole chain of a tween's segments.
namespace tapestry::animation {

// ---- the data of one entry, as the course data model reads it ----

struct TweenTiming {
    int32_t duration = 0;
    std::u16string easing, easingdir;
};

struct ScalarSegmentData {
    Expression start, dstart, end, dend;
};
struct ScalarTweenData : TweenTiming {
    std::optional<std::vector<ScalarSegmentData>> path;
};

struct ScaleSegmentData {
    Expression startx, starty, dsx, dsy, endx, endy, dex, dey;
    bool startrelative = false, endrelative = false;
};
struct ScaleTweenData : TweenTiming {
    bool textonly = false, useglobalaxes = false;
    std::optional<std::vector<ScaleSegmentData>> path;
};

struct SkewSegmentData {
    Expression startx, starty, dstartx, dstarty, endx, endy, dendx, dendy;
    Expression startstretchx, startstretchy, endstretchx, endstretchy;
};
struct SkewTweenData : TweenTiming {
    bool useglobalaxes = false;
    std::u16string corner;
    std::optional<PointData> regpoint;
    std::optional<std::vector<SkewSegmentData>> path;
};

struct SegmentTransform {
    std::u16string kind; // "position", "rotation", "scale" or "skew"
    PointData value;
};
struct MatrixSegmentData {
    std::vector<SegmentTransform> start, end;
};
struct MatrixTweenData : TweenTiming {
    std::optional<std::vector<MatrixSegmentData>> path;
};

struct PositionTweenData : TweenTiming {
    bool relativerotation = false, relativestartpoint = false, absolutetextstart = false, absolutetextend = false;
    std::optional<std::vector<SegmentData>> path;
};

struct ColorSegmentData {
    Expression tintcolor, starttintpercent, endtintpercent, startbrightness, endbrightness, startsaturation,
        endsaturation;
};
struct ColorTweenData : TweenTiming {
    bool border = false, fill = false, text = false, resetbefore = false, resetafter = false;
    std::optional<std::vector<ColorSegmentData>> path;
};

struct MaskTweenData : TweenTiming {
    std::u16string type, effecttype;
};

struct TweenEntryData {
    int32_t time = 0, duration = 0;
    std::optional<PositionTweenData> position;
    std::optional<ScaleTweenData> scale;
    std::optional<MatrixTweenData> matrix;
    std::optional<SkewTweenData> skew;
    std::optional<ScalarTweenData> rotation, alpha;
    std::optional<std::vector<ColorTweenData>> colors;
    std::optional<MaskTweenData> mask;
};

// ---- tweens ----

// Duration and easing of one property tween, and its progress: the eased share of a distance.
class Tween {
public:
    Tween(AnimatedObject* target, const TweenTiming& timing);
    virtual ~Tween() = default;
    // Times below 0 act as 0 and beyond the duration as the duration; a duration below 1 gives
    // the whole distance, or 0 in reverse.
    double distanceAtTime(double distance, double time, bool reverse) const;
    int32_t duration() const { return m_duration; }
    EasingFamily family() const { return m_family; }

protected:
    // An absent or empty expression gives the fallback; anything else is read with fallback 0.
    double value(const Expression& expression, double fallback = 0) const;
    AnimatedObject* m_target;

private:
    int32_t m_duration;
    std::u16string m_direction;
    EasingFamily m_family = EasingFamily::Quadratic;
};

// Alpha and rotation: a chain of number segments; NaN when the path has no segment.
class ScalarTween final : public Tween {
public:
    ScalarTween(AnimatedObject* target, const ScalarTweenData& data);
    double valueAtTime(int32_t time, bool reverse) const;

private:
    struct Piece {
        double start, end, length;
        bool reverse;
    };
    std::vector<Piece> m_segments;
    double m_length = 0;
};

// Scale (percent) and skew (degrees): a chain of plane segments; nothing when the path is empty.
class PlanarTween final : public Tween {
public:
    PlanarTween(AnimatedObject* target, const ScaleTweenData& data);
    PlanarTween(AnimatedObject* target, const SkewTweenData& data);
    std::optional<Point> valueAtTime(int32_t time, bool reverse) const;
    bool applyToTextOnly() const { return m_textOnly; }
    std::optional<Point> skewRegPoint() const { return m_skewReg; }

private:
    struct Piece {
        Point start, delta;
        double length;
        Point at(double position) const;
    };
    void add(Point start, Point end);
    std::vector<Piece> m_segments;
    double m_length = 0;
    bool m_textOnly = false;
    std::optional<Point> m_skewReg;
};

// Position along a chain of path segments, with the heading of the path when it orients the
// object; nothing when the path has no segment.
class PositionTween final : public Tween {
public:
    PositionTween(AnimatedObject* target, const PositionTweenData& data);
    std::optional<RotationPoint> pointAtTime(int32_t time, bool reverse) const;
    bool orientToPath() const { return m_orientToPath; }
    bool isRelative() const { return m_relativeStart; }
    bool absoluteTextStart() const { return m_absoluteTextStart; }
    bool absoluteTextEnd() const { return m_absoluteTextEnd; }
    double initRotation() const { return m_initRotation; }

private:
    std::vector<std::unique_ptr<Segment>> m_segments;
    double m_length = 0;
    bool m_orientToPath, m_relativeStart, m_absoluteTextStart, m_absoluteTextEnd;
    bool m_closedPath = false;
    double m_initRotation = 0;
};

// Global-axes scale and skew and matrix elements of one entry folded into one chain of matrix
// segments, each one distance unit.
class MatrixTween final : public Tween {
public:
    MatrixTween(AnimatedObject* target, const TweenTiming& timing, double initRotation);
    void addScale(const ScaleTweenData& data, double initRotation);
    void addSkew(const SkewTweenData& data, double initRotation);
    void addMatrix(const MatrixTweenData& data);
    std::optional<PlaneMatrix> matrixAtTime(int32_t time, bool reverse) const;
    int32_t segmentCount() const { return m_length; }
    // Where a skew of the corner turns about, for the object's bounds and rotation in degrees.
    static Point skewPivot(std::u16string_view corner, double rotation, double width, double height);

private:
    struct Piece {
        PlaneMatrix start, end;
    };
    template <typename Element, typename Build> void merge(const std::vector<Element>& path, Build build);
    std::vector<Piece> m_segments;
    int32_t m_length = 0;
    double m_initRotation;
    bool m_zeroScaleAtEnd = false;
};

// The colour effect of a colour tween at one time: the tint and the brightness as multipliers
// and offsets of red, green and blue, and the parts of the object it is for.
struct ColorEffect {
    bool text = false, border = false, fill = false, resetBefore = false, resetAfter = false;
    uint32_t tintColor = 0;
    double tintPercent = 0;
    double brightness = 0; // -1 to 1, acting on the colour before the tint
    // A neutral effect that removes the tween's effect once its entry is over.
    bool neutral = false;
};
struct SaturationEffect {
    bool text = false, border = false, fill = false;
    double saturation = 0;
    bool neutral = false;
};

// Tint, brightness and saturation, each on its own distance along the segments.
class ColorTween final : public Tween {
public:
    ColorTween(AnimatedObject* target, const ColorTweenData& data);
    ColorEffect colorTransformAtTime(int32_t time, bool reverse) const;
    // Nothing while the saturation is 0.
    std::optional<SaturationEffect> colorMatrixAtTime(int32_t time, bool reverse) const;
    uint32_t tintColorAtTime(int32_t time, bool reverse) const;
    double tintPercentAtTime(int32_t time, bool reverse) const;
    double brightnessAtTime(int32_t time, bool reverse) const;
    double saturationAtTime(int32_t time, bool reverse) const;
    bool applyToText() const { return m_flags.text; }
    bool applyToBorder() const { return m_flags.border; }
    bool applyToFill() const { return m_flags.fill; }
    bool resetBefore() const { return m_flags.resetBefore; }
    bool resetAfter() const { return m_flags.resetAfter; }

    // "#RRGGBB" or "RRGGBB": the leading hexadecimal digits; absent text gives the fallback.
    static uint32_t hexStringToUint(const Expression& text, uint32_t fallback = 0);

private:
    struct Piece {
        uint32_t tintColor;
        int32_t start[3], end[3]; // tint percent, brightness, saturation
    };
    double quantityAtTime(int quantity, int32_t time, bool reverse, const Piece** at) const;
    std::vector<Piece> m_segments;
    double m_lengths[3] = { 0, 0, 0 };
    ColorEffect m_flags;
};

// A reveal mask over the entry: the mask kind and whether, at a time, the mask is drawn (at the
// eased progress) or removed.
class MaskTween final : public Tween {
public:
    static constexpr const char16_t* KINDS[16] = { u"blinds", u"box", u"checkerboard", u"circle", u"clock", u"comb",
        u"diamond", u"dissolve", u"full", u"plus", u"randombars", u"split", u"strips", u"wedge", u"wheel", u"wipe" };
    MaskTween(AnimatedObject* target, const MaskTweenData& data);
    // The progress to draw at, or nothing when the object is shown whole: an entrance that is
    // over, an exit not yet begun, or a kind with no mask.
    std::optional<double> drawProgressAtTime(int32_t time, bool reverse) const;
    const std::u16string& type() const { return m_type; }
    bool known() const { return m_known; }
    int32_t startTime = 0;
    bool textOnly = false;

private:
    std::u16string m_type;
    bool m_exit;
    bool m_known = false;
};

// One tween entry at run time.
class TweenEvent {
public:
    TweenEvent(AnimatedObject* target, const TweenEntryData& data, double initRotation = 0);
    int32_t startTime() const { return m_startTime; }
    int32_t duration() const { return m_duration; }
    int32_t endTime() const { return m_startTime + m_duration; }
    bool orientToPath() const { return m_position && m_position->orientToPath(); }
    bool absoluteTextStart() const { return m_position && m_position->absoluteTextStart(); }
    bool absoluteTextEnd() const { return m_position && m_position->absoluteTextEnd(); }
    bool isRelative() const { return m_position && m_position->isRelative(); }
    bool scaleTextOnly() const { return m_scale && m_scale->applyToTextOnly(); }
    bool hasMatrixTween() const { return m_matrix != nullptr; }
    bool hasScaleTween() const { return m_scale != nullptr; }
    bool hasSkewTween() const { return m_skew != nullptr; }

    std::optional<PlaneMatrix> matrixAtTime(int32_t time, bool reverse) const;
    std::optional<RotationPoint> pointAtTime(int32_t time, bool reverse) const;
    double rotationAtTime(int32_t time, bool reverse) const;
    std::optional<Point> scaleAtTime(int32_t time, bool reverse) const;
    std::optional<Point> skewAtTime(int32_t time, bool reverse = false) const;
    double alphaAtTime(int32_t time, bool reverse) const;
    std::optional<Point> skewRegPoint() const;
    // Nothing when the entry has no colour tweens or none of them answers.
    std::optional<std::vector<ColorEffect>> colorTransformsAtTime(int32_t time, bool reverse) const;
    std::optional<std::vector<SaturationEffect>> colorMatrixesAtTime(int32_t time, bool reverse) const;
    MaskTween* maskTween() const { return m_mask.get(); }
    const std::shared_ptr<MaskTween>& sharedMaskTween() const { return m_mask; }

private:
    void addOrUpdateMatrix(const TweenTiming& timing, double initRotation);
    AnimatedObject* m_target;
    int32_t m_startTime, m_duration;
    std::unique_ptr<PositionTween> m_position;
    std::unique_ptr<ScalarTween> m_rotation, m_alpha;
    std::unique_ptr<PlanarTween> m_scale, m_skew;
    std::unique_ptr<MatrixTween> m_matrix;
    std::vector<std::unique_ptr<ColorTween>> m_colors;
    bool m_hasColors = false;
    std::shared_ptr<MaskTween> m_mask;
};

} // namespace tapestry::animation
