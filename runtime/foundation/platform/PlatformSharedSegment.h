#pragma once

#include <cstdint>
#include <semaphore.h>
#include <string>

namespace tapestry {

// The process's shared memory segments: blocks found by a key and shared by every object of the
// process that asks for the same key (there is no system-wide shared memory here). Ids start at 1.
struct SharedMemoryStatus {
    int32_t attachCount = 0;
};
enum class SharedMemoryCommand : int32_t { Remove = 0, Set = 1, Stat = 2 };

// The id of the segment of the key, made (size bytes, not cleared) when there is none; an existing
// key answers its segment whatever size is asked.
int32_t sharedMemoryGet(uint32_t key, int32_t size);
// 0, or -1 for an unregistered id and for Set. Stat stores the attach count; Remove (and any other
// command) removes the segment at once, whatever its attach count, and frees its memory.
int32_t sharedMemoryControl(int32_t id, SharedMemoryCommand command, SharedMemoryStatus* status);
// Counts one more attachment of the segment and answers its memory (null for an unregistered id).
uint8_t* sharedMemoryAttach(int32_t id);
// Counts one attachment less of the segment at that address: 0, or -1 when no segment has it.
int32_t sharedMemoryDetach(const uint8_t* address);
// The segment of the key into idCell; attached tells whether it had attachments already.
bool getOrCreateSegment(int32_t* idCell, uint32_t key, int32_t size, bool* attached);
// Removes the segment of idCell when nothing is attached to it, and clears idCell.
void releaseSegmentIfUnused(int32_t* idCell);

// What a segment's user lays into its block: attached once while the segment's semaphore is held,
// with create when nobody else was attached.
class SharedBlockLayout {
public:
    virtual void attachBlock(uint8_t* block, bool create) = 0;
    // The block attached is in the layout's format (else the segment drops it).
    virtual bool blockValid() const = 0;
    virtual void detachBlock() = 0;

protected:
    ~SharedBlockLayout() = default;
};

// One player's view of a local-connection segment: the semaphore of its kind, the attached block
// and a lock that nests per thread (only the outermost level waits on and posts the semaphore).
// The process opens one semaphore per name, made afresh by its first segment (mode 0600) and
// removed with its last.
// Kind 0 is shared by all users, kind 1 is the user's own (its key a hash of the user id).
class PlatformSharedSegment {
public:
    static constexpr uint32_t kSharedKey = 0x53414E44;
    static constexpr int32_t kSegmentSize = 64528;
    // Ticks (of 1/60 s) after which a segment's recorded activity is stale.
    static constexpr uint32_t kStaleLimit = 300;

    // Opens the kind's semaphore and, holding it, attaches the kind's segment and lays it out
    // through layout (which must outlive the segment). Without the semaphore or the block, the
    // segment stays unattached and every lock fails.
    PlatformSharedSegment(bool perUser, SharedBlockLayout* layout);
    virtual ~PlatformSharedSegment();
    PlatformSharedSegment(const PlatformSharedSegment&) = delete;
    PlatformSharedSegment& operator=(const PlatformSharedSegment&) = delete;

    // The new depth of this thread's nesting (0: not locked).
    virtual long lock();
    virtual long unlock();
    // The tick count when the semaphore was last taken.
    virtual uint32_t lockTime() const { return m_lockTime; }
    virtual uint32_t staleLimit() const { return kStaleLimit; }

    uint8_t* memory() const { return m_memory; }
    bool perUser() const { return m_perUser; }
    int32_t segmentId() const { return m_idCell ? *m_idCell : 0; }

    // The per-user key of a user id.
    static uint32_t userKey(uint32_t uid);
    // The semaphore names of the two kinds ("/" and the name): "TollerbaneSemaphoreDig" for the
    // shared kind, the key in decimal for the user's. Tests add a suffix of their own, so that
    // parallel runs do not share semaphores.
    static std::string semaphoreName(bool perUser);
    static void setSemaphoreNameSuffixForTesting(const std::string& suffix);

private:
    long depth() const;
    void setDepth(long depth) const;
    void closeSemaphore();

    SharedBlockLayout* m_layout;
    uint8_t* m_memory = nullptr;
    uint32_t m_lockTime = 0;
    sem_t* m_semaphore = nullptr;
    std::string m_semaphoreName;
    int32_t* m_idCell = nullptr;
    bool m_perUser;
};

} // namespace tapestry
