// The compiled halves of the game-input classes: a GameInput registers with the player's game
// input when it is made; devices and controls are made by the natives alone.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/GameInput.h"
#include "generated/api/ApiLibrary/GameInputControl.h"
#include "generated/api/ApiLibrary/GameInputDevice.h"
#include "runtime/api/natives/GameInputObjects.h"

namespace mvmplus::api::compiled {

void GameInput_constructor(tapestry::GameInputObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    self->registerWithManager();
}
void GameInput_classInit(tapestry::GameInputClass*, MethodEnv*) { }

void GameInputDevice_constructor(tapestry::GameInputDeviceObject*, MethodEnv*) { }

void GameInputControl_constructor(tapestry::GameInputControlObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
}
void GameInputControl_classInit(tapestry::GameInputControlClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
