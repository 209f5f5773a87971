#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace mvmplus {

class MethodEnv;
class MvmCore;
class PoolObject;

// A function compiled ahead of time, held as a plain code word; its typed prototype is known to
// the code that calls it.
using CompiledMethod = void (*)();
// The entry thunk of a compiled method (the same shape as `NativeThunk`).
using CompiledMethodThunk = uint64_t (*)(MethodEnv* env, int32_t argc, uint64_t* block);

// The pools made from one compiled-in block, one per core that parsed it. Compiled code finds its
// pool for a core here. A pool leaves the list when it is destroyed, so that no entry outlives its
// pool; cores of several threads may parse the same block, so the list is locked.
class AotPoolList {
public:
    constexpr AotPoolList() = default;
    void add(PoolObject* pool, MvmCore* core);
    void remove(PoolObject* pool);
    // The last pool made for the core, or null.
    PoolObject* poolFor(const MvmCore* core) const;
    size_t count() const;

private:
    struct Entry {
        PoolObject* pool;
        MvmCore* core;
    };
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// What the program knows of one ABC block compiled into it: the block's SHA-1 and bytes, its
// compiled methods by method id and the per-method tables, all static data written by the library
// generator (constinit), and the list of pools made from it.
struct AotInfoRecord {
    uint8_t sha1[20] = {};
    const uint8_t* abcBytes = nullptr;
    uint32_t abcLength = 0;
    // Debugger records per method: none in this program.
    const void* debugRecords = nullptr;
    // One entry per method id; null for natives and methods without a body.
    const CompiledMethod* compiledMethods = nullptr;
    uint32_t methodCount = 0;
    // methodCount + 1 signed words; a positive one marks its method (all 0 in this program).
    const int32_t* methodWords = nullptr;
    // Per-method pairs read by activation and function creation ({-1, 0} in this program).
    const int32_t* methodPairs = nullptr;
    const void* extraTable = nullptr;
    AotPoolList pools {};
    // One typed entry thunk per method id, beside `compiledMethods` (null entries where that has
    // none); null while the block's library provides no thunks. A thunk has the native thunks'
    // shape and reads the complete argument block that the compiled-method entry lays out.
    const CompiledMethodThunk* compiledThunks = nullptr;
};

// The compiled-in blocks that reference stubs may name, in the order they are searched.
struct AotRecordTable {
    uint32_t count = 0;
    AotInfoRecord* const* records = nullptr;
};

// The program registers its table once at start-up (the builtin and API libraries are not in it).
void setReferencedAbcTable(const AotRecordTable* table);
const AotRecordTable* referencedAbcTable();

} // namespace mvmplus
