#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

namespace tapestry {

// lumen.profiler::Telemetry: its operations are the class's static natives (the stream's clock,
// whether a peer is connected, custom metrics and spans with script values, the scripts' command
// handlers).
class TelemetryClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// An instance is a plain event dispatcher.
class TelemetryObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
};

} // namespace tapestry
