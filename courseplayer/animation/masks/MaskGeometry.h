#pragma once

#include <cstdint>
#include <string>

// The figures of the transition masks, without the VM: each kind's drawing for a mask rectangle R
// and a progress p, onto a drawing surface with the operations of the script Graphics. The caller
// has cleared the surface and begun the half-transparent fill; each kind draws its figures and
// ends the fill. Progress is not clamped: an easing that overshoots reaches the kinds as it is.
namespace tapestry::animation::masks {

struct MaskRect {
    double x = 0, y = 0, width = 0, height = 0;
    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    void inflate(double dx, double dy)
    {
        x -= dx;
        y -= dy;
        width += 2 * dx;
        height += 2 * dy;
    }
};

class MaskCanvas {
public:
    virtual ~MaskCanvas() = default;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void curveTo(double cx, double cy, double x, double y) = 0;
    virtual void drawRect(double x, double y, double width, double height) = 0;
    virtual void drawEllipse(double x, double y, double width, double height) = 0;
    virtual void endFill() = 0;
};

// The rectangle scaled about its centre; a scaleY of NaN stands for scaleX.
MaskRect scaledMaskRect(const MaskRect& rect, double scaleX, double scaleY);

// The scaled-shape kinds: the "direction" setting ("in" makes plus, box, circle and diamond
// inverse; "verticalin", "horizontalin" the split), the exit flag and the progress.
void drawPlus(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawBox(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawCircle(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawDiamond(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawSplit(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
// R minus the ellipse of centre (cx, cy) and radii (rx, ry), as two outlines meeting on y = cy.
void drawEllipseHole(MaskCanvas& canvas, const MaskRect& r, double cx, double cy, double rx, double ry);

// The wipe, blinds and comb kinds.
void drawWipe(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawBlinds(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawComb(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);

inline constexpr int NUM_OF_BLINDS = 6;
inline constexpr int NUM_OF_TEETH = 20;

} // namespace tapestry::animation::masks
