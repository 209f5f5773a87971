/*
 * Answers the player window's questions from the backend's main window, the Info.plist and the
 * device profile. Requests that have no effect on the host, such as a new frame or the set-up
 * plan, are only stored for reading back. Until setMainWindow() supplies a nonzero window, there
 * is no key window and so no bounds.
 */
#include "platform/ios/app/HostWindowHost.h"

#include "platform/host/window/HostBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/ORBRuntime.h"

#include <cstdlib>
#include <filesystem>

namespace tapestry {

HostWindowHost::HostWindowHost(HostBackend& backend, ORBRuntime& runtime, CTAppDescriptor& descriptor)
    : m_backend(backend)
    , m_runtime(runtime)
    , m_descriptor(descriptor)
{
}

bool HostWindowHost::inSystemInitiatedExitSequence() { return m_runtime.inSystemInitiatedExitSequence(); }

void HostWindowHost::postToNextTurn(std::function<void()> task) { m_backend.runLoop().post(std::move(task)); }

bool HostWindowHost::isKeyWindow()
{
    // All three must hold: a window was set, it is still open, and the application is active.
    return m_window && m_backend.isWindowOpen(m_window) && m_backend.state() == HostBackend::State::Active;
}

void HostWindowHost::setWindowFrame(double x, double y, double width, double height)
{
    // Replaces the previous frame as x, y, width, height; the list is empty until the first call.
    m_lastFrame = { x, y, width, height };
}

bool HostWindowHost::keyWindowBounds(double& width, double& height)
{
    // On false, width and height keep the caller's values.
    const HostWindowOptions* options = isKeyWindow() ? m_backend.windowOptions(m_window) : nullptr;
    if (!options)
        return false;
    width = options->widthPoints;
    height = options->heightPoints;
    return true;
}

bool HostWindowHost::requiresFullScreen()
{
    const InfoValue* value = m_descriptor.infoValue("UIRequiresFullScreen");
    return value && value->boolValue();
}

std::string HostWindowHost::launchStoryboardName()
{
    // A missing entry or one that is not a string gives an empty name, which loadStoryboard()
    // rejects.
    const InfoValue* value = m_descriptor.infoValue("UILaunchStoryboardName");
    return value && value->kind == InfoValue::Kind::String ? value->text : std::string();
}

bool HostWindowHost::loadStoryboard(const std::string& name)
{
    // Only a plain file name: the Info.plist must not lead the lookup out of the bundle.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    // With the error code, a failed lookup answers false instead of throwing.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(m_descriptor.bundlePath()) / (name + ".storyboardc"), error);
}

int32_t HostWindowHost::systemMajorVersion()
{
    // Parsing stops at the first character that is not a digit: "12.4" gives 12.
    return static_cast<int32_t>(std::strtol(m_descriptor.device().systemVersion.c_str(), nullptr, 10));
}

void HostWindowHost::carryOutSetUp(CTWindow&, const WindowSetUpPlan& plan) { m_setUps.push_back(plan); }

} // namespace tapestry
