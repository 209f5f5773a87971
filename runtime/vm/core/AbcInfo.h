#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/core/SourceFile.h"

#include <cstdint>

namespace mvmplus {

class HeapHashtable;
class MethodInfo;
class MvmCore;
class PoolObject;
class String;

// What the debugger knows of one registered pool: its source files in the order the code names
// them, found by name through a table of interned names.
class AbcInfo final : public tbgc::GCVirtualObject {
public:
    static AbcInfo* create(MvmCore* core, PoolObject* pool, uint32_t size);

    PoolObject* pool() const { return m_pool; }
    uint32_t size() const { return m_size; }
    int32_t sourceCount() const { return static_cast<int32_t>(m_sources.length()); }
    SourceFile* sourceAt(int32_t index) const;
    // The file of that name, or null.
    SourceFile* findSource(String* name) const;
    // The file of that name, made and appended when it is new.
    SourceFile* sourceNamed(String* name);

    // Scans a method body for its register names, source files and lines (stops silently at
    // malformed code).
    void scanMethod(MethodInfo* method);

private:
    AbcInfo(MvmCore* core, PoolObject* pool, uint32_t size);

    MvmCore* m_core;
    tbgc::GCPointer<PoolObject> m_pool;
    tbgc::GCPointer<HeapHashtable> m_fileIndex;
    GCList<SourceFile> m_sources;
    uint32_t m_size;
};

} // namespace mvmplus
