/*
 * Checks a new device list's empty state and re-entrant lock, then its destruction. Devices are
 * chained through their next pointers from firstDevice, and each recording device writes its id
 * and the lock's state into variables outside the list, so both can be read once the list is gone.
 */
#include "runtime/media/MicrophoneDeviceList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

// Records its deletion and whether the list's lock still existed at that moment.
class RecordedMicrophone final : public MicrophoneDevice {
public:
    RecordedMicrophone(int id, std::vector<int>& deleted, const MicrophoneDeviceList& list, bool& lockLive)
        : m_id(id)
        , m_deleted(deleted)
        , m_list(list)
        , m_lockLive(lockLive)
    {
    }
    ~RecordedMicrophone() override
    {
        m_deleted.push_back(m_id);
        // The AND makes a false stick: one device deleted after the lock went is enough to fail
        // the test.
        m_lockLive = m_lockLive && m_list.lock.isInitialised();
    }

private:
    int m_id;
    std::vector<int>& m_deleted;
    const MicrophoneDeviceList& m_list;
    bool& m_lockLive;
};

TEST(MicrophoneDeviceList, StartsEmptyWithARecursiveLock)
{
    MicrophoneDeviceList list;
    EXPECT_EQ(list.firstDevice, nullptr);
    EXPECT_FALSE(list.enumerated);
    ASSERT_TRUE(list.lock.isInitialised());
    list.lock.lock();
    EXPECT_TRUE(list.lock.tryLock()) << "the owning thread enters again";
    list.lock.unlock();
    list.lock.unlock();
}

TEST(MicrophoneDeviceList, DestroyingDeletesEachDeviceOnceInListOrderBeforeTheLock)
{
    std::vector<int> deleted;
    bool lockLive = true;
    auto list = std::make_unique<MicrophoneDeviceList>();
    // link points at the slot to fill, firstDevice and then each new device's next, so 1, 2, 3 are
    // chained in that order.
    MicrophoneDevice** link = &list->firstDevice;
    for (int id = 1; id <= 3; ++id) {
        *link = new RecordedMicrophone(id, deleted, *list, lockLive);
        link = &(*link)->next;
    }
    list.reset();
    EXPECT_EQ(deleted, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(lockLive) << "the lock goes after the devices";
}

} // namespace
} // namespace tapestry
