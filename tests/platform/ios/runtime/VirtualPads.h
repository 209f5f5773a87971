/*
 * Builds a virtual SDL joystick from a button mask and an axis mask chosen by shape, and keeps
 * both masks for the pad's life. The input calls use the same masks to turn a controller button or
 * axis into the joystick's own packed index. Construction attaches and opens the device, so a test
 * should check that it attached before driving it. Detaching happens once, by explicit call or on
 * destruction.
 */
#pragma once

// Virtual SDL joysticks shaped as game controllers, which stand in for pads: attached, driven and
// detached by a test, read through the same SDL game controller path a real pad takes.

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::testing {

enum class PadShape { Extended, Standard, Neither };

class VirtualPad {
public:
    VirtualPad(PadShape shape, const char* name)
    {
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.name = name;
        switch (shape) {
        case PadShape::Extended:
            m_buttonMask = standardButtons() | bit(SDL_CONTROLLER_BUTTON_BACK) | bit(SDL_CONTROLLER_BUTTON_LEFTSTICK);
            // Sets one bit for each axis: with six axes, (1 << 6) - 1 = 0x3F. The other shapes
            // leave the mask at 0 and so have no axes.
            m_axisMask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            break;
        case PadShape::Standard:
            m_buttonMask = standardButtons();
            break;
        case PadShape::Neither:
            m_buttonMask
                = bit(SDL_CONTROLLER_BUTTON_A) | bit(SDL_CONTROLLER_BUTTON_B) | bit(SDL_CONTROLLER_BUTTON_START);
            break;
        }
        desc.button_mask = m_buttonMask;
        desc.axis_mask = m_axisMask;
        desc.nbuttons = static_cast<Uint16>(__builtin_popcount(m_buttonMask));
        desc.naxes = static_cast<Uint16>(__builtin_popcount(m_axisMask));
        int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            m_joystick = SDL_JoystickOpen(index);
            // The instance ID stays with this device, while its index can shift as other joysticks
            // come and go; detach() therefore searches by ID.
            m_instance = SDL_JoystickInstanceID(m_joystick);
        }
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool attached() const { return m_joystick != nullptr; }

    void press(SDL_GameControllerButton button, bool down = true)
    {
        // SDL applies the new value at its next joystick update, so a reader sees it only after
        // events are pumped or joysticks updated.
        SDL_JoystickSetVirtualButton(m_joystick, position(m_buttonMask, button), down ? 1 : 0);
    }
    void release(SDL_GameControllerButton button) { press(button, false); }
    void moveAxis(SDL_GameControllerAxis axis, int16_t value)
    {
        SDL_JoystickSetVirtualAxis(m_joystick, position(m_axisMask, axis), value);
    }

    void detach()
    {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == m_instance) {
                SDL_JoystickDetachVirtual(index);
                break;
            }
        }
    }

private:
    static uint32_t bit(int n) { return 1u << n; }
    static uint32_t standardButtons()
    {
        uint32_t mask = 0;
        for (int button : { SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
                 SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                 SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                 SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT })
            mask |= bit(button);
        return mask;
    }
    // The virtual joystick's buttons and axes are the mask's set bits, in order.
    static int position(uint32_t mask, int element) { return __builtin_popcount(mask & (bit(element) - 1)); }

    uint32_t m_buttonMask = 0;
    uint32_t m_axisMask = 0;
    SDL_Joystick* m_joystick = nullptr;
    SDL_JoystickID m_instance = -1;
};

} // namespace tapestry::testing
