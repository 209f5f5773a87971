/*
 * Redraws an image upright by building one affine transform for the orientation and tracing the
 * output's pixels back through its inverse. The transforms work in points, in a space that runs
 * upward; a flip carries them to the downward output, and the sampling step turns y back into a
 * source row. The source keeps its own scale while the output takes the screen's, so the two pixel
 * grids need not match.
 */
#include "platform/ios/CTImageExtensions.h"

#include "platform/ios/CTImage.h"
#include "platform/ios/CTUtilities.h"

#include <cmath>
#include <numbers>

namespace tapestry {

namespace {

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static Affine scaling(double x, double y) { return { x, 0, 0, y, 0, 0 }; }
    static Affine rotation(double radians)
    {
        double cosine = std::cos(radians);
        double sine = std::sin(radians);
        return { cosine, sine, -sine, cosine, 0, 0 };
    }

    // This transform applied after inner.
    Affine after(const Affine& inner) const
    {
        // The order matters: translation(w, h).after(rotation(r)) turns about the origin first and
        // then shifts the turned image back into positive coordinates.
        return { a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d,
            b * inner.c + d * inner.d, a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty };
    }

    Affine inverted() const
    {
        // Divides by the determinant without a check. The turns, mirrors and flips combined here
        // all have a determinant of 1 or -1, up to rounding; a scaling by 0 would have no inverse.
        double det = a * d - b * c;
        return { d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det };
    }

    void apply(double x, double y, double& outX, double& outY) const
    {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
};

int32_t pixelsFor(double points, double scale)
{
    // The small allowance absorbs rounding noise: a product of 100.00000000000001 gives 100
    // pixels, not 101.
    double pixels = std::ceil(points * scale - 1e-9);
    // The negated test also catches NaN. The -1 makes the caller give up before it allocates an
    // image.
    if (!(pixels >= 0) || pixels > CTImage::kMaxSide)
        return -1;
    return static_cast<int32_t>(pixels);
}

} // namespace

std::shared_ptr<const CTImage> imageRotatedToOrientation(
    const std::shared_ptr<const CTImage>& image, int32_t orientation)
{
    // Tested before the null check, so a null image with "up" comes back as the same null pointer.
    if (orientation == ImageOrientationUp)
        return image;
    if (!image || orientation < ImageOrientationDown || orientation > ImageOrientationRightMirrored || image->isEmpty())
        return nullptr;

    const double w = image->widthPoints();
    const double h = image->heightPoints();
    const double halfTurn = std::numbers::pi;
    const double quarterTurn = std::numbers::pi / 2;
    // Each transform places the image, drawn upward from the origin in (0, 0, w, h), in the output.
    Affine turn;
    bool swapsSides = true;
    switch (orientation) {
    case ImageOrientationDown:
        turn = Affine::translation(w, h).after(Affine::rotation(halfTurn));
        swapsSides = false;
        break;
    case ImageOrientationLeft:
        // The turn maps (x, y) to (y, -x); adding w to y brings the result into 0..h by 0..w.
        turn = Affine::translation(0, w).after(Affine::rotation(-quarterTurn));
        break;
    case ImageOrientationRight:
        turn = Affine::translation(h, 0).after(Affine::rotation(quarterTurn));
        break;
    case ImageOrientationUpMirrored:
        turn = Affine::translation(w, 0).after(Affine::scaling(-1, 1));
        swapsSides = false;
        break;
    case ImageOrientationDownMirrored:
        turn = Affine::translation(0, h).after(Affine::scaling(1, -1));
        swapsSides = false;
        break;
    case ImageOrientationLeftMirrored:
        turn = Affine::translation(h, w).after(Affine::scaling(-1, 1)).after(Affine::rotation(-quarterTurn));
        break;
    default:
        // Only the right mirrored value gets here, since the range was checked above. The turn and
        // mirror map (x, y) to (y, x), which is already positive, so no translation is needed.
        turn = Affine::scaling(-1, 1).after(Affine::rotation(quarterTurn));
        break;
    }
    // The output's user space runs downward; the flip to an upward space differs with the sides.
    Affine flip = swapsSides ? Affine::scaling(-1, 1).after(Affine::translation(-h, 0))
                             : Affine::scaling(1, -1).after(Affine::translation(0, -h));
    Affine toOutput = flip.after(turn);
    // Going from output to source gives each output pixel exactly one lookup; mapping source
    // pixels forward could leave holes when the output's scale is larger.
    Affine toImage = toOutput.inverted();

    const double outWidthPoints = swapsSides ? h : w;
    const double outHeightPoints = swapsSides ? w : h;
    const double scale = CTUtilities::scale();
    int32_t outWidth = pixelsFor(outWidthPoints, scale);
    int32_t outHeight = pixelsFor(outHeightPoints, scale);
    if (outWidth <= 0 || outHeight <= 0)
        return nullptr;

    auto rotated = std::make_shared<CTImage>(outWidth, outHeight, scale);
    const double sourceScale = image->scale();
    for (int32_t row = 0; row < outHeight; ++row) {
        for (int32_t column = 0; column < outWidth; ++column) {
            double x, y;
            // Sampling at pixel centres keeps the tiny error of cos and sin at a quarter turn from
            // tipping a lookup into the neighbouring pixel when both scales are equal. For a 4 x 2
            // image turned right at scale 1, output (0, 0) maps to x = 0.5, y = 0.5, which is
            // source column 0, row 1.
            toImage.apply((column + 0.5) / scale, (row + 0.5) / scale, x, y);
            // The image's first row is drawn at the top of its rectangle, at y = h.
            double sourceColumn = std::floor(x * sourceScale);
            double sourceRow = std::floor((h - y) * sourceScale);
            // Rounding the size up can put a centre past the source: 5 pixels at scale 2 are 2.5
            // points, so 3 pixels at scale 1, and the last centre lands on column 5. Such pixels
            // stay transparent.
            if (sourceColumn < 0 || sourceRow < 0 || sourceColumn >= image->widthPixels()
                || sourceRow >= image->heightPixels())
                continue;
            rotated->setPixel(
                column, row, image->pixel(static_cast<int32_t>(sourceColumn), static_cast<int32_t>(sourceRow)));
        }
    }
    return rotated;
}

double radiansFromDegrees(double degrees) { return degrees * std::numbers::pi / 180; }

} // namespace tapestry
