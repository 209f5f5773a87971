/*
 * Takes a counted reference to the thrown value, chooses its stack trace, and gives the reference
 * back on destruction.
 */
#include "runtime/vm/core/Exception.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackTrace.h"

namespace mvmplus {

Exception::Exception(MvmCore* core, Atom value)
{
    if (value != nullObjectAtom)
        atomInitSlot(core->gc(), this, &m_atom, value);
    const Traits* errorTraits = core->builtinTraits().errorTraits;
    // While errorTraits is null no value can be recognised as an Error, so the trace is captured
    // here.
    if (errorTraits && isType(value, errorTraits)) {
        m_stackTrace = atomObject(value)->errorStackTrace();
        return;
    }
    m_stackTrace = StackTrace::capture(core);
}

Exception::~Exception()
{
    if (m_atom != nullObjectAtom)
        atomReleaseSlot(&m_atom);
}

} // namespace mvmplus
