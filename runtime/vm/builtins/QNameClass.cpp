/*
 * Makes QName values from script arguments and from names built inside the runtime. The script
 * entries, call and construct, sort out the argument count and the namespace value, then hand over
 * to the newQName overloads. Those reduce the value to a local name through localNameOf, pair it
 * with a namespace, and end in the overload that takes a finished Multiname.
 */
#include "runtime/vm/builtins/QNameClass.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// The local name of a name value: a QName's own, the empty string for undefined, else ToString
// interned; "*" is the wildcard (null).
String* localNameOf(MvmCore* core, Atom value)
{
    // A QName argument is asked for its name directly; turning it into text first would mix its
    // URI into the local name.
    if (BaseObject* qname = asQName(value))
        return static_cast<QNameObject*>(qname)->name().name();
    String* text = atomIsUndefined(value) ? core->emptyString() : core->atomToInternedString(value);
    return text->equalsLatin1("*") ? nullptr : text;
}

} // namespace

QNameClass::QNameClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

QNameObject* QNameClass::newQName(const Multiname& name) { return newNativeInstanceWith<QNameObject>(this, name); }

// The two branches treat the namespace differently: a QName keeps its own, while a plain value
// gets the default XML namespace. For "*" the name stays as default-constructed, so no default
// namespace is needed and the TypeError cannot arise.
QNameObject* QNameClass::newQName(Atom nameValue, bool attribute)
{
    Multiname name;
    if (BaseObject* qname = asQName(nameValue)) {
        name = static_cast<QNameObject*>(qname)->name();
    } else {
        MvmCore* owner = core();
        String* localName = localNameOf(owner, nameValue);
        if (localName) {
            Namespace* ns = owner->defaultXmlNamespace();
            if (!ns)
                toplevel()->throwTypeError(kErrorNoDefaultNamespace);
            name = Multiname(ns, localName);
        }
    }
    // The mark is only ever added. Copying an attribute QName with attribute false leaves it an
    // attribute.
    if (attribute)
        name.setAttribute(true);
    return newQName(name);
}

// Only the local name is taken from a QName passed here; its namespace gives way to ns, even when
// ns is null.
QNameObject* QNameClass::newQName(Namespace* ns, Atom nameValue, bool attribute)
{
    String* localName = localNameOf(core(), nameValue);
    return newQName(Multiname(ns ? core()->internNamespace(ns) : nullptr, localName, attribute));
}

Atom QNameClass::call(int32_t argc, Atom* argv)
{
    if (argc == 1 && asQName(argv[1]))
        return argv[1];
    return construct(argc, argv);
}

Atom QNameClass::construct(int32_t argc, Atom* argv)
{
    if (argc == 0)
        return newQName(undefinedAtom)->toAtom();
    if (argc == 1)
        return asQName(argv[1]) ? argv[1] : newQName(argv[1])->toAtom();
    // An undefined namespace means the same as the one-value form, so QName(undefined, "a") gets
    // the default XML namespace. Null differs: it leaves ns null, which stands for any namespace.
    // Other values that are not namespaces are made into a new one.
    Atom nsValue = argv[1];
    if (atomIsUndefined(nsValue))
        return newQName(argv[2])->toAtom();
    Namespace* ns = nullptr;
    if (atomIsNamespace(nsValue))
        ns = atomNamespace(nsValue);
    else if (!atomIsNull(nsValue))
        ns = core()->newNamespace(nsValue);
    return newQName(ns, argv[2])->toAtom();
}

} // namespace mvmplus
