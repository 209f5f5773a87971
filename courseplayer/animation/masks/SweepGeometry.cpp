// The figures of the sweep, strip, grid and random masks: the wheel, clock and wedge sweeps built of
// quadratic segments, the diagonal staircase of the strips, the checkerboard's leading and trailing
// cells, the random bars in their shuffled order and the dissolve's incremental blocks.

#include "courseplayer/animation/masks/MaskGeometry.h"

#include <algorithm>
#include <cmath>

namespace tapestry::animation::masks {

namespace {

// Turns a transition's progress p, taken as running from 0 to 1, into filled outlines on a
// MaskCanvas. The round sweeps share circleOf and drawWedge; the strips, the checkerboard, the
// random bars and the dissolve lay out rows or cells of the rectangle themselves. Bars and
// dissolve work in two steps: a make function draws the random choices once, and the draw function
// reuses them at each p, so the pattern holds still while it grows. The dissolve also carries the
// caller's previous value from one call to the next.
constexpr double kSweepPi = 3.14159265358979323846;

// The script's integer conversion: not-a-number and the infinities are 0, the rest wraps to 32 bits.
int32_t toInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    // A cast from a double outside the target's range is undefined, so the value is first reduced
    // modulo 2^32. fmod keeps the sign, hence the added 2^32: -1 becomes 4294967295, which reads
    // back as -1.
    double t = std::trunc(v);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// The script's Math.min and Math.max: not-a-number in, not-a-number out.
double scriptMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::min(a, b); }
double scriptMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b); }

// The share still covered: an exit runs the entry's figure backwards, so p = 0.25 on exit draws
// what an entry draws at 0.75.
double qOf(double p, bool exit) { return exit ? 1 - p : p; }

struct Circle {
    double x, y, radius;
};
// The circle passes through the rectangle's corners, so a full turn of wedges leaves no corner
// uncovered: a 30 x 40 rectangle gives radius 25.
Circle circleOf(const MaskRect& r)
{
    double hw = r.width / 2, hh = r.height / 2;
    return { r.left() + hw, r.top() + hh, std::sqrt(hw * hw + hh * hh) };
}

} // namespace

// Angles are in radians and grow counterclockwise from three o'clock, because the sine is
// subtracted from a y that grows downwards. A positive arc therefore runs counterclockwise from
// start.
void drawWedge(MaskCanvas& canvas, double x, double y, double radius, double start, double arc)
{
    canvas.moveTo(x, y);
    canvas.lineTo(x + radius * std::cos(start), y - radius * std::sin(start));
    // Each quadratic piece spans at most 45 degrees until the segment cap is met: a full turn
    // takes 8. A zero or not-a-number arc takes none and leaves only the line out and back.
    double k = std::ceil(std::fabs(arc) / (kSweepPi / 4));
    if (k > 0) {
        k = std::min(k, double(MAX_WEDGE_SEGMENTS));
        double seg = arc / k, half = seg / 2, a = start;
        // The tangents at both ends of a piece meet at this distance from the centre, on the
        // piece's middle angle, which makes the curve touch the circle smoothly at each joint.
        double control = radius / std::cos(half);
        for (int i = 0; i < int(k); ++i) {
            a += seg;
            canvas.curveTo(x + control * std::cos(a - half), y - control * std::sin(a - half), x + radius * std::cos(a),
                y - radius * std::sin(a));
        }
    }
    canvas.lineTo(x, y);
}

bool wheelCounterClockwise(bool exit, const std::u16string& direction)
{
    bool clockwise = direction == u"clockwise";
    return exit ? clockwise : !clockwise;
}

void drawWheel(
    MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction, double spokes)
{
    if (spokes > 0) {
        Circle c = circleOf(r);
        double step = 2 * kSweepPi / spokes;
        bool counter = wheelCounterClockwise(exit, direction);
        for (int i = 0; i < spokes && i < MAX_SPOKES; ++i) {
            // The spoke's fixed edge stays on its multiple of step below twelve o'clock.
            // Counterclockwise the arc starts there; clockwise it must end there, so the start
            // moves back by step * p.
            double start = counter ? kSweepPi / 2 - step * i : kSweepPi / 2 - step * (i + p);
            double arc = step * p;
            if (exit) {
                // Exit mirrors the start left to right and keeps only the rest of each sector.
                // With 4 spokes and p = 0.25, each wedge still spans 67.5 of its 90 degrees.
                start = kSweepPi - start;
                arc = (1 - p) * step;
            }
            drawWedge(canvas, c.x, c.y, c.radius, start, arc);
        }
    }
    canvas.endFill();
}

void drawClock(MaskCanvas& canvas, const MaskRect& r, double p, bool, const std::u16string& direction)
{
    Circle c = circleOf(r);
    double a = 2 * kSweepPi * p;
    // Both ways keep one edge at twelve o'clock. Arcs are drawn counterclockwise, so the clockwise
    // sweep starts at its moving edge and ends at the top.
    if (direction == u"clockwise")
        drawWedge(canvas, c.x, c.y, c.radius, kSweepPi / 2 - a, a);
    else
        drawWedge(canvas, c.x, c.y, c.radius, kSweepPi / 2, a);
    canvas.endFill();
}

void drawWedgeSweep(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string&)
{
    Circle c = circleOf(r);
    // Two edges part from twelve o'clock at equal speed. At p = 0.25 an entry fills the 90 degrees
    // centred on the top, while an exit fills the other 270.
    if (exit)
        drawWedge(canvas, c.x, c.y, c.radius, kSweepPi / 2 + kSweepPi * p, 2 * kSweepPi * (1 - p));
    else
        drawWedge(canvas, c.x, c.y, c.radius, kSweepPi / 2 - kSweepPi * p, 2 * kSweepPi * p);
    canvas.endFill();
}

void drawStrips(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    double f = scriptMax(STRIPS_MIN_ROW_HEIGHT,
        scriptMin(scriptMin(STRIPS_MAX_ROW_HEIGHT, r.height), std::ceil(r.height / NUM_OF_ROWS)));
    int32_t rows = toInt(std::ceil(r.height / f));
    bool leftward = direction == u"leftdown" || direction == u"leftup";
    bool downward = direction == u"leftdown" || direction == u"rightdown";
    double x0 = leftward ? r.right() : r.left();
    double y0 = downward ? r.top() : r.bottom();
    canvas.moveTo(x0, y0);
    double last = std::nan("");
    if (rows >= 1) {
        // The front travels the width plus one row height for each row, since row i trails the
        // first by i * f. With width 100, f = 10 and 5 rows, q = 0.5 gives d = 75 and rows
        // reaching 75, 65, 55, 45 and 35; at q = 1 even the last is full.
        double d = qOf(p, exit) * (r.width + f * rows);
        for (int32_t i = 0; i < rows && i < MAX_CELLS_PER_DRAW; ++i) {
            double a = d - f * i;
            double x = leftward ? scriptMax(r.left(), r.right() - a) : scriptMin(r.right(), r.left() + a);
            // A row whose front has not yet entered the rectangle ends the staircase, as the rows
            // after it trail further still.
            if (leftward ? x > x0 : x < x0)
                break;
            double y = downward ? r.top() + f * i : r.bottom() - f * i;
            double y2 = downward ? scriptMin(r.bottom(), y + f) : scriptMax(r.top(), y - f);
            canvas.lineTo(x, y);
            canvas.lineTo(x, y2);
            last = y2;
        }
    }
    canvas.lineTo(x0, last);
    canvas.lineTo(x0, y0);
    canvas.endFill();
}

void drawCheckerboard(
    MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction, bool textChild)
{
    int32_t cols = DEFAULT_COLS, rows = DEFAULT_ROWS;
    if (textChild) {
        cols = toInt(scriptMax(MIN_COLS, scriptMin(r.width, std::ceil(r.width / MAX_COL_WIDTH))));
        rows = toInt(scriptMax(MIN_ROWS, scriptMin(r.height, std::ceil(r.height / CHECKER_MAX_ROW_HEIGHT))));
    }
    double cw = r.width / cols, ch = r.height / rows;
    double q = qOf(p, exit);
    bool across = direction == u"across";
    // Across, pairs of columns in every row; down, pairs of rows in every column.
    int32_t pairs = across ? cols : rows, lines = across ? rows : cols;
    double cell = across ? cw : ch;
    // The leading cell of a pair fills during the first half of q, the trailing one during the
    // second. At q = 0.75 the leading cell is full and the trailing one half filled.
    double first = scriptMin(cell, 2 * q * cell), second = (2 * q - 1) * cell;
    int cells = 0;
    for (int64_t c = 0; lines > 0 && c < pairs && cells < MAX_CELLS_PER_DRAW; c += 2) {
        for (int64_t j = 0; j < lines && cells < MAX_CELLS_PER_DRAW; ++j, cells += 2) {
            // Odd lines swap the two cells of a pair, which gives the checker pattern.
            double leading = double(j % 2 == 0 ? c : c + 1), trailing = double(j % 2 == 0 ? c + 1 : c);
            if (across) {
                canvas.drawRect(r.left() + cw * leading, r.top() + ch * double(j), first, ch);
                if (q > 0.5)
                    canvas.drawRect(r.left() + cw * trailing, r.top() + ch * double(j), second, ch);
            } else {
                canvas.drawRect(r.left() + cw * double(j), r.top() + ch * leading, cw, first);
                if (q > 0.5)
                    canvas.drawRect(r.left() + cw * double(j), r.top() + ch * trailing, cw, second);
            }
        }
    }
    canvas.endFill();
}

RandomBars makeRandomBars(const MaskRect& r, const std::u16string& direction, const RandomSource& random)
{
    RandomBars result;
    bool horizontal = direction == u"horizontal";
    if (horizontal || direction == u"vertical") {
        double extent = horizontal ? r.height : r.width;
        int32_t bar = toInt(scriptMax(BAR_MIN, std::ceil(extent / MAX_BARS)));
        // A rectangle of construction yields at most about MAX_BARS bars.
        result.bars = bar == 0 ? 0 : std::min(toInt(std::ceil(extent / bar)), 2 * MAX_BARS);
    }
    std::vector<int32_t> pool;
    for (int32_t i = 0; i < result.bars; ++i)
        pool.push_back(i);
    for (int32_t turn = 0; turn < result.bars; ++turn) {
        // One draw per bar, taken from those left, so order holds each index exactly once. From
        // {0, 1, 2, 3} a random 0.5 picks index 2 and leaves {0, 1, 3}. The clamp keeps a draw of
        // 1 inside the pool.
        double at = std::floor(random() * double(pool.size()));
        size_t k = std::isnan(at) ? 0 : size_t(std::clamp(at, 0.0, double(pool.size() - 1)));
        result.order.push_back(pool[k]);
        pool.erase(pool.begin() + std::ptrdiff_t(k));
    }
    return result;
}

void drawRandomBars(
    MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction, const RandomBars& bars)
{
    bool horizontal = direction == u"horizontal";
    // Takes a prefix of the shuffled order, so bars already shown stay while q grows: 9 bars at q
    // = 0.5 show the first 4. With no bars n is 0, and the size divided by zero below goes unused.
    int32_t n = std::min(toInt(std::floor(qOf(p, exit) * bars.bars)), int32_t(bars.order.size()));
    double size = horizontal ? r.height / bars.bars : direction == u"vertical" ? r.width / bars.bars : 1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = bars.order[size_t(i)];
        if (horizontal)
            canvas.drawRect(r.left(), r.top() + size * k, r.width, size);
        else
            canvas.drawRect(r.left() + size * k, r.top(), size, r.height);
    }
    canvas.endFill();
}

std::vector<uint8_t> makeDissolveLevels(const RandomSource& random)
{
    std::vector<uint8_t> levels(size_t(DISSOLVE_MAX_ROWS) * DISSOLVE_MAX_COLS);
    for (uint8_t& level : levels) {
        double v = std::floor(random() * DISSOLVE_MAX_COLS);
        level = uint8_t(std::isnan(v) ? 0 : std::clamp(v, 0.0, double(DISSOLVE_MAX_COLS - 1)));
    }
    return levels;
}

void drawDissolve(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, double& previous,
    const std::vector<uint8_t>& levels, uint32_t color)
{
    // A huge negative extent would wrap to a huge count: the grid never outgrows 255 x 255.
    int32_t cols
        = std::min(toInt(scriptMin(DISSOLVE_MAX_COLS, std::floor(r.width / MIN_BLOCK_SIZE))), DISSOLVE_MAX_COLS);
    int32_t rows
        = std::min(toInt(scriptMin(DISSOLVE_MAX_ROWS, std::floor(r.height / MIN_BLOCK_SIZE))), DISSOLVE_MAX_ROWS);
    int32_t lower = -1;
    double q = p;
    if (exit) {
        canvas.clear();
        q = 1 - p;
    } else if (p > 0 && previous <= p) {
        // Blocks up to this level are already on the canvas from the last call, so only newer ones
        // are added. A negative previous marks a fresh start and clears first.
        lower = toInt(std::ceil(MAX_LEVEL * previous));
        if (lower < 0)
            canvas.clear();
    } else {
        canvas.clear();
    }
    int32_t upper = toInt(std::ceil(q * MAX_LEVEL));
    canvas.beginFill(color, 0.5);
    if (upper < MAX_LEVEL) {
        double cw = r.width / cols, ch = r.height / rows;
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j) {
                size_t at = size_t(i) * size_t(cols) + size_t(j);
                // Levels count from 1 here, so upper = 0 draws nothing. With lower = 3 and upper =
                // 5, just levels 4 and 5 are drawn.
                int level = (at < levels.size() ? levels[at] : 0) + 1;
                if (lower < level && level <= upper)
                    canvas.drawRect(r.left() + cw * j, r.top() + ch * i, cw, ch);
            }
    } else {
        canvas.drawRect(r.left(), r.top(), r.width, r.height);
    }
    canvas.endFill();
    // The caller must hand the same variable back next time; an entry's next lower bound comes
    // from it.
    previous = q;
}

} // namespace tapestry::animation::masks
