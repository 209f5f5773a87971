/*
 * Checks change detection on hand-built netlink buffers, which needs no socket, and then the
 * start, drain and stop cycle on a real run loop. The second test is skipped where the watcher
 * cannot start.
 */
#include "platform/host/net/NetworkChangeWatcher.h"

#include <cstring>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <vector>

namespace tapestry {
namespace {

// Netlink messages of the given types, each with a payload of `payload` bytes.
std::vector<unsigned char> messages(std::initializer_list<uint16_t> types, size_t payload = 4)
{
    std::vector<unsigned char> bytes;
    for (uint16_t type : types) {
        nlmsghdr header {};
        // The length field leaves out trailing padding, while the buffer grows by the padded size
        // so that the next header is aligned. A payload of 5 gives 21 and 24; the default 4 gives
        // 20 for both.
        header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(payload));
        header.nlmsg_type = type;
        const size_t at = bytes.size();
        bytes.resize(at + NLMSG_SPACE(payload));
        std::memcpy(bytes.data() + at, &header, sizeof(header));
    }
    return bytes;
}

TEST(NetworkChangeWatcher, LinkAddressAndRouteMessagesAreChanges)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool change;
    };
    // Two 20-byte messages cut from 40 to 38 bytes: the address message claims 20 but has 18, so
    // it must not count.
    std::vector<unsigned char> truncated = messages({ NLMSG_NOOP, RTM_NEWADDR });
    truncated.resize(truncated.size() - 2);
    std::vector<unsigned char> overlong = messages({ RTM_NEWLINK });
    // On a little-endian machine this turns the claimed length from 20 into 255, past the end of
    // the buffer.
    overlong[0] = 0xff;
    // The fourth case shows that a done message does not end the scan: the route message after it
    // still counts.
    const Case cases[] = {
        { messages({ RTM_NEWLINK }), true },
        { messages({ RTM_DELADDR }), true },
        { messages({ RTM_NEWROUTE }), true },
        { messages({ NLMSG_NOOP, NLMSG_DONE, RTM_DELROUTE }), true },
        { messages({ NLMSG_NOOP, RTM_NEWNEIGH, NLMSG_DONE }), false },
        { truncated, false },
        { overlong, false },
        { {}, false },
        { { 1, 2, 3 }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkChangeWatcher::holdsChange(c.bytes.data(), c.bytes.size()), c.change);
}

TEST(NetworkChangeWatcher, StartsOnTheLoopAndStops)
{
    // Declared before the watcher, so the loop is destroyed after it.
    RunLoop loop;
    NetworkChangeWatcher watcher;
    int calls = 0;
    const Status started = watcher.start(loop, [&] { ++calls; });
    if (!started.ok())
        GTEST_SKIP() << "no netlink route socket here: " << started.error().message;
    EXPECT_TRUE(watcher.isRunning());
    EXPECT_GE(watcher.descriptor(), 0);
    // Reading a quiet socket returns at once.
    (void)watcher.drain();
    loop.runOnce(0);
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_EQ(watcher.descriptor(), -1);
    watcher.stop();
    // A stopped watcher's task never runs again.
    const int before = calls;
    // Compared with the count after stopping, not with zero, since a real network change may have
    // run the task earlier.
    loop.runOnce(0);
    EXPECT_EQ(calls, before);
}

} // namespace
} // namespace tapestry
