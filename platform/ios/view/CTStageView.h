#pragma once

#include <cstdint>
#include <functional>

namespace tapestry {

class DisplayContext;

// The view that shows the stage, as the player's view client drives it: its interface orientation
// (1 portrait, 2 upside down, 3 landscape left, 4 landscape right, 0 unknown) and the one it is
// turning to, the aspect ratio it keeps (1 portrait, 2 landscape, 3 any), auto-orientation, full
// screen, its content size in points, its layer's redisplay requests and the display context that
// renders it (not owned). Main thread only.
class CTStageView {
public:
    CTStageView(double widthPoints, double heightPoints);

    int32_t orientation() const { return m_orientation; }
    // Turns the stage to the orientation; the turn completes at once.
    void setOrientation(int32_t orientation);
    // The orientation a turn in progress leads to; the current one when none is under way.
    int32_t pendingOrientation() const { return m_pendingOrientation; }
    // The host starts turning the view (the device turned); setOrientation completes the turn.
    void beginReorienting(int32_t orientation) { m_pendingOrientation = orientation; }
    bool isReorienting() const { return m_pendingOrientation != m_orientation; }
    // How many times the stage was turned.
    int32_t turnCount() const { return m_turnCount; }

    int32_t aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(int32_t aspectRatio) { m_aspectRatio = aspectRatio; }
    bool autoOrients() const { return m_autoOrients; }
    void setAutoOrients(bool on) { m_autoOrients = on; }
    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool on) { m_fullScreen = on; }

    // The stage content size in points; turning between portrait and landscape swaps it.
    double contentWidth() const { return m_contentWidth; }
    double contentHeight() const { return m_contentHeight; }
    void setContentSize(double widthPoints, double heightPoints);

    // The layer asks to be drawn again.
    void setNeedsDisplay() { ++m_redisplayRequests; }
    int32_t redisplayRequests() const { return m_redisplayRequests; }
    DisplayContext* displayContext() const { return m_displayContext; }
    void setDisplayContext(DisplayContext* context) { m_displayContext = context; }
    // Ends text editing in the view; force makes the editor resign even when it would refuse.
    void endEditing(bool force);
    int32_t editingEnds() const { return m_editingEnds; }
    // The player's first tick has run: the view posts "CTStageViewDidLoadNotification" to whoever
    // listens for it.
    static constexpr const char* kDidLoadNotification = "CTStageViewDidLoadNotification";
    void didLoad()
    {
        ++m_didLoads;
        if (m_didLoadListener)
            m_didLoadListener(kDidLoadNotification);
    }
    void setDidLoadListener(std::function<void(const char*)> listener) { m_didLoadListener = std::move(listener); }
    int32_t didLoads() const { return m_didLoads; }

private:
    int32_t m_orientation = 1;
    int32_t m_pendingOrientation = 1;
    int32_t m_turnCount = 0;
    int32_t m_aspectRatio = 3;
    bool m_autoOrients = false;
    bool m_fullScreen = false;
    double m_contentWidth;
    double m_contentHeight;
    int32_t m_redisplayRequests = 0;
    DisplayContext* m_displayContext = nullptr;
    int32_t m_editingEnds = 0;
    int32_t m_didLoads = 0;
    std::function<void(const char*)> m_didLoadListener;
};

} // namespace tapestry
