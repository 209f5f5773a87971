/*
 * Carries out property access whose name or namespace arrives as an atom at run time. The
 * operations that take a key first ask atomKeyedReceiver whether the receiver handles the key
 * itself. Otherwise completeRuntimeName fills in a local copy of the pool's multiname, which goes
 * to the Toplevel operation together with the receiver's VTable. The template is shared by later
 * runs of the same code, so it is read but not written.
 */
#include "runtime/vm/support/AotRuntimeNames.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// An object key on an object that keeps its properties by atom (a Dictionary) is the key itself.
BaseObject* atomKeyedReceiver(Atom key, Atom receiver)
{
    // Both conditions are needed: a key that is not an object goes by name even on a Dictionary,
    // and an object key on an ordinary receiver is turned into a name. Null tells the caller to
    // take the named path.
    return atomIsObject(key) && usesIndirectTable(receiver) ? atomObject(receiver) : nullptr;
}

} // namespace

Multiname completeRuntimeName(MvmCore* core, const Multiname& name, Atom key)
{
    // Must come before the string conversion: as text, a QName with uri "u" and local name "x"
    // would become the single local name "u::x" and lose its namespace.
    if (BaseObject* qname = asQName(key)) {
        Multiname completed = static_cast<QNameObject*>(qname)->name();
        // The mark is added but not removed, so a QName that is itself an attribute name stays one
        // under a plain template.
        if (name.isAttribute())
            completed.setAttribute(true);
        return completed;
    }
    Multiname completed = name;
    completed.setName(core->atomToInternedString(key));
    // The name is now present, so the copy must stop claiming that it is still to be supplied. The
    // other flags, such as the attribute mark, stay.
    completed.setFlags(completed.flags() & ~Multiname::kRuntimeName);
    return completed;
}

Atom aotGetPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver)
{
    if (BaseObject* dictionary = atomKeyedReceiver(key, receiver))
        return dictionary->getAtomProperty(key);
    // The key is converted before toVTable checks the receiver, so a key's ToString takes effect
    // even when the receiver then proves to be null.
    Multiname completed = completeRuntimeName(frame->env()->core(), *name, key);
    Toplevel* toplevel = frame->env()->toplevel();
    return toplevel->lookupGetProperty(receiver, &completed, toplevel->toVTable(receiver));
}

void aotSetPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver, Atom value)
{
    if (BaseObject* dictionary = atomKeyedReceiver(key, receiver)) {
        dictionary->setAtomProperty(key, value);
        return;
    }
    Multiname completed = completeRuntimeName(frame->env()->core(), *name, key);
    Toplevel* toplevel = frame->env()->toplevel();
    toplevel->lookupSetProperty(receiver, &completed, value, toplevel->toVTable(receiver));
}

void aotInitPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver, Atom value)
{
    if (BaseObject* dictionary = atomKeyedReceiver(key, receiver)) {
        dictionary->setAtomProperty(key, value);
        return;
    }
    Multiname completed = completeRuntimeName(frame->env()->core(), *name, key);
    Toplevel* toplevel = frame->env()->toplevel();
    // Unlike the set operation, this passes the running environment, which lets a constant slot
    // accept the write from its type's initialiser.
    toplevel->initProperty(frame->env(), receiver, &completed, value, toplevel->toVTable(receiver));
}

bool aotDeletePropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver)
{
    if (BaseObject* dictionary = atomKeyedReceiver(key, receiver))
        return dictionary->deleteAtomProperty(key);
    Toplevel* toplevel = frame->env()->toplevel();
    // Tested after the by-atom path, so an XMLList used as a Dictionary key is deleted like
    // another object key.
    if (asXMLList(key))
        toplevel->throwTypeError(kErrorDeleteUnsupportedOperand, "XMLList");
    Multiname completed = completeRuntimeName(frame->env()->core(), *name, key);
    // Decided before toVTable, so null and undefined also give the delete error here rather than
    // 1009 or 1010. They have no type to report, hence the null traits.
    if (!atomIsObject(receiver)) {
        Traits* traits = atomIsNullOrUndefined(receiver) ? nullptr : toplevel->traitsOfAtom(receiver);
        toplevel->throwReferenceError(kErrorCannotDeleteProperty, completed, traits);
    }
    return toplevel->deleteProperty(receiver, &completed, toplevel->toVTable(receiver));
}

Atom aotGetPropertyRuntimeNamespace(MethodFrame* frame, const Multiname* name, Atom ns, Atom receiver)
{
    Toplevel* toplevel = frame->env()->toplevel();
    if (!atomIsNamespace(ns))
        toplevel->throwTypeError(kErrorIllegalNamespaceValue);
    Multiname qualified = *name;
    qualified.setNamespace(frame->env()->core()->internNamespace(atomNamespace(ns)));
    // The copy now holds one known namespace, so the run-time and set marks are both cleared and
    // the qualified mark replaces them.
    qualified.setFlags(
        (qualified.flags() & ~(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet)) | Multiname::kQualified);
    return toplevel->lookupGetProperty(receiver, &qualified, toplevel->toVTable(receiver));
}

} // namespace mvmplus
