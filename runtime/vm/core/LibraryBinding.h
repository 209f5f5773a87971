#pragma once

#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/VTable.h"

#include <cstdint>

namespace mvmplus {

class ClassClosure;
class MethodEnv;
class MvmCore;
class PoolObject;
class VTable;

// The implementation of a native method as the binding tables hold it: a plain function (the
// adjustment is always 0 in this program) whose real prototype the argument thunk knows.
using NativeHandler = void (*)();
// Converts an argument array (receiver in slot 0, one 8-byte slot per value) into the
// implementation's unboxed arguments, calls it and returns its result in the native representation.
using NativeThunk = uint64_t (*)(MethodEnv* env, int32_t argc, uint64_t* argv);

// One native method of a library, by method id. Tables of these are static data (constinit) and
// end with a record whose method id is -1.
struct NativeMethodEntry {
    NativeHandler handler;
    intptr_t adjustment;
    NativeThunk thunk;
    int32_t methodId;
};

// One native class of a library, by class index: the class object's factory and the native sizes
// of the class object and of its instances (with the offsets of their script slots inside them),
// and three flag bytes copied into the class and instance traits. Tables end with class index -1.
struct NativeClassEntry {
    ClassFactory factory;
    int32_t classIndex;
    uint16_t classSize;
    uint16_t classSlotOffset;
    uint16_t instanceSize;
    uint16_t instanceSlotOffset;
    uint8_t flags[3];
};

// How the parser binds a method compiled ahead of time: its function, the typed entry thunk that
// calls it with a complete argument block (null while the library provides none), and whether it
// is called through the invoker that returns a double (its return type is Number) or the one that
// returns an atom.
struct CompiledMethodBinding {
    CompiledMethod function = nullptr;
    NativeThunk thunk = nullptr;
    bool returnsDouble = false;
};

// Ties one compiled-in ABC library to the program: its native method and class tables, its
// compiled methods and its AotInfoRecord. Owned by its creator for the life of the library's pool.
class LibraryBinding {
public:
    // With a package list (null-terminated C strings), the names are handed to the core. Counts of
    // 0x40000000 or more stop the process as too-large allocations.
    LibraryBinding(MvmCore* core, const char* const* packageNames, AotInfoRecord* record, uint32_t methodCount,
        uint32_t classCount);
    ~LibraryBinding();
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;

    // Enter the static tables (each ends with an id of -1). Ids outside the counts stop the process.
    void fillNativeMethods(const NativeMethodEntry* first);
    void fillNativeClasses(const NativeClassEntry* first);

    MvmCore* core() const { return m_core; }
    const char* const* packageNames() const { return m_packageNames; }
    AotInfoRecord* aotInfo() const { return m_record; }
    const uint8_t* abcBytes() const { return m_record ? m_record->abcBytes : nullptr; }
    uint32_t abcLength() const { return m_record ? m_record->abcLength : 0; }
    uint32_t methodCount() const { return m_methodCount; }
    uint32_t classCount() const { return m_classCount; }
    uint32_t nativeMethodCount() const { return m_nativeMethodCount; }
    uint32_t nativeClassCount() const { return m_nativeClassCount; }
    bool hasNatives() const { return m_nativeMethodCount || m_nativeClassCount; }

    const NativeMethodEntry* nativeMethod(uint32_t methodId) const
    {
        return methodId < m_methodCount ? m_nativeMethods[methodId] : nullptr;
    }
    const NativeClassEntry* nativeClass(uint32_t classIndex) const
    {
        return classIndex < m_classCount ? m_nativeClasses[classIndex] : nullptr;
    }

    // The compiled function of a method, bound by its return type; false (and an empty binding)
    // when the method has none.
    bool lookupCompiledMethod(uint32_t methodId, bool returnTypeIsNumber, CompiledMethodBinding& binding) const;
    // The method has a compiled body and its per-method word is positive.
    bool hasCompiledBody(uint32_t methodId) const;
    // The method's per-method word (0 when there is none).
    int32_t methodWord(uint32_t methodId) const;

private:
    MvmCore* m_core;
    const char* const* m_packageNames;
    AotInfoRecord* m_record;
    const NativeMethodEntry** m_nativeMethods;
    const NativeClassEntry** m_nativeClasses;
    uint32_t m_methodCount;
    uint32_t m_classCount;
    uint32_t m_nativeMethodCount = 0;
    uint32_t m_nativeClassCount = 0;
};

} // namespace mvmplus
