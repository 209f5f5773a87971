// The platform window's bounds setters.

#include "runtime/services/Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

// A platform window that answers its bounds from its own record and counts the writes.
class RecordWindow final : public Window {
public:
    WindowBounds readBounds() const override { return record; }
    void writeBounds(const WindowBounds& bounds) override
    {
        record = bounds;
        writes.push_back(bounds);
    }
    WindowBounds record { 10, 110, 20, 70 };
    std::vector<WindowBounds> writes;
};

TEST(WindowBoundsSetters, MovingKeepsTheSizeAndResizingKeepsTheCorner)
{
    RecordWindow window;
    window.setX(-5);
    EXPECT_EQ(window.record, (WindowBounds { -5, 95, 20, 70 }));
    window.setY(100);
    EXPECT_EQ(window.record, (WindowBounds { -5, 95, 100, 150 }));
    window.setWidth(40);
    EXPECT_EQ(window.record, (WindowBounds { -5, 35, 100, 150 }));
    window.setHeight(0);
    EXPECT_EQ(window.record, (WindowBounds { -5, 35, 100, 100 }));
    EXPECT_EQ(window.writes.size(), 4u) << "each setter reads and writes through the window";

    // The base keeps what was written.
    class PlainWindow final : public Window {
    } plain;
    plain.setWidth(30);
    plain.setX(7);
    EXPECT_EQ(plain.readBounds(), (WindowBounds { 7, 37, 0, 0 }));
}

} // namespace
} // namespace tapestry
