#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

#include <optional>
#include <string>

namespace tapestry {

// The class object of vexor.utils::ProductManager: a plain prototype, dropped on destruction.
class ProductManagerClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A ProductManager: the companion product it names is never running or installed here, and nothing
// is downloaded, launched or upgraded. It keeps the shared flag it was made with and the last
// download command the platform was asked to run (for nothing).
class ProductManagerObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;

    bool shared() const { return m_shared; }
    void setShared(bool shared) { m_shared = shared; }
    // The command of the last doDownload: a null command is nullopt.
    const std::optional<std::string>& lastDownloadCommand() const { return m_lastCommand; }
    void noteDownload(std::optional<std::string> command) { m_lastCommand = std::move(command); }
    int32_t downloadRequests() const { return m_downloadRequests; }
    void countDownload() { ++m_downloadRequests; }

private:
    bool m_shared = false;
    int32_t m_downloadRequests = 0;
    std::optional<std::string> m_lastCommand;
};

} // namespace tapestry
