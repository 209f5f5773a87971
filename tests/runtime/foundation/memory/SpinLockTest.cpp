#include "runtime/foundation/memory/SpinLock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tbgc {
namespace {

void earnBias(BiasedSpinLock& lock)
{
    for (uint32_t i = 0; i < BiasedSpinLock::kBiasAfter; ++i) {
        lock.lock();
        lock.unlock();
    }
}

// However the holder took the lock (the favoured thread by its bias or by the exchange, another
// thread by the exchange, after taking the bias away or not), a second thread that asks for it
// gets it only once the holder drops it.
TEST(BiasedSpinLock, ASecondThreadWaitsForTheHolderHoweverItTookTheLock)
{
    struct Case {
        const char* name;
        bool holderFavoured;
        bool earnBias; // by the favoured thread, before the holder takes the lock
    };
    const Case cases[] = {
        { "favoured holder by its bias", true, true },
        { "favoured holder by the exchange", true, false },
        { "other holder, favoured waiter", false, false },
        { "other holder after taking the bias away, favoured waiter", false, true },
    };
    for (const Case& c : cases) {
        if (c.earnBias && !BiasedSpinLock::canBias())
            continue;
        BiasedSpinLock lock;
        std::atomic<bool> ready { false };
        std::atomic<bool> go { false };
        std::atomic<bool> entered { false };
        if (c.holderFavoured) {
            lock.favour(currentThreadTag());
            if (c.earnBias)
                earnBias(lock);
        }
        std::thread waiter([&] {
            if (!c.holderFavoured) {
                lock.favour(currentThreadTag());
                if (c.earnBias)
                    earnBias(lock);
            }
            ready.store(true);
            ready.notify_one();
            go.wait(false);
            lock.lock();
            entered.store(true);
            lock.unlock();
        });
        ready.wait(false);
        EXPECT_EQ(lock.biased(), c.earnBias) << c.name;
        lock.lock();
        if (!c.holderFavoured) {
            EXPECT_FALSE(lock.biased()) << c.name;
        }
        go.store(true);
        go.notify_one();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered.load()) << c.name;
        lock.unlock();
        waiter.join();
        EXPECT_TRUE(entered.load()) << c.name;
    }
}

} // namespace
} // namespace tbgc
