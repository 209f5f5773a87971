// The local-connection block and its store over a block of the test's own: names with their
// version and kind markers, the one-message mailbox and its answers, expiry, and blocks another
// player could have left behind.

#include "runtime/net/LocalConnectionStore.h"

#include "runtime/foundation/platform/PlatformGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// A store over a plain block, with a lock that can be made to fail and a clock the test sets.
class TestStore final : public LocalConnectionStore {
public:
    // The 0xAB filling means attach cannot rely on a zeroed block: it has to set up the empty name
    // list and mailbox itself. It is called in the body because by then the vector exists and
    // virtual calls reach this class's overrides. The vector must not be resized later, since that
    // could move the memory given to attach.
    TestStore()
        : bytes(kBlockSize, 0xAB)
    {
        attach(bytes.data(), true);
    }
    // Returns the new nesting depth, so 0 can only mean that the lock was not taken. A failed lock
    // leaves the depth as it was, and unlock never takes it below 0.
    long lock() override { return lockWorks ? ++depth : 0; }
    long unlock() override { return depth > 0 ? --depth : 0; }
    uint32_t lockTime() const override { return now; }
    uint32_t staleLimit() const override { return 300; }

    std::vector<uint8_t> bytes;
    bool lockWorks = true;
    long depth = 0;
    uint32_t now = 1000;
};

// An AMF0 message: the target name as a string, then a method name.
std::vector<uint8_t> messageTo(const std::string& target)
{
    // A string is the marker byte 2, a two-byte length with the high byte first, then the
    // characters. "chan" becomes 02 00 04 'c' 'h' 'a' 'n'.
    std::string message = std::string("\x02") + char(target.size() >> 8) + char(target.size() & 0xFF) + target;
    // The length 5 is needed because the literal holds a zero byte; without it the string would
    // stop after the first character.
    message += std::string("\x02\x00\x02hi", 5);
    return std::vector<uint8_t>(message.begin(), message.end());
}

// The defaults describe a post that a name registered with '3' accepts, so tests about other
// matters can expect the answer 1.
int32_t post(
    TestStore& store, const std::string& target, int32_t senderVersion = 10, int32_t expected = 3, int32_t kind = 0)
{
    std::vector<uint8_t> message = messageTo(target);
    return store.postMessage(message.data(), message.size(), senderVersion, expected, kind);
}

// A message as another player left it in the mailbox.
void leaveMessage(TestStore& store, const std::vector<uint8_t>& message)
{
    // Writes straight into the block, past the checks and the lock of postMessage, so a test can
    // plant a malformed message. The length goes in the machine's own byte order, and no posting
    // time is set.
    uint32_t length = static_cast<uint32_t>(message.size());
    std::memcpy(store.bytes.data() + LocalConnectionStore::kMessageLengthOffset, &length, sizeof length);
    std::memcpy(store.bytes.data() + LocalConnectionStore::kMessageOffset, message.data(), message.size());
}

// Only the answer counts. The two outputs are never read here, so it does not matter if they stay
// unset when nothing waits.
bool pending(TestStore& store)
{
    const uint8_t* bytes;
    size_t length;
    return store.peekMessage(&bytes, &length);
}

TEST(LocalConnectionStore, NamesAreFoundIgnoringCaseAndAddedOncePerKind)
{
    TestStore store;
    EXPECT_TRUE(store.isInitialised());
    EXPECT_TRUE(store.addName("localhost:Chan", 0, 0, '3'));
    // The digit given to addName comes back as a number, '3' as 3, and 0 stands for a name that is
    // not registered.
    EXPECT_EQ(store.getVersion("LOCALHOST:chan", 0), 3);
    EXPECT_FALSE(store.addName("localhost:CHAN", 0, 0, '3'));
    // Kind 1 names are apart from kinds 0 and 2.
    EXPECT_EQ(store.getVersion("localhost:chan", 1), 0);
    EXPECT_TRUE(store.addName("localhost:chan", 1, 1, '2'));
    EXPECT_EQ(store.getVersion("localhost:chan", 1), 2);
    EXPECT_EQ(store.getVersion("localhost:chan", 2), 3);
    EXPECT_EQ(store.getVersion("nobody", LocalConnectionStore::kAnyKind), 0);
    // Every lock taken by the calls above, including the refused add, has been given back.
    EXPECT_EQ(store.depth, 0);

    EXPECT_TRUE(store.addName("_global", 0, 0, '3'));
    EXPECT_TRUE(store.addName("_Other", 0, 2, '3'));
    std::vector<const char*> names = store.listNames("_", nullptr);
    // An ASSERT, because the next lines index the list and must not run on a shorter one.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0], "_global");
    EXPECT_STREQ(names[1], "_Other");
    // The text is matched without case and finds both localhost entries, one from each kind.
    EXPECT_EQ(store.listNames(nullptr, "CHAN").size(), 2u);
    EXPECT_EQ(store.listNames(nullptr, nullptr).size(), 4u);
}

TEST(LocalConnectionStore, RemovingMovesTheRestDownAndKeepsTheTerminator)
{
    TestStore store;
    ASSERT_TRUE(store.addName("a", 0, 0, '3'));
    ASSERT_TRUE(store.addName("b", 0, 0, '3'));
    EXPECT_TRUE(store.removeName("A", 0));
    EXPECT_FALSE(store.removeName("a", 0));
    EXPECT_EQ(store.getVersion("b", 0), 3);
    EXPECT_TRUE(store.removeName("b", 0));
    // A zero byte at the start of the name area is what an empty list looks like, so removing the
    // last name has to put it back.
    EXPECT_EQ(store.bytes[LocalConnectionStore::kNamesOffset], 0);
    EXPECT_TRUE(store.listNames(nullptr, nullptr).empty());
}

TEST(LocalConnectionStore, AnEntryMustFitInsideTheBlock)
{
    TestStore store;
    // With S bytes from kNamesOffset to the end of the block, a name of S - 9 characters is
    // refused and one of S - 10 is taken. Ten bytes therefore go to what surrounds the name,
    // including the zero that closes the list.
    std::string name(LocalConnectionStore::kBlockSize - LocalConnectionStore::kNamesOffset - 9, 'n');
    EXPECT_FALSE(store.addName(name.c_str(), 0, 0, '3'));
    name.pop_back();
    EXPECT_TRUE(store.addName(name.c_str(), 0, 0, '3'));
    EXPECT_EQ(store.bytes.back(), 0);
    // The list now fills the block, so even a one-letter name is refused.
    EXPECT_FALSE(store.addName("x", 0, 0, '3'));
}

TEST(LocalConnectionStore, PostsAnswerByTargetAndVersion)
{
    struct Case {
        const char* target;
        int32_t senderVersion;
        int32_t expected;
        int32_t answer;
        bool kept;
    };
    // The answer 2 alone does not tell whether the message was stored. With expected version 2
    // against a registered 3, sender version 8 gets 1; versions 9 and 10 get 2 but the message
    // stays in the mailbox; version 11 gets 2 and nothing is kept.
    const Case cases[] = {
        { "nobody", 10, 3, 2, false },
        { "chan", 10, 3, 1, true },
        { "CHAN", 10, 3, 1, true },
        { "chan", 8, 2, 1, true },
        { "chan", 9, 2, 2, true },
        { "chan", 10, 2, 2, true },
        { "chan", 11, 2, 2, false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.target) + " " + std::to_string(row.senderVersion));
        TestStore store;
        ASSERT_TRUE(store.addName("chan", 0, 0, '3'));
        EXPECT_EQ(post(store, row.target, row.senderVersion, row.expected), row.answer);
        EXPECT_EQ(pending(store), row.kept);
    }
}

TEST(LocalConnectionStore, APostWhileAMessageWaitsLeavesTheFirst)
{
    TestStore store;
    ASSERT_TRUE(store.addName("chan", 0, 0, '3'));
    ASSERT_TRUE(store.addName("other", 0, 0, '3'));
    ASSERT_EQ(post(store, "chan"), 1);
    // 0 means the mailbox is taken: "other" is registered, yet its message is not stored until
    // clearMessage frees the slot.
    EXPECT_EQ(post(store, "other"), 0);
    char target[1024];
    ASSERT_TRUE(store.readTargetName(target, sizeof target));
    EXPECT_STREQ(target, "chan");
    store.clearMessage();
    EXPECT_FALSE(pending(store));
    EXPECT_EQ(post(store, "other"), 1);
}

TEST(LocalConnectionStore, AnExpiredMessageGoesWithItsReceiversRegistration)
{
    TestStore store;
    ASSERT_TRUE(store.addName("chan", 0, 0, '3'));
    ASSERT_TRUE(store.addName("chan", 1, 1, '3'));
    ASSERT_TRUE(store.addName("other", 0, 0, '3'));
    ASSERT_EQ(post(store, "chan"), 1);
    // The message was posted at 1000 and the limit is 300. At 1300 its age equals the limit and it
    // stays; at 1301 it is over and goes.
    store.now += 300;
    EXPECT_FALSE(store.expireMessage());
    EXPECT_TRUE(pending(store));
    store.now += 1;
    EXPECT_TRUE(store.expireMessage());
    EXPECT_FALSE(pending(store));
    // Both registrations of "chan" are gone, the kind 1 entry too, although the message was posted
    // with kind 0.
    EXPECT_EQ(store.getVersion("chan", LocalConnectionStore::kAnyKind), 0);
    EXPECT_EQ(store.getVersion("other", 0), 3);
}

TEST(LocalConnectionStore, TheTargetNameIsReadWithinTheMessageAndTheBuffer)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        size_t capacity;
        const char* name;
    };
    // Marker 2 has a two-byte length and marker 12 a four-byte one. The capacity counts the
    // closing zero, so "abc" needs 4 and fails with 3. The length 0xFFFFFFFF checks that the
    // bounds test does not wrap around.
    const Case cases[] = {
        { "string", { 2, 0, 3, 'a', 'b', 'c' }, 4, "abc" },
        { "long string", { 12, 0, 0, 0, 2, 'x', 'y' }, 3, "xy" },
        { "buffer one short", { 2, 0, 3, 'a', 'b', 'c' }, 3, nullptr },
        { "string past the message", { 2, 0, 4, 'a', 'b', 'c' }, 16, nullptr },
        { "long string past the message", { 12, 0xFF, 0xFF, 0xFF, 0xFF, 'a' }, 16, nullptr },
        { "one byte", { 2 }, 16, nullptr },
        { "header cut", { 12, 0, 0 }, 16, nullptr },
        { "a number first", { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 16, nullptr },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TestStore store;
        leaveMessage(store, row.message);
        char buffer[16];
        // With no zero byte in the buffer beforehand, the string comparison holds only if
        // readTargetName writes the terminator itself.
        std::memset(buffer, '?', sizeof buffer);
        bool read = store.readTargetName(buffer, row.capacity);
        EXPECT_EQ(read, row.name != nullptr);
        if (row.name) {
            EXPECT_STREQ(buffer, row.name);
        }
    }
    TestStore empty;
    char buffer[16];
    EXPECT_FALSE(empty.readTargetName(buffer, sizeof buffer));
}

TEST(LocalConnectionStore, WithoutTheLockNothingChanges)
{
    TestStore store;
    ASSERT_TRUE(store.addName("chan", 0, 0, '3'));
    // A copy of the whole block, compared at the end, shows that none of the calls made without
    // the lock wrote a byte.
    std::vector<uint8_t> before = store.bytes;
    store.lockWorks = false;
    EXPECT_FALSE(store.addName("new", 0, 0, '3'));
    EXPECT_FALSE(store.removeName("chan", 0));
    // Without the lock the answers equal ordinary ones: 0 is also what an unknown name gives here,
    // and what a full mailbox gives for a post. A caller cannot tell them apart.
    EXPECT_EQ(store.getVersion("chan", 0), 0);
    EXPECT_EQ(post(store, "chan"), 0);
    EXPECT_TRUE(store.listNames(nullptr, nullptr).empty());
    EXPECT_EQ(store.bytes, before);
}

TEST(LocalConnectionStore, ABlockLeftInAnyStateIsReadWithinItsLayout)
{
    TestStore store;
    // A name list with no terminator up to the block's end, and a message length past the mailbox.
    std::memset(store.bytes.data() + LocalConnectionStore::kNamesOffset, 'z',
        LocalConnectionStore::kBlockSize - LocalConnectionStore::kNamesOffset);
    // Close to the top of 32 bits on purpose: adding 256 already wraps it to 0, so a check on such
    // a sum would let it through.
    uint32_t length = 0xFFFFFF00u;
    std::memcpy(store.bytes.data() + LocalConnectionStore::kMessageLengthOffset, &length, sizeof length);
    EXPECT_FALSE(pending(store));
    char buffer[1024];
    EXPECT_FALSE(store.readTargetName(buffer, sizeof buffer));
    EXPECT_EQ(store.getVersion("zzz", 0), 0);
    EXPECT_TRUE(store.listNames(nullptr, nullptr).empty());
    // A new entry goes where the list ends, and with no terminator there is no such place, so the
    // add is refused.
    EXPECT_FALSE(store.addName("a", 0, 0, '3'));
    // A slot holding a length it cannot hold counts as taken until the message expires.
    EXPECT_EQ(post(store, "a"), 0);
    store.now += 301;
    EXPECT_TRUE(store.expireMessage());
    // The slot is free again, so the post gets as far as looking for its target and answers 2, as
    // "a" is not registered.
    EXPECT_EQ(post(store, "a"), 2);
}

// Two players of one process, each with its own mailbox object over the shared segment; the user's
// own segment is another block.
TEST(LocalConnectionMailbox, TwoPlayersInOneProcessMeetInTheSharedBlock)
{
    PlatformGlobals globals;
    initPlatformGlobals(&globals);
    // The process id keeps this run's semaphores apart from those of another test run at the same
    // time.
    PlatformSharedSegment::setSemaphoreNameSuffixForTesting("-mailbox" + std::to_string(getpid()));
    {
        // The inner scope destroys the mailboxes before the suffix is reset and the platform
        // globals they work on are destroyed.
        LocalConnectionMailbox receiver(false);
        LocalConnectionMailbox sender(false);
        LocalConnectionMailbox ownUser(true);
        ASSERT_TRUE(receiver.isInitialised());
        ASSERT_EQ(sender.block(), receiver.block());
        ASSERT_NE(ownUser.block(), nullptr);
        EXPECT_NE(ownUser.block(), receiver.block());

        ASSERT_TRUE(receiver.addName("localhost:chan", 0, 0, '3'));
        EXPECT_EQ(sender.getVersion("localhost:chan", 0), 3);
        EXPECT_EQ(ownUser.getVersion("localhost:chan", 0), 0);
        std::vector<uint8_t> message = messageTo("localhost:chan");
        EXPECT_EQ(sender.postMessage(message.data(), message.size(), 10, 3, 0), 1);
        const uint8_t* bytes;
        size_t length;
        ASSERT_TRUE(receiver.peekMessage(&bytes, &length));
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), message);
        receiver.clearMessage();
        EXPECT_FALSE(sender.peekMessage(&bytes, &length));
        // The lock count is shared by the mailbox objects of one process: the second object's lock
        // does not block but returns 2. Each needs its own unlock.
        EXPECT_EQ(receiver.segment().lock(), 1);
        EXPECT_EQ(sender.segment().lock(), 2);
        sender.segment().unlock();
        receiver.segment().unlock();
    }
    PlatformSharedSegment::setSemaphoreNameSuffixForTesting("");
    destroyPlatformGlobals(&globals);
}

} // namespace
} // namespace tapestry
