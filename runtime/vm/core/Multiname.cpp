/*
 * Builds, compares, stores and prints property names whose qualifier is either one namespace or a
 * set of them, held in a single untyped pointer. The kNamespaceSet flag tells which of the two the
 * pointer holds, so the setters change pointer and flag together and the readers cast by the flag.
 * In slots inside collected objects a single namespace is a counted reference and a set is not,
 * which is why storeInto and clear look at the slot's flag before they touch its pointer.
 */
#include "runtime/vm/core/Multiname.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

Multiname::Multiname(Namespace* ns, String* name, bool attribute)
    : m_name(name)
    , m_namespace(ns)
    , m_flags(kQualified | (attribute ? kAttribute : 0))
{
}

Multiname::Multiname(NamespaceSet* set, String* name, bool attribute)
    : m_name(name)
    , m_namespace(set)
    , m_flags(kNamespaceSet | (attribute ? kAttribute : 0))
{
}

uint32_t Multiname::namespaceCount() const
{
    if (!m_namespace)
        return 0;
    return isNamespaceSet() ? namespaceSet()->count() : 1;
}

Namespace* Multiname::getNamespace(uint32_t index) const
{
    if (!m_namespace)
        return nullptr;
    return isNamespaceSet() ? namespaceSet()->at(index) : static_cast<Namespace*>(m_namespace);
}

NamespaceSet* Multiname::namespaceSet() const
{
    return isNamespaceSet() ? static_cast<NamespaceSet*>(m_namespace) : nullptr;
}

void Multiname::setNamespace(Namespace* ns)
{
    m_namespace = ns;
    m_flags &= ~kNamespaceSet;
}

void Multiname::setNamespaceSet(NamespaceSet* set)
{
    m_namespace = set;
    m_flags |= kNamespaceSet;
}

bool Multiname::matches(const Multiname& other) const
{
    if (isAttribute() != other.isAttribute())
        return false;
    // An unqualified "*" matches whatever the namespaces are; a qualified one still has to pass
    // the namespace test below.
    if (isAnyName() && !isQualified())
        return true;
    // Names are compared by address, so equal text held in two String objects does not match.
    if (m_name && other.m_name != m_name)
        return false;
    if (isAnyNamespace())
        return true;
    // The other members of a set in other are ignored: if other has {a,b}, a name under b alone
    // does not match it.
    const Namespace* theirs = other.getNamespace(0);
    if (!theirs)
        return false;
    for (uint32_t i = 0; i < namespaceCount(); ++i) {
        const Namespace* mine = getNamespace(i);
        if (mine && mine->uriWord() == theirs->uriWord())
            return true;
    }
    return false;
}

void Multiname::storeInto(tbgc::GC* gc, const void* container, Multiname& slot) const
{
    tbgc::gcStoreCountedRef(gc, container, &slot.m_name, reinterpret_cast<uintptr_t>(m_name));
    if (isNamespaceSet()) {
        // The slot's old flag still says how its old content is held: a counted namespace must be
        // released before an uncounted set replaces it.
        if (!slot.isNamespaceSet())
            tbgc::gcReleaseSlot(&slot.m_namespace);
        tbgc::gcStorePointer(gc, container, &slot.m_namespace, m_namespace);
    } else {
        // An old set holds no count, so it is dropped here; the counted store would otherwise take
        // it for a reference to release.
        if (slot.isNamespaceSet())
            slot.m_namespace = nullptr;
        tbgc::gcStoreCountedRef(gc, container, &slot.m_namespace, reinterpret_cast<uintptr_t>(m_namespace));
    }
    // The flags are copied after the branches above, which need the slot's old ones.
    slot.m_flags = m_flags;
    slot.m_typeParameter = m_typeParameter;
}

void Multiname::clear(Multiname& slot)
{
    tbgc::gcReleaseSlot(&slot.m_name);
    if (!slot.isNamespaceSet())
        tbgc::gcReleaseSlot(&slot.m_namespace);
    slot.m_namespace = nullptr;
    slot.m_flags = 0;
    slot.m_typeParameter = 0;
}

void Multiname::appendNamePart(std::string& text) const
{
    if (isRuntimeName())
        text += "[]";
    else if (m_name)
        appendStringText(text, m_name);
    else
        text += '*';
}

std::string Multiname::format(Form form) const
{
    std::string text;
    const char* mark = isAttribute() ? "@" : "";
    if (isAnyNamespace()) {
        text += mark;
        text += "*::";
    } else if (isRuntimeNamespace()) {
        text += mark;
        text += "[]::";
    } else if (isQualified() && namespaceCount() == 1) {
        const Namespace* ns = getNamespace(0);
        if (!ns->isPublic()) {
            text += ns->print();
            text += "::";
        }
        text += mark;
    } else {
        // This form returns before the mark is added, so an attribute prints without its "@".
        if (form == Form::NameOnly) {
            appendNamePart(text);
            return text;
        }
        // Both sources put braces around the members, so the list form cuts one character off each
        // end: "{a,b}" gives "a,b".
        std::string members = namespaceSet() ? namespaceSet()->print() : "{" + getNamespace(0)->printAsMember() + "}";
        if (form == Form::NamespaceList)
            return members.substr(1, members.size() - 2);
        text += mark;
        text += members;
        text += "::";
    }
    appendNamePart(text);
    return text;
}

std::string Multiname::formatQName(const Namespace* ns, const String* name)
{
    std::string text;
    if (ns && !ns->isPublic() && ns->kind() == Namespace::kPublic) {
        text += ns->print();
        text += "::";
    }
    appendStringText(text, name);
    return text;
}

std::string Multiname::formatQName(const Namespace* ns, const String* name, bool attribute, bool kindZeroOnly)
{
    std::string text;
    // The "@" is tied to the qualifier: an attribute whose namespace is skipped here prints as the
    // bare name.
    if (ns && !ns->isPublic() && (!kindZeroOnly || ns->kind() == Namespace::kPublic)) {
        if (attribute)
            text += '@';
        text += ns->print();
        text += "::";
    }
    appendStringText(text, name);
    return text;
}

} // namespace mvmplus
