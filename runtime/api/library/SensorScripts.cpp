// The compiled halves of the sensor and remote notification classes: their constructors.

#include "generated/api/ApiLibrary/Accelerometer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Geolocation.h"
#include "generated/api/ApiLibrary/RemoteNotifier.h"
#include "generated/api/ApiLibrary/RemoteNotifierSubscribeOptions.h"
#include "runtime/api/natives/RemoteNotifierObjects.h"
#include "runtime/api/natives/SensorObjects.h"

namespace mvmplus::api::compiled {

// Only application content may use the sensors.
void Accelerometer_constructor(tapestry::AccelerometerObject* self, MethodEnv*)
{
    // The base constructor gets a null target, so the object itself is the target of the events it
    // dispatches.
    native::EventDispatcher_ctor(self, nullptr);
    // The check comes after the base constructor, so it sees an object whose dispatcher part is
    // already set up. An error raised here leaves the constructor, and the script gets no
    // instance.
    self->checkConstruction();
}
void Accelerometer_classInit(tapestry::AccelerometerClass*, MethodEnv*) { }

void Geolocation_constructor(tapestry::GeolocationObject* self, MethodEnv*)
{
    // Same two steps in the same order as Accelerometer_constructor: dispatcher first, then the
    // check.
    native::EventDispatcher_ctor(self, nullptr);
    self->checkConstruction();
}
void Geolocation_classInit(tapestry::GeolocationClass*, MethodEnv*) { }

// Sets up the dispatcher part and, unlike the two sensor constructors, runs no construction check
// here.
void RemoteNotifier_constructor(tapestry::RemoteNotifierObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
}
void RemoteNotifier_classInit(tapestry::RemoteNotifierClass*, MethodEnv*) { }

void RemoteNotifierSubscribeOptions_constructor(tapestry::RemoteNotifierSubscribeOptionsObject*, MethodEnv*) { }
void RemoteNotifierSubscribeOptions_classInit(tapestry::RemoteNotifierSubscribeOptionsClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
