/*
 * Routes each dynamic operation on a proxy object to a script method. The public overrides first
 * turn their name into an atom: a multiname goes through qnameOf, an index through indexName, and
 * an atom name passes as it is. They then meet in the array form of callHook, which finds the
 * method in the object's own vtable and enters it. Arrays passed there keep slot 0 free for the
 * receiver. No state is kept between calls, so a lookup by multiname makes a new QName each time.
 */
#include "runtime/vm/builtins/ProxyObject.h"

#include "generated/builtin/BuiltinLibrary/Ids/Proxy.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// Argument arrays up to this size live on the native stack; larger ones in the collector's scanned
// scratch memory.
constexpr size_t kStackArgumentBytes = 4000;

// Only the false atom counts as a no. A hook that returns undefined, null or 0 therefore still
// makes a delete or a membership test answer true.
bool resultIsNotFalse(Atom result) { return result != falseAtom; }

} // namespace

// The Proxy class supplies just the dispatch id of the hook; the method comes from this object's
// vtable, so a subclass override is the one that runs. argc leaves out the receiver, hence argv
// needs argc + 1 slots, and whatever slot 0 held is overwritten.
Atom ProxyObject::callHook(ProxyHook hook, int32_t argc, Atom* argv)
{
    Toplevel& own = raisingToplevel(toplevel());
    auto* proxyClass = static_cast<ProxyClass*>(own.builtinClass(builtin::ClassNumber::Proxy));
    MethodEnv* method = vtable()->methodEnv(proxyClass->dispatchId(hook));
    argv[0] = toAtom();
    return method->coerceEnter(argc, argv);
}

Atom ProxyObject::callHook(ProxyHook hook, Atom argument)
{
    Atom argv[2] = { 0, argument };
    return callHook(hook, 1, argv);
}

Atom ProxyObject::callHook(ProxyHook hook, Atom first, Atom second)
{
    Atom argv[3] = { 0, first, second };
    return callHook(hook, 2, argv);
}

Atom ProxyObject::qnameOf(const Multiname* name)
{
    auto* qnameClass = static_cast<QNameClass*>(raisingToplevel(toplevel()).builtinClass(kClassQName));
    return qnameClass->newQName(*name)->toAtom();
}

// The index is unsigned, so 4294967295 becomes the name "4294967295" and not a negative number.
Atom ProxyObject::indexName(uint32_t index) { return stringAtom(core()->internUint(index)); }

// ---- by atom ----

Atom ProxyObject::getAtomProperty(Atom name) { return callHook(ProxyHook::GetProperty, name); }

// The hook's return value is dropped, as a property write has no result to pass on.
void ProxyObject::setAtomProperty(Atom name, Atom value) { callHook(ProxyHook::SetProperty, name, value); }

bool ProxyObject::deleteAtomProperty(Atom name) { return resultIsNotFalse(callHook(ProxyHook::DeleteProperty, name)); }

bool ProxyObject::hasAtomProperty(Atom name) { return resultIsNotFalse(callHook(ProxyHook::HasProperty, name)); }

// ---- by multiname ----

Atom ProxyObject::getMultinameProperty(const Multiname* name)
{
    return callHook(ProxyHook::GetProperty, qnameOf(name));
}

void ProxyObject::setMultinameProperty(const Multiname* name, Atom value)
{
    callHook(ProxyHook::SetProperty, qnameOf(name), value);
}

bool ProxyObject::deleteMultinameProperty(const Multiname* name)
{
    return resultIsNotFalse(callHook(ProxyHook::DeleteProperty, qnameOf(name)));
}

bool ProxyObject::hasMultinameProperty(const Multiname* name)
{
    return resultIsNotFalse(callHook(ProxyHook::HasProperty, qnameOf(name)));
}

Atom ProxyObject::getDescendants(const Multiname* name) { return callHook(ProxyHook::GetDescendants, qnameOf(name)); }

Atom ProxyObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    // The hook's array needs argc + 2 slots: receiver, name and the call's own arguments. The sum
    // is done in 64 bits so that a large argc cannot wrap before the limit test. With 8-byte
    // atoms, 498 arguments need 4000 bytes and still fit on the stack, while 499 need 4008 and do
    // not.
    uint64_t bytes = (uint64_t(static_cast<uint32_t>(argc)) + 2) * sizeof(Atom);
    if (argc < 0 || bytes > UINT32_MAX)
        fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    Atom qname = qnameOf(name);
    // Moves the arguments up by one to make room for the name: a call with argv[1] = a and argv[2]
    // = b becomes slot 1 = name, slot 2 = a, slot 3 = b, entered with an argc of 3. Slot 0 is left
    // for callHook to set.
    auto fill = [&](Atom* arguments) {
        arguments[1] = qname;
        for (int32_t i = 1; i <= argc; ++i)
            arguments[i + 1] = argv[i];
        return callHook(ProxyHook::CallProperty, argc + 1, arguments);
    };
    if (bytes <= kStackArgumentBytes) {
        Atom arguments[kStackArgumentBytes / sizeof(Atom)];
        return fill(arguments);
    }
    tbgc::GC* gc = core()->gc();
    tbgc::GCStackPosition position;
    auto* arguments = static_cast<Atom*>(gc->stackAlloc(static_cast<size_t>(bytes), position));
    // The scratch memory has to stay in place until the hook has returned, so it is popped by a
    // destructor that runs after fill has produced its result.
    struct PopOnExit {
        tbgc::GC* gc;
        tbgc::GCStackPosition& position;
        ~PopOnExit() { gc->stackPopTo(position); }
    } pop { gc, position };
    return fill(arguments);
}

// ---- by index ----

Atom ProxyObject::getUintProperty(uint32_t index) { return callHook(ProxyHook::GetProperty, indexName(index)); }

void ProxyObject::setUintProperty(uint32_t index, Atom value)
{
    callHook(ProxyHook::SetProperty, indexName(index), value);
}

bool ProxyObject::delUintProperty(uint32_t index)
{
    return resultIsNotFalse(callHook(ProxyHook::DeleteProperty, indexName(index)));
}

bool ProxyObject::hasUintProperty(uint32_t index)
{
    return resultIsNotFalse(callHook(ProxyHook::HasProperty, indexName(index)));
}

// ---- enumeration ----

Atom ProxyObject::nextName(int32_t index) { return callHook(ProxyHook::NextName, integerAtom(index)); }

Atom ProxyObject::nextValue(int32_t index) { return callHook(ProxyHook::NextValue, integerAtom(index)); }

// The hook may answer with any value; atomToInt32 brings it to the integer that the enumeration
// loop expects, where 0 ends the loop.
int32_t ProxyObject::nextNameIndex(int32_t index)
{
    return atomToInt32(callHook(ProxyHook::NextNameIndex, integerAtom(index)));
}

} // namespace mvmplus
