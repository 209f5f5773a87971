// The natives of lumen.automation: ActionGenerator, which injects nothing on this platform, and
// Configuration, which answers the runtime's test-automation text.

#include "runtime/api/natives/AutomationClasses.h"

#include "generated/api/ApiLibrary/ActionGenerator.h"
#include "generated/api/ApiLibrary/Configuration.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>

namespace mvmplus::api::native {

void ActionGenerator_generateActions(tapestry::ActionGeneratorObject*, ArrayObject*) { }

// A new string of the runtime globals' text; "" when there is none.
String* Configuration_static_testAutomationConfiguration_get(tapestry::ConfigurationClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    tapestry::CTGlobals* globals = player ? player->globals() : nullptr;
    std::string text = globals ? globals->testAutomationConfiguration() : std::string();
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

String* Configuration_static_deviceConfiguration_get(tapestry::ConfigurationClass*) { return nullptr; }

void Configuration_static_deviceConfiguration_set(tapestry::ConfigurationClass*, String*) { }

} // namespace mvmplus::api::native
