#pragma once

#include "platform/host/app/AlertHost.h"
#include "platform/host/window/HostInput.h"
#include "platform/host/window/HostTextEditor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// An alert drawn by the program over the stage in its window, modal: a shade over the stage, a box
// centred on it with the title, the message (wrapped) and one or two buttons side by side. While it
// is up the window's input goes to it alone: a touch released on a button presses that button,
// Enter presses the last button and Escape the first; otherwise the input goes on to the receiver
// under it (the stage view). Main thread only.
class WindowAlert final : public HostInputReceiver {
public:
    // under: the window's receiver while no alert is up. stagePoint: a window point in stage points
    // (false while the stage is not shown).
    using StagePoint = std::function<bool(double windowX, double windowY, double& stageX, double& stageY)>;
    WindowAlert(HostInputReceiver* under, StagePoint stagePoint);
    ~WindowAlert() override;

    // Puts the alert up over a stage of the size in points; a second alert waits behind the first.
    void show(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
        AlertHost::Pressed pressed);
    bool isUp() const { return !m_queue.empty(); }
    // Presses button index of the alert that is up.
    void press(int32_t index);
    // Draws the alert that is up over pixels (0xAARRGGBB premultiplied) of a stage of the size in
    // points, at scale pixels a point.
    void paint(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords, double scale);
    // The buttons' rectangles in stage points, as last laid out (for tests and hits).
    const std::vector<host::EditorRect>& buttonFrames() const { return m_buttonFrames; }
    // Called whenever the alert comes up or goes, so the window shows it.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    void touch(const HostTouch& touch, int32_t touchesDown) override;
    void key(const HostKey& key) override;
    void text(const std::string& utf8) override;

private:
    struct Pending {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        AlertHost::Pressed pressed;
    };
    void layOut(double stageWidth, double stageHeight);

    HostInputReceiver* m_under;
    StagePoint m_stagePoint;
    std::vector<Pending> m_queue;
    std::vector<std::unique_ptr<host::HostTextEditor>> m_controls;
    std::vector<host::EditorRect> m_buttonFrames;
    std::function<void()> m_changed;
    double m_laidWidth = 0;
    double m_laidHeight = 0;
};

} // namespace tapestry
