/*
 * Reads game controllers through SDL by polling and reports connections, changed elements, pauses
 * and disconnections to a delegate. HostGameControllers owns the list of open controllers and its
 * hold on the SDL subsystem; start must succeed before poll does anything. A poll refreshes SDL's
 * state, drops the controllers that went, polls the ones that stay and only then opens new ones. A
 * HostGameController builds its list of readings once from the mapping and later compares them
 * with the device, so that only differences are reported.
 */
#include "platform/host/window/HostGameControllers.h"

#include <SDL.h>

#include <algorithm>

namespace tapestry {

namespace {

// SDL's range is -32768 to 32767, so the lowest value divides to slightly below -1 and is clamped;
// 16384 gives about 0.5.
float axisValue(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    float value = static_cast<float>(SDL_GameControllerGetAxis(controller, axis)) / 32767.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

float buttonValue(SDL_GameController* controller, SDL_GameControllerButton button)
{
    return SDL_GameControllerGetButton(controller, button) ? 1.0f : 0.0f;
}

bool hasAxes(SDL_GameController* controller, std::initializer_list<SDL_GameControllerAxis> axes)
{
    return std::all_of(
        axes.begin(), axes.end(), [controller](auto axis) { return SDL_GameControllerHasAxis(controller, axis); });
}

bool hasButtons(SDL_GameController* controller, std::initializer_list<SDL_GameControllerButton> buttons)
{
    return std::all_of(buttons.begin(), buttons.end(),
        [controller](auto button) { return SDL_GameControllerHasButton(controller, button); });
}

struct NamedButton {
    SDL_GameControllerButton button;
    const char* description;
};

// The buttons that have a description of the controller profiles; the others are described by
// SDL's own name.
constexpr NamedButton kNamedButtons[] = {
    { SDL_CONTROLLER_BUTTON_A, "Button A" },
    { SDL_CONTROLLER_BUTTON_X, "Button X" },
    { SDL_CONTROLLER_BUTTON_B, "Button B" },
    { SDL_CONTROLLER_BUTTON_Y, "Button Y" },
    { SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Left Shoulder" },
    { SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Right Shoulder" },
};

// Relies on SDL numbering up, down, left and right consecutively.
bool isDirectionPad(int button)
{
    return button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
}

} // namespace

// Takes over the opened handle, which the destructor closes. The instance id is kept so that
// HostGameControllers can recognise a device it has already opened.
HostGameController::HostGameController(SDL_GameController* controller)
    : m_controller(controller)
    , m_instanceId(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)))
{
    if (const char* name = SDL_GameControllerName(controller))
        m_vendorName = name;
    // Extended needs both sticks and both triggers, all six axes.
    m_extended = hasAxes(controller,
        { SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY,
            SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT });
    // Standard needs the four directions, A, B, X, Y and both shoulders; one missing button clears
    // it.
    m_standard = hasButtons(controller,
        { SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
            SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER });

    // One reading per element the mapping has, with the value it starts from.
    auto add = [this](HostControllerElement::Kind kind, std::string description, int32_t sdlButton = -1) {
        Reading reading;
        reading.element.kind = kind;
        reading.element.description = std::move(description);
        reading.sdlButton = sdlButton;
        // The element starts from the device's present state, so a button held from connection
        // through the first poll is not reported as a change.
        readElement(reading.element, sdlButton);
        m_readings.push_back(std::move(reading));
    };
    // One direction is enough for the pad; readElement asks for all four, and an unmapped one
    // reads as 0.
    if (hasButtons(controller, { SDL_CONTROLLER_BUTTON_DPAD_UP })
        || hasButtons(controller, { SDL_CONTROLLER_BUTTON_DPAD_DOWN })
        || hasButtons(controller, { SDL_CONTROLLER_BUTTON_DPAD_LEFT })
        || hasButtons(controller, { SDL_CONTROLLER_BUTTON_DPAD_RIGHT }))
        add(HostControllerElement::Kind::DirectionPad, "DirectionPad");
    for (const NamedButton& named : kNamedButtons) {
        if (SDL_GameControllerHasButton(controller, named.button))
            add(HostControllerElement::Kind::Button, named.description, named.button);
    }
    if (hasAxes(controller, { SDL_CONTROLLER_AXIS_LEFTX }) || hasAxes(controller, { SDL_CONTROLLER_AXIS_LEFTY }))
        add(HostControllerElement::Kind::Thumbstick, "Left Thumbstick");
    if (hasAxes(controller, { SDL_CONTROLLER_AXIS_RIGHTX }) || hasAxes(controller, { SDL_CONTROLLER_AXIS_RIGHTY }))
        add(HostControllerElement::Kind::Thumbstick, "Right Thumbstick");
    // -2 and -3 mark the triggers, which SDL reports as axes; SDL's button numbers start at 0, so
    // they cannot clash. -1 goes with pads and sticks, where it is not read.
    if (hasAxes(controller, { SDL_CONTROLLER_AXIS_TRIGGERLEFT }))
        add(HostControllerElement::Kind::Button, "Left Trigger", -2);
    if (hasAxes(controller, { SDL_CONTROLLER_AXIS_TRIGGERRIGHT }))
        add(HostControllerElement::Kind::Button, "Right Trigger", -3);
    // Adds what is left, such as the back button, under SDL's name. Named buttons and directions
    // are already covered, and start is left out because poll reports it as a pause.
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        auto sdlButton = static_cast<SDL_GameControllerButton>(button);
        bool named = std::any_of(std::begin(kNamedButtons), std::end(kNamedButtons),
            [sdlButton](const NamedButton& entry) { return entry.button == sdlButton; });
        if (named || isDirectionPad(button) || button == SDL_CONTROLLER_BUTTON_START
            || !SDL_GameControllerHasButton(controller, sdlButton))
            continue;
        const char* name = SDL_GameControllerGetStringForButton(sdlButton);
        add(HostControllerElement::Kind::Button, name ? name : "button", button);
    }
    // A start button already held at connection counts as seen, so it pauses only after a release
    // and a new press.
    m_pauseDown = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_START);
}

HostGameController::~HostGameController() { SDL_GameControllerClose(m_controller); }

bool HostGameController::attached() const { return SDL_GameControllerGetAttached(m_controller); }

void HostGameController::readElement(HostControllerElement& element, int32_t sdlButton) const
{
    SDL_GameController* pad = m_controller;
    switch (element.kind) {
    case HostControllerElement::Kind::DirectionPad:
        element.up = buttonValue(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
        element.down = buttonValue(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        element.left = buttonValue(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        element.right = buttonValue(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        return;
    case HostControllerElement::Kind::Thumbstick: {
        // The description picks the stick, so it must match the text the constructor passes; any
        // other text reads the right stick.
        bool left = element.description == "Left Thumbstick";
        element.xAxis = axisValue(pad, left ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX);
        // SDL's y axis grows downwards; the profiles' grows upwards.
        element.yAxis = -axisValue(pad, left ? SDL_CONTROLLER_AXIS_LEFTY : SDL_CONTROLLER_AXIS_RIGHTY);
        return;
    }
    case HostControllerElement::Kind::Button:
        // Triggers rest at 0 and run to 1; a negative reading is raised to 0.
        if (sdlButton == -2 || sdlButton == -3) {
            element.value = std::max(0.0f,
                axisValue(pad, sdlButton == -2 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        } else {
            element.value = buttonValue(pad, static_cast<SDL_GameControllerButton>(sdlButton));
        }
        return;
    }
}

void HostGameController::poll(HostGameControllerDelegate& delegate)
{
    for (Reading& reading : m_readings) {
        // The copy keeps kind and description; readElement fills in only the fields of that kind,
        // so the others compare equal.
        HostControllerElement now = reading.element;
        readElement(now, reading.sdlButton);
        const HostControllerElement& was = reading.element;
        bool changed = now.up != was.up || now.down != was.down || now.left != was.left || now.right != was.right
            || now.xAxis != was.xAxis || now.yAxis != was.yAxis || now.value != was.value;
        if (!changed)
            continue;
        reading.element = now;
        delegate.elementChanged(this, reading.element);
    }
    bool pauseDown = SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_START);
    // Reports the press, not the hold: polls reading up, down, down, up, down give two pauses.
    if (pauseDown && !m_pauseDown)
        delegate.controllerPaused(this);
    m_pauseDown = pauseDown;
}

HostGameControllers::HostGameControllers() = default;

HostGameControllers::~HostGameControllers()
{
    // Controllers close their handles before the subsystem they belong to is shut down.
    m_controllers.clear();
    if (m_started)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

Result<void> HostGameControllers::start()
{
    // SDL counts initialisations, and the destructor gives back one, so a repeated start must not
    // take another.
    if (m_started)
        return {};
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return Error { std::string("game controllers: ") + SDL_GetError() };
    // Controllers are read by polling; their events would only pile up where no one reads the queue.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    m_started = true;
    return {};
}

void HostGameControllers::poll(HostGameControllerDelegate& delegate)
{
    if (!m_started)
        return;
    // With controller events ignored, SDL does not refresh the state by itself, so it is done here
    // before any read.
    SDL_GameControllerUpdate();

    // The controllers that went, in connection order; each stays valid through its report.
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
        if ((*it)->attached()) {
            ++it;
            continue;
        }
        // Taken out of the list before the report, and closed when gone leaves scope at the end of
        // this pass.
        std::unique_ptr<HostGameController> gone = std::move(*it);
        it = m_controllers.erase(it);
        delegate.controllerDisconnected(gone.get());
    }

    for (auto& controller : m_controllers)
        controller->poll(delegate);

    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (!SDL_IsGameController(index))
            continue;
        // Device indices shift as controllers come and go; the instance id tells whether this one
        // is open already.
        SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        bool known = std::any_of(m_controllers.begin(), m_controllers.end(),
            [instance](const auto& controller) { return controller->instanceId() == instance; });
        if (known)
            continue;
        SDL_GameController* opened = SDL_GameControllerOpen(index);
        // A controller that fails to open is not remembered, so the next poll tries again.
        if (!opened)
            continue;
        m_controllers.push_back(std::make_unique<HostGameController>(opened));
        delegate.controllerConnected(m_controllers.back().get());
    }
}

} // namespace tapestry
