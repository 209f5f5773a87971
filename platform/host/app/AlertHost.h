#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {

// The host's alerts that answer: an alert with a title, a message and its buttons (the first
// cancels), whose pressed button's index comes back through `pressed`, later, on the main thread.
class AlertHost {
public:
    using Pressed = std::function<void(int index)>;
    virtual ~AlertHost() = default;
    virtual void show(
        const std::string& title, const std::string& message, const std::vector<std::string>& buttons, Pressed pressed)
        = 0;
};

// Alerts answered by a script of button indices (headless runs and tests): shown alerts wait until
// `pressNext` or `press` answers them.
class ScriptedAlertHost : public AlertHost {
public:
    struct Shown {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        Pressed pressed;
    };
    void show(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
        Pressed pressed) override
    {
        shown.push_back({ title, message, buttons, std::move(pressed) });
    }
    // Presses button `index` of the alert at `position` of those still open; false when none.
    bool press(size_t position, int index)
    {
        if (position >= shown.size())
            return false;
        Pressed pressed = std::move(shown[position].pressed);
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(position));
        if (pressed)
            pressed(index);
        return true;
    }
    std::deque<Shown> shown;
};

} // namespace tapestry
