#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/services/ScreenServices.h"

namespace tapestry {

class ScreenObject;

// The class object of lumen.display::Screen: its statics ask the screen provider the shell
// installed, after the "screen" privilege check. Script code cannot make screens.
class ScreenClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    // A new Screen of the record.
    ScreenObject* newScreen(const ScreenDescription& record);
};

// One screen: its bounds, visible bounds and colour depth as the provider described them.
class ScreenObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ScreenDescription m_record;
};

} // namespace tapestry
