/*
 * Copies script values between two toplevels and gives code in one of them a read-only view of an
 * object in the other. Values travel through an AMF3 stream written by the sending toplevel and
 * read by the receiving one; functions, errors and regular expressions need extra steps. The proxy
 * runs reads and calls inside onBridgedSide, then hands the result to passBack, which copies it
 * for the reader. The two natives at the end do the same copying for calls that name the other
 * toplevel by a token object.
 */
#include "runtime/api/natives/SandboxBridge.h"

#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Security.h"
#include "runtime/api/natives/ByteVectorStreams.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::Toplevel;

namespace {

// The builtin classes belong to a toplevel, so a value has to be tested against the toplevel it
// comes from. Non-objects stop at the first test and never reach isInstance.
bool isBuiltinInstance(Toplevel* toplevel, uint32_t builtinClass, Atom value)
{
    return mvmplus::atomIsObject(value) && toplevel->builtinClass(builtinClass)->isInstance(value);
}

// The token of a toplevel: an object of it that scripts cannot reach through the bridge.
Atom tokenOf(Toplevel* toplevel) { return toplevel->objectClass()->toAtom(); }

// A proxy function of Security's compiled helper in the receiving toplevel; null when it fails. Its
// arguments go into the function's own toplevel and its result comes back out of it.
Atom proxyFunction(Atom function, Atom receiver, Toplevel* from, Toplevel* to)
{
    auto* player = dynamic_cast<PlayerToplevel*>(to);
    if (!player || !player->apiClasses())
        return mvmplus::nullObjectAtom;
    mvmplus::MvmCore* core = to->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        mvmplus::ClassClosure* security = player->apiClass(mvmplus::api::ClassNumber::Security);
        mvmplus::Multiname helper
            = mvmplus::builtin::declaredName(core, security->traits(), "createSandboxBridgeProxyFunction");
        Atom argv[5] = { security->toAtom(), function, receiver, tokenOf(from), tokenOf(from) };
        // The count 4 leaves out argv[0], the receiver. The helper gets the sending toplevel's
        // token twice because that toplevel is both where the arguments go and where the result
        // comes from.
        Atom made = to->callProperty(security->toAtom(), &helper, 4, argv, security->vtable());
        frame.endTryFrame();
        return made;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        return mvmplus::nullObjectAtom;
    }
}

// A new Error or RegExp of the receiving toplevel carrying the copy's enumerable properties.
Atom remake(Toplevel* to, uint32_t builtinClass, Atom copy)
{
    mvmplus::ClassClosure* cls = to->builtinClass(builtinClass);
    Atom argv[1] = { cls->toAtom() };
    Atom made = cls->construct(0, argv);
    if (!mvmplus::atomIsObject(copy))
        return made;
    BaseObject* source = mvmplus::atomObject(copy);
    BaseObject* target = mvmplus::atomObject(made);
    // The enumeration starts at index 0 and ends when nextNameIndex gives 0 again.
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index))
        target->setAtomProperty(source->nextName(index), source->nextValue(index));
    return made;
}

} // namespace

void duplicateSandboxValues(int32_t count, const Atom* values, Toplevel* from, Toplevel* to, Atom* out, Atom receiver)
{
    // The AMF3 stream between the two toplevels: written in one, read in the other.
    ByteVectorOutput stream(from);
    {
        mvmplus::AmfSerializer writer(from, &stream);
        for (int32_t i = 0; i < count; ++i) {
            // Functions take no place in the stream, so the reading loop must skip exactly the
            // same entries. For the values 7, a function and "a", the stream holds 7 and "a";
            // out[1] gets the proxy function and the second read fills out[2].
            if (!isBuiltinInstance(from, mvmplus::kClassFunction, values[i]))
                writer.writeAmf3Value(values[i]);
        }
    }
    ByteVectorInput source(to, stream.bytes().data(), stream.bytes().size());
    mvmplus::AmfDeserializer reader(to, &source);
    for (int32_t i = 0; i < count; ++i) {
        Atom value = values[i];
        if (isBuiltinInstance(from, mvmplus::kClassFunction, value)) {
            out[i] = proxyFunction(value, receiver, from, to);
            continue;
        }
        Atom copy = reader.readAmf3Value();
        if (isBuiltinInstance(from, mvmplus::kClassError, value))
            copy = remake(to, mvmplus::kClassError, copy);
        else if (isBuiltinInstance(from, mvmplus::kClassRegExp, value))
            copy = remake(to, mvmplus::kClassRegExp, copy);
        out[i] = copy;
    }
}

// ---- the proxy ----

SandboxBridgeProxy::~SandboxBridgeProxy() { m_bridged = nullptr; }

bool SandboxBridgeProxy::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The bridged object is marked on the first step of the trace; later cursors concern the base
    // object's part alone.
    if (cursor == 0)
        gc->markObject(m_bridged.get());
    return BaseObject::gcTrace(gc, cursor);
}

SandboxBridgeProxy* SandboxBridgeProxy::create(Toplevel* reader, BaseObject* bridged)
{
    mvmplus::VTable* vtable = reader->objectClass()->ivtable();
    // The proxy uses Object's vtable, so the block has to hold the larger of this class's C++
    // layout and the size those traits expect. With 80 bytes for the class and 96 for the traits,
    // 96 are allocated.
    size_t size = std::max<size_t>(sizeof(SandboxBridgeProxy), vtable->traits()->totalSize());
    auto* proxy = ::new (BaseObject::allocate(reader->core()->gc(), size)) SandboxBridgeProxy(vtable, nullptr);
    proxy->m_bridged = bridged;
    return proxy;
}

Toplevel* SandboxBridgeProxy::reader() const
{
    Toplevel* running = mvmplus::MvmCore::currentToplevel();
    return running ? running : toplevel();
}

Atom SandboxBridgeProxy::passBack(Atom value)
{
    Toplevel* bridgedSide = m_bridged->toplevel();
    Atom copy = mvmplus::nullObjectAtom;
    // The bridged object goes along as receiver, so a function read through the proxy is tied to
    // that object and not to the proxy.
    duplicateSandboxValues(1, &value, bridgedSide, reader(), &copy, m_bridged->toAtom());
    return copy;
}

// The result is returned uncopied and still belongs to the bridged side, so callers send it
// through passBack before the reader sees it.
template <class Operation> Atom SandboxBridgeProxy::onBridgedSide(Operation operation)
{
    mvmplus::MvmCore* core = this->core();
    Atom thrown = mvmplus::undefinedAtom;
    {
        mvmplus::ExceptionFrame frame(core);
        try {
            Atom result = operation();
            frame.endTryFrame();
            return result;
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            thrown = core->currentException()->atom();
        }
    }
    // The error is copied and thrown after the frame above has closed, so that it reaches the
    // reader's own handler. throwAtom does not return, which is why no value follows it.
    Atom copy = mvmplus::nullObjectAtom;
    duplicateSandboxValues(1, &thrown, m_bridged->toplevel(), reader(), &copy);
    core->throwAtom(copy);
}

Atom SandboxBridgeProxy::getAtomProperty(Atom name)
{
    return passBack(onBridgedSide([&] { return m_bridged->getAtomProperty(name); }));
}

Atom SandboxBridgeProxy::getMultinameProperty(const mvmplus::Multiname* name)
{
    return passBack(onBridgedSide([&] { return m_bridged->getMultinameProperty(name); }));
}

Atom SandboxBridgeProxy::callProperty(const mvmplus::Multiname* name, int32_t argc, Atom* argv)
{
    Toplevel* bridgedSide = m_bridged->toplevel();
    // argv[0] is the receiver; the arguments cross into the bridged side as copies.
    Atom result = onBridgedSide([&] {
        // There is one slot more than the arguments, for the receiver. With argc 2, argv[1] and
        // argv[2] are copied into copied[1] and copied[2], while copied[0] puts the bridged object
        // in the proxy's place. The arguments share one stream, so an object passed twice stays
        // one object.
        mvmplus::StackAtoms copied(core()->gc(), static_cast<size_t>(argc) + 1);
        copied[0] = m_bridged->toAtom();
        duplicateSandboxValues(argc, argv + 1, reader(), bridgedSide, copied.data() + 1);
        return m_bridged->callProperty(name, argc, copied.data());
    });
    return passBack(result);
}

bool SandboxBridgeProxy::hasAtomProperty(Atom name) { return m_bridged->hasAtomProperty(name); }

bool SandboxBridgeProxy::hasMultinameProperty(const mvmplus::Multiname* name)
{
    return m_bridged->hasMultinameProperty(name);
}

void SandboxBridgeProxy::setAtomProperty(Atom, Atom) { }

void SandboxBridgeProxy::setMultinameProperty(const mvmplus::Multiname*, Atom) { }

bool SandboxBridgeProxy::deleteAtomProperty(Atom) { return false; }

bool SandboxBridgeProxy::deleteMultinameProperty(const mvmplus::Multiname*) { return false; }

int32_t SandboxBridgeProxy::nextNameIndex(int32_t index) { return m_bridged->nextNameIndex(index); }

Atom SandboxBridgeProxy::nextName(int32_t index) { return m_bridged->nextName(index); }

// The index is the bridged object's own, as nextNameIndex passes it on, so it is used there
// unchanged.
Atom SandboxBridgeProxy::nextValue(int32_t index)
{
    return passBack(onBridgedSide([&] { return m_bridged->nextValue(index); }));
}

} // namespace tapestry

namespace mvmplus::api::native {

namespace {

// The toplevel a token names, or null when the token is not an object.
Toplevel* toplevelOfToken(Atom token) { return atomIsObject(token) ? atomObject(token)->toplevel() : nullptr; }

Toplevel* runningToplevel(BaseObject* fallback)
{
    Toplevel* running = MvmCore::currentToplevel();
    return running ? running : fallback->toplevel();
}

} // namespace

ArrayObject* Security_static_duplicateSandboxBridgeInputArguments(
    tapestry::SecurityClass* self, Atom token, ArrayObject* args)
{
    Toplevel* target = toplevelOfToken(token);
    if (!target || !args || args->getLength() >= (1u << 30))
        return nullptr;
    uint32_t count = args->getLength();
    // The arguments are read out first, so the copying loop works from a fixed list even if the
    // array changes meanwhile.
    StackAtoms values(self->core()->gc(), count);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = args->getUintProperty(i);
    // The copies are held by the new array as they are made.
    ArrayObject* copied = ArrayClass::of(target)->newArrayWithCapacity(count);
    for (uint32_t i = 0; i < count; ++i) {
        Atom copy = nullObjectAtom;
        // An argument gets a stream of its own here, so an object passed twice arrives as two
        // separate copies, unlike in the proxy's callProperty.
        tapestry::duplicateSandboxValues(1, &values[i], runningToplevel(self), target, &copy);
        copied->push(copy);
    }
    return copied;
}

// Runs the opposite way to the input native: the token names the side the value comes from, and
// the copy is made for the running code.
Atom Security_static_duplicateSandboxBridgeOutputArgument(tapestry::SecurityClass* self, Atom token, Atom arg)
{
    Toplevel* source = toplevelOfToken(token);
    if (!source)
        return nullObjectAtom;
    Atom copy = nullObjectAtom;
    tapestry::duplicateSandboxValues(1, &arg, source, runningToplevel(self), &copy);
    return copy;
}

} // namespace mvmplus::api::native
