#pragma once

#include "platform/ios/DoubleRect.h"
#include "platform/ios/view/CTStageView.h"

#include <cstdint>

namespace tapestry {

// One rotation of the stage's root view from an interface orientation to another: the turn in degrees,
// how long it animates, the view's bounds and transform afterwards. The status bar frames are those
// before and after the status bar turned, each kept turned by its own orientation's angle.
class CTViewRotationContext {
public:
    using Rect = CTStageView::Rect;

    // The angle of an interface orientation: 1 0°, 2 180°, 3 90°, 4 270°, any other 0°.
    static int32_t angleOf(int32_t orientation);
    // The identity transform, and a rotation by degrees.
    static DoubleMatrix identity() { return { 1, 0, 0, 1, 0, 0 }; }
    static DoubleMatrix rotation(double degrees);
    // The transform that applies first then second (x' = tx + x a + y c, y' = ty + x b + y d).
    static DoubleMatrix concat(const DoubleMatrix& first, const DoubleMatrix& second);
    // The rectangle's bounds after the transform.
    static Rect apply(const DoubleMatrix& matrix, const Rect& rect);

    // A rotation of a view with these bounds and this transform; animationDuration is the status bar's
    // orientation animation duration (a quarter turn takes it, a half turn twice it).
    CTViewRotationContext(const Rect& viewBounds, const DoubleMatrix& viewTransform, int32_t beforeOrientation,
        int32_t afterOrientation, const Rect& beforeStatusBarFrame, const Rect& afterStatusBarFrame,
        double animationDuration);

    int32_t beforeOrientation() const { return m_beforeOrientation; }
    int32_t afterOrientation() const { return m_afterOrientation; }
    int32_t rotationDelta() const { return m_rotationDelta; }
    double rotationTime() const { return m_rotationTime; }
    const DoubleMatrix& oldTransform() const { return m_oldTransform; }
    const DoubleMatrix& newTransform() const { return m_newTransform; }
    const Rect& newBounds() const { return m_newBounds; }
    const Rect& beforeStatusBarFrame() const { return m_beforeStatusBarFrame; }
    const Rect& afterStatusBarFrame() const { return m_afterStatusBarFrame; }

private:
    int32_t m_beforeOrientation;
    int32_t m_afterOrientation;
    DoubleMatrix m_oldTransform;
    DoubleMatrix m_newTransform;
    Rect m_newBounds;
    Rect m_beforeStatusBarFrame;
    Rect m_afterStatusBarFrame;
    int32_t m_rotationDelta;
    double m_rotationTime = 0;
};

} // namespace tapestry
