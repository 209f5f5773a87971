// The initialisers of the platform API library's scripts and the compiled bodies of its classes
// whose class initialisers libgen does not write.

#include "generated/api/ApiLibrary/BlendMode.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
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
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string_view>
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

void ProductManager_constructor(tapestry::ProductManagerObject* self, String* name, bool shared, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    native::ProductManager_ctor(self, name, shared);
}

// A command word names a folder or file of the product: letters, digits, "-" and "_" only.
String* ProductManager_validate(tapestry::ProductManagerObject* self, String* text, MethodEnv*)
{
    if (!text)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    static constexpr std::string_view kAllowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_";
    for (int32_t i = 0; i < text->length(); ++i) {
        char16_t c = text->charCodeAtUnchecked(i);
        if (c > 0x7f || kAllowed.find(static_cast<char>(c)) == std::string_view::npos) {
            ClassClosure* errorClass = self->toplevel()->builtinClass(kClassArgumentError);
            Atom argv[3]
                = { errorClass->toAtom(), stringAtom(self->core()->newStringLatin1("")), intAtom(self->core(), 0) };
            self->core()->throwAtom(errorClass->construct(2, argv));
        }
    }
    return text;
}

bool ProductManager_download(
    tapestry::ProductManagerObject* self, String* caption, String* fileName, ArrayObject* pathElements, MethodEnv*)
{
    MvmCore* core = self->core();
    String* command = nullptr;
    if (fileName) {
        String* built = core->newStringLatin1("");
        uint32_t count = pathElements ? pathElements->getLength() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            String* element = atomToString(core, pathElements->getUintProperty(i));
            Atom valid = callOwn(self, Dispatch::ProductManager_validate, { stringAtom(element) });
            built = concatStrings(concatStrings(built, atomToString(core, valid)), core->newStringLatin1("/"));
        }
        Atom valid = callOwn(self, Dispatch::ProductManager_validate, { stringAtom(fileName) });
        command = concatStrings(built, atomToString(core, valid));
    }
    return native::ProductManager_doDownload(self, caption, command);
}

void ProductManager_classInit(tapestry::ProductManagerClass*, MethodEnv*) { }

// An enumeration: its instances have no members of their own.
void BlendMode_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
