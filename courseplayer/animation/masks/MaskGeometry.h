#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    // Only the dissolve clears and begins its own fill.
    virtual void clear() { }
    virtual void beginFill(uint32_t color, double alpha)
    {
        (void)color;
        (void)alpha;
    }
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

// The sweeps, strips, grid and random kinds. A random source answers numbers in [0, 1); one that
// strays outside is held to the list it draws from.
using RandomSource = std::function<double()>;

// A wedge from (x, y) of radius r from angle start over the signed arc (radians, anticlockwise on
// the screen: points at (x + r cos a, y - r sin a)), in segments of at most 45 degrees.
void drawWedge(MaskCanvas& canvas, double x, double y, double radius, double start, double arc);
// The wheel: spokes (the "spokes" setting as a number) wedges growing from their spoke lines.
void drawWheel(
    MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction, double spokes);
bool wheelCounterClockwise(bool exit, const std::u16string& direction);
void drawClock(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawWedgeSweep(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
void drawStrips(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction);
// The checkerboard; a letter or word target sizes its grid by its rectangle.
void drawCheckerboard(
    MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction, bool textChild);

// The random bars' count and order, fixed at construction from the rectangle of that time.
struct RandomBars {
    int32_t bars = 0;
    std::vector<int32_t> order;
};
RandomBars makeRandomBars(const MaskRect& r, const std::u16string& direction, const RandomSource& random);
void drawRandomBars(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction,
    const RandomBars& bars);

inline constexpr int MIN_BLOCK_SIZE = 2;
inline constexpr int MAX_BYTE = 255;
inline constexpr int DISSOLVE_MAX_ROWS = 255;
inline constexpr int DISSOLVE_MAX_COLS = 255;
inline constexpr int MAX_LEVEL = MAX_BYTE + 1;
// The dissolve's level table: rows times columns bytes, row by row, each 0 to 254.
std::vector<uint8_t> makeDissolveLevels(const RandomSource& random);
// One dissolve draw: clears when it starts afresh, begins the fill in the given colour, adds the
// blocks whose level lies above the previous draw's (or all up to the current one) and ends the
// fill. previous is the progress of the last draw (-1 before the first) and becomes this one's.
void drawDissolve(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, double& previous,
    const std::vector<uint8_t>& levels, uint32_t color);

// Course data sets these loop counts: a wheel draws at most MAX_SPOKES wedges, a wedge at most
// MAX_WEDGE_SEGMENTS curves, and the strips and the checkerboard at most MAX_CELLS_PER_DRAW rows
// or cells in one draw (the dissolve's full grid is 255 x 255).
inline constexpr int MAX_SPOKES = 360;
inline constexpr int MAX_WEDGE_SEGMENTS = 64;
inline constexpr int MAX_CELLS_PER_DRAW = 65536;

inline constexpr int NUM_OF_BLINDS = 6;
inline constexpr int NUM_OF_TEETH = 20;
inline constexpr int NUM_OF_ROWS = 20;
inline constexpr int STRIPS_MIN_ROW_HEIGHT = 10;
inline constexpr int STRIPS_MAX_ROW_HEIGHT = 30;
inline constexpr int DEFAULT_COLS = 10;
inline constexpr int DEFAULT_ROWS = 14;
inline constexpr int MIN_COLS = 3;
inline constexpr int MIN_ROWS = 3;
inline constexpr int MAX_COL_WIDTH = 40;
inline constexpr int CHECKER_MAX_ROW_HEIGHT = 36;
inline constexpr int MAX_BARS = 1000;
inline constexpr int BAR_MIN = 1;

} // namespace tapestry::animation::masks
