#include "runtime/vm/support/AotRuntimeNames.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// The template completed with the key's interned text as its name.
Multiname withRuntimeName(MethodFrame* frame, const Multiname* name, Atom key)
{
    Multiname completed = *name;
    completed.setName(frame->env()->core()->atomToInternedString(key));
    completed.setFlags(completed.flags() & ~Multiname::kRuntimeName);
    return completed;
}

} // namespace

Atom aotGetPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver)
{
    Multiname completed = withRuntimeName(frame, name, key);
    Toplevel* toplevel = frame->env()->toplevel();
    return toplevel->lookupGetProperty(receiver, &completed, toplevel->toVTable(receiver));
}

void aotSetPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver, Atom value)
{
    Multiname completed = withRuntimeName(frame, name, key);
    Toplevel* toplevel = frame->env()->toplevel();
    toplevel->lookupSetProperty(receiver, &completed, value, toplevel->toVTable(receiver));
}

void aotInitPropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver, Atom value)
{
    Multiname completed = withRuntimeName(frame, name, key);
    Toplevel* toplevel = frame->env()->toplevel();
    toplevel->initProperty(frame->env(), receiver, &completed, value, toplevel->toVTable(receiver));
}

bool aotDeletePropertyRuntimeName(MethodFrame* frame, const Multiname* name, Atom key, Atom receiver)
{
    Toplevel* toplevel = frame->env()->toplevel();
    if (asXMLList(key))
        toplevel->throwTypeError(kErrorDeleteUnsupportedOperand, "XMLList");
    Multiname completed = withRuntimeName(frame, name, key);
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
    qualified.setFlags(
        (qualified.flags() & ~(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet)) | Multiname::kQualified);
    return toplevel->lookupGetProperty(receiver, &qualified, toplevel->toVTable(receiver));
}

} // namespace mvmplus
