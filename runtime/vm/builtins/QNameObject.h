#pragma once

#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Multiname.h"

namespace mvmplus {

class Namespace;
class QNameClass;

// A QName value: an immutable qualified name (one namespace or none, meaning any namespace; a local
// name or none, meaning any name) with an attribute mark, used to address XML elements and
// attributes. Its name is built before the object, so construction itself cannot fail.
class QNameObject final : public BaseObject {
public:
    QNameObject(VTable* vtable, BaseObject* delegate, const Multiname& name);
    ~QNameObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    const Multiname& name() const { return m_name; }
    // The local name; the wildcard gives the core's "*".
    String* localName() const;
    // The URI as a string atom: the null string without a namespace, the empty string for a set
    // of several namespaces.
    Atom uriAtom() const;
    bool isAttribute() const { return m_name.isAttribute(); }

    // for-in gives "uri" then "localName"; for-each gives the local name then the URI.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    Multiname m_name;
};

} // namespace mvmplus
