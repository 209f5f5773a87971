/*
 * Makes namespace values for script code from a URI or a prefix and URI, and answers their two
 * properties. A plain call shares the path of `new`, except that it passes an existing namespace
 * through. The pairing rules for prefix and URI are checked partly by the core, which answers null
 * for a refused pair, and partly in construct().
 */
#include "runtime/vm/builtins/NamespaceClass.h"

#include "generated/builtin/BuiltinLibrary/Namespace.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus {

NamespaceClass::NamespaceClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setNamespaceClass(this);
    createObjectPrototype();
}

bool NamespaceClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markAtom(m_slots.length);
    return ClassClosure::gcTrace(gc, cursor);
}

Atom NamespaceClass::construct(int32_t argc, Atom* argv)
{
    MvmCore* own = core();
    // argc does not count the receiver in argv[0], so the first argument is argv[1]. Arguments
    // after the second are ignored.
    if (argc == 0)
        return own->newNamespace(stringAtom(own->emptyString()))->toAtom();
    if (argc == 1)
        return own->newNamespace(argv[1])->toAtom();
    Atom prefix = argv[1];
    Namespace* ns = own->newNamespace(prefix, argv[2], Namespace::kPublic);
    // The prefix is read as its text here, so an undefined prefix ("undefined") is refused with
    // the empty URI as well.
    if (!ns || (atomIsUndefined(prefix) && ns->uri()->isEmpty())) {
        std::string text;
        appendStringText(text, atomToString(own, prefix));
        errorToplevel().throwTypeError(kErrorIllegalPrefixForNoNamespace, text);
    }
    return ns->toAtom();
}

Atom NamespaceClass::call(int32_t argc, Atom* argv)
{
    // The count is tested before argv[1] is read, as a call without arguments has no such slot.
    if (argc == 1 && atomIsNamespace(argv[1]))
        return argv[1];
    return construct(argc, argv);
}

namespace builtin::native {

// A namespace without a prefix answers undefined.
Atom Namespace_prefix_get(Namespace* self)
{
    // Null and undefined both mean no prefix, and script code sees only undefined. An empty string
    // prefix is returned as it is.
    return atomIsNullOrUndefined(self->prefix()) ? undefinedAtom : self->prefix();
}

String* Namespace_uri_get(Namespace* self) { return self->uri(); }

} // namespace builtin::native

} // namespace mvmplus
