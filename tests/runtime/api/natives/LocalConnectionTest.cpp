// The older model's LocalConnection (class 2204) of two players in one process, reached as the
// model's callers reach it: connect names with their domains, reserved method names, the message
// bound, the status on a later tick, a message carried from one player's object to the other's
// method with its arguments, and the receiver's allowDomain.

#include "runtime/api/natives/LocalConnectionManager.h"

#include "runtime/classic/Conversions.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformGlobals.h"
#include "runtime/net/LocalConnectionStore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

constexpr uint32_t kLocalConnectionClass = 2204;
// Indexes of the natives within the class: Side::call passes them as the method, and newConnection
// passes kCtor to construct.
enum : int32_t { kConnect = 0, kSend = 1, kClose = 2, kDomain = 3, kGetPerUser = 4, kSetPerUser = 5, kCtor = 6 };

// What the handlers heard, as "name:argument|argument".
std::vector<std::string>* s_heard = nullptr;
// The answer the allowDomain handler gives. The fixture's constructor sets it back to true, so a
// refusal in one test does not carry into the next.
bool s_allow = true;

// Puts a bar before each argument except the first: 1 and "two" give "1|two", and a call without
// arguments gives an empty text, so hello then records "hello:".
std::string joinedArguments(NativeCallInfo* info)
{
    std::string text;
    for (int32_t i = 0; i < info->argc; ++i)
        text += (i ? "|" : "") + test::atomText(*info->player, info->args[i]);
    return text;
}

// Records the level member of the status object. Without an object as first argument the level
// keeps its initial value, and an entry is still recorded, so a stray call shows up in the
// comparison.
void onStatus(NativeCallInfo* info)
{
    ScriptAtom level;
    ScriptObject* status = info->argc ? objectOf(info->args[0]) : nullptr;
    if (status)
        GetMemberByName(*info->player, status, "level", &level);
    s_heard->push_back("onStatus:" + test::atomText(*info->player, level));
}

void hello(NativeCallInfo* info) { s_heard->push_back("hello:" + joinedArguments(info)); }

void allowDomain(NativeCallInfo* info)
{
    // Recorded before answering, so a test sees that the question was asked even when the answer
    // is a refusal.
    s_heard->push_back("allowDomain:" + joinedArguments(info));
    info->result.setBoolean(s_allow);
}

// One player with its model, its movie's context and its local connections.
struct Side {
    // The body fills the origin before building the context, because the context is given the
    // origin's address, here twice. The routine installed at the end captures this, so a Side must
    // stay where it was built; the tests hold it by unique_ptr or as a local.
    Side(tbgc::GC* gc, ASyncManager* registry, const char* url, int32_t sandbox = kSandboxRemote)
        : player(registry, gc)
        , classic(gc, 10)
        , calls(classic)
        , connections(player, classic)
    {
        origin.kind = sandbox;
        origin.isApplication = sandbox == kSandboxApplication;
        origin.delegate = SandboxDelegate::forKind(sandbox);
        origin.url.set(url);
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, 10, 1, false, &origin, &origin);
        classic.context = context.get();
        classic.localConnections = [this](NativeCallInfo* info) { connections.routine(info); };
    }
    // The context is declared after the classic player and so is destroyed before it. Clearing the
    // pointer first keeps the player from holding a dead context while it is torn down.
    ~Side() { classic.context = nullptr; }

    // Runs the native constructor, then installs onStatus, so the statuses of connections made
    // here end up in the heard list.
    ScriptObject* newConnection()
    {
        ScriptObject* object = objectOf(calls.construct(kLocalConnectionClass, kCtor));
        handler(object, "onStatus", &onStatus);
        return object;
    }
    // Wraps the routine in a script function and stores it as an ordinary member, which is where
    // the connection code finds handlers: by name, on the object.
    void handler(ScriptObject* object, const char* name, NativeRoutine routine)
    {
        ScriptObject* function = classic.object();
        function->setNativeFunction(routine);
        SetMemberByName(object, name, objectAtom(function), 0);
    }
    ScriptAtom text(const std::string& chars) { return stringAtom(classic, chars.c_str()); }
    // Returns the native's result as text, so booleans are compared with "true" and "false".
    std::string call(ScriptObject* object, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return classic.textOf(calls.call(kLocalConnectionClass, method, object, args));
    }

    // The declaration order matters: calls and connections are built from the members above them,
    // and destruction runs in reverse, so connections goes first, while the player and the model
    // it refers to still exist.
    test::TestPlayer player;
    test::ClassicTestPlayer classic;
    test::NativeCallHarness calls;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    LocalConnections connections;
};

class LocalConnectionTest : public ::testing::Test {
protected:
    LocalConnectionTest()
    {
        s_heard = &heard;
        s_allow = true;
        // Globals are made here if the process has none yet. A non-null ownGlobals then marks that
        // the destructor must also destroy them.
        if (!platformGlobals()) {
            ownGlobals = std::make_unique<PlatformGlobals>();
            initPlatformGlobals(ownGlobals.get());
        }
        // The process id keeps test processes running side by side from sharing semaphores. It has
        // to be set before SetUp creates the sides and the mailbox.
        PlatformSharedSegment::setSemaphoreNameSuffixForTesting("-lc" + std::to_string(getpid()));
    }
    ~LocalConnectionTest() override
    {
        // Both players and the mailbox go while the name suffix and the platform globals they were
        // created under are still in force.
        sender.reset();
        receiver.reset();
        mailbox.reset();
        PlatformSharedSegment::setSemaphoreNameSuffixForTesting("");
        if (ownGlobals)
            destroyPlatformGlobals(ownGlobals.get());
    }
    void SetUp() override
    {
        // The two hosts differ, www and media, but both reduce to the domain example.com, so an
        // unqualified name means the same connection to both players.
        sender = std::make_unique<Side>(fixture.gc, &registry, "http://www.example.com/sender.swf");
        receiver = std::make_unique<Side>(fixture.gc, &registry, "http://media.example.com/receiver.swf");
        mailbox = std::make_unique<LocalConnectionMailbox>(false);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> listed;
        // Asks the shared block again on each call and copies the names, so a result reflects the
        // registrations at that moment.
        for (const char* name : mailbox->listNames(nullptr, nullptr))
            listed.push_back(name);
        return listed;
    }

    // Declared first, so the storage is released last, after the collector, the registry and the
    // players.
    std::unique_ptr<PlatformGlobals> ownGlobals;
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    std::unique_ptr<Side> sender;
    std::unique_ptr<Side> receiver;
    // The test's own view of the shared block.
    std::unique_ptr<LocalConnectionMailbox> mailbox;
    // Handlers of both players append to this one list, so comparing it also checks the order of
    // events across the players.
    std::vector<std::string> heard;
};

TEST_F(LocalConnectionTest, ConnectRegistersTheNameWithItsDomainOnce)
{
    ScriptObject* first = receiver->newConnection();
    // A colon separates domain from name in the registered form, so a name to connect under may
    // not contain one. This refusal and the next leave the object unconnected, which is why the
    // third attempt can succeed.
    EXPECT_EQ(receiver->call(first, kConnect, { receiver->text("a:b") }), "false");
    EXPECT_EQ(receiver->call(first, kConnect, { receiver->text("") }), "false");
    EXPECT_EQ(receiver->call(first, kConnect, { receiver->text("_global") }), "true");
    // The object is already connected as "_global", and a connection holds one name at a time.
    EXPECT_EQ(receiver->call(first, kConnect, { receiver->text("other") }), "false");
    ScriptObject* second = receiver->newConnection();
    EXPECT_EQ(receiver->call(second, kConnect, { receiver->text("chan") }), "true");
    // A name with a leading underscore is registered as it stands; "chan" gets the domain in
    // front.
    EXPECT_EQ(names(), (std::vector<std::string> { "_global", "example.com:chan" }));
    // Spelled in other case than registered: the lookup ignores case.
    EXPECT_EQ(mailbox->getVersion("EXAMPLE.com:Chan", 0), 3);
    EXPECT_EQ(receiver->call(second, kDomain), "example.com");

    EXPECT_EQ(receiver->call(first, kClose), "true");
    // The first close gave the name up, so there is nothing left to close. The second object's
    // name is untouched.
    EXPECT_EQ(receiver->call(first, kClose), "false");
    EXPECT_EQ(names(), (std::vector<std::string> { "example.com:chan" }));
}

// The domain of a connection's content: the one its sandbox's access delegate gives (the
// application's), "localhost" for local content, else its URL's host.
TEST_F(LocalConnectionTest, TheDomainIsTheAccessDelegatesThenLocalhostThenTheHost)
{
    // Each row gives a URL, a sandbox and the expected domain. In the first row "domain" is itself
    // the expected text; media.example.com in the last loses its first label.
    const struct {
        const char* url;
        int32_t sandbox;
        const char* domain;
    } cases[] = {
        { "app:/main.swf", kSandboxApplication, "domain" },
        { "file:///tmp/local.swf", kSandboxLocalWithNetwork, "localhost" },
        { "http://media.example.com/remote.swf", kSandboxRemote, "example.com" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A player of its own for each case, beside the fixture's two, which register no name in
        // this test.
        Side side(fixture.gc, &registry, c.url, c.sandbox);
        ScriptObject* connection = side.newConnection();
        EXPECT_EQ(side.call(connection, kDomain), c.domain);
        EXPECT_EQ(side.call(connection, kConnect, { side.text("chan") }), "true");
        EXPECT_EQ(names(), (std::vector<std::string> { std::string(c.domain) + ":chan" }));
        // Gives the name up before the next case expects a list of exactly one name.
        EXPECT_EQ(side.call(connection, kClose), "true");
    }
}

TEST_F(LocalConnectionTest, ReservedMethodNamesAndOversizedMessagesAreRefused)
{
    ScriptObject* connection = sender->newConnection();
    // The mixed spellings check that reserved names are matched without regard to case.
    for (const char* method :
        { "Send", "CONNECT", "close", "Domain", "allowdomain", "allowInsecureDomain", "ONSTATUS" }) {
        SCOPED_TRACE(method);
        EXPECT_EQ(sender->call(connection, kSend, { sender->text("chan"), sender->text(method) }), "false");
    }
    // The argument alone has as many characters as a message may have, so with the target and the
    // method name the message must exceed the bound.
    std::string big(LocalConnectionManager::kMaxMessage, 'x');
    EXPECT_EQ(
        sender->call(connection, kSend, { sender->text("chan"), sender->text("hello"), sender->text(big) }), "false");
    // An accepted send reports a status on a tick, as the next test shows. Silence after two ticks
    // means that the refused sends queued nothing.
    sender->connections.tick();
    sender->connections.tick();
    EXPECT_TRUE(heard.empty());
}

TEST_F(LocalConnectionTest, ASendToNobodyIsQueuedAndTheErrorComesOnALaterTick)
{
    ScriptObject* connection = sender->newConnection();
    // The flag starts out false, so reading false again after the set below shows that the set
    // changed nothing.
    EXPECT_EQ(sender->call(connection, kGetPerUser), "false");
    // True says that the message was queued, not that anybody listens.
    EXPECT_EQ(sender->call(connection, kSend, { sender->text("chan"), sender->text("hello") }), "true");
    EXPECT_TRUE(heard.empty());
    // The tick looks for the listener, finds none, and reports the error through onStatus.
    sender->connections.tick();
    EXPECT_EQ(heard, (std::vector<std::string> { "onStatus:error" }));
    // Used now: the per-user flag stays, with a warning.
    sender->call(connection, kSetPerUser, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_EQ(sender->call(connection, kGetPerUser), "false");
    EXPECT_EQ(sender->classic.policyWarnings, (std::vector<int32_t> { 102 }));
}

TEST_F(LocalConnectionTest, TwoPlayersExchangeAMessage)
{
    ScriptObject* listening = receiver->newConnection();
    receiver->handler(listening, "hello", &hello);
    ASSERT_EQ(receiver->call(listening, kConnect, { receiver->text("chan") }), "true");

    ScriptObject* sending = sender->newConnection();
    // "chan" carries no domain, so the sender's own is assumed: the target becomes
    // example.com:chan, the name the receiver registered.
    EXPECT_EQ(sender->call(sending, kSend,
                  { sender->text("chan"), sender->text("hello"), sender->classic.integer(1), sender->text("two") }),
        "true");
    // The sender's tick puts the message into the shared block. The "status" level comes before
    // the receiver has run, so it does not tell that the method was called.
    sender->connections.tick();
    EXPECT_EQ(heard, (std::vector<std::string> { "onStatus:status" }));
    receiver->connections.tick();
    EXPECT_EQ(heard, (std::vector<std::string> { "onStatus:status", "hello:1|two" }));
    const uint8_t* bytes;
    size_t length;
    // Delivery also empties the block, leaving room for the next message.
    EXPECT_FALSE(mailbox->peekMessage(&bytes, &length));
}

TEST_F(LocalConnectionTest, TheReceiversAllowDomainDecides)
{
    ScriptObject* listening = receiver->newConnection();
    receiver->handler(listening, "hello", &hello);
    receiver->handler(listening, "allowDomain", &allowDomain);
    ASSERT_EQ(receiver->call(listening, kConnect, { receiver->text("chan") }), "true");
    ScriptObject* sending = sender->newConnection();
    // The refused pass adds two entries, the status and the question; the granted pass adds those
    // two and "hello:". The sender gets the same status both times and does not learn of the
    // refusal.
    for (bool allow : { false, true }) {
        s_allow = allow;
        sender->call(sending, kSend, { sender->text("example.com:chan"), sender->text("hello") });
        sender->connections.tick();
        receiver->connections.tick();
    }
    EXPECT_EQ(heard,
        (std::vector<std::string> {
            "onStatus:status", "allowDomain:example.com", "onStatus:status", "allowDomain:example.com", "hello:" }));
}

TEST_F(LocalConnectionTest, MessagesFromAnotherDomainOrUnreadableAreDropped)
{
    ScriptObject* listening = receiver->newConnection();
    receiver->handler(listening, "hello", &hello);
    // The underscore leaves the name without a domain, so a player from example.org can address
    // it.
    ASSERT_EQ(receiver->call(listening, kConnect, { receiver->text("_chan") }), "true");

    Side stranger(fixture.gc, &registry, "http://www.example.org/other.swf");
    ScriptObject* sending = stranger.newConnection();
    EXPECT_EQ(stranger.call(sending, kSend, { stranger.text("_chan"), stranger.text("hello") }), "true");
    stranger.connections.tick();
    receiver->connections.tick();
    // The listener has no allowDomain handler, so a message from another domain is dropped, though
    // its sender was told "status".
    EXPECT_EQ(heard, (std::vector<std::string> { "onStatus:status" }));

    // Addressed to the listener, but a number where the sender's domain belongs.
    const uint8_t unreadable[] = { 2, 0, 5, '_', 'c', 'h', 'a', 'n', 0, 0x40, 0, 0, 0, 0, 0, 0, 0 };
    // Written straight into the block without a sending player, so no status follows. The
    // assertion makes sure a message is really there for the receiver to reject.
    ASSERT_EQ(mailbox->postMessage(unreadable, sizeof unreadable, 10, 3, 0), 1);
    receiver->connections.tick();
    const uint8_t* bytes;
    size_t length;
    // A message that cannot be read must still be removed, or it would keep occupying the block.
    EXPECT_FALSE(mailbox->peekMessage(&bytes, &length));
    EXPECT_EQ(heard.size(), 1u);
}

// Connects a new connection of the side under the name and lets it go: nothing refers to it once
// this returns.
[[gnu::noinline]] std::string connectAndForget(Side& side, const char* name)
{
    // The pointer lives in this function's own frame, which is never merged into the caller's, so
    // no leftover copy there should keep the object alive through a collection.
    ScriptObject* forgotten = side.newConnection();
    return side.call(forgotten, kConnect, { side.text(name) });
}

TEST_F(LocalConnectionTest, ANameHeldByAForgottenConnectionIsTakenOverAfterACollection)
{
    ASSERT_EQ(connectAndForget(*receiver, "chan"), "true");
    EXPECT_EQ(names(), (std::vector<std::string> { "example.com:chan" }));
    // The forgotten connection gives the name up when it goes, which the failed listen brings about.
    ScriptObject* taking = receiver->newConnection();
    EXPECT_EQ(receiver->call(taking, kConnect, { receiver->text("chan") }), "true");
    // One entry, not two: the old registration went before the new one was made.
    EXPECT_EQ(names(), (std::vector<std::string> { "example.com:chan" }));
    // A name that a live connection of another player holds stays refused.
    ScriptObject* other = sender->newConnection();
    EXPECT_EQ(sender->call(other, kConnect, { sender->text("example.com:chan") }), "false");
}

TEST_F(LocalConnectionTest, AMessageFromContentThatReadsFilesIsRefusedToRemoteContent)
{
    ScriptObject* listening = receiver->newConnection();
    receiver->handler(listening, "hello", &hello);
    receiver->handler(listening, "allowDomain", &allowDomain);
    ASSERT_EQ(receiver->call(listening, kConnect, { receiver->text("_chan") }), "true");
    // As a player with local content that reads files would write it: target, domain, exact and
    // secure flags, sandbox type 1, content version 10, its file, the method.
    std::vector<uint8_t> message;
    // Appends a 2, a zero, the length and the characters: "_chan" gives 2, 0, 5 and five
    // characters. The length is cast to one byte, so texts must stay below 256 characters.
    auto string = [&](const std::string& text) {
        message.insert(message.end(), { 2, 0, static_cast<uint8_t>(text.size()) });
        message.insert(message.end(), text.begin(), text.end());
    };
    // Appends a 0 and a double, highest byte first, whose last six bytes are zero. Two bytes are
    // enough for small whole numbers: 1 is 0x3ff0000000000000 and 10 is 0x4024000000000000.
    auto number = [&](uint8_t highByte, uint8_t nextByte) {
        message.insert(message.end(), { 0, highByte, nextByte, 0, 0, 0, 0, 0, 0 });
    };
    string("_chan");
    string("localhost");
    message.insert(message.end(), { 1, 0, 1, 0 });
    number(0x3f, 0xf0); // 1
    number(0x40, 0x24); // 10
    string("/tmp/local.swf");
    string("hello");
    ASSERT_EQ(mailbox->postMessage(message.data(), message.size(), 10, 3, 0), 1);
    receiver->connections.tick();
    // The receiver's allowDomain was asked and granted, but the pair of sandboxes refuses.
    EXPECT_EQ(heard, (std::vector<std::string> { "allowDomain:localhost" }));
    const uint8_t* bytes;
    size_t length;
    // The refused message is taken out of the block like a delivered one.
    EXPECT_FALSE(mailbox->peekMessage(&bytes, &length));
}

} // namespace
} // namespace tapestry
