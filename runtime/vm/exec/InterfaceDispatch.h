#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;
class MethodInfo;
class VTable;

// The sorted entries of an interface dispatch bucket that serves several interface methods: each
// maps an interface method (its MethodInfo's address is its id) to the dispatch id of the
// implementing method in the receiver's VTable.
class InterfaceDispatchTable final : public tbgc::GCVirtualObject {
public:
    struct Entry {
        const MethodInfo* interfaceMethod;
        uint32_t dispatchId;
    };

    static InterfaceDispatchTable* create(tbgc::GC* gc, const Entry* entries, uint32_t count);

    uint32_t count() const { return m_count; }
    const Entry& entry(uint32_t i) const { return m_entries[i]; }
    // The entry of an interface method (binary search), or null.
    const Entry* find(const MethodInfo* interfaceMethod) const;

private:
    explicit InterfaceDispatchTable(uint32_t count)
        : m_count(count)
    {
    }
    uint32_t m_count;
    Entry m_entries[1];
};

// Sorts the entries by interface method id, ascending: a Shell sort with Tokuda's gap sequence
// (1, 4, 9, 20, 46, 103, ...), starting from the largest gap below the count.
void sortInterfaceEntries(InterfaceDispatchTable::Entry* entries, uint32_t count);

// The interface dispatch of a VTable's seven buckets. A bucket is resolved on first use: it then
// holds the one implementing MethodEnv when a single interface method of the type falls into it,
// or a dispatch table when several do; a type that declares no interface of its own takes its
// base's resolution, with its own MethodEnvs in place of the base's.
class InterfaceDispatch {
public:
    // The bucket of an interface method: its id mod 7, or 0 for every method under verify-only.
    static uint32_t bucketOf(const VTable* vtable, const MethodInfo* interfaceMethod);
    // The environment of `vtable` that serves the interface method, resolving its bucket when
    // needed; null when the type implements no such method.
    static MethodEnv* resolveInterfaceMethod(VTable* vtable, const MethodInfo* interfaceMethod);
    // Calls the interface method on the receiver whose VTable is given (args[0] is the receiver,
    // unboxed), through the serving environment's implementation entry. VerifyError 1001 when
    // the type implements no such method.
    static uint64_t callInterfaceMethod(
        VTable* vtable, const MethodInfo* interfaceMethod, int32_t argc, uint64_t* args);

private:
    static void resolveBucket(VTable* vtable, uint32_t bucket);
    static bool collectOwnEntries(VTable* vtable, uint32_t bucket);
};

} // namespace mvmplus
