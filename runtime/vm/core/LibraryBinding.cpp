/*
 * Maps a library's method ids and class indexes to native entries, and answers questions about its
 * compiled methods from an AotInfoRecord. Construction allocates both tables empty, and the fill
 * calls then point their slots at the caller's entries. These are not copied, so they must outlive
 * the binding. The record is optional: without it the compiled-method queries answer false or 0.
 */
#include "runtime/vm/core/LibraryBinding.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdlib>

namespace mvmplus {

namespace {

constexpr uint32_t kTooLargeCount = 0x40000000;

template <class T> const T** newTable(uint32_t count)
{
    if (count >= kTooLargeCount)
        tbgc::abortTooLarge();
    // The parentheses zero the array, so an id that is never filled reads as null. A count of 0
    // still allocates one slot.
    return new const T*[count ? count : 1]();
}

} // namespace

LibraryBinding::LibraryBinding(
    MvmCore* core, const char* const* packageNames, AotInfoRecord* record, uint32_t methodCount, uint32_t classCount)
    : m_core(core)
    , m_packageNames(packageNames)
    , m_record(record)
    , m_nativeMethods(newTable<NativeMethodEntry>(methodCount))
    , m_nativeClasses(newTable<NativeClassEntry>(classCount))
    , m_methodCount(methodCount)
    , m_classCount(classCount)
{
    if (packageNames)
        core->addPackageNames(packageNames);
}

LibraryBinding::~LibraryBinding()
{
    // Frees only the arrays of pointers; the entries they point at belong to the static tables.
    delete[] m_nativeMethods;
    delete[] m_nativeClasses;
}

namespace {

// Enters each record of a static table (ended by an id of -1) under its id.
template <class Entry, class IdOf>
void fillTable(const Entry* first, IdOf idOf, const Entry** table, uint32_t size, uint32_t& filled, const char* what)
{
    // A null table counts as empty. Only -1 ends the walk; another negative id is fatal.
    for (const Entry* entry = first; entry && idOf(*entry) != -1; ++entry) {
        int32_t id = idOf(*entry);
        if (id < 0 || static_cast<uint32_t>(id) >= size)
            fatalStop(what);
        // Counts distinct ids: a repeated id replaces the earlier entry but is not counted again.
        if (!table[id])
            ++filled;
        table[id] = entry;
    }
}

} // namespace

void LibraryBinding::fillNativeMethods(const NativeMethodEntry* first)
{
    fillTable(
        first, [](const NativeMethodEntry& entry) { return entry.methodId; }, m_nativeMethods, m_methodCount,
        m_nativeMethodCount, "native method table names a method beyond the library's methods");
}

void LibraryBinding::fillNativeClasses(const NativeClassEntry* first)
{
    fillTable(
        first, [](const NativeClassEntry& entry) { return entry.classIndex; }, m_nativeClasses, m_classCount,
        m_nativeClassCount, "native class table names a class beyond the library's classes");
}

bool LibraryBinding::lookupCompiledMethod(
    uint32_t methodId, bool returnTypeIsNumber, CompiledMethodBinding& binding) const
{
    // Cleared first, so a caller that reuses a binding sees nothing of the previous method after a
    // false result.
    binding = CompiledMethodBinding();
    if (!m_record || !m_record->compiledMethods || methodId >= m_record->methodCount)
        return false;
    CompiledMethod function = m_record->compiledMethods[methodId];
    if (!function)
        return false;
    binding.function = function;
    // Thunks are optional: a method with a function but no thunk is still found, with a null
    // thunk.
    if (m_record->compiledThunks)
        binding.thunk = m_record->compiledThunks[methodId];
    binding.returnsDouble = returnTypeIsNumber;
    return true;
}

bool LibraryBinding::hasCompiledBody(uint32_t methodId) const
{
    return m_record && methodId < m_record->methodCount && methodWord(methodId) > 0;
}

int32_t LibraryBinding::methodWord(uint32_t methodId) const
{
    if (!m_record || !m_record->methodWords || methodId > m_record->methodCount)
        return 0;
    return m_record->methodWords[methodId];
}

} // namespace mvmplus
