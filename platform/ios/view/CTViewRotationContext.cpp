#include "platform/ios/view/CTViewRotationContext.h"

#include <cmath>
#include <numbers>

namespace tapestry {

int32_t CTViewRotationContext::angleOf(int32_t orientation)
{
    switch (orientation) {
    case 2:
        return 180;
    case 3:
        return 90;
    case 4:
        return 270;
    default:
        return 0;
    }
}

DoubleMatrix CTViewRotationContext::rotation(double degrees)
{
    double radians = degrees * std::numbers::pi / 180;
    double cosine = std::cos(radians);
    double sine = std::sin(radians);
    return { cosine, sine, -sine, cosine, 0, 0 };
}

DoubleMatrix CTViewRotationContext::concat(const DoubleMatrix& t1, const DoubleMatrix& t2)
{
    return { t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
        t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty };
}

CTViewRotationContext::Rect CTViewRotationContext::apply(const DoubleMatrix& matrix, const Rect& rect)
{
    DoubleRect bounds
        = DoubleRect::transformBounds(matrix, { rect.x, rect.y, rect.x + rect.width, rect.y + rect.height });
    return { bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin };
}

CTViewRotationContext::CTViewRotationContext(const Rect& viewBounds, const DoubleMatrix& viewTransform,
    int32_t beforeOrientation, int32_t afterOrientation, const Rect& beforeStatusBarFrame,
    const Rect& afterStatusBarFrame, double animationDuration)
    : m_beforeOrientation(beforeOrientation)
    , m_afterOrientation(afterOrientation)
    , m_oldTransform(viewTransform)
    , m_newTransform(viewTransform)
    , m_beforeStatusBarFrame(apply(rotation(angleOf(beforeOrientation)), beforeStatusBarFrame))
    , m_afterStatusBarFrame(apply(rotation(angleOf(afterOrientation)), afterStatusBarFrame))
    , m_rotationDelta(angleOf(afterOrientation) - angleOf(beforeOrientation))
{
    int32_t delta = m_rotationDelta;
    bool quarter = delta == 90 || delta == -90 || delta == 270 || delta == -270;
    bool half = delta == 180 || delta == -180;
    if (quarter)
        m_rotationTime = animationDuration;
    else if (half)
        m_rotationTime = 2 * animationDuration;

    double beforeHeight = m_beforeStatusBarFrame.height;
    double afterHeight = m_afterStatusBarFrame.height;
    if (quarter)
        m_newBounds = { viewBounds.x, viewBounds.y, viewBounds.height + beforeHeight, viewBounds.width - afterHeight };
    else if (delta == 0 || half)
        m_newBounds = viewBounds;

    // The view's transform turned by the rotation, then moved by the status bar's heights.
    double degrees = 0;
    double tx = 0;
    double ty = 0;
    if (delta == 90 || delta == -270) {
        degrees = 90;
        tx = -0.5 * beforeHeight;
        ty = 0.5 * afterHeight;
    } else if (delta == 270 || delta == -90) {
        degrees = -90;
        tx = 0.5 * beforeHeight;
        ty = 0.5 * afterHeight;
    } else if (half) {
        degrees = delta;
        ty = afterHeight;
    }
    DoubleMatrix rotated = concat(rotation(degrees), viewTransform);
    m_newTransform = concat({ 1, 0, 0, 1, tx, ty }, rotated);
}

} // namespace tapestry
