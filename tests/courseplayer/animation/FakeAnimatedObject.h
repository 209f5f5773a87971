/*
 * Stands in for the stage object that animations act on, so a test can set plain fields as input,
 * run an animation against the interface and read back what it did. Most setters overwrite one
 * field, so just the last value survives, while colour and saturation effects pile up in lists in
 * call order. Mask drawing and the removals become text in the journal, which keeps their order
 * relative to one another but not to the effects. The free function above the class builds a
 * colour segment whose omitted brightness and saturation expressions are "0".
 */
#pragma once

#include "courseplayer/animation/tweens/TweenBasedAnimation.h"

#include <map>
#include <string>
#include <vector>

namespace tapestry::test {

// A colour segment of the data: tint colour and strength, brightness and saturation at both ends.
inline animation::ColorSegmentData colourSegment(animation::Expression tint, animation::Expression fromTint,
    animation::Expression toTint, animation::Expression fromBrightness = u"0",
    animation::Expression toBrightness = u"0", animation::Expression fromSaturation = u"0",
    animation::Expression toSaturation = u"0")
{
    animation::ColorSegmentData segment;
    segment.tintcolor = std::move(tint);
    segment.starttintpercent = std::move(fromTint);
    segment.endtintpercent = std::move(toTint);
    segment.startbrightness = std::move(fromBrightness);
    segment.endbrightness = std::move(toBrightness);
    segment.startsaturation = std::move(fromSaturation);
    segment.endsaturation = std::move(toSaturation);
    return segment;
}

// An animated object of plain C++: named numeric properties and course variables, the figures the
// tweens read, and a journal of what an animation does to it.
class FakeAnimatedObject : public animation::StageObjectHost {
public:
    // An unknown property is NaN, not 0, so a misspelt or unset name spreads through the
    // arithmetic instead of passing for a real value. An unknown variable is reported as nullopt
    // instead.
    double propertyNumber(std::u16string_view name) override
    {
        auto found = properties.find(std::u16string(name));
        return found == properties.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
    }
    std::optional<double> variableValue(std::u16string_view name) override
    {
        auto found = variables.find(std::u16string(name));
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    }
    double rotateXPos() override { return rotateX; }
    double rotateYPos() override { return rotateY; }
    // These read preset fields that setScale and setRotation do not touch: after setScale(2, 2)
    // scaleX() still gives 1, and the written pair sits in scale.
    double scaleX() override { return scaleFactorX; }
    double scaleY() override { return scaleFactorY; }
    double width() override { return objectWidth; }
    double height() override { return objectHeight; }
    std::optional<animation::Rect> boundingRect() override { return bounds; }
    double parentGlobalRotation() override { return parentRotation; }

    animation::Point rawPosition() override { return raw; }
    void setRotation(double r) override { rotation = r; }
    void setScale(double sx, double sy) override { scale = { sx, sy }; }
    // Only this call sets the flag that hasTransformWrapper reports, and no method clears it;
    // setWrapperMatrix does not depend on it.
    void wrapForTransform() override { wrapped = true; }
    animation::Rect ownBounds() override { return own; }
    void setSkew(int32_t x, int32_t y) override { skew = { static_cast<double>(x), static_cast<double>(y) }; }
    bool hasTransformWrapper() override { return wrapped; }
    void setWrapperMatrix(const animation::PlaneMatrix& m) override { wrapper = m; }
    // Overwrites and does not add up: two calls with 5 leave 5, not 10.
    void offsetCenter(double x, double y) override { centre = { x, y }; }
    void drawMask(animation::MaskTween& mask, double p) override
    {
        // std::to_string writes six decimals, so a p of 0.5 ends the entry with 0.500000.
        journal.push_back("mask " + std::string(mask.type().begin(), mask.type().end()) + " " + std::to_string(p));
    }
    void removeAnimationMask() override { journal.push_back("remove mask"); }
    void applyColorTransform(const animation::ColorEffect& e) override { colors.push_back(e); }
    // The removals leave colors and saturations as they are, so effects applied earlier can still
    // be checked afterwards.
    void removeColorTransforms() override { journal.push_back("remove colour"); }
    void applyColorMatrix(const animation::SaturationEffect& e) override { saturations.push_back(e); }
    void removeColorMatrixes() override { journal.push_back("remove matrixes"); }
    void setAlpha(double a) override { alpha = a; }
    bool isSlide() override { return slide; }
    animation::PlaneMatrix transformMatrix() override { return matrix; }
    // Unlike the other setters, this one feeds its getter: the next transformMatrix call returns
    // the matrix set here.
    void setTransformMatrix(const animation::PlaneMatrix& m) override { matrix = m; }

    std::map<std::u16string, double> properties, variables;
    double rotateX = 0, rotateY = 0, scaleFactorX = 1, scaleFactorY = 1, objectWidth = 0, objectHeight = 0;
    double parentRotation = 0;
    std::optional<animation::Rect> bounds;
    animation::Point raw, centre, scale { 1, 1 }, skew;
    animation::Rect own;
    double rotation = 0, alpha = 1;
    bool wrapped = false, slide = false;
    std::optional<animation::PlaneMatrix> wrapper;
    animation::PlaneMatrix matrix;
    std::vector<animation::ColorEffect> colors;
    std::vector<animation::SaturationEffect> saturations;
    std::vector<std::string> journal;
};

} // namespace tapestry::test
