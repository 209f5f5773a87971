// The process's shared segments and a player's segment object: sharing by key with attach counts,
// the layout's first attachment, the per-thread nesting of the segment lock over its semaphore, and
// the semaphore's mode and removal.

#include "runtime/foundation/platform/PlatformSharedSegment.h"

#include "runtime/foundation/platform/PlatformGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {
namespace {

// Lays the block out with a first word of 1 (2 for a foreign layout), and remembers how it was attached.
class TestLayout final : public SharedBlockLayout {
public:
    // Writes the first word only when told that the block is new; a second attachment must leave
    // the shared content alone.
    void attachBlock(uint8_t* block, bool create) override
    {
        m_block = block;
        created = create;
        if (create) {
            uint32_t state = layOut ? 1 : 2;
            std::memcpy(block, &state, sizeof state);
        }
    }
    bool blockValid() const override
    {
        // Stays 0 when no block is attached, so a detached layout counts as invalid.
        uint32_t first = 0;
        if (m_block)
            std::memcpy(&first, m_block, sizeof first);
        return first == 1;
    }
    void detachBlock() override { m_block = nullptr; }

    bool layOut = true;
    bool created = false;

private:
    // Borrowed from the segment; detachBlock forgets it without freeing anything.
    uint8_t* m_block = nullptr;
};

// Gives -1 once the segment is gone, which differs from an existing segment with a count of 0.
int32_t attachCount(int32_t id)
{
    SharedMemoryStatus status;
    return sharedMemoryControl(id, SharedMemoryCommand::Stat, &status) == 0 ? status.attachCount : -1;
}

class PlatformSharedSegmentTest : public ::testing::Test {
protected:
    PlatformSharedSegmentTest()
    {
        initPlatformGlobals(&globals);
        // Named semaphores are visible to the whole system, so the process id keeps test runs side
        // by side from taking each other's locks. The suffix must be set before a segment is made.
        PlatformSharedSegment::setSemaphoreNameSuffixForTesting("-test" + std::to_string(getpid()));
    }
    ~PlatformSharedSegmentTest() override
    {
        PlatformSharedSegment::setSemaphoreNameSuffixForTesting("");
        destroyPlatformGlobals(&globals);
    }

    // The semaphore's value, read through a handle of the test's own.
    static int semaphoreValue(bool perUser)
    {
        // Without O_CREAT this opens an existing semaphore or fails, so looking at the value
        // cannot bring one into being.
        sem_t* semaphore = sem_open(PlatformSharedSegment::semaphoreName(perUser).c_str(), 0);
        if (semaphore == SEM_FAILED)
            return -1;
        int value = -1;
        sem_getvalue(semaphore, &value);
        sem_close(semaphore);
        return value;
    }
    static std::string semaphoreFile(bool perUser)
    {
        // glibc on Linux keeps the semaphore "/name" as the file "/dev/shm/sem.name", hence the
        // leading slash is cut off.
        return "/dev/shm/sem." + PlatformSharedSegment::semaphoreName(perUser).substr(1);
    }

    PlatformGlobals globals;
    // The layouts belong to the fixture and so outlive the segments that the tests create with
    // pointers to them.
    TestLayout firstLayout;
    TestLayout secondLayout;
};

TEST_F(PlatformSharedSegmentTest, TwoPlayersShareTheSegmentUntilTheSecondLetsGo)
{
    auto first = std::make_unique<PlatformSharedSegment>(false, &firstLayout);
    auto second = std::make_unique<PlatformSharedSegment>(false, &secondLayout);
    ASSERT_NE(first->memory(), nullptr);
    int32_t id = first->segmentId();
    EXPECT_EQ(second->segmentId(), id);
    EXPECT_EQ(second->memory(), first->memory());
    EXPECT_TRUE(firstLayout.created);
    EXPECT_FALSE(secondLayout.created);
    EXPECT_EQ(attachCount(id), 2);

    // The creator leaves first on purpose: the segment must live on for the second holder and go
    // with the last one, when attachCount turns from 1 to -1.
    first.reset();
    EXPECT_EQ(attachCount(id), 1);
    second.reset();
    EXPECT_EQ(attachCount(id), -1);
    EXPECT_EQ(sharedMemoryDetach(nullptr), -1);
}

TEST_F(PlatformSharedSegmentTest, TheLockNestsPerThreadAndPostsOnceAtTheOutermostUnlock)
{
    PlatformSharedSegment segment(false, &firstLayout);
    EXPECT_EQ(semaphoreValue(false), 1);
    EXPECT_EQ(segment.lock(), 1);
    EXPECT_EQ(semaphoreValue(false), 0);
    // The second lock raises the thread's depth alone. Waiting on the semaphore again, already at
    // 0, would block the thread on itself.
    EXPECT_EQ(segment.lock(), 2);
    EXPECT_EQ(segment.unlock(), 1);
    EXPECT_EQ(semaphoreValue(false), 0);
    EXPECT_EQ(segment.unlock(), 0);
    EXPECT_EQ(semaphoreValue(false), 1);
    // An unlock without a lock posts nothing: two holders could enter otherwise.
    EXPECT_EQ(segment.unlock(), 0);
    EXPECT_EQ(semaphoreValue(false), 1);
    EXPECT_EQ(segment.staleLimit(), 300u);

    // A second player on the same thread nests inside the first one's hold.
    PlatformSharedSegment other(false, &secondLayout);
    EXPECT_EQ(segment.lock(), 1);
    EXPECT_EQ(other.lock(), 2);
    EXPECT_EQ(other.unlock(), 1);
    EXPECT_EQ(segment.unlock(), 0);
    EXPECT_EQ(semaphoreValue(false), 1);
}

TEST_F(PlatformSharedSegmentTest, TheSemaphoresAreTheUsersOwnAndGoWithTheirLastSegment)
{
    for (bool perUser : { false, true }) {
        SCOPED_TRACE(perUser);
        std::string file = semaphoreFile(perUser);
        {
            // The inner scope ends the segment before the file is looked for again, since its
            // destructor is what removes the semaphore.
            PlatformSharedSegment segment(perUser, &firstLayout);
            ASSERT_NE(segment.memory(), nullptr);
            struct stat info { };
            ASSERT_EQ(stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
}

TEST_F(PlatformSharedSegmentTest, ASemaphoreLeftHeldByAnEndedProcessDoesNotStallTheNext)
{
    // A starting value of 0 looks like a semaphore whose holder ended without posting; a plain
    // wait on it would block.
    sem_t* leftover = sem_open(PlatformSharedSegment::semaphoreName(false).c_str(), O_CREAT, 0600, 0);
    ASSERT_NE(leftover, SEM_FAILED);
    // Closing drops this handle, but the name and the value 0 stay in the system for the segment
    // to find.
    sem_close(leftover);
    PlatformSharedSegment segment(false, &firstLayout);
    ASSERT_NE(segment.memory(), nullptr);
    EXPECT_EQ(segment.lock(), 1);
    EXPECT_EQ(segment.unlock(), 0);
    EXPECT_EQ(semaphoreValue(false), 1);
}

TEST_F(PlatformSharedSegmentTest, ABlockInAnotherLayoutIsNotUsed)
{
    // The layout now writes 2 as its first word, so blockValid answers false right after the
    // attachment and the segment gives up its memory. Locking it then returns 0 and does not nest.
    firstLayout.layOut = false;
    PlatformSharedSegment segment(false, &firstLayout);
    EXPECT_EQ(segment.memory(), nullptr);
    EXPECT_EQ(segment.lock(), 0);
    EXPECT_EQ(segment.unlock(), 0);
    // The segment made for it is gone again.
    EXPECT_EQ(segment.segmentId(), 0);
}

TEST_F(PlatformSharedSegmentTest, TheRegistryAnswersByKeyAndRemovesOnCommand)
{
    int32_t id = sharedMemoryGet(0x1234, 64);
    // The key alone decides: an existing segment is returned even when a larger size is asked for.
    EXPECT_EQ(sharedMemoryGet(0x1234, 4096), id);
    EXPECT_NE(sharedMemoryGet(0x1235, 64), id);
    EXPECT_EQ(sharedMemoryControl(id, SharedMemoryCommand::Set, nullptr), -1);
    uint8_t* memory = sharedMemoryAttach(id);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(attachCount(id), 1);
    // Removed at once, attached or not.
    EXPECT_EQ(sharedMemoryControl(id, SharedMemoryCommand::Remove, nullptr), 0);
    EXPECT_EQ(attachCount(id), -1);
    // Removal has already taken the block out of the registry, so the old pointer is unknown and
    // must not be used again.
    EXPECT_EQ(sharedMemoryDetach(memory), -1);
    // Asking for the key again yields the id that was not kept above; removing it keeps the
    // registry from carrying it into later tests.
    EXPECT_EQ(sharedMemoryControl(sharedMemoryGet(0x1235, 64), SharedMemoryCommand::Remove, nullptr), 0);
}

TEST(PlatformSharedSegmentKey, TheUserKeyIsTheUserIdsHash)
{
    // Worked by hand from the hash's steps.
    EXPECT_EQ(PlatformSharedSegment::userKey(0), 0xb713b713u);
    EXPECT_NE(PlatformSharedSegment::userKey(1000), PlatformSharedSegment::userKey(1001));
}

} // namespace
} // namespace tapestry
