// The scripted half of the stores: EncryptedLocalStore's name checks and the errors its result codes
// stand for.

#include "generated/api/ApiLibrary/EncryptedLocalStore.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EncryptedLocalStoreClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/EncryptedLocalStore.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using tapestry::EncryptedLocalStoreClass;

namespace {

// Throws an error of the class with the message and id 0.
[[noreturn]] void throwStoreError(BaseObject* self, uint32_t errorClass, const char* message)
{
    ClassClosure* cls = self->toplevel()->builtinClass(errorClass);
    Atom argv[3] = { cls->toAtom(), stringAtom(self->core()->newStringUTF8(message, -1)), intAtom(self->core(), 0) };
    self->core()->throwAtom(cls->construct(2, argv));
}

void checkItemName(BaseObject* self, String* name)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    if (!name)
        top->throwPlayerError(kClassArgumentError, 2007, { "name" });
    if (name->length() == 0)
        top->throwPlayerError(kClassArgumentError, 2085, { "name" });
}

// Raises the error a nonzero code stands for.
void raiseForCode(BaseObject* self, uint32_t code)
{
    switch (code) {
    case tapestry::kElsSuccess:
        return;
    case tapestry::kElsOutOfMemory:
        throwStoreError(self, kClassMemoryError, "EncryptedLocalStore is out of memory");
    case tapestry::kElsPublisherIdSignatureInvalid:
        throwStoreError(self, kClassIllegalOperationError, "");
    case tapestry::kElsPublisherIdPassedIn:
        throwStoreError(self, kClassError, "EncryptedLocalStore may not use publisher IDs passed in from Kitelaunch");
    case tapestry::kElsDatabaseAccessError:
        throwStoreError(self, kClassIOError, "EncryptedLocalStore database access error");
    case tapestry::kElsInternalError:
        throwStoreError(self, kClassIOError, "EncryptedLocalStore internal error");
    case tapestry::kElsNotSupported:
        throwStoreError(self, kClassIOError, "EncryptedLocalStore is not supported on the current platform");
    case tapestry::kElsVersionMismatch:
        throwStoreError(self, kClassIOError, "EncryptedLocalStore version mismatch");
    case tapestry::kElsAppHashComputationError:
        throwStoreError(
            self, kClassIllegalOperationError, "An error was encountered while computing the application's digest.");
    case tapestry::kElsAppHashCheckError:
        throwStoreError(self, kClassIllegalOperationError,
            "The EncryptedLocalStore item belongs to an app with a different digest.");
    default:
        throwStoreError(self, kClassError, "general internal error");
    }
}

} // namespace

void EncryptedLocalStore_constructor(BaseObject*, MethodEnv*) { }
void EncryptedLocalStore_classInit(EncryptedLocalStoreClass*, MethodEnv*) { }

void EncryptedLocalStore_static_setItem(
    EncryptedLocalStoreClass* self, String* name, ByteArrayObject* data, bool stronglyBound, MethodEnv*)
{
    checkItemName(self, name);
    if (!data)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, 2007, { "data" });
    raiseForCode(self, native::EncryptedLocalStore_static_setItemNative(self, name, data, stronglyBound));
}

ByteArrayObject* EncryptedLocalStore_static_getItem(EncryptedLocalStoreClass* self, String* name, MethodEnv*)
{
    checkItemName(self, name);
    ClassClosure* cls = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { cls->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
    raiseForCode(self, native::EncryptedLocalStore_static_getItemNative(self, name, bytes));
    return bytes->buffer().length() ? bytes : nullptr;
}

void EncryptedLocalStore_static_removeItem(EncryptedLocalStoreClass* self, String* name, MethodEnv*)
{
    checkItemName(self, name);
    raiseForCode(self, native::EncryptedLocalStore_static_removeItemNative(self, name));
}

void EncryptedLocalStore_static_reset(EncryptedLocalStoreClass* self, MethodEnv*)
{
    raiseForCode(self, native::EncryptedLocalStore_static_resetNative(self));
}

} // namespace mvmplus::api::compiled
