/*
 * Converts the main screen's bounds and application frame from points to stage pixels, and finds
 * the screen under a stage rectangle. The key window is asked for again on each call, so results
 * follow its current bounds, and y is flipped against its bottom edge.
 */
#include "platform/ios/IosScreenProvider.h"

namespace tapestry {

namespace {

// Whether two rectangles overlap with a positive area (empty ones never do).
bool intersects(const PlatformRect& a, const PlatformRect& b)
{
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0)
        return false;
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

IosScreenProvider::IosScreenProvider(
    Screen mainScreen, std::function<std::optional<PlatformRect>()> keyWindow, float scale)
    : m_main(mainScreen)
    , m_keyWindow(std::move(keyWindow))
    , m_scale(scale)
{
}

ScreenRecord::Box IosScreenProvider::toStageRect(float x, float y, float width, float height) const
{
    std::optional<PlatformRect> window = m_keyWindow ? m_keyWindow() : std::nullopt;
    float bottom = window ? (window->y + window->height) * m_scale : 0;
    // The y axis turns over, so the rectangle's lower edge gives ymin. With a window 480 points
    // high at y 0 and a scale of 2, bottom is 960, and a scaled rectangle with y 40 and height 920
    // gets ymin 0 and ymax 920.
    return { static_cast<int32_t>(x), static_cast<int32_t>(x + width), static_cast<int32_t>(bottom - (y + height)),
        static_cast<int32_t>(bottom - y) };
}

ScreenRecord IosScreenProvider::getMainScreen()
{
    auto scaled = [this](const PlatformRect& r) {
        return toStageRect(r.x * m_scale, r.y * m_scale, r.width * m_scale, r.height * m_scale);
    };
    return { scaled(m_main.bounds), scaled(m_main.applicationFrame), 32 };
}

std::vector<ScreenRecord> IosScreenProvider::getScreens() { return { getMainScreen() }; }

std::vector<ScreenRecord> IosScreenProvider::getScreensInRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    std::optional<PlatformRect> window = m_keyWindow ? m_keyWindow() : std::nullopt;
    // Without a key window the bounds are empty, so intersects rejects them and no screen is
    // returned.
    PlatformRect bounds = window.value_or(PlatformRect {});
    float top = bounds.y + bounds.height;
    PlatformRect rect { static_cast<float>(xmin), top - static_cast<float>(ymax), static_cast<float>(xmax - xmin),
        static_cast<float>(ymax - ymin) };
    if (!intersects(rect, bounds))
        return {};
    return { getMainScreen() };
}

} // namespace tapestry
