/*
 * Ties a library's ABC bytes to its native and compiled implementations. The fill functions turn
 * sentinel-ended entry lists into tables indexed by method id or class index, so a lookup needs no
 * search. Compiled code is looked up separately, in the optional AotInfoRecord. When parse runs,
 * the binding passes itself along with the bytes, so the tables have to be filled by then for
 * their entries to be found.
 */
#include "runtime/vm/abc/LibraryBinding.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/abc/CodeBuffer.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/platform/VmPlatform.h"

#include <cstdlib>

namespace mvmplus {

namespace {

constexpr uint32_t kTooLargeCount = 0x40000000;

// The trailing parentheses set every pointer to null, which the fill functions read as "no entry
// yet". A count of 0 still allocates one element.
template <class T> const T** newTable(uint32_t count)
{
    if (count >= kTooLargeCount)
        tbgc::abortTooLarge();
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
    // Only the pointer arrays are owned here; the entries they point to stay with the caller of
    // the fill functions.
    delete[] m_nativeMethods;
    delete[] m_nativeClasses;
}

// The list ends at methodId -1, and a null list counts as empty. A repeated id replaces the
// earlier entry without being counted again: ids 3, 7, 3, -1 leave slot 3 on the third entry and
// raise the count by 2.
void LibraryBinding::fillNativeMethods(const NativeMethodEntry* first)
{
    for (const NativeMethodEntry* entry = first; entry && entry->methodId != -1; ++entry) {
        if (entry->methodId < 0 || static_cast<uint32_t>(entry->methodId) >= m_methodCount)
            fatalStop("native method table names a method beyond the library's methods");
        if (!m_nativeMethods[entry->methodId])
            ++m_nativeMethodCount;
        m_nativeMethods[entry->methodId] = entry;
    }
}

void LibraryBinding::fillNativeClasses(const NativeClassEntry* first)
{
    for (const NativeClassEntry* entry = first; entry && entry->classIndex != -1; ++entry) {
        if (entry->classIndex < 0 || static_cast<uint32_t>(entry->classIndex) >= m_classCount)
            fatalStop("native class table names a class beyond the library's classes");
        if (!m_nativeClasses[entry->classIndex])
            ++m_nativeClassCount;
        m_nativeClasses[entry->classIndex] = entry;
    }
}

PoolObject* LibraryBinding::parse(Toplevel* toplevel, Domain* domain)
{
    CodeBuffer* code = CodeBuffer::newStatic(m_core->gc(), abcBytes(), abcLength());
    return m_core->parseActionBlock(code, toplevel, domain, this, kNewestApiVersionIndex);
}

bool LibraryBinding::lookupCompiledMethod(
    uint32_t methodId, bool returnTypeIsNumber, CompiledMethodBinding& binding) const
{
    // Reset first, so a false answer leaves a default binding and nothing from an earlier lookup.
    binding = CompiledMethodBinding();
    if (!m_record || !m_record->compiledMethods || methodId >= m_record->methodCount)
        return false;
    CompiledMethod function = m_record->compiledMethods[methodId];
    // An id within range may still have a null function, which means no compiled code.
    if (!function)
        return false;
    binding.function = function;
    binding.returnsDouble = returnTypeIsNumber;
    return true;
}

bool LibraryBinding::hasCompiledBody(uint32_t methodId) const
{
    // Only a positive method word counts as a body; zero and negative words answer false.
    return m_record && methodId < m_record->methodCount && methodWord(methodId) > 0;
}

int32_t LibraryBinding::methodWord(uint32_t methodId) const
{
    if (!m_record || !m_record->methodWords || methodId > m_record->methodCount)
        return 0;
    return m_record->methodWords[methodId];
}

} // namespace mvmplus
