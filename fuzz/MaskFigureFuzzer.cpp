// libFuzzer target: the transition masks' figures for settings a course's mask tween hands them.
// Byte 0 picks the kind (plus, box, circle, diamond, split, wipe, blinds, comb, wheel, clock, wedge,
// strips, checkerboard, random bars, dissolve) and byte 1 the exit and letter flags; the next 40
// bytes, where present, are the raw doubles of the "spokes" setting and the mask rectangle (x, y,
// width, height); the rest is the "direction" setting, a character a byte. Each kind draws at the
// progress values an easing may overshoot to (not-a-number, the infinities, -0.1, 1.1) and at the
// ends; a draw must end its fill and stay within the caps on the calls it makes.
#include "courseplayer/animation/masks/MaskGeometry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

namespace mk = tapestry::animation::masks;

class CountingCanvas final : public mk::MaskCanvas {
public:
    size_t calls = 0;
    bool ended = false;
    void moveTo(double, double) override { ++calls; }
    void lineTo(double, double) override { ++calls; }
    void curveTo(double, double, double, double) override { ++calls; }
    void drawRect(double, double, double, double) override { ++calls; }
    void drawEllipse(double, double, double, double) override { ++calls; }
    void endFill() override { ended = true; }
};

// The most calls one draw may make: the strips' capped rows, two lines each.
constexpr size_t kMostCalls = 2 * size_t(mk::MAX_CELLS_PER_DRAW) + 16;

double takeDouble(const uint8_t*& data, size_t& size, double otherwise)
{
    if (size < sizeof(double))
        return otherwise;
    double v;
    std::memcpy(&v, data, sizeof v);
    data += sizeof v;
    size -= sizeof v;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int kind = data[0] % 15;
    bool exit = data[1] & 1, letter = data[1] & 2;
    data += 2;
    size -= 2;
    double spokes = takeDouble(data, size, 4);
    mk::MaskRect r;
    r.x = takeDouble(data, size, 0);
    r.y = takeDouble(data, size, 0);
    r.width = takeDouble(data, size, 100);
    r.height = takeDouble(data, size, 40);
    std::u16string direction(data, data + size);

    static const std::vector<uint8_t> levels = mk::makeDissolveLevels([state = uint32_t(1)]() mutable {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    });
    uint32_t next = 0;
    mk::RandomBars bars = mk::makeRandomBars(r, direction, [&] {
        ++next;
        return next % 7 == 0 ? std::numeric_limits<double>::quiet_NaN() : double(next % 10) / 9.5;
    });
    double previous = -1;
    const double inf = std::numeric_limits<double>::infinity();
    for (double p : { std::nan(""), inf, -inf, -0.1, 1.1, 0.0, 0.5, 1.0, 0.25 }) {
        CountingCanvas canvas;
        switch (kind) {
        case 0:
            mk::drawPlus(canvas, r, p, exit, direction);
            break;
        case 1:
            mk::drawBox(canvas, r, p, exit, direction);
            break;
        case 2:
            mk::drawCircle(canvas, r, p, exit, direction);
            break;
        case 3:
            mk::drawDiamond(canvas, r, p, exit, direction);
            break;
        case 4:
            mk::drawSplit(canvas, r, p, exit, direction);
            break;
        case 5:
            mk::drawWipe(canvas, r, p, exit, direction);
            break;
        case 6:
            mk::drawBlinds(canvas, r, p, exit, direction);
            break;
        case 7:
            mk::drawComb(canvas, r, p, exit, direction);
            break;
        case 8:
            mk::drawWheel(canvas, r, p, exit, direction, spokes);
            break;
        case 9:
            mk::drawClock(canvas, r, p, exit, direction);
            break;
        case 10:
            mk::drawWedgeSweep(canvas, r, p, exit, direction);
            break;
        case 11:
            mk::drawStrips(canvas, r, p, exit, direction);
            break;
        case 12:
            mk::drawCheckerboard(canvas, r, p, exit, direction, letter);
            break;
        case 13:
            mk::drawRandomBars(canvas, r, p, exit, direction, bars);
            break;
        default:
            mk::drawDissolve(canvas, r, p, exit, previous, levels, 0xFF0000);
            break;
        }
        if (!canvas.ended || canvas.calls > kMostCalls)
            std::abort();
    }
    return 0;
}
