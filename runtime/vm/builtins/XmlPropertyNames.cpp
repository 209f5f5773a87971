/*
 * Converts script values and bytecode names into one form of XML name and decides whether such a
 * name fits a node. toXmlName and resolveXmlMultiname produce names in which a null local name
 * means the wildcard, and xmlNameMatches relies on that form. Texts are interned on the way,
 * because local names are compared by pointer.
 */
#include "runtime/vm/builtins/XmlPropertyNames.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// "*" is the wildcard in any namespace; "@name" an attribute name (the mark kept by the caller).
void setNameText(MvmCore* core, String* text, Namespace* ns, Multiname& out)
{
    bool attribute = out.isAttribute();
    if (!text->isEmpty() && text->charCodeAtUnchecked(0) == '@') {
        attribute = true;
        text = core->internSubstring(text, 1, text->length());
    }
    // The test comes after the mark is stripped, so "@*" becomes the wildcard for attributes and
    // "@id" the attribute name "id".
    if (text->equalsLatin1("*"))
        out = Multiname(static_cast<Namespace*>(nullptr), nullptr, attribute);
    else
        out = Multiname(ns, core->internString(text), attribute);
}

} // namespace

void toXmlName(Toplevel* toplevel, Atom value, Namespace* publicNamespace, Multiname& out)
{
    if (atomIsNullOrUndefined(value))
        toplevel->throwTypeError(kErrorUndefinedTermAccess);
    // The name of a QName is taken as it is, with no further look for "@" or "*" in its text.
    if (BaseObject* qname = asQName(value)) {
        out = static_cast<QNameObject*>(qname)->name();
        return;
    }
    MvmCore* core = toplevel->core();
    String* text = atomIsNamespace(value) ? atomNamespace(value)->uri() : atomToString(core, value);
    out = Multiname();
    setNameText(core, text, publicNamespace, out);
}

void resolveXmlMultiname(MvmCore* core, const Multiname& name, Multiname& out)
{
    String* text = name.name();
    bool attribute = name.isAttribute();
    if (text && !text->isEmpty() && text->charCodeAtUnchecked(0) == '@') {
        attribute = true;
        text = core->internSubstring(text, 1, text->length());
    }
    bool single = name.isQualified() && !name.isNamespaceSet();
    // A qualified wildcard stays limited to its one namespace; an unqualified one matches any
    // namespace.
    if (!text || text->equalsLatin1("*")) {
        out = Multiname(single ? name.getNamespace() : nullptr, nullptr, attribute);
        return;
    }
    if (single) {
        out = Multiname(name.getNamespace(), text, attribute);
        return;
    }
    // An unqualified name: its namespaces and the default XML namespace.
    Namespace* defaultNamespace = core->defaultXmlNamespace();
    uint32_t count = name.namespaceCount();
    // Without a default namespace there is nothing to add, so it counts as present and the loop is
    // skipped.
    bool present = !defaultNamespace;
    for (uint32_t i = 0; i < count && !present; ++i)
        present = name.getNamespace(i) && name.getNamespace(i)->uriWord() == defaultNamespace->uriWord();
    NamespaceSet* set = name.namespaceSet();
    // The existing set is never altered; a new one is built if the default is absent or the name
    // has no set. Two namespaces without the default give a set of three, with the default at
    // index 2.
    if (!present || !set) {
        set = NamespaceSet::create(core->gc(), count + (present ? 0 : 1));
        for (uint32_t i = 0; i < count; ++i)
            set->set(i, name.getNamespace(i));
        if (!present)
            set->set(count, defaultNamespace);
    }
    out = Multiname(set, text, attribute);
}

bool xmlIndexName(const Multiname& name, uint32_t& index)
{
    if (name.isAttribute() || !name.name())
        return false;
    // The largest 32-bit value is not an array index, so 4294967294 is the highest accepted.
    return name.name()->parseUint(index) && index != 0xFFFFFFFFu;
}

bool xmlNameMatches(const Multiname& name, const XmlNode* node, Namespace* publicNamespace)
{
    uint32_t kind = node->kind();
    if (kind != kXmlElement && kind != kXmlAttribute)
        return !name.isAttribute() && name.isAnyName() && name.isAnyNamespace();
    if (name.isAttribute() != (kind == kXmlAttribute))
        return false;
    if (name.name() && name.name() != node->localName())
        return false;
    if (name.isAnyNamespace())
        return true;
    // A node without a namespace is compared as if it were in the public one, so plain names can
    // match it.
    Namespace* own = node->nameNamespace();
    if (!own)
        own = publicNamespace;
    for (uint32_t i = 0; i < name.namespaceCount(); ++i) {
        const Namespace* ns = name.getNamespace(i);
        if (ns && ns->uriWord() == own->uriWord())
            return true;
    }
    return false;
}

void markXmlName(tbgc::GC* gc, const Multiname& name)
{
    gc->markObject(name.name());
    // A name holds either a set or a single namespace, so the form must be checked before choosing
    // the pointer to mark.
    if (name.isNamespaceSet())
        gc->markObject(name.namespaceSet());
    else
        gc->markObject(name.getNamespace());
}

} // namespace mvmplus
