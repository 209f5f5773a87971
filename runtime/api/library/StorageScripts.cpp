// The scripted half of the stores: EncryptedLocalStore's name checks and the errors its result codes
// stand for; SharedObject's operations as numbered calls of its native object and the reading of
// their results; LocalConnection, which does nothing on this platform.

#include "generated/api/ApiLibrary/EncryptedLocalStore.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/LocalConnection.h"
#include "generated/api/ApiLibrary/SharedObject.h"
#include "generated/api/ApiLibrary/SharedObjectFlushStatus.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EncryptedLocalStoreClass.h"
#include "runtime/api/natives/SharedObjectObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/EncryptedLocalStore.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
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
    // The class is looked up through the toplevel of the calling object, so the thrown error
    // belongs to the same toplevel as the script that made the call.
    ClassClosure* cls = self->toplevel()->builtinClass(errorClass);
    // Slot 0 holds the class itself as the receiver, and the message and the id follow it. That is
    // why the array has three entries while construct is told of two arguments. A further
    // constructor argument needs both a larger array and a larger count.
    Atom argv[3] = { cls->toAtom(), stringAtom(self->core()->newStringUTF8(message, -1)), intAtom(self->core(), 0) };
    // The function is declared noreturn, and this throw is what keeps that promise. The switch in
    // raiseForCode relies on it, because its cases have no break.
    self->core()->throwAtom(cls->construct(2, argv));
}

// Shared precondition of the three operations that take an item name. A null name raises
// ArgumentError 2007 and an empty one raises ArgumentError 2085. Each caller runs it first, so the
// store's natives are never asked about a name that is null or has no characters.
void checkItemName(BaseObject* self, String* name)
{
    // Player errors, which are numbered and take substitution texts, are raised by the player's
    // own toplevel, so it is fetched once here for both checks.
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    // The null test has to come before the length test, since name->length() would otherwise read
    // through a null pointer. There is no return after the throw because throwPlayerError leaves
    // the function.
    if (!name)
        top->throwPlayerError(kClassArgumentError, 2007, { "name" });
    // A name made only of blanks passes, because just the length is looked at: " " has length 1
    // and goes on to the native.
    if (name->length() == 0)
        top->throwPlayerError(kClassArgumentError, 2085, { "name" });
}

// Raises the error a nonzero code stands for.
void raiseForCode(BaseObject* self, uint32_t code)
{
    // Success is the one code that lets the caller continue. The other cases end in a noreturn
    // call and so cannot fall into the next one. A new case that does something which returns
    // needs its own break or return, or it would run on into the error below it.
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
    // An unsupported platform reaches the script as an IOError at the time of the call, in the
    // same way as a database failure. The message text is what tells the two apart, since the
    // error id is 0 for every code.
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
    // Catches codes that have no case of their own, so a result code added to the native side
    // still raises a plain Error here instead of passing for success.
    default:
        throwStoreError(self, kClassError, "general internal error");
    }
}

} // namespace

// Nothing to set up: the operations below are static and work on the class object, so an instance
// carries no state of its own.
void EncryptedLocalStore_constructor(BaseObject*, MethodEnv*) { }
void EncryptedLocalStore_classInit(EncryptedLocalStoreClass*, MethodEnv*) { }

// Stores the bytes under the name. The arguments are checked in the order name, then data, so a
// call with both null reports "name". stronglyBound is handed to the native unchanged.
void EncryptedLocalStore_static_setItem(
    EncryptedLocalStoreClass* self, String* name, ByteArrayObject* data, bool stronglyBound, MethodEnv*)
{
    checkItemName(self, name);
    // Only null is refused. An empty byte array goes through to the native, although getItem would
    // later answer null for an item whose value has no bytes.
    if (!data)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, 2007, { "data" });
    // The native reports failure by its result code and not by throwing, so the code must be
    // passed to raiseForCode. Dropping it would make a failed write look like a successful one.
    raiseForCode(self, native::EncryptedLocalStore_static_setItemNative(self, name, data, stronglyBound));
}

// Reads an item into a byte array made here, which the native fills. The result is null when
// nothing was written into that array, so a script cannot use the result to tell an item with an
// empty value from one that yielded no bytes.
ByteArrayObject* EncryptedLocalStore_static_getItem(EncryptedLocalStoreClass* self, String* name, MethodEnv*)
{
    checkItemName(self, name);
    // The array is built through the script class found in the caller's toplevel, so that the
    // script receives an ordinary ByteArray of its own.
    ClassClosure* cls = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    // With no constructor arguments the array still needs its one entry, the receiver, while the
    // count passed to construct is 0.
    Atom argv[1] = { cls->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
    // The code is examined before the buffer. If the order were reversed, a failed read that left
    // the buffer empty would return null and hide the error.
    raiseForCode(self, native::EncryptedLocalStore_static_getItemNative(self, name, bytes));
    // An item of 5 bytes gives back the array with length 5. A length of 0 gives null, and the
    // freshly made array is simply left to the collector.
    return bytes->buffer().length() ? bytes : nullptr;
}

// Removes one item. The name goes through the same checks as in the other operations, and whether
// an absent name counts as an error is left to the code the native returns.
void EncryptedLocalStore_static_removeItem(EncryptedLocalStoreClass* self, String* name, MethodEnv*)
{
    checkItemName(self, name);
    raiseForCode(self, native::EncryptedLocalStore_static_removeItemNative(self, name));
}

// Takes no name, so there is nothing to check beforehand. As with the other operations, a nonzero
// code becomes an exception.
void EncryptedLocalStore_static_reset(EncryptedLocalStoreClass* self, MethodEnv*)
{
    raiseForCode(self, native::EncryptedLocalStore_static_resetNative(self));
}

// ---- SharedObject ----

using tapestry::SharedObjectClass;
using tapestry::SharedObjectObject;

// The null second argument gives the dispatcher no separate target. Listeners need this set-up, so
// it is done on construction and before any operation is invoked.
void SharedObject_constructor(SharedObjectObject* self, MethodEnv*) { native::EventDispatcher_ctor(self, nullptr); }

// Numbers the operations of the native object and puts the numbers in the class's slots. The
// methods further down pass the same numbers as literals and do not read the slots, so the two
// have to be kept in step by hand.
void SharedObject_classInit(SharedObjectClass* self, MethodEnv*)
{
    // Counting from 0 in list order gives connect 0, send 1, flush 2, close 3, getSize 4, setFps 5
    // and clear 6. Inserting an entry in the middle would shift the later slots away from the
    // literals used by invokeShared's callers.
    uint32_t id = 0;
    for (uint32_t* slot : { &self->m_slots.kConnect, &self->m_slots.kSend, &self->m_slots.kFlush, &self->m_slots.kClose,
             &self->m_slots.kGetSize, &self->m_slots.kSetFps, &self->m_slots.kClear })
        *slot = id++;
}

// The flag belongs to the class and not to a single shared object. SharedObject_flush reads the
// same native value around its call.
bool SharedObject_static_preventBackup_get(SharedObjectClass* self, MethodEnv*)
{
    return native::SharedObject_static_preventBackupImpl_get(self);
}

void SharedObject_static_preventBackup_set(SharedObjectClass* self, bool value, MethodEnv*)
{
    native::SharedObject_static_preventBackupImpl_set(self, value);
}

namespace {

// Instance methods receive only the instance, while the backup flag's natives take the class
// object, so the class is found through the player's toplevel. The cast is valid because the class
// number asked for is that of SharedObject.
SharedObjectClass* sharedObjectClass(SharedObjectObject* self)
{
    return static_cast<SharedObjectClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::SharedObject));
}

// Runs one numbered operation of the native object and returns its raw result atom. Interpreting
// that atom is the caller's job: connect tests its truth, flush compares it, the size getter
// converts it, and close and clear ignore it.
Atom invokeShared(SharedObjectObject* self, uint32_t id, std::initializer_list<Atom> arguments = {})
{
    // The elements of an initializer_list are const, so they are copied into a vector to get a
    // plain array. With no arguments the vector is empty and the count of 0 tells the native that
    // there is nothing to read.
    std::vector<Atom> values(arguments);
    return native::SharedObject_invoke(self, id, values.data(), static_cast<uint32_t>(values.size()));
}

// atomsEqual answers with an atom and not a C++ bool, hence the comparison with trueAtom.
// Converting the answer directly to bool would test its bits instead of its meaning.
bool looselyEquals(BaseObject* self, Atom a, Atom b) { return atomsEqual(self->core(), a, b) == trueAtom; }

} // namespace

// Operation 0. Both arguments may be null, and the native still receives two atoms. A result that
// converts to false is turned into Error 2139, so a script sees a refused connection as an
// exception.
void SharedObject_connect(
    SharedObjectObject* self, tapestry::NetConnectionObject* myConnection, String* params, MethodEnv*)
{
    // Null pointers are replaced by the null atoms of the matching kind, one for objects and one
    // for strings. The reinterpret_cast makes no pointer adjustment, so it depends on the
    // BaseObject part lying at the very start of a NetConnectionObject.
    Atom result = invokeShared(self, 0,
        { myConnection ? reinterpret_cast<BaseObject*>(myConnection)->toAtom() : nullObjectAtom,
            params ? stringAtom(params) : nullStringAtom });
    // The result is converted by the script rules for truth, so undefined and null count as
    // failure just as false does.
    if (!atomToBoolean(result))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, 2139, {});
}

// Operation 3. Its result is dropped, so a close gives the script no sign of how it went unless
// the native itself throws.
void SharedObject_close(SharedObjectObject* self, MethodEnv*) { invokeShared(self, 3); }
void SharedObject_clear(SharedObjectObject* self, MethodEnv*) { invokeShared(self, 6); }

// Operation 2. The native's answer is reduced to three outcomes: true gives "flushed", the string
// "pending" gives "pending", and anything else throws Error 2130. The class-wide backup flag is
// remembered before the call and put back after a completed flush.
String* SharedObject_flush(SharedObjectObject* self, int32_t minDiskSpace, MethodEnv*)
{
    SharedObjectClass* cls = sharedObjectClass(self);
    // Must be read before the flush is invoked, because the comparison after it serves to detect
    // that the flag changed in the meantime.
    bool backup = native::SharedObject_static_preventBackupImpl_get(cls);
    Atom result = invokeShared(self, 2, { intAtom(self->core(), minDiskSpace) });
    // Undefined is folded into null first, so the comparisons below deal with one kind of empty
    // answer. It matches neither true nor "pending" and ends in the throw.
    if (result == undefinedAtom)
        result = nullObjectAtom;
    MvmCore* core = self->core();
    if (looselyEquals(self, result, trueAtom)) {
        // The setter is called only if the value really differs, which avoids a needless native
        // write. The pending and failing outcomes do not come through here and leave the flag as
        // the native left it.
        if (native::SharedObject_static_preventBackupImpl_get(cls) != backup)
            native::SharedObject_static_preventBackupImpl_set(cls, backup);
        return core->internConstantString("flushed");
    }
    // The native gives its pending answer as a string atom, so it is compared with a string atom
    // and not with a pointer.
    if (looselyEquals(self, result, stringAtom(core->internConstantString("pending"))))
        return core->internConstantString("pending");
    // Reached for answers such as false or null. The function has no return after this line and
    // therefore depends on throwPlayerError not coming back.
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, 2130, {});
}

// Operation 4. The result is converted by the script rules for unsigned integers, so an undefined
// answer reads as 0.
uint32_t SharedObject_size_get(SharedObjectObject* self, MethodEnv*) { return atomToUint32(invokeShared(self, 4)); }

// Operation 1. The caller's argument array already has the form the native takes, so it is passed
// on directly, without the vector copy that invokeShared makes. An empty argument list is passed
// on as a count of 0.
void SharedObject_send(SharedObjectObject* self, Atom* rest, uint32_t restCount, MethodEnv*)
{
    native::SharedObject_invoke(self, 1, rest, restCount);
}

void SharedObject_fps_set(SharedObjectObject* self, double updatesPerSecond, MethodEnv*)
{
    // Operation 5. The rate is boxed as a Number, so fractions survive. No range check is made
    // here, and zero, negative or NaN rates reach the native as given.
    invokeShared(self, 5, { numberAtom(self->core(), updatesPerSecond) });
}

// Writes one property of the data object and marks it as changed. A null name raises ArgumentError
// 2007. When there is no data object, or the value equals the present one, the call ends without
// writing or marking anything.
void SharedObject_setProperty(SharedObjectObject* self, String* propertyName, Atom value, MethodEnv*)
{
    if (!propertyName)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, 2007, { "propertyName" });
    // A missing data object is not treated as an error: the value is dropped silently.
    BaseObject* data = atomObject(native::SharedObject_data_get(self));
    if (!data)
        return;
    // The name is interned before it becomes a property key, so that the read and the write below
    // use the same canonical string.
    Atom name = stringAtom(self->core()->internString(propertyName));
    // Setting a counter from 3 to 3 leaves the property clean, while 3 to 4 writes and marks it.
    // An object that was altered in place is equal to itself, so passing it again ends here and
    // does not mark the property.
    if (looselyEquals(self, data->getAtomProperty(name), value))
        return;
    // The value is stored before the property is marked, so anything that reacts to the mark
    // already finds the new value in the data object.
    data->setAtomProperty(name, value);
    native::SharedObject_setDirty(self, propertyName);
}

void SharedObjectFlushStatus_constructor(BaseObject*, MethodEnv*) { }

// ---- LocalConnection ----

using tapestry::LocalConnectionClass;
using tapestry::LocalConnectionObject;

// Builds the bag of properties that stands behind client and isPerUser. The steps depend on each
// other: the slot gets a defined null first, the dispatcher is set up, the bag is created, and
// then the two defaults are written into it.
void LocalConnection_constructor(LocalConnectionObject* self, MethodEnv* env)
{
    // The slot is a reference held by a collected object, so even the first null goes through the
    // collector's store barrier, not through a plain assignment.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.stubProperties, nullObjectAtom);
    native::EventDispatcher_ctor(self, nullptr);
    // Has to run before the bag is read from the slot. The two writes below use it without a null
    // test and would otherwise go through a null pointer.
    LocalConnection_initStubProperties(self, env);
    BaseObject* stub = atomObject(self->m_slots.stubProperties);
    stub->setAtomProperty(stringAtom(self->core()->internConstantString("client")), nullObjectAtom);
    stub->setAtomProperty(stringAtom(self->core()->internConstantString("isPerUser")), falseAtom);
}

void LocalConnection_classInit(LocalConnectionClass*, MethodEnv*) { }

// Scripts are expected to ask this before using the class. The remaining members still accept
// calls, so code that skips the question runs without errors but gets no messages.
bool LocalConnection_static_isSupported_get(LocalConnectionClass*, MethodEnv*) { return false; }

// Replaces the bag with a new, empty object. Calling it again on a live connection would discard a
// client and an isPerUser value set earlier, and the constructor's defaults would not be written
// back.
void LocalConnection_initStubProperties(LocalConnectionObject* self, MethodEnv*)
{
    atomStoreBarrier(
        self->core()->gc(), self, &self->m_slots.stubProperties, self->toplevel()->objectClass()->newInstance());
}

// Reads the client back from the bag. A missing bag and a missing property both come out as null,
// so the script never sees undefined.
Atom LocalConnection_client_get(LocalConnectionObject* self, MethodEnv*)
{
    BaseObject* stub = atomObject(self->m_slots.stubProperties);
    Atom client
        = stub ? stub->getAtomProperty(stringAtom(self->core()->internConstantString("client"))) : nullObjectAtom;
    return client == undefinedAtom ? nullObjectAtom : client;
}

void LocalConnection_client_set(LocalConnectionObject* self, Atom client, MethodEnv*)
{
    // Without a bag the assignment is dropped silently. Any value is accepted, null included, and
    // it is merely kept for the getter, as nothing here calls the client.
    if (BaseObject* stub = atomObject(self->m_slots.stubProperties))
        stub->setAtomProperty(stringAtom(self->core()->internConstantString("client")), client);
}

// With no connection there is no domain to report, so the answer is null and not an empty string.
// Callers must be ready for that.
String* LocalConnection_domain_get(LocalConnectionObject*, MethodEnv*) { return nullptr; }
// True only if the stored atom is exactly trueAtom, so a missing bag or a missing property reads
// as false. This strict test works because the setter stores nothing but the two boolean atoms.
bool LocalConnection_isPerUser_get(LocalConnectionObject* self, MethodEnv*)
{
    BaseObject* stub = atomObject(self->m_slots.stubProperties);
    return stub && stub->getAtomProperty(stringAtom(self->core()->internConstantString("isPerUser"))) == trueAtom;
}

void LocalConnection_isPerUser_set(LocalConnectionObject* self, bool newValue, MethodEnv*)
{
    // The C++ bool is turned into one of the two boolean atoms, the form the getter compares
    // against. Storing it in another form, such as the integer 1, would make the getter answer
    // false.
    if (BaseObject* stub = atomObject(self->m_slots.stubProperties))
        stub->setAtomProperty(
            stringAtom(self->core()->internConstantString("isPerUser")), newValue ? trueAtom : falseAtom);
}
// Returns normally whatever the name is, null included. No error is raised and no event is sent,
// so a script cannot learn from this call that nothing was connected.
void LocalConnection_connect(LocalConnectionObject*, String*, MethodEnv*) { }
void LocalConnection_close(LocalConnectionObject*, MethodEnv*) { }
// The connection name, the method name and the arguments are all ignored, and no status event
// tells the sender that the message went nowhere.
void LocalConnection_send(LocalConnectionObject*, String*, String*, Atom*, uint32_t, MethodEnv*) { }
void LocalConnection_allowDomain(LocalConnectionObject*, Atom*, uint32_t, MethodEnv*) { }
void LocalConnection_allowInsecureDomain(LocalConnectionObject*, Atom*, uint32_t, MethodEnv*) { }

} // namespace mvmplus::api::compiled
