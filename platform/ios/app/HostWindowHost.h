#pragma once

#include "platform/ios/runtime/CTWindow.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class CTAppDescriptor;
class HostBackend;
class ORBRuntime;

// The player window's side of the application on the host: the main window of the backend stands
// for the application's single platform window (key while the application is active), the Info.plist
// and the device profile answer the launch set-up's questions, and the run loop carries the deferred
// close. What only the phone's window does (bringing it to the front, a new frame, the launch set-up
// plan) is recorded.
class HostWindowHost final : public CTWindowHost {
public:
    HostWindowHost(HostBackend& backend, ORBRuntime& runtime, CTAppDescriptor& descriptor);

    void setMainWindow(int32_t window) { m_window = window; }
    void setStageView(CTStageView* stageView) { m_stageView = stageView; }
    void setStartupTimes(uint64_t first, uint64_t second)
    {
        m_startupTimes[0] = first;
        m_startupTimes[1] = second;
    }

    bool inSystemInitiatedExitSequence() override;
    void postToNextTurn(std::function<void()> task) override;
    bool isKeyWindow() override;
    void makeKeyAndVisible() override { ++m_keyRequests; }
    bool platformWindowIsStageView() override { return false; }
    void setWindowFrame(double x, double y, double width, double height) override;
    bool keyWindowBounds(double& width, double& height) override;
    bool requiresFullScreen() override;
    std::string launchStoryboardName() override;
    // A compiled storyboard of that name in the bundle ("<name>.storyboardc").
    bool loadStoryboard(const std::string& name) override;
    int32_t systemMajorVersion() override;
    CTStageView* stageView() override { return m_stageView; }
    void carryOutSetUp(CTWindow& window, const WindowSetUpPlan& plan) override;
    uint64_t startupTime(int32_t which) override { return which == 2 ? m_startupTimes[1] : m_startupTimes[0]; }

    int32_t keyRequests() const { return m_keyRequests; }
    const std::vector<WindowSetUpPlan>& setUps() const { return m_setUps; }
    const std::vector<double>& lastFrame() const { return m_lastFrame; }

private:
    HostBackend& m_backend;
    ORBRuntime& m_runtime;
    CTAppDescriptor& m_descriptor;
    int32_t m_window = 0;
    CTStageView* m_stageView = nullptr;
    uint64_t m_startupTimes[2] = { 0, 0 };
    int32_t m_keyRequests = 0;
    std::vector<WindowSetUpPlan> m_setUps;
    std::vector<double> m_lastFrame;
};

} // namespace tapestry
