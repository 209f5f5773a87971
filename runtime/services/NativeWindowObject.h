#pragma once

#include <functional>
#include <string>

namespace tapestry {

// The init options of a native window: its system chrome and type, and four flags.
struct NativeWindowInitOptions {
    std::string systemChrome = "standard";
    std::string type = "normal";
    bool transparent = false;
    bool minimizable = false;
    bool maximizable = false;
    bool resizable = false;
};

// The native side of the script API's NativeWindow: its options and title, and its closing, which is
// reported once to the window-closed callback.
class NativeWindowObject {
public:
    explicit NativeWindowObject(const NativeWindowInitOptions& options)
        : m_options(options)
    {
    }

    const NativeWindowInitOptions& options() const { return m_options; }
    const std::string& title() const { return m_title; }
    // A null title takes the default title.
    void setTitle(const char* title, const std::string& defaultTitle) { m_title = title ? title : defaultTitle; }

    bool isClosed() const { return m_closed; }
    void setClosedCallback(std::function<void(NativeWindowObject&)> callback) { m_closedCallback = std::move(callback); }
    // Closes the window once; the callback hears of it.
    void close();

private:
    NativeWindowInitOptions m_options;
    std::string m_title;
    bool m_closed = false;
    std::function<void(NativeWindowObject&)> m_closedCallback;
};

} // namespace tapestry
