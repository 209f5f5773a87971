#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Namespace.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of Namespace: registered as its toplevel's Namespace class. Namespace values
// are not objects: constructing the class makes one from a URI, or from a prefix and a URI.
class NamespaceClass : public ClassClosure {
public:
    explicit NamespaceClass(VTable* classVTable);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // No argument: the public namespace of the empty URI (its prefix the empty string). One: a new
    // namespace of the value's URI (a namespace's or a QName's URI, else the value's text). Two:
    // (prefix, URI); a prefix whose text is not empty with an empty URI raises TypeError 1098.
    Atom construct(int32_t argc, Atom* argv) override;
    // A single argument that is a namespace already is returned as it is; otherwise as construct.
    Atom call(int32_t argc, Atom* argv) override;

    builtin::NamespaceClassSlots m_slots;
};

} // namespace mvmplus
