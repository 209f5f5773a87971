#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/QName.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class Namespace;
class QNameObject;

// The class object of QName: it makes every QName value itself (generic instance creation is
// refused) and hands back a QName argument unchanged, QNames being immutable.
class QNameClass : public ClassClosure {
public:
    explicit QNameClass(VTable* classVTable);

    // The one-value form: a QName is copied; otherwise ToString of the value (undefined gives the
    // empty string) interned, "*" giving the wildcard with no namespace and any other name the
    // default XML namespace (TypeError 1082 when there is none).
    QNameObject* newQName(Atom nameValue, bool attribute = false);
    // The two-value form: `ns` (interned) or null for any namespace; the local name of a QName, the
    // empty string for undefined, else ToString interned, "*" giving the wildcard.
    QNameObject* newQName(Namespace* ns, Atom nameValue, bool attribute = false);
    // A QName of a name made elsewhere (the name of an XML node).
    QNameObject* newQName(const Multiname& name);

    // QName(q) with exactly one QName argument gives q; anything else constructs.
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    builtin::QNameClassSlots m_slots;
};

} // namespace mvmplus
