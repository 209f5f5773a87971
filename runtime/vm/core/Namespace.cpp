/*
 * Implements reference-counted namespaces and the sets that group several of them. A namespace
 * packs its URI pointer and kind into one word, so equality needs a single compare for both, and
 * code here that wants the string goes through uri(), which strips the kind bits. A set is one
 * allocation with its members inline, filled after creation through set(), which also maintains
 * the public bit. The collector reaches the members of both through gcTrace, and the destructors
 * give back the references taken when they were stored.
 */
#include "runtime/vm/core/Namespace.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <new>

namespace mvmplus {

// ---- Namespace ----

Namespace::Namespace(Atom prefix, String* uri, Kind kind, int32_t apiVersion)
    : m_apiVersion(apiVersion)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    atomInitSlot(gc, this, &m_prefix, prefix);
    // The pointer goes in first because this store writes the whole word; the kind is then ORed
    // into the low three bits, which must be zero in the pointer. A URI at 0x1000 with kind 3
    // gives 0x1003.
    tbgc::gcStoreCountedRef(gc, this, &m_uriAndKind, reinterpret_cast<uintptr_t>(uri));
    m_uriAndKind |= kind;
}

Namespace* Namespace::create(tbgc::GC* gc, Atom prefix, String* uri, Kind kind, int32_t apiVersion)
{
    auto* made = new (gc, tbgc::kGCExactlyTraced) Namespace(prefix, uri, kind, apiVersion);
    // The samplers hear of every new namespace, typed by tag 2 (they add the running toplevel).
    if (tbgc::GCAllocationObserver* observer = gc->allocationObserver())
        observer->recordAllocationType(made, tbgc::GCAllocationObserver::kNamespaceType);
    return made;
}

Namespace::~Namespace()
{
    atomReleaseSlot(&m_prefix);
    tbgc::gcReleaseSlot(&m_uriAndKind);
}

bool Namespace::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markAtom(m_prefix);
    gc->markObject(uri());
    return false;
}

// A null URI does not count as public, even with kind kPublic; the URI must be present and empty.
bool Namespace::isPublic() const { return kind() == kPublic && uri() && uri()->isEmpty(); }

bool Namespace::equals(const Namespace* other) const
{
    if (this == other)
        return true;
    if (!other || atomIsNull(m_prefix) || atomIsNull(other->m_prefix))
        return false;
    // URIs are compared as pointers, not as text, so two namespaces match only when they share the
    // same String object.
    return m_uriAndKind == other->m_uriAndKind && m_apiVersion == other->m_apiVersion;
}

bool Namespace::hasPrefix() const
{
    if (!atomIsString(m_prefix))
        return false;
    const String* prefix = atomString(m_prefix);
    return prefix->isInterned() && !prefix->isEmpty();
}

uint64_t Namespace::bytesUsed() const
{
    // Strings are counted in full for each namespace that refers to them, so sums over namespaces
    // sharing a URI count it more than once.
    uint64_t bytes = sizeof(Namespace);
    if (atomIsString(m_prefix))
        bytes += atomString(m_prefix)->bytesUsed();
    if (uri())
        bytes += uri()->bytesUsed();
    return bytes;
}

std::string Namespace::print() const
{
    std::string text;
    appendStringText(text, uri());
    return text;
}

std::string Namespace::printAsMember() const { return isPublic() ? std::string("public") : print(); }

Atom Namespace::nameAt(MvmCore* core, int32_t index) const
{
    if (index == 1)
        return stringAtom(core->builtinString(kStrUri));
    if (index == 2)
        return stringAtom(core->builtinString(kStrPrefix));
    return nullStringAtom;
}

Atom Namespace::valueAt(int32_t index) const
{
    if (index == 1)
        return stringAtom(uri());
    if (index == 2)
        return m_prefix;
    return undefinedAtom;
}

int32_t namespaceKindFromAbc(uint8_t abcKind)
{
    switch (abcKind) {
    case 8: // Namespace
    case 22: // PackageNamespace
        return Namespace::kPublic;
    case 23: // PackageInternalNs
        return Namespace::kPackageInternal;
    case 24: // ProtectedNamespace
        return Namespace::kProtected;
    case 25: // ExplicitNamespace
        return Namespace::kExplicit;
    case 26: // StaticProtectedNs
        return Namespace::kStaticProtected;
    case 5: // PrivateNs
        return Namespace::kPrivate;
    default:
        // -1 lies outside the Kind values 0 to 5, so test the result before casting it to Kind.
        return -1;
    }
}

// ---- NamespaceSet ----

NamespaceSet* NamespaceSet::create(tbgc::GC* gc, uint32_t count)
{
    // The class already holds one slot, so a set of 3 needs room for 2 more pointers, and a count
    // of 0 or 1 needs none.
    size_t extra = count > 1 ? size_t(count - 1) * sizeof(Namespace*) : 0;
    void* memory = tbgc::GCVirtualObject::operator new(
        sizeof(NamespaceSet) + extra, gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
    return ::new (memory) NamespaceSet(count);
}

NamespaceSet* NamespaceSet::create(tbgc::GC* gc, Namespace* single)
{
    NamespaceSet* set = create(gc, 1);
    set->set(0, single);
    return set;
}

NamespaceSet::~NamespaceSet()
{
    for (uint32_t i = 0; i < count(); ++i)
        tbgc::gcReleaseSlot(&m_namespaces[i]);
}

bool NamespaceSet::gcTrace(tbgc::GC* gc, size_t)
{
    for (uint32_t i = 0; i < count(); ++i)
        gc->markObject(m_namespaces[i]);
    return false;
}

void NamespaceSet::set(uint32_t index, Namespace* ns)
{
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(this), this, &m_namespaces[index], reinterpret_cast<uintptr_t>(ns));
    // Bit 0 lies below the count, so setting it leaves count() alone: 3 members give the word 6,
    // or 7 with a public one, and both shift down to 3.
    if (ns && ns->isPublic())
        m_countWord |= 1;
}

std::string NamespaceSet::print() const
{
    std::string text = "{";
    for (uint32_t i = 0; i < count(); ++i) {
        if (i)
            text += ',';
        if (const Namespace* ns = at(i))
            text += ns->printAsMember();
    }
    text += '}';
    return text;
}

void appendStringText(std::string& out, const String* string)
{
    // Appended from the collected buffer directly: no intermediate std::string.
    Utf8StringBuffer text(const_cast<String*>(string));
    out.append(text.data(), static_cast<size_t>(text.length()));
}

} // namespace mvmplus
