#pragma once

#include <cstdint>

namespace tapestry {

class View;

// The platform's side of a window and input host (the player's View): the questions and requests the
// host hands on, with the defaults every platform delegate inherits. The host holds one delegate and
// owns it; installing another destroys the previous one.
class WindowHostDelegate {
public:
    WindowHostDelegate() = default;
    // Clears the live flag.
    virtual ~WindowHostDelegate();
    WindowHostDelegate(const WindowHostDelegate&) = delete;
    WindowHostDelegate& operator=(const WindowHostDelegate&) = delete;

    virtual void willAttach() { }
    virtual void willDetach() { }
    // True from construction until the destructor runs.
    virtual bool isLive() const { return m_live; }
    // The mode operation with 1 for content of version 5 or lower, else 0.
    virtual int32_t requestDefaultMode();
    // The mode operation with 0.
    virtual int32_t requestPlainMode() { return setMode(0); }
    // The mode operation: 0 unless a delegate overrides it.
    virtual int32_t setMode(int32_t /*mode*/) { return 0; }
    virtual bool canShowSoftKeyboard() const { return true; }
    virtual bool canEditText() const { return true; }
    virtual bool canChangeOrientation() const { return true; }
    // Makes or resizes the host's display; nothing by default.
    virtual void requestDisplay() { }

    View* owner() const { return m_owner; }
    void setOwner(View* owner) { m_owner = owner; }
    bool flagA() const { return m_flagA; }
    bool flagB() const { return m_flagB; }

protected:
    void setFlagB(bool value) { m_flagB = value; }

private:
    bool m_live = true;
    View* m_owner = nullptr;
    bool m_flagA = false;
    bool m_flagB = false;
};

} // namespace tapestry
