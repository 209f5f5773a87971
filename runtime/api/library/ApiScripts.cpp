// The initialisers of the platform API library's scripts and the compiled bodies of its classes
// whose class initialisers libgen does not write.

#include "generated/api/ApiLibrary/BlendMode.h"
#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/CustomActions.h"
#include "generated/api/ApiLibrary/Ids/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/ProductManager.h"
#include "generated/api/ApiLibrary/Ids/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Ids/StackOverflowError.h"
#include "generated/api/ApiLibrary/Ids/XMLUI.h"
#include "generated/api/ApiLibrary/PrintJob.h"
#include "generated/api/ApiLibrary/ProductManager.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <utility>

namespace mvmplus::api::compiled {

// The errors, each prototype named after its class.
void script0_init(Atom self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    BaseObject* global = atomObject(self);
    const std::pair<uint32_t, const char*> errors[] = {
        { ClassNumber::StackOverflowError, "StackOverflowError" },
        { ClassNumber::ScriptTimeoutError, "ScriptTimeoutError" },
        { ClassNumber::InvalidSWFError, "InvalidSWFError" },
    };
    for (const auto& [number, name] : errors)
        builtin::setPrototypeString(&frame, builtin::defineClass(&frame, global, number), "name", name);
}

void script1_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::PrintJob }); }

void script2_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::CustomActions, ClassNumber::ProductManager, ClassNumber::XMLUI });
}

void script3_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::Clipboard }); }

void ProductManager_constructor(tapestry::ProductManagerObject*, String*, bool, MethodEnv*) { }

void ProductManager_classInit(tapestry::ProductManagerClass*, MethodEnv*) { }

// An enumeration: its instances have no members of their own.
void BlendMode_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
