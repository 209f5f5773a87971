#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;
class GCHeap;
class RCObject;

// The objects of one collector whose counted references dropped to zero. A reap destroys every
// entry that the thread's stack or the collector's stack memory does not refer to (those are
// pinned and kept). Entries live in 4 KB blocks of 512 pointers; entry i is in block i >> 9 at
// position i & 511; a removed entry is null. The table never aborts for lack of memory: objects
// that find no room are left to mark and sweep.
class ZeroCountTable {
public:
    static constexpr uint32_t kEntriesPerBlock = 512;
    static constexpr uint32_t kMaxEntries = 1048576;
    static constexpr uint32_t kMaxBlocks = kMaxEntries / kEntriesPerBlock;

    void init(GC* gc, GCHeap* heap, bool drc);
    void destroy();

    void add(RCObject* object, uint32_t& word)
    {
        if (m_top < m_fastEnd) {
            uint32_t index = currentIndex();
            *m_top++ = object;
            setEntry(word, index);
            return;
        }
        addSlow(object, word);
    }
    // Nulls the object's entry.
    void remove(RCObject* object, uint32_t word);
    void reap(bool scanStack);
    void enterSweepMode();
    void leaveSweepMode();
    // Unwind after an out-of-memory abort.
    void abandon();
    void releaseSpareBlocks();

    bool isReaping() const { return m_reaping; }
    bool inSweepMode() const { return m_sweepMode; }
    // Entries in use, removed (null) ones included.
    uint32_t entryCount() const { return m_cursor ? currentIndex() : 0; }
    uint32_t blockCount() const { return m_cursor; }
    uint32_t lastReapedCount() const { return m_lastReaped; }

private:
    uint32_t currentIndex() const
    {
        return (m_cursor - 1) * kEntriesPerBlock + static_cast<uint32_t>(m_top - m_blockStart);
    }
    void setEntry(uint32_t& word, uint32_t index) const;
    void addSlow(RCObject* object, uint32_t& word);
    RCObject** takeBlock();
    void giveBlock(RCObject** block);
    void makeCurrent(RCObject** block, RCObject** top);
    void pinObject(RCObject* object);
    void destroyObject(RCObject* object, size_t& bytes);
    void rebuildFromPinned();
    void dropPinnedArea();
    static void pinStackCallback(void* stackPosition, void* table);

    GC* m_gc = nullptr;
    GCHeap* m_heap = nullptr;
    bool m_drc = true;
    RCObject*** m_blockTable = nullptr;
    uint32_t m_cursor = 0;
    bool m_reaping = false;
    int m_allowance = 0;
    RCObject** m_blockStart = nullptr;
    RCObject** m_top = nullptr;
    RCObject** m_end = nullptr;
    RCObject** m_fastEnd = nullptr; // m_end, or null while additions must take the slow path
    bool m_sweepMode = false;
    // The pinned area of the running reap; its blocks are chained through word 0.
    RCObject** m_pinnedTop = nullptr;
    RCObject** m_pinnedEnd = nullptr;
    uint32_t m_pinnedCount = 0;
    RCObject** m_pinnedFirst = nullptr;
    RCObject** m_pinnedLast = nullptr;
    RCObject** m_spare = nullptr; // chained through word 0
    uint32_t m_lastReaped = 0;
};

} // namespace tbgc
