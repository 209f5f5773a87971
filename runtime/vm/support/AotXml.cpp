/*
 * Supports the E4X operators by checking the operand's kind, raising a TypeError that names its
 * typeof text, and leaving the real work to the object or the core.
 */
#include "runtime/vm/support/AotXml.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus {

namespace {

// The type of a value as messages name it (its typeof text).
std::string typeText(MethodFrame* frame, Atom value)
{
    std::string text;
    appendStringText(text, frame->env()->core()->typeOf(value));
    return text;
}

} // namespace

Atom aotGetDescendants(MethodFrame* frame, const Multiname* name, Atom receiver)
{
    // Being an object is the one condition tested here; how an object answers is up to its own
    // getDescendants. The test also keeps atomObject from being applied to a primitive or null.
    if (!atomIsObject(receiver))
        frame->env()->toplevel()->throwTypeError(kErrorDescendantsNotSupported, typeText(frame, receiver));
    return atomObject(receiver)->getDescendants(name);
}

Atom aotCheckFilter(MethodFrame* frame, Atom value)
{
    if (!asXML(value) && !asXMLList(value))
        frame->env()->toplevel()->throwTypeError(kErrorFilterNotSupported, typeText(frame, value));
    // The value comes back unchanged, so the check can stand in the middle of an expression.
    return value;
}

void aotSetDefaultXmlNamespace(MethodFrame* frame, Atom uri)
{
    frame->env()->core()->setDefaultXmlNamespace(frame, uri);
}

} // namespace mvmplus
