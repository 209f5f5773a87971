/*
 * Stores a qualified name inside a collected object and presents it to scripts as a local name, a
 * URI and two enumerable entries. The name is written once in the constructor and then only read,
 * until the destructor clears it. The native getters at the end call the same accessors that
 * enumeration uses.
 */
#include "runtime/vm/builtins/QNameObject.h"

#include "generated/builtin/BuiltinLibrary/QName.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/XmlPropertyNames.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

QNameObject::QNameObject(VTable* vtable, BaseObject* delegate, const Multiname& name)
    : BaseObject(vtable, delegate)
{
    // The name is stored with the collector and the owning object at hand, since it refers to
    // collected strings and namespaces; gcTrace marks these and the destructor clears them.
    name.storeInto(core()->gc(), this, m_name);
}

QNameObject::~QNameObject() { Multiname::clear(m_name); }

bool QNameObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The name is marked on the call with cursor 0; later cursors concern the base class alone.
    if (cursor == 0) {
        markXmlName(gc, m_name);
    }
    return BaseObject::gcTrace(gc, cursor);
}

String* QNameObject::localName() const
{
    return m_name.isAnyName() ? core()->builtinString(kStrAsterisk) : m_name.name();
}

Atom QNameObject::uriAtom() const
{
    // The wildcard test comes first so that a null string, meaning any namespace, stays distinct
    // from the empty string. getNamespace is reached only when there is exactly one namespace to
    // return.
    if (m_name.isAnyNamespace())
        return nullStringAtom;
    if (m_name.namespaceCount() != 1)
        return stringAtom(core()->emptyString());
    return stringAtom(m_name.getNamespace()->uri());
}

// Steps 0 to 1, 1 to 2, and 2 back to 0, which ends the loop; a negative index also gives 0.
int32_t QNameObject::nextNameIndex(int32_t index) { return index >= 0 && index < 2 ? index + 1 : 0; }

Atom QNameObject::nextName(int32_t index)
{
    switch (index) {
    case 1:
        return stringAtom(core()->internConstantString("uri"));
    case 2:
        return stringAtom(core()->internConstantString("localName"));
    default:
        return nullObjectAtom;
    }
}

Atom QNameObject::nextValue(int32_t index)
{
    switch (index) {
    case 1:
        return stringAtom(localName());
    case 2:
        return uriAtom();
    default:
        return nullObjectAtom;
    }
}

} // namespace mvmplus

namespace mvmplus::builtin::native {

String* QName_localName_get(QNameObject* self) { return self->localName(); }

Atom QName_uri_get(QNameObject* self) { return self->uriAtom(); }

} // namespace mvmplus::builtin::native
