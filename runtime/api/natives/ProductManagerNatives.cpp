// The product manager's natives: nothing of the companion product exists here.

#include "generated/api/ApiLibrary/ProductManager.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/base/String.h"

namespace mvmplus::api::native {

bool ProductManager_static_isAllowed_get(tapestry::ProductManagerClass*) { return false; }

// The string argument is ignored; the shared flag is the only thing the object keeps from its
// construction.
void ProductManager_ctor(tapestry::ProductManagerObject* self, String*, bool shared) { self->setShared(shared); }

bool ProductManager_running_get(tapestry::ProductManagerObject*) { return false; }

bool ProductManager_installed_get(tapestry::ProductManagerObject*) { return false; }

bool ProductManager_launch(tapestry::ProductManagerObject*, String*) { return false; }

String* ProductManager_installedVersion_get(tapestry::ProductManagerObject*) { return nullptr; }

// Each call is counted and replaces the remembered command, yet the answer stays false. A null
// command is stored as nullopt, which keeps it distinct from an empty one: calls with "a" and then
// null leave a count of 2 and no command.
bool ProductManager_doDownload(tapestry::ProductManagerObject* self, String*, String* command)
{
    self->countDownload();
    self->noteDownload(command ? std::optional<std::string>(utf8Text(command)) : std::nullopt);
    return false;
}

bool ProductManager_doSelfUpgrade(tapestry::ProductManagerObject*, String*) { return false; }

} // namespace mvmplus::api::native
