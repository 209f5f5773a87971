/*
 * Builds the static shapes of captured scopes and the run-time chains that hold values for them.
 * The build functions gather entry words outermost first into a shape allocated with room for
 * exactly that many, and a chain is sized in the same way from its shape's held count. newChain
 * copies the values inherited from an outer chain, and storeValue fills the rest afterwards. Both
 * kinds of object are allocated with the exactly-traced flag, so their gcTrace has to report every
 * reference they hold.
 */
#include "runtime/vm/core/ScopeChain.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <new>

namespace mvmplus {

namespace {

constexpr uint32_t kExactFlags = tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced;
// Temporary value records up to this many live on the native stack.
constexpr uint32_t kStackRecords = 500;

} // namespace

// ---- ScopeTypeChain ----

ScopeTypeChain::ScopeTypeChain(int32_t heldCount, int32_t entryCount, Traits* declaringTraits)
    : m_heldCount(heldCount)
    , m_entryCount(entryCount)
    , m_declaringTraits(declaringTraits)
{
}

ScopeTypeChain* ScopeTypeChain::allocate(tbgc::GC* gc, int32_t heldCount, int32_t entryCount, Traits* declaringTraits)
{
    // The class itself already contains one entry word, so only the further ones are added: 4
    // entries need 3 extra words, 0 or 1 need none.
    size_t extra = entryCount > 1 ? sizeof(uintptr_t) * size_t(entryCount - 1) : 0;
    void* memory = tbgc::GCVirtualObject::operator new(sizeof(ScopeTypeChain) + extra, gc, kExactFlags);
    return ::new (memory) ScopeTypeChain(heldCount, entryCount, declaringTraits);
}

void ScopeTypeChain::setEntry(tbgc::GC* gc, int32_t i, uintptr_t word)
{
    // Entries are plain words, so the collector learns of a new reference in this object only
    // through this explicit barrier.
    gc->writeBarrier(this);
    m_entries[i] = word;
}

ScopeTypeChain* ScopeTypeChain::build(tbgc::GC* gc, Traits* declaringTraits, const ScopeTypeChain* outer,
    const ScopeValueType* values, uint32_t valueCount, Traits* append, Traits* extra)
{
    int32_t outerHeld = outer ? outer->m_heldCount : 0;
    int32_t captured = int32_t(valueCount) + (append ? 1 : 0);
    int32_t held = outerHeld + captured;
    // With 2 held outer entries, 3 values, an append and an extra, held is 2 + 3 + 1 = 6 and the
    // entry count is 7; the extra then lands at index 6, just past the held ones.
    ScopeTypeChain* chain = allocate(gc, held, held + (extra ? 1 : 0), declaringTraits);
    int32_t j = 0;
    for (int32_t i = 0; i < outerHeld; ++i)
        chain->setEntry(gc, j++, outer->m_entries[i]);
    // An untyped with-scope becomes the word 1, which still decodes to null traits with the with
    // bit set.
    for (uint32_t i = 0; i < valueCount; ++i)
        chain->setEntry(gc, j++, reinterpret_cast<uintptr_t>(values[i].traits) | (values[i].isWith ? kWithBit : 0));
    if (append)
        chain->setEntry(gc, j++, reinterpret_cast<uintptr_t>(append));
    if (extra)
        chain->setEntry(gc, j, reinterpret_cast<uintptr_t>(extra));
    return chain;
}

ScopeTypeChain* ScopeTypeChain::buildFromTypes(tbgc::GC* gc, Traits* declaringTraits, const ScopeTypeChain* outer,
    Traits* const* types, uint32_t count, uint32_t withCount, Traits* append, Traits* extra)
{
    ScopeValueType onStack[kStackRecords];
    ScopeValueType* records = onStack;
    tbgc::GCStackPosition position;
    bool inStackMemory = count > kStackRecords;
    if (inStackMemory)
        records = static_cast<ScopeValueType*>(gc->stackAlloc(sizeof(ScopeValueType) * count, position));
    // The test is a sum because count - withCount would wrap around in unsigned arithmetic if
    // withCount were the larger. With count 5 and withCount 2, indexes 3 and 4 are the
    // with-scopes.
    for (uint32_t i = 0; i < count; ++i)
        records[i] = { types[i], i + withCount >= count };
    ScopeTypeChain* chain = build(gc, declaringTraits, outer, records, count, append, extra);
    // build has turned the records into entry words of the shape, so nothing refers to this memory
    // any more.
    if (inStackMemory)
        gc->stackPopTo(position);
    return chain;
}

ScopeTypeChain* ScopeTypeChain::buildFromList(tbgc::GC* gc, Traits* declaringTraits, const uintptr_t* entries)
{
    // Zero ends the list, so an untyped entry without the with bit cannot appear in it.
    int32_t count = 0;
    while (entries[count])
        ++count;
    // Four words give 3 held entries and 4 in all; an empty list gives 0 and 0.
    ScopeTypeChain* chain = allocate(gc, count ? count - 1 : 0, count, declaringTraits);
    for (int32_t i = 0; i < count; ++i)
        chain->setEntry(gc, i, entries[i]);
    return chain;
}

const ScopeTypeChain* ScopeTypeChain::redeclare(const ScopeTypeChain* chain, tbgc::GC* gc, Traits* traits)
{
    if (chain->m_declaringTraits == traits)
        return chain;
    // Shapes are shared, so the declaring traits are not changed in place. Whole words are copied,
    // which keeps the with bits and any extra entry.
    ScopeTypeChain* copy = allocate(gc, chain->m_heldCount, chain->m_entryCount, traits);
    for (int32_t i = 0; i < chain->m_entryCount; ++i)
        copy->setEntry(gc, i, chain->m_entries[i]);
    return copy;
}

bool ScopeTypeChain::sameShape(const ScopeTypeChain* a, const ScopeTypeChain* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (a->m_heldCount != b->m_heldCount || a->m_entryCount != b->m_entryCount
        || a->m_declaringTraits != b->m_declaringTraits)
        return false;
    // Comparing whole words makes a with-scope differ from a plain scope of the same traits.
    for (int32_t i = 0; i < a->m_entryCount; ++i) {
        if (a->m_entries[i] != b->m_entries[i])
            return false;
    }
    return true;
}

bool ScopeTypeChain::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_declaringTraits);
    // entryTraits strips the with bit, so the collector is handed the real object address.
    for (int32_t i = 0; i < m_entryCount; ++i)
        gc->markObject(entryTraits(i));
    return false;
}

std::string ScopeTypeChain::format() const
{
    std::string text = "[";
    for (int32_t i = 0; i < m_entryCount; ++i) {
        if (i)
            text += ", ";
        // Only an extra entry can have this index: 2 held entries and 3 in all print as "[A, w:B,
        // extra:C]".
        if (i == m_heldCount)
            text += "extra:";
        if (isWithEntry(i))
            text += "w:";
        Traits* traits = entryTraits(i);
        text += traits ? traits->printName() : std::string("*");
    }
    return text + "]";
}

// ---- ScopeChain ----

ScopeChain::ScopeChain(VTable* vtable, PoolEnv* abcEnv, const ScopeTypeChain* typeChain)
    : m_vtable(vtable)
    , m_abcEnv(abcEnv)
    , m_typeChain(typeChain)
    , m_valueCount(typeChain->heldCount())
{
}

ScopeChain* ScopeChain::newChain(tbgc::GC* gc, VTable* vtable, PoolEnv* abcEnv, const ScopeTypeChain* typeChain,
    const ScopeChain* outer, Namespace* defaultNamespace)
{
    int32_t held = typeChain->heldCount();
    size_t extra = held > 1 ? sizeof(Atom) * size_t(held - 1) : 0;
    void* memory = tbgc::GCVirtualObject::operator new(sizeof(ScopeChain) + extra, gc, kExactFlags);
    auto* chain = ::new (memory) ScopeChain(vtable, abcEnv, typeChain);
    tbgc::gcStoreCountedRef(gc, chain, &chain->m_defaultNamespace, reinterpret_cast<uintptr_t>(defaultNamespace));
    if (outer) {
        int32_t inherited = outer->size();
        // The smaller size ends the copy: from 5 outer values a shape holding 3 takes the first 3,
        // while from 2 it leaves index 2 for storeValue.
        for (int32_t i = 0; i < inherited && i < held; ++i)
            atomInitSlot(gc, chain, &chain->m_values[i], outer->m_values[i]);
    }
    return chain;
}

ScopeChain::~ScopeChain()
{
    // The namespace and the values are counted references and must be given back here; the VTable,
    // environment and shape are only traced.
    tbgc::gcReleaseSlot(&m_defaultNamespace);
    atomReleaseRange(m_values, static_cast<uint32_t>(m_valueCount));
}

void ScopeChain::storeValue(int32_t index, Atom value)
{
    atomStoreBarrier(tbgc::GCObject::gcOf(this), this, &m_values[index], value);
}

ScopeChain* ScopeChain::retarget(tbgc::GC* gc, VTable* vtable, PoolEnv* abcEnv, const ScopeTypeChain* typeChain)
{
    if (vtable == m_vtable && abcEnv == m_abcEnv)
        return this;
    if (!typeChain)
        typeChain = ScopeTypeChain::redeclare(m_typeChain, gc, vtable->traits());
    // The values are copied, so a later storeValue on either chain does not show in the other.
    return newChain(gc, vtable, abcEnv, typeChain, this, m_defaultNamespace);
}

bool ScopeChain::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_vtable);
    gc->markObject(m_abcEnv);
    gc->markObject(m_typeChain);
    gc->markObject(m_defaultNamespace);
    for (int32_t i = 0; i < m_valueCount; ++i)
        gc->markAtom(m_values[i]);
    return false;
}

} // namespace mvmplus
