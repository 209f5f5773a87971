#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

// The class object of lumen.automation::ActionGenerator, and its instances: the actions a test tool
// would inject go nowhere on this platform.
class ActionGeneratorClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class ActionGeneratorObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
};

// The class object of lumen.automation::Configuration: the runtime's test-automation text, and a
// device configuration that reads null and keeps nothing. No instances.
class ConfigurationClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
