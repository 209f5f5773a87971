#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _SDL_GameController;

namespace tapestry {

// One element of a controller as the game-input back end reads it: its description and its values.
// A direction pad reports its four directions (0 or 1 each), a thumbstick its two axes (-1.0 to 1.0,
// y positive upwards), any other element one value (0 to 1.0).
struct HostControllerElement {
    enum class Kind { DirectionPad, Thumbstick, Button };
    Kind kind = Kind::Button;
    // "DirectionPad", "Button A", "Left Thumbstick", "Right Trigger" ..., or the SDL name of an
    // element that has no such description ("back", "guide", "leftstick" ...).
    std::string description;
    float up = 0, down = 0, left = 0, right = 0;
    float xAxis = 0, yAxis = 0;
    float value = 0;
};

class HostGameController;

// Who hears the controllers: connects, disconnects, element changes and pause presses, in the order
// a poll finds them.
class HostGameControllerDelegate {
public:
    virtual ~HostGameControllerDelegate() = default;
    virtual void controllerConnected(HostGameController* controller) = 0;
    virtual void controllerDisconnected(HostGameController* controller) = 0;
    virtual void elementChanged(HostGameController* controller, const HostControllerElement& element) = 0;
    virtual void controllerPaused(HostGameController* controller) = 0;
};

// A connected SDL game controller. Its profile follows from what its mapping has: both sticks and
// both triggers make it extended; the direction pad, the four face buttons and both shoulders make it
// standard; anything else is neither.
class HostGameController {
public:
    explicit HostGameController(_SDL_GameController* controller);
    ~HostGameController();
    HostGameController(const HostGameController&) = delete;
    HostGameController& operator=(const HostGameController&) = delete;

    // The controller's name, empty when SDL knows none.
    const std::string& vendorName() const { return m_vendorName; }
    bool hasExtendedProfile() const { return m_extended; }
    bool hasStandardProfile() const { return m_standard; }
    int32_t instanceId() const { return m_instanceId; }
    bool attached() const;

private:
    friend class HostGameControllers;
    struct Reading {
        HostControllerElement element;
        bool pause = false;
        int32_t sdlButton = -1;
    };
    // Reads every element and reports those whose values changed since the last read.
    void poll(HostGameControllerDelegate& delegate);
    void readElement(HostControllerElement& element, int32_t sdlButton) const;

    _SDL_GameController* m_controller;
    int32_t m_instanceId;
    std::string m_vendorName;
    bool m_extended = false;
    bool m_standard = false;
    bool m_pauseDown = false;
    std::vector<Reading> m_readings;
};

// SDL's game controllers: the controllers SDL knows (its mapping database, real pads and virtual
// joysticks alike), found and read at each poll. Main thread only.
class HostGameControllers {
public:
    HostGameControllers();
    ~HostGameControllers();
    HostGameControllers(const HostGameControllers&) = delete;
    HostGameControllers& operator=(const HostGameControllers&) = delete;

    // Starts SDL's game controller subsystem.
    Result<void> start();
    bool started() const { return m_started; }
    // Updates SDL's controller state, then reports new controllers (in SDL's device order), their
    // element changes and the controllers that went; a disconnected controller stays valid until
    // the delegate's call returns.
    void poll(HostGameControllerDelegate& delegate);
    size_t count() const { return m_controllers.size(); }

private:
    bool m_started = false;
    std::vector<std::unique_ptr<HostGameController>> m_controllers;
};

} // namespace tapestry
