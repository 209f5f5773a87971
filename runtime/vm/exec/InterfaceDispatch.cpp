/*
 * Finds the method with which a class implements an interface method, through buckets cached in
 * its VTable. A bucket is filled on first use: collectOwnEntries matches the class's bindings
 * against its interfaces, and resolveBucket climbs the base chain until a VTable has an answer,
 * then copies it down to the derived ones. A filled bucket holds a MethodEnv if a single entry
 * fell into it and a sorted InterfaceDispatchTable otherwise, told apart by dynamic_cast. Tables
 * store dispatch ids, not environments, so derived classes can share them and still reach their
 * own overrides.
 */
#include "runtime/vm/exec/InterfaceDispatch.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

using Entry = InterfaceDispatchTable::Entry;

// Orders by address, which is enough for a binary search by identity; the order has no other
// meaning and can differ between runs.
bool lessById(const Entry& a, const Entry& b)
{
    return reinterpret_cast<uintptr_t>(a.interfaceMethod) < reinterpret_cast<uintptr_t>(b.interfaceMethod);
}

// A bucket word: null while unresolved, else a MethodEnv or a dispatch table (both collected
// objects with virtual tables).
MethodEnv* asMethodEnv(void* bucket) { return dynamic_cast<MethodEnv*>(static_cast<tbgc::GCVirtualObject*>(bucket)); }

InterfaceDispatchTable* asTable(void* bucket)
{
    return dynamic_cast<InterfaceDispatchTable*>(static_cast<tbgc::GCVirtualObject*>(bucket));
}

// The dispatch id of `env` in the VTable's method table, or -1.
int64_t dispatchIdOf(const VTable* vtable, const MethodEnv* env)
{
    for (uint32_t i = 0; i < vtable->methodCount(); ++i) {
        if (vtable->methodEnv(i) == env)
            return i;
    }
    return -1;
}

} // namespace

InterfaceDispatchTable* InterfaceDispatchTable::create(tbgc::GC* gc, const Entry* entries, uint32_t count)
{
    // The structure already contains the first entry, so three entries add room for two more. The
    // test for zero keeps count - 1 from wrapping around.
    size_t bytes = sizeof(InterfaceDispatchTable) + sizeof(Entry) * (count ? count - 1 : 0);
    // The interface methods are identities here; their interfaces keep them alive.
    void* memory = GCVirtualObject::operator new(bytes, gc, 0);
    InterfaceDispatchTable* table = ::new (memory) InterfaceDispatchTable(count);
    for (uint32_t i = 0; i < count; ++i)
        table->m_entries[i] = entries[i];
    sortInterfaceEntries(table->m_entries, count);
    return table;
}

const InterfaceDispatchTable::Entry* InterfaceDispatchTable::find(const MethodInfo* interfaceMethod) const
{
    uint32_t low = 0;
    uint32_t high = m_count;
    Entry key { interfaceMethod, 0 };
    // Narrows to the first entry not below the key. That position may be the end or hold another
    // method, which is why the result is compared once more.
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (lessById(m_entries[middle], key))
            low = middle + 1;
        else
            high = middle;
    }
    return low < m_count && m_entries[low].interfaceMethod == interfaceMethod ? &m_entries[low] : nullptr;
}

void sortInterfaceEntries(InterfaceDispatchTable::Entry* entries, uint32_t count)
{
    // Tokuda's gaps: h(k) = ceil((9 * (9/4)^k - 4) / 5).
    std::vector<uint32_t> gaps;
    double power = 1;
    // A count of 10 gives the gaps 1, 4 and 9, the next value, 20, being too large. A count of 0
    // or 1 gives none and leaves the entries as they are.
    for (uint64_t h = 1; h < count; power *= 2.25, h = static_cast<uint64_t>(std::ceil((9 * power - 4) / 5)))
        gaps.push_back(static_cast<uint32_t>(h));
    for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
        for (uint32_t i = *gap; i < count; ++i) {
            Entry value = entries[i];
            uint32_t j = i;
            // Testing j against the gap first keeps the unsigned subtraction from wrapping below
            // zero.
            for (; j >= *gap && lessById(value, entries[j - *gap]); j -= *gap)
                entries[j] = entries[j - *gap];
            entries[j] = value;
        }
    }
}

uint32_t InterfaceDispatch::bucketOf(const VTable* vtable, const MethodInfo* interfaceMethod)
{
    return VTable::interfaceBucketOf(interfaceMethod, vtable->traits()->core()->config().verifyOnly);
}

bool InterfaceDispatch::collectOwnEntries(VTable* vtable, uint32_t bucket)
{
    Traits* traits = vtable->traits();
    Traits* const* interfaces = traits->interfaces();
    if (!interfaces || !*interfaces)
        return false;
    TraitsBindings* own = traits->getTraitsBindings();
    std::vector<Entry> entries;
    auto add = [&](const MethodInfo* method, uint32_t dispatchId) {
        // Entries of other buckets are dropped here; they are collected when a lookup first needs
        // their bucket.
        if (method && bucketOf(vtable, method) == bucket)
            entries.push_back({ method, dispatchId });
    };
    for (Traits* const* entry = interfaces; *entry; ++entry) {
        Traits* interfaceType = *entry;
        if (!interfaceType->isInterface())
            continue;
        TraitsBindings* wanted = interfaceType->getTraitsBindings();
        BindingTable* map = wanted->map();
        // Index 0 serves both as the starting point and as the end mark of the iteration.
        for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i)) {
            Binding need = map->valueAt(i);
            Binding have = own->find(map->nameAt(i), map->namespaceAt(i));
            uint32_t kind = bindingKind(need);
            if (kind == kBindMethod && bindingKind(have) == kBindMethod)
                add(wanted->method(bindingIndex(need)), bindingIndex(have));
            if (!isAccessorBinding(need) || !isAccessorBinding(have))
                continue;
            // A getter sits at the binding's index and its setter at the next one. If the
            // interface's pair has index 4 and the class's has 10, method 4 maps to dispatch id 10
            // and method 5 to 11.
            if (kind == kBindGet || kind == kBindGetSet)
                add(wanted->method(bindingIndex(need)), bindingIndex(have));
            if (kind == kBindSet || kind == kBindGetSet)
                add(wanted->method(bindingIndex(need) + 1), bindingIndex(have) + 1);
        }
    }
    if (entries.empty())
        return false;
    void* result;
    if (entries.size() == 1)
        result = static_cast<tbgc::GCVirtualObject*>(vtable->methodEnv(entries[0].dispatchId));
    else
        result = InterfaceDispatchTable::create(
            tbgc::GCObject::gcOf(vtable), entries.data(), static_cast<uint32_t>(entries.size()));
    vtable->setInterfaceBucket(bucket, result);
    return true;
}

void InterfaceDispatch::resolveBucket(VTable* vtable, uint32_t bucket)
{
    // The chain from this VTable up to the first one that resolves the bucket by itself or has it
    // resolved already.
    std::vector<VTable*> chain;
    chain.reserve(128);
    VTable* found = nullptr;
    for (VTable* v = vtable; v; v = v->base()) {
        if (v->interfaceBucket(bucket) || collectOwnEntries(v, bucket)) {
            found = v;
            break;
        }
        chain.push_back(v);
    }
    // The bucket stays null, so a later lookup walks the chain again.
    if (!found)
        return;
    // Copy down: a MethodEnv becomes the derived VTable's at the same dispatch id; a table is shared.
    VTable* from = found;
    // The chain was gathered from derived to base, so walking it backwards starts next to the
    // VTable that had the answer.
    for (auto v = chain.rbegin(); v != chain.rend(); ++v) {
        void* bucketWord = from->interfaceBucket(bucket);
        if (MethodEnv* env = asMethodEnv(bucketWord)) {
            // An environment belongs to one VTable, so its id must be looked up in the VTable it
            // was copied from. That is why from moves down a step after each copy.
            int64_t dispatchId = dispatchIdOf(from, env);
            if (dispatchId >= 0 && static_cast<uint32_t>(dispatchId) < (*v)->methodCount())
                bucketWord = static_cast<tbgc::GCVirtualObject*>((*v)->methodEnv(static_cast<uint32_t>(dispatchId)));
        }
        (*v)->setInterfaceBucket(bucket, bucketWord);
        from = *v;
    }
}

MethodEnv* InterfaceDispatch::resolveInterfaceMethod(VTable* vtable, const MethodInfo* interfaceMethod)
{
    uint32_t bucket = bucketOf(vtable, interfaceMethod);
    if (!vtable->interfaceBucket(bucket))
        resolveBucket(vtable, bucket);
    void* bucketWord = vtable->interfaceBucket(bucket);
    if (!bucketWord)
        return nullptr;
    if (InterfaceDispatchTable* table = asTable(bucketWord)) {
        const InterfaceDispatchTable::Entry* entry = table->find(interfaceMethod);
        // The id is applied to the receiver's own VTable, so a table inherited from a base class
        // still selects the derived class's override.
        return entry ? vtable->methodEnv(entry->dispatchId) : nullptr;
    }
    // A bucket that one interface method falls into holds that method's environment itself.
    return asMethodEnv(bucketWord);
}

uint64_t InterfaceDispatch::callInterfaceMethod(
    VTable* vtable, const MethodInfo* interfaceMethod, int32_t argc, uint64_t* args)
{
    MethodEnv* env = resolveInterfaceMethod(vtable, interfaceMethod);
    if (!env) {
        std::string name;
        appendStringText(name, const_cast<MethodInfo*>(interfaceMethod)->getMethodName());
        vtable->toplevel()->throwVerifyError(kErrorMethodNotImplemented, name);
    }
    return env->enter(argc, args);
}

} // namespace mvmplus
