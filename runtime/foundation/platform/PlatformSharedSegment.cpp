#include "runtime/foundation/platform/PlatformSharedSegment.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformGlobals.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace tapestry {

namespace {

struct SharedMemory {
    int32_t id;
    uint32_t key;
    uint8_t* memory;
    int32_t size;
    int32_t attachedCount = 0;
};

// An open semaphore of the process and how many segments use it.
struct OpenSemaphore {
    sem_t* semaphore = nullptr;
    int32_t users = 0;
};

// The registry and the process's open segment semaphores: one handle per name, shared by the
// process's segments, closed and unlinked when the last of them goes. Its own mutex keeps segments
// of the two kinds, which lock different semaphores, from racing on it.
struct Registry {
    std::mutex mutex;
    std::map<uint32_t, SharedMemory*> byKey;
    std::map<int32_t, SharedMemory*> byId;
    std::map<const uint8_t*, SharedMemory*> byAddress;
    int32_t nextId = 1;
    std::map<std::string, OpenSemaphore> semaphores;
    std::string nameSuffix;
};

Registry& registry()
{
    static Registry* s_registry = new Registry;
    return *s_registry;
}

SharedMemory* findById(Registry& table, int32_t id)
{
    auto found = table.byId.find(id);
    return found == table.byId.end() ? nullptr : found->second;
}

void removeSegment(Registry& table, SharedMemory* segment)
{
    table.byKey.erase(segment->key);
    table.byId.erase(segment->id);
    table.byAddress.erase(segment->memory);
    std::free(segment->memory);
    delete segment;
}

int32_t attachedCountOf(int32_t id)
{
    SharedMemoryStatus status;
    return sharedMemoryControl(id, SharedMemoryCommand::Stat, &status) == 0 ? status.attachCount : -1;
}

// Waits on the semaphore, again after an interruption.
bool waitOn(sem_t* semaphore)
{
    int result;
    do
        result = sem_wait(semaphore);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

int32_t sharedMemoryGet(uint32_t key, int32_t size)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.byKey.find(key);
    if (found != table.byKey.end())
        return found->second->id;
    uint8_t* memory = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!memory)
        return -1;
    auto* segment = new SharedMemory { table.nextId, key, memory, size };
    table.byKey[key] = segment;
    table.byId[segment->id] = segment;
    ++table.nextId;
    table.byAddress[memory] = segment;
    return segment->id;
}

int32_t sharedMemoryControl(int32_t id, SharedMemoryCommand command, SharedMemoryStatus* status)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    SharedMemory* segment = findById(table, id);
    if (!segment || command == SharedMemoryCommand::Set)
        return -1;
    if (command == SharedMemoryCommand::Stat) {
        if (status) {
            *status = SharedMemoryStatus {};
            status->attachCount = segment->attachedCount;
        }
        return 0;
    }
    removeSegment(table, segment);
    return 0;
}

uint8_t* sharedMemoryAttach(int32_t id)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    SharedMemory* segment = findById(table, id);
    if (!segment)
        return nullptr;
    ++segment->attachedCount;
    return segment->memory;
}

int32_t sharedMemoryDetach(const uint8_t* address)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.byAddress.find(address);
    if (found == table.byAddress.end())
        return -1;
    --found->second->attachedCount;
    return 0;
}

bool getOrCreateSegment(int32_t* idCell, uint32_t key, int32_t size, bool* attached)
{
    int32_t id = sharedMemoryGet(key, size);
    if (id < 0)
        return false;
    *idCell = id;
    *attached = attachedCountOf(id) > 0;
    return true;
}

void releaseSegmentIfUnused(int32_t* idCell)
{
    if (attachedCountOf(*idCell) != 0)
        return;
    sharedMemoryControl(*idCell, SharedMemoryCommand::Remove, nullptr);
    *idCell = 0;
}

uint32_t PlatformSharedSegment::userKey(uint32_t uid)
{
    uint32_t x = uid;
    x = x + ~(x << 15);
    x = x ^ (x >> 10);
    x = x + (x << 3);
    x = x ^ (x >> 6);
    x = x * 0x4005u;
    if (x == (x >> 16))
        return 1;
    return x ^ (x >> 16);
}

std::string PlatformSharedSegment::semaphoreName(bool perUser)
{
    std::string name = perUser ? std::to_string(userKey(static_cast<uint32_t>(getuid()))) : "TollerbaneSemaphoreDig";
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    return "/" + name + table.nameSuffix;
}

void PlatformSharedSegment::setSemaphoreNameSuffixForTesting(const std::string& suffix)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.nameSuffix = suffix;
}

PlatformSharedSegment::PlatformSharedSegment(bool perUser, SharedBlockLayout* layout)
    : m_layout(layout)
    , m_idCell(new int32_t(0))
    , m_perUser(perUser)
{
    setDepth(0);
    m_semaphoreName = semaphoreName(perUser);
    {
        Registry& table = registry();
        std::lock_guard<std::mutex> guard(table.mutex);
        OpenSemaphore& open = table.semaphores[m_semaphoreName];
        if (!open.semaphore) {
            // The segments live in this process only, so its semaphore starts afresh: one left by a
            // process that ended while holding it would stall every player. Only this user may take
            // the lock: one that anyone could hold would let any user of the machine stall them.
            sem_unlink(m_semaphoreName.c_str());
            sem_t* semaphore = sem_open(m_semaphoreName.c_str(), O_CREAT, 0600, 1);
            if (semaphore == SEM_FAILED) {
                table.semaphores.erase(m_semaphoreName);
                return;
            }
            open.semaphore = semaphore;
        }
        ++open.users;
        m_semaphore = open.semaphore;
    }
    bool obtained = false;
    if (waitOn(m_semaphore)) {
        bool attached = false;
        uint32_t key = perUser ? userKey(static_cast<uint32_t>(getuid())) : kSharedKey;
        obtained = getOrCreateSegment(m_idCell, key, kSegmentSize, &attached);
        if (obtained)
            m_memory = sharedMemoryAttach(*m_idCell);
        if (m_memory) {
            m_layout->attachBlock(m_memory, !attached);
            if (!m_layout->blockValid()) {
                sharedMemoryDetach(m_memory);
                m_layout->detachBlock();
                m_memory = nullptr;
            }
        }
        sem_post(m_semaphore);
    }
    if (m_memory)
        return;
    if (obtained)
        releaseSegmentIfUnused(m_idCell);
    closeSemaphore();
}

PlatformSharedSegment::~PlatformSharedSegment()
{
    if (!m_idCell)
        return;
    if (m_memory) {
        sharedMemoryDetach(m_memory);
        m_layout->detachBlock();
        m_memory = nullptr;
    }
    if (*m_idCell)
        releaseSegmentIfUnused(m_idCell);
    closeSemaphore();
    delete m_idCell;
}

void PlatformSharedSegment::closeSemaphore()
{
    if (!m_semaphore)
        return;
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.mutex);
    m_semaphore = nullptr;
    auto found = table.semaphores.find(m_semaphoreName);
    if (found == table.semaphores.end() || --found->second.users > 0)
        return;
    // The last segment of the process removes the name, so that no semaphore outlives the players.
    sem_close(found->second.semaphore);
    sem_unlink(m_semaphoreName.c_str());
    table.semaphores.erase(found);
}

long PlatformSharedSegment::depth() const
{
    PlatformGlobals* globals = platformGlobals();
    if (!globals)
        return 0;
    return (m_perUser ? globals->userSegmentLockDepth : globals->sharedSegmentLockDepth).get();
}

void PlatformSharedSegment::setDepth(long depth) const
{
    if (PlatformGlobals* globals = platformGlobals())
        (m_perUser ? globals->userSegmentLockDepth : globals->sharedSegmentLockDepth).set(depth);
}

long PlatformSharedSegment::lock()
{
    // Without the globals there is no depth to nest by: the lock fails rather than wait on itself.
    if (!m_memory || !m_idCell || !platformGlobals())
        return 0;
    long level = depth();
    if (level <= 0) {
        level = 0;
        if (waitOn(m_semaphore)) {
            m_lockTime = tickCount60();
            level = 1;
        }
    } else {
        ++level;
    }
    setDepth(level);
    return level;
}

long PlatformSharedSegment::unlock()
{
    if (!m_idCell)
        return 0;
    long level = depth();
    if (level < 2) {
        // Only a level this thread holds is posted: an unlock without a lock must not let a second
        // holder in.
        if (level == 1 && m_semaphore)
            sem_post(m_semaphore);
        level = 0;
    } else {
        --level;
    }
    setDepth(level);
    return level;
}

} // namespace tapestry
