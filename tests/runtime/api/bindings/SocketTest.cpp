// Socket and SecureSocket in script over real peers on loopback, started and stopped by each test:
// socat as an independent echo server and client, the test kit's policy server, openssl s_server
// with certificates made for the run. Covers the policy answer before any connect, typed values
// and AMF objects through the wire, the read and write errors, the close rules, the script half's
// time-out, accepted connections of a server socket, and the TLS verdicts.

#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Ids/CertificateStatus.h"
#include "generated/api/ApiLibrary/Ids/SecureSocket.h"
#include "generated/api/ApiLibrary/Ids/ServerSocket.h"
#include "generated/api/ApiLibrary/Ids/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/Ids/X509Certificate.h"
#include "generated/api/ApiLibrary/Ids/XMLSocket.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/NativeSocket.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/RuntimeGlobals.h"
#include "runtime/player/RuntimeSettings.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/PolicyServer.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TcpEchoPeer.h"
#include "tests/support/TlsTestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Grants every domain access to every port. Tests hand it to a policy server when remote content
// is meant to get through, or when a refusal must have some other cause than the policy's text.
const char kOpenPolicy[]
    = "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>";

// Stands in for the manager's host while it lives, keeping the id of each message the manager logs and
// passing everything on to the host it replaced.
class PolicyMessageRecorder : public PolicyHost {
public:
    // The former host is read in the initialiser list and the recorder attached in the body. The
    // order matters: once attached, manager.host() would answer the recorder, and every forwarded
    // call would end up calling itself.
    explicit PolicyMessageRecorder(PolicyFileManager& manager)
        : m_manager(manager)
        , m_host(manager.host())
    {
        manager.attach(this);
    }
    // Puts the former host back, so the manager is not left with a pointer to a dead object. The
    // recorder must therefore go before the manager and the former host, as a local variable in a
    // test body does.
    ~PolicyMessageRecorder() override { m_manager.attach(m_host); }
    int32_t policyClockMs() override { return m_host->policyClockMs(); }
    bool policyPlayerClosing() override { return m_host->policyPlayerClosing(); }
    bool policySameOrigin(const std::string& url, const std::string& otherUrl) override
    {
        return m_host->policySameOrigin(url, otherUrl);
    }
    ASyncPlayer* policyLoader() override { return m_host->policyLoader(); }
    void policyDenied(const std::string& targetUrl, const std::string& requesterUrl) override
    {
        m_host->policyDenied(targetUrl, requesterUrl);
    }
    void policyMessage(int32_t level, int32_t id, const std::vector<std::string>& arguments) override
    {
        // The id is kept before the message is passed on. Level and arguments are forwarded but
        // not stored, so tests can count messages but not look into them.
        ids.push_back(id);
        m_host->policyMessage(level, id, arguments);
    }
    // Counts over the recorder's whole life. A test that wants the effect of one step checks the
    // count before it and again after it.
    int32_t count(int32_t id) const { return static_cast<int32_t>(std::count(ids.begin(), ids.end(), id)); }

    std::vector<int32_t> ids;

private:
    PolicyFileManager& m_manager;
    PolicyHost* m_host;
};

// The virtual clock stands before the player, so that the player's clock starts on it.
struct SocketClockFirst {
    // Base classes are constructed in the order they are listed and destroyed in reverse, so
    // holding the clock in a first base puts it in place before the player exists and keeps it
    // until the player is gone.
    VirtualClock clock;
};

// Fixture in which a script socket is driven by hand. A connect merely begins the work; the tests
// then call pump or pumpFor to let the network pass, the messages and the policy files move on,
// and the listener set by listen writes the events into heard. Two times run side by side: peers
// and policy servers live in real time, while the script's time-outs follow the virtual clock,
// which moves in run.
class SocketInScript : public SocketClockFirst, public test::PlayerCoreTest {
protected:
    SocketInScript() { useContext(kSandboxApplication, "app:/main.mov", 13); }
    // For a derived fixture that brings its own globals. The context is the same as in the default
    // constructor: application content of version 13.
    explicit SocketInScript(CTGlobals& globals)
        : test::PlayerCoreTest(globals)
    {
        useContext(kSandboxApplication, "app:/main.mov", 13);
    }
    // The body runs before the members are destroyed, so the player lets go of the current context
    // while that object still exists. Clearing the policy files keeps answers and open requests
    // from outliving the test.
    ~SocketInScript() override
    {
        player.securityContexts().setCurrent(nullptr);
        player.policyFiles().clear();
    }

    // Makes the content the following calls run as. The current context is reset to null first,
    // because assigning the new one destroys the old. The one origin object is rewritten in place,
    // so contexts made earlier by this fixture see the new values too.
    void useContext(int32_t kind, const char* url, int32_t version)
    {
        player.securityContexts().setCurrent(nullptr);
        origin.kind = kind;
        origin.isApplication = kind == kSandboxApplication;
        origin.url.set(url);
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, version, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }

    // Constructs any API class by its number, with Socket as the default. The tests also use it
    // for server sockets, secure sockets and certificate records.
    Atom newSocket(uint32_t number = Ids::Socket) { return hold(construct(number)); }
    SocketObject* object(Atom socket) { return SocketObject::fromAtom(socket); }
    Atom port(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    // Answers the id of the error the call raised, or -1 when it raised none; tests compare with
    // -1 to state that a call must succeed.
    int32_t raised(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    void connect(Atom socket, const char* host, int32_t to)
    {
        callSocket(socket, "connect", { stringAtom(host), port(to) });
    }
    // A call of a member Socket declares (a SecureSocket inherits most of them).
    Atom callSocket(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        test::StackArguments stacked(receiver, arguments);
        // The method's name is looked up among the members Socket declares, whatever the
        // receiver's class. The call itself then goes through the receiver's own vtable, so a
        // SecureSocket runs its own version of a member where it has one.
        mvmplus::Traits* declaring = toplevel->apiClass(Ids::Socket)->ivtable()->traits();
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), declaring, name);
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }

    // Each event the object dispatches from now on, as "type" plus what tells it apart; a server
    // socket's "connect" gives its socket to `accepted`.
    void listen(Atom target, bool server = false)
    {
        // One listener serves all the event types, with the event object in argv[1]. Examples of
        // what it writes: "socketData:4" for four bytes loaded, "ioError:2031" for that error id,
        // plain "connect" otherwise. Sockets listened to in one test share the heard list, so a
        // test clears it before turning to the next one.
        Atom listener = nativeFunction([this, server](int32_t, Atom* argv) {
            std::string type = text(get(argv[1], "type"));
            if (type == "socketData")
                type += ":" + text(get(argv[1], "bytesLoaded"));
            else if (type == "ioError")
                type += ":" + text(get(argv[1], "errorID"));
            else if (server && type == "connect") {
                // There is room for one accepted connection. Whoever waits for it moves it out and
                // sets the slot back to undefined, as the server socket test does.
                accepted = hold(get(argv[1], "socket"));
                // Taken while the event is being dispatched, since the current code context is
                // that of the accepting code only during the call.
                acceptedIn = core->currentCodeContext();
            }
            heard.push_back(type);
            return mvmplus::undefinedAtom;
        });
        for (const char* type : { "connect", "socketData", "close", "ioError", "securityError", "outputProgress" })
            EventDispatcherObject::fromAtom(target)->addEventListener(core->internConstantString(type),
                static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
    }
    // Compares the whole entry, detail included: "socketData" does not find "socketData:4", so
    // callers must spell out the part after the colon.
    bool heardType(const std::string& type) const { return std::find(heard.begin(), heard.end(), type) != heard.end(); }

    // The player's network pass, messages and policy files, in real time, until done answers true or
    // about five seconds have passed.
    bool pump(const std::function<bool()>& done)
    {
        // The virtual clock is left alone here. However long a pump takes, a script time-out does
        // not come nearer, which lets the refusal tests count it out exactly afterwards.
        return waitUntil(done, [&] {
            player.serviceNetworkObjects();
            player.drainAsyncMessages(10);
            player.policyFiles().service();
        });
    }
    // The same for a time of real milliseconds.
    void pumpFor(int32_t ms)
    {
        // Used where a test must show that nothing happens: there is no condition to wait for, so
        // the player is simply kept busy for the given time. The short sleep leaves the processor
        // to the peers.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            player.serviceNetworkObjects();
            player.drainAsyncMessages(10);
            player.policyFiles().service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The virtual clock moves on, the player's timers running after each millisecond.
    void run(int32_t ms)
    {
        // Moving by single milliseconds lets a timer fire in the step it falls due, so run(299)
        // stays below a time-out of 300 and run(2) crosses it. The network is not served here.
        for (int32_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            player.intervals()->runFramePass();
        }
    }
    Atom newByteArray()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        return hold(cls->construct(0, argv));
    }

    // Declared before the context because the context keeps pointers to it. Members are destroyed
    // in reverse order, so the context goes first.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    // Events in the order they were heard since the last clear; tests compare the whole list, so
    // an unexpected extra event fails them too.
    std::vector<std::string> heard;
    Atom accepted = mvmplus::undefinedAtom;
    // The code context the last accepted connection was delivered in.
    mvmplus::CodeContext* acceptedIn = nullptr;
};

TEST_F(SocketInScript, TypedValuesAndObjectsGoThroughAnEchoPeer)
{
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    test::LoopbackPeer echo = test::startTcpEchoPeer(test::freeLoopbackTcpPort());
    // socat is a process of its own and needs a moment to open its port; connecting earlier could
    // be refused.
    ASSERT_TRUE(test::waitForTcpListener(echo.port()));
    Atom socket = newSocket();
    listen(socket);
    // Application content asks nobody: the connection starts at once.
    connect(socket, "127.0.0.1", echo.port());
    // Waits for any first event and not for "connect" alone, so a failed connection shows up as
    // the wrong event and not as a time-out.
    ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    ASSERT_EQ(heard, std::vector<std::string> { "connect" });
    EXPECT_TRUE(mvmplus::atomToBoolean(get(socket, "connected")));
    EXPECT_EQ(text(get(socket, "remoteAddress")), "127.0.0.1");
    EXPECT_EQ(number(socket, "remotePort"), echo.port());

    // The byte order belongs to the socket and covers both directions. It is set before the first
    // write, so the values are written and read back under one order.
    toplevel->setPublicProperty(socket, "endian", stringAtom("littleEndian"));
    callMethod(socket, "writeInt", { port(-2) });
    callMethod(socket, "writeUTF", { stringAtom("h\xC3\xA9llo") });
    callMethod(socket, "writeDouble", { mvmplus::numberAtom(core.get(), 1.5) });
    callMethod(socket, "writeMultiByte", { stringAtom("abc"), stringAtom("utf-8") });
    callMethod(socket, "writeObject", { stringAtom("amf") });
    // The sum is 28: 4 for the int, a 2-byte length and 6 bytes of UTF-8 (the accented letter
    // takes two), 8 for the double, 3 for "abc", which writeMultiByte sends without a length, and
    // 5 for the AMF string: a marker, a length byte and three letters.
    uint32_t written = 4 + 2 + 6 + 8 + 3 + 5;
    EXPECT_EQ(number(socket, "bytesPending"), written) << "held until flush";
    callMethod(socket, "flush");
    EXPECT_EQ(number(socket, "bytesPending"), 0);
    // Checked with no pump in between, so the event has to be dispatched from within flush.
    EXPECT_TRUE(heardType("outputProgress")) << "content of version 13";
    ASSERT_TRUE(pump([&] { return number(socket, "bytesAvailable") >= written; }));
    // The wait above accepts 28 or more; the equality rules out surplus bytes. Asking twice shows
    // that reading the count takes nothing from the buffer.
    EXPECT_EQ(number(socket, "bytesAvailable"), written);
    EXPECT_EQ(number(socket, "bytesAvailable"), written);
    // The values must be taken in the order they were written, since the stream has no markers
    // between them. readMultiByte has to be told its length of 3 because none was sent.
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(socket, "readInt")), -2);
    EXPECT_EQ(text(callMethod(socket, "readUTF")), "h\xC3\xA9llo");
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(socket, "readDouble")), 1.5);
    EXPECT_EQ(text(callMethod(socket, "readMultiByte", { port(3), stringAtom("utf-8") })), "abc");
    EXPECT_EQ(text(callMethod(socket, "readObject")), "amf");

    // A short read raises EOFError 2030 and leaves the bytes.
    callMethod(socket, "writeBytes", { newByteArray(), port(0), port(0) });
    for (int32_t value : { 1, 2, 3 })
        callMethod(socket, "writeByte", { port(value) });
    callMethod(socket, "flush");
    ASSERT_TRUE(pump([&] { return number(socket, "bytesAvailable") == 3; }));
    // An int needs four bytes and three are there. The count is checked afterwards to show that
    // the failed read did not use them up, so a script can try again when more has arrived.
    EXPECT_EQ(raised([&] { callMethod(socket, "readInt"); }), 2030);
    EXPECT_EQ(number(socket, "bytesAvailable"), 3);
    Atom bytes = newByteArray();
    callMethod(socket, "readBytes", { bytes });
    EXPECT_EQ(number(bytes, "length"), 3) << "length 0 takes every byte";
    callMethod(socket, "close");
}

TEST_F(SocketInScript, ArgumentsAndSettingsAreCheckedBeforeTheNetwork)
{
    Atom socket = newSocket();
    EXPECT_EQ(number(socket, "timeout"), 20000) << "a socket without host";
    // Pairs of the value set and the value read. The least time-out is 250: 100 is raised to it,
    // 250 stays as it is, and 251 is kept.
    for (auto [value, read] : { std::pair { 100, 250 }, { 250, 250 }, { 251, 251 } }) {
        toplevel->setPublicProperty(socket, "timeout", port(value));
        EXPECT_EQ(number(socket, "timeout"), read) << value;
    }
    // The last id given out is noted before the bad connect. Port 65536 is one above the highest
    // TCP port, and the id must not have moved afterwards, because the range is checked before a
    // transport is created.
    int32_t targets = registry.lastId();
    EXPECT_EQ(raised([&] { connect(socket, "127.0.0.1", 65536); }), 2003);
    EXPECT_EQ(registry.lastId(), targets) << "no transport was made";
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), 2002) << "never connected";
    EXPECT_EQ(raised([&] { callMethod(socket, "readByte"); }), 2002);
    EXPECT_EQ(raised([&] { callMethod(socket, "flush"); }), 2002);

    // An unknown byte order and a null one raise different errors, 2008 and 2007. The refused
    // settings must leave the old value, so the default "bigEndian" is still read below.
    EXPECT_EQ(raised([&] { toplevel->setPublicProperty(socket, "endian", stringAtom("middle")); }), 2008);
    EXPECT_EQ(raised([&] { toplevel->setPublicProperty(socket, "endian", mvmplus::nullStringAtom); }), 2007);
    EXPECT_EQ(raised([&] { toplevel->setPublicProperty(socket, "objectEncoding", port(1)); }), 2008);
    EXPECT_EQ(text(get(socket, "endian")), "bigEndian");
    // Encoding 0 is accepted where 1 was refused just before, so the check goes by the permitted
    // values and not by a lower bound.
    toplevel->setPublicProperty(socket, "objectEncoding", port(0));
    EXPECT_EQ(number(socket, "objectEncoding"), 0);

    // From here on the content is a local file with file access. For it the refusal is raised by
    // connect itself as error 2010, not reported later through an event.
    useContext(kSandboxLocalWithFile, "file:///content/movie.swf", 13);
    EXPECT_EQ(raised([&] { connect(socket, "127.0.0.1", 80); }), 2010);
}

TEST_F(SocketInScript, WritesAndClosesFollowTheirRules)
{
    LoopbackListener server;
    Atom socket = newSocket();
    listen(socket);
    connect(socket, "127.0.0.1", server.port);
    ASSERT_TRUE(pump([&] { return heardType("connect"); }));
    int peer = server.accept();
    ASSERT_NE(peer, -1);

    // writeUTF puts the length in two bytes, so 65535 is the longest text it can carry. This one
    // is a byte longer and must be refused before anything, even the length, enters the buffer.
    std::string longText(65536, 'a');
    EXPECT_EQ(raised([&] { callMethod(socket, "writeUTF", { stringAtom(longText.c_str()) }); }), 2006);
    EXPECT_EQ(number(socket, "bytesPending"), 0) << "nothing written";
    EXPECT_EQ(raised([&] { callMethod(socket, "writeBytes", { mvmplus::nullObjectAtom }); }), 2007);

    // Inside readObject (an externalizable reader's close) the socket refuses to close.
    object(socket)->amfDepth = 1;
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), 2002);
    object(socket)->amfDepth = 0;
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), -1);
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), 2002) << "closed twice";
    char byte;
    // On a TCP connection recv answers 0 when the other side has ended it in good order, so the
    // close has really reached the peer.
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "the peer sees the close";
    ::close(peer);
    // Delivers whatever close may have queued before the list is compared; otherwise a late
    // "close" event would go unseen.
    player.drainAsyncMessages(10);
    EXPECT_EQ(heard, std::vector<std::string> { "connect" }) << "a script's close dispatches nothing";

    // The peer closes: "close", and the socket is gone.
    connect(socket, "127.0.0.1", server.port);
    ASSERT_TRUE(pump([&] { return heard.size() == 2; }));
    ::close(server.accept());
    ASSERT_TRUE(pump([&] { return heardType("close"); }));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(socket, "connected")));
    // A connection ended by the peer leaves the socket as a script's close does: writing raises
    // 2002.
    EXPECT_EQ(raised([&] { callMethod(socket, "writeByte", { port(1) }); }), 2002);
}

// The transport's connect result is taken in the network pass: until then the socket is connecting.
TEST_F(SocketInScript, ClosingWhileConnectingReportsTheFailedConnect)
{
    LoopbackListener server;
    Atom socket = newSocket();
    listen(socket);
    // The system can complete the connection to a listening port without the test accepting it.
    // The player learns of it in the network pass, and none runs before the close that follows.
    connect(socket, "127.0.0.1", server.port);
    callMethod(socket, "close");
    // No pump stands between close and this check: the failed connect is dispatched from within
    // close.
    EXPECT_EQ(heard, std::vector<std::string> { "ioError:2031" });
    pumpFor(50);
    EXPECT_EQ(heard.size(), 1u) << "nothing after the close";
}

// Remote content asks the policy server first: nothing connects before its answer.
TEST_F(SocketInScript, RemoteContentConnectsOnlyOnceThePolicyAllowsIt)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    LoopbackListener target;
    PolicyServer silent("", false);
    // Sends the request for the host's master policy to the test's own server instead of the
    // default port.
    player.policyFiles().setSocketMasterPort(silent.port);
    Atom waiting = newSocket();
    listen(waiting);
    connect(waiting, "", target.port);
    // Waiting until the policy server has been contacted makes sure the 200 ms that follow are
    // spent with the question open, not with the request still to be sent.
    ASSERT_TRUE(pump([&] { return silent.connections() > 0; }));
    pumpFor(200);
    EXPECT_EQ(target.accept(), -1) << "no connect before the policy answer";
    callMethod(waiting, "close");
    player.drainAsyncMessages(10);
    // Here close is silent, while in the test before it gave "ioError:2031": with the policy still
    // open no connection attempt has begun that could fail.
    EXPECT_TRUE(heard.empty()) << "closed before the answer: no event";
}

TEST_F(SocketInScript, AnEmptyHostIsTheContentsOwnOnceThePolicyAllows)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    test::LoopbackPeer echo = test::startTcpEchoPeer(test::freeLoopbackTcpPort());
    ASSERT_TRUE(test::waitForTcpListener(echo.port()));
    PolicyServer open(kOpenPolicy);
    player.policyFiles().setSocketMasterPort(open.port);
    Atom socket = newSocket();
    listen(socket);
    // The empty host is the content's own.
    connect(socket, "", echo.port());
    ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string> { "connect" });
    // One request is enough: the master policy already allows the port, so the target is not asked
    // for a policy of its own.
    EXPECT_EQ(open.requests().size(), 1u);
    callMethod(socket, "writeUTFBytes", { stringAtom("ping") });
    callMethod(socket, "flush");
    ASSERT_TRUE(pump([&] { return heardType("socketData:4"); }));
    EXPECT_FALSE(heardType("outputProgress")) << "content of version 12";
    EXPECT_EQ(text(callMethod(socket, "readUTFBytes", { port(4) })), "ping");
    // The connection made it in time: the time-out reports nothing.
    run(20001);
    EXPECT_FALSE(heardType("securityError"));
}

// A refusal produces no native event: the script half's time-out reports it.
TEST_F(SocketInScript, ARefusedPolicyIsReportedWhenTheTimeOutFires)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    LoopbackListener target;
    // The master policy grants nothing and lets no other policy file of the host grant anything.
    PolicyServer closed(
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"master-only\"/></cross-domain-policy>");
    player.policyFiles().setSocketMasterPort(closed.port);
    Atom socket = newSocket();
    listen(socket);
    toplevel->setPublicProperty(socket, "timeout", port(300));
    connect(socket, "127.0.0.1", target.port);
    // The refusal can be seen from outside just as a flag on the native socket, which is tested
    // for existence first. Once the flag is up the answer has been dealt with, and what remains is
    // the time-out.
    ASSERT_TRUE(pump([&] { return object(socket)->native() && object(socket)->native()->securityFailure(); }));
    // The time-out of 300 counts virtual milliseconds from the connect, and pumping has used none
    // of them: after 299 nothing may be heard, after two more the event is due.
    run(299);
    EXPECT_TRUE(heard.empty());
    run(2);
    EXPECT_EQ(heard, std::vector<std::string> { "securityError" });
    EXPECT_EQ(target.accept(), -1);
}

// lumen.net::XMLSocket: zero-terminated messages over a private Socket.
class XMLSocketInScript : public SocketInScript {
protected:
    Atom newXmlSocket() { return hold(construct(Ids::XMLSocket)); }
    // Each event the XML socket dispatches, a "data" event with its text.
    void listenXml(Atom target)
    {
        // Works like the listener for sockets but writes a message as "data:" plus its text, so an
        // empty message is heard as "data:".
        Atom listener = nativeFunction([this](int32_t, Atom* argv) {
            std::string type = text(get(argv[1], "type"));
            if (type == "data")
                type += ":" + text(get(argv[1], "data"));
            else if (type == "ioError")
                type += ":" + text(get(argv[1], "errorID"));
            heard.push_back(type);
            return mvmplus::undefinedAtom;
        });
        for (const char* type : { "connect", "data", "close", "ioError", "securityError" })
            EventDispatcherObject::fromAtom(target)->addEventListener(core->internConstantString(type),
                static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
    }
    // The peer writes the bytes; the player takes them in until `count` events were heard in all.
    bool peerSends(int peer, const std::string& bytes, size_t count)
    {
        // A send that takes fewer bytes than given counts as a failure, since the message would
        // then lack its end.
        if (::send(peer, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            return false;
        // The count covers the whole list since its last clear, not this call alone. Callers pass
        // the size before the call plus the events they expect.
        return pump([&] { return heard.size() >= count; });
    }
    // What the peer has received within about a second, up to `count` bytes.
    static std::string peerReads(int peer, size_t count)
    {
        std::string bytes;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // The player is not served in this loop, so the bytes have to be on their way already when
        // it starts. It ends at the wanted count, at the end of the stream, on an error or after a
        // second, and answers what has come by then.
        while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd wait = { peer, POLLIN, 0 };
            char chunk[256];
            if (::poll(&wait, 1, 20) == 1) {
                ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
                if (got <= 0)
                    break;
                bytes.append(chunk, static_cast<size_t>(got));
            }
        }
        return bytes;
    }
    std::vector<std::string> since(size_t from) const
    {
        // Copies the entries from the given position on. The position must not lie beyond the end
        // of the list, so callers note the size before the step they look at.
        return { heard.begin() + static_cast<long>(from), heard.end() };
    }
};

TEST_F(XMLSocketInScript, MessagesArriveAtTheirZeroByteWhateverTheChunks)
{
    using namespace std::string_literals;
    LoopbackListener server;
    Atom socket = newXmlSocket();
    listenXml(socket);
    callMethod(socket, "connect", { stringAtom("127.0.0.1"), port(server.port) });
    ASSERT_TRUE(pump([&] { return heardType("connect"); }));
    int peer = server.accept();
    ASSERT_NE(peer, -1);
    EXPECT_TRUE(mvmplus::atomToBoolean(get(socket, "connected")));

    // One step sends its chunks one after another and names the events they must lead to. All
    // steps use the same connection, so a step can leave a half message for the next.
    struct Step {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> events;
    };
    // In the first row two zero bytes close two messages and "<c" is held back; the second row
    // adds "/>" and a zero byte, which gives "<c/>". In the UTF-16 rows the mark decides the byte
    // order: 2D 4E and 4E 2D are both the character 4E2D, in UTF-8 E4 B8 AD. The s suffix is
    // needed, as a plain literal would be cut at its first zero byte when made into a string.
    const Step steps[] = {
        { "two and a half", { "<a/>\0<b/>\0<c"s }, { "data:<a/>", "data:<b/>" } },
        { "the half completed", { "/>\0"s }, { "data:<c/>" } },
        { "two zero bytes", { "\0\0"s }, { "data:", "data:" } },
        { "byte by byte", { "<", "x", "/", ">", "\0"s }, { "data:<x/>" } },
        { "UTF-8 split inside a character", { "h\xC3", "\xA9\0"s }, { "data:h\xC3\xA9" } },
        { "UTF-8 mark skipped", { "\xEF\xBB\xBFok\0"s }, { "data:ok" } },
        { "UTF-16 little-endian", { "\xFF\xFE\x2D\x4E\0"s }, { "data:\xE4\xB8\xAD" } },
        { "UTF-16 big-endian", { "\xFE\xFF\x4E\x2D\0"s }, { "data:\xE4\xB8\xAD" } },
    };
    for (const Step& step : steps) {
        size_t before = heard.size();
        for (const std::string& chunk : step.chunks) {
            // Each chunk is sent and then given 30 ms, so that the player reads it before the next
            // one follows. Sent without a pause, the chunks could arrive joined and the splits
            // would not be tested.
            ASSERT_EQ(::send(peer, chunk.data(), chunk.size(), 0), static_cast<ssize_t>(chunk.size()));
            pumpFor(30);
        }
        ASSERT_TRUE(pump([&] { return heard.size() >= before + step.events.size(); })) << step.name;
        // The expected number of events is reached already; the extra time lets a surplus one
        // arrive before the lists are compared.
        pumpFor(30);
        EXPECT_EQ(since(before), step.events) << step.name;
    }

    // With the code-page setting, a message is text of the system code page (Mac Roman here).
    player.useCodePage = true;
    size_t before = heard.size();
    // In Mac Roman the byte 8E is the accented e, which is C3 A9 in UTF-8. Taken as UTF-8, a lone
    // 8E would not be a valid character, so the result shows which decoding was used.
    ASSERT_TRUE(peerSends(peer, "\x8E\0"s, before + 1));
    EXPECT_EQ(since(before), std::vector<std::string> { "data:\xC3\xA9" });
    player.useCodePage = false;

    // The peer closes: the socket's "close" is the XML socket's.
    ::close(peer);
    ASSERT_TRUE(pump([&] { return heardType("close"); }));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(socket, "connected")));
}

TEST_F(XMLSocketInScript, SendWritesTheTextAndOneZeroByte)
{
    LoopbackListener server;
    Atom socket = newXmlSocket();
    listenXml(socket);
    EXPECT_EQ(number(socket, "timeout"), 20000);
    // The same lower bound as on a plain socket: 100 becomes 250, and larger values are kept.
    for (auto [value, read] : { std::pair { 100, 250 }, { 10000, 10000 } }) {
        toplevel->setPublicProperty(socket, "timeout", port(value));
        EXPECT_EQ(number(socket, "timeout"), read) << value;
    }
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { stringAtom("early") }); }), 2002) << "not connected";
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), 2002);

    callMethod(socket, "connect", { stringAtom("127.0.0.1"), port(server.port) });
    ASSERT_TRUE(pump([&] { return heardType("connect"); }));
    int peer = server.accept();
    ASSERT_NE(peer, -1);
    // Null and undefined are told apart, 1009 and 1010. Both fail before anything is sent, since
    // the bytes the peer reads below begin with the XML.
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { mvmplus::nullObjectAtom }); }), 1009);
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { mvmplus::undefinedAtom }); }), 1010);

    mvmplus::ClassClosure* xmlClass = toplevel->builtinClass(mvmplus::kClassXML);
    // The class fills the receiver slot and the count of 1 covers the source text alone.
    Atom xmlArgs[2] = { xmlClass->toAtom(), stringAtom("<m a=\"1\"><b/></m>") };
    Atom xml = hold(xmlClass->construct(1, xmlArgs));
    callMethod(socket, "send", { xml });
    callMethod(socket, "send", { mvmplus::numberAtom(core.get(), 2.5) });
    callMethod(socket, "send", { stringAtom("h\xC3\xA9") });
    // An XML object is sent as its formatted text, with line breaks and two spaces of indent,
    // though it was made from a single line. The number becomes "2.5". The zero bytes are added as
    // characters because a string literal would end at them.
    std::string expected = std::string("<m a=\"1\">\n  <b/>\n</m>") + '\0' + "2.5" + '\0' + "h\xC3\xA9" + '\0';
    EXPECT_EQ(peerReads(peer, expected.size()), expected);
    callMethod(socket, "close");
    EXPECT_EQ(peerReads(peer, 1), "") << "the peer sees the close";
    ::close(peer);
    pumpFor(30);
    EXPECT_EQ(heard, std::vector<std::string> { "connect" }) << "a script's close dispatches nothing";
}

// Remote content: nothing connects before the socket policy allows it; then messages go both ways
// through an echo peer.
TEST_F(XMLSocketInScript, RemoteContentTalksOnlyOnceThePolicyAllows)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    {
        LoopbackListener target;
        PolicyServer silent("", false);
        player.policyFiles().setSocketMasterPort(silent.port);
        Atom waiting = newXmlSocket();
        listenXml(waiting);
        callMethod(waiting, "connect", { stringAtom("127.0.0.1"), port(target.port) });
        ASSERT_TRUE(pump([&] { return silent.connections() > 0; }));
        pumpFor(200);
        EXPECT_EQ(target.accept(), -1) << "no connect before the policy answer";
        callMethod(waiting, "close");
        EXPECT_TRUE(heard.empty());
    }
    // Drops what the manager knows from the first part, where the request was never answered. The
    // second part then asks the open server anew, which the count of one request confirms.
    player.policyFiles().clear();
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    test::LoopbackPeer echo = test::startTcpEchoPeer(test::freeLoopbackTcpPort());
    ASSERT_TRUE(test::waitForTcpListener(echo.port()));
    PolicyServer open(kOpenPolicy);
    player.policyFiles().setSocketMasterPort(open.port);
    // Host and port given to the constructor start the connection at once. Listening afterwards is
    // early enough, because the events come from the pump that follows.
    Atom socket = hold(construct(Ids::XMLSocket, { stringAtom("127.0.0.1"), port(echo.port()) }));
    listenXml(socket);
    ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string> { "connect" }) << "the constructor connects";
    EXPECT_EQ(open.requests().size(), 1u);
    callMethod(socket, "send", { stringAtom("<ping/>") });
    callMethod(socket, "send", { stringAtom("<pong/>") });
    // Three entries: the "connect" and two messages. The echo may return both messages in one
    // piece; their zero bytes still separate them.
    ASSERT_TRUE(pump([&] { return heard.size() == 3; }));
    EXPECT_EQ(since(1), (std::vector<std::string> { "data:<ping/>", "data:<pong/>" }));
    callMethod(socket, "close");
}

// A refused policy reaches the XML socket as the socket's "securityError" at the time-out.
TEST_F(XMLSocketInScript, ARefusedPolicyIsReflectedAtTheTimeOut)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    LoopbackListener target;
    PolicyServer closed(
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"master-only\"/></cross-domain-policy>");
    player.policyFiles().setSocketMasterPort(closed.port);
    Atom socket = newXmlSocket();
    listenXml(socket);
    toplevel->setPublicProperty(socket, "timeout", port(300));
    callMethod(socket, "connect", { stringAtom("127.0.0.1"), port(target.port) });
    // The inner socket is private, so its failure flag cannot be watched as in the plain socket
    // test. The test waits until the policy has been asked for and then gives the answer some real
    // time to be handled, during which the virtual time-out stands still.
    ASSERT_TRUE(pump([&] { return closed.requests().size() == 1; }));
    pumpFor(100);
    run(299);
    EXPECT_TRUE(heard.empty());
    // Virtual time reaches 301, past the 300 set above, and the inner socket's event is passed on
    // by the XML socket.
    run(2);
    EXPECT_EQ(heard, std::vector<std::string> { "securityError" });
    EXPECT_EQ(target.accept(), -1);
}

TEST_F(SocketInScript, AServerSocketHandsAnAcceptedConnectionToAScriptSocket)
{
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    mvmplus::CodeContext* making = core->newCodeContext(toplevel->apiDomainEnv(), 13);
    Atom server;
    {
        // Makes the new code context the current one for this block, so the server socket is
        // created in it. Once the frame is gone that context is no longer current, and finding it
        // again at the accept proves that the server socket kept it.
        mvmplus::MethodFrame running(core.get(), making);
        server = newSocket(Ids::ServerSocket);
    }
    listen(server, true);
    callMethod(server, "bind", { port(0), stringAtom("127.0.0.1") });
    callMethod(server, "listen");
    // Port 0 leaves the choice to the system, so the real number can be read after binding and is
    // what the client must be given.
    int32_t listening = static_cast<int32_t>(number(server, "localPort"));
    // Trying whether the port is open makes a connection itself, which the server socket accepts
    // like any other. This is why the test has to deal with more than one accepted socket.
    ASSERT_TRUE(pump([&] { return test::waitForTcpListener(listening); }));
    // The probe's connection arrives first, then socat's. The player takes them outside any script:
    // their sockets are made as the code that made the server socket.
    test::LoopbackPeer client = test::startTcpSendingClient(listening, "hello");
    std::vector<Atom> sockets;
    // With no current context, an accepted socket cannot pick one up by chance; the one found on
    // it below must come from the server socket.
    player.securityContexts().setCurrent(nullptr);
    // Each round collects a newly accepted socket, listens to it and empties the slot for the
    // next. The wait ends when one of the sockets holds the five bytes of "hello", which the
    // probe's connection never does.
    ASSERT_TRUE(pump([&] {
        if (!mvmplus::atomIsUndefined(accepted)) {
            sockets.push_back(accepted);
            listen(accepted);
            accepted = mvmplus::undefinedAtom;
        }
        for (Atom socket : sockets) {
            if (number(socket, "bytesAvailable") == 5)
                return true;
        }
        return false;
    }));
    player.securityContexts().setCurrent(context.get());
    for (Atom made : sockets)
        EXPECT_EQ(object(made)->securityContext(), context.get());
    EXPECT_EQ(acceptedIn, making) << "and in its code context";
    // The probe connected first, so the last socket collected is the one socat is talking to.
    Atom socket = sockets.back();
    EXPECT_TRUE(mvmplus::atomToBoolean(get(socket, "connected")));
    EXPECT_EQ(text(callMethod(socket, "readUTFBytes", { port(5) })), "hello");
    EXPECT_TRUE(pump([&] { return !mvmplus::atomToBoolean(get(socket, "connected")); })) << "the client ended";
    callMethod(server, "close");
}

// The started globals are listed first because base classes are constructed in that order: the
// instance must exist before it is passed on to the socket fixture. It also supplies the settings
// the test changes.
class SocketUnderAdministratorSettings : public StartedGlobals, public SocketInScript {
protected:
    SocketUnderAdministratorSettings()
        : StartedGlobals("socket")
        , SocketInScript(*CTGlobals::instance())
    {
    }
    RuntimeSettings& settings() { return CTGlobals::instance()->settings(); }
};

// With sockets disabled only the hosts the settings name (in any case) connect; any other gets
// "securityError" at once, and nothing reaches the network.
TEST_F(SocketUnderAdministratorSettings, DisabledSocketsReachOnlyTheNamedHosts)
{
    LoopbackListener server;
    settings().disableSockets = true;
    settings().enableSocketsTo.push_back("LocalHost");
    Atom refused = newSocket();
    listen(refused);
    connect(refused, "127.0.0.1", server.port);
    // Nothing is pumped before this check, so the refusal has to come from within connect and not
    // at a time-out.
    EXPECT_EQ(heard, std::vector<std::string> { "securityError" });
    EXPECT_EQ(text(get(refused, "connected")), "false");
    pumpFor(50);
    EXPECT_EQ(heard.size(), 1u) << "nothing after the refusal";
    EXPECT_EQ(server.accept(), -1);

    heard.clear();
    Atom named = newSocket();
    listen(named);
    connect(named, "localhost", server.port);
    // A permitted host goes the usual way: connect returns first, and the event follows in the
    // network pass.
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string> { "connect" });
    int peer = server.accept();
    EXPECT_NE(peer, -1);
    ::close(peer);
    callMethod(named, "close");
}

// ---- SecureSocket against openssl s_server ----

class SecureSocketInScript : public SocketInScript {
protected:
    // The certificates are made once and shared by all tests of the suite. Trust in their
    // authority is instead given before each test and taken back after it.
    static void SetUpTestSuite() { test::TestCertificates::create("tapestry-secure-"); }
    static void TearDownTestSuite() { test::TestCertificates::remove(); }
    // Only the test authority is trusted.
    void SetUp() override { test::TestCertificates::trust(); }
    // Runs after a failed ASSERT as well, so neither a running server nor the trusted authority is
    // left over for the next test.
    void TearDown() override
    {
        server.stop();
        test::TestCertificates::untrust();
    }
    // The identity names a certificate and key of the same base name, such as expired.pem and
    // expired.key. The answer is the port, and a value not above 0 means the server did not start.
    int32_t startServer(const std::string& identity)
    {
        return server.start(
            test::TestCertificates::file(identity + ".pem"), test::TestCertificates::file(identity + ".key"));
    }
    std::string status(Atom socket) { return text(get(socket, "serverCertificateStatus")); }

    test::OpensslServer server;
};

TEST_F(SecureSocketInScript, AValidChainConnectsAndCarriesTheServersBytes)
{
    int32_t at = startServer("valid");
    ASSERT_GT(at, 0) << "openssl s_server did not start";
    Atom socket = newSocket(Ids::SecureSocket);
    listen(socket);
    EXPECT_EQ(status(socket), "unknown");
    connect(socket, "localhost", at);
    EXPECT_EQ(status(socket), "unknown") << "until the attempt ends";
    ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    ASSERT_EQ(heard, std::vector<std::string> { "connect" });
    EXPECT_EQ(status(socket), "trusted");
    // Members inherited from Socket go through callSocket, which finds their names there; the
    // secure socket's own method below is called with callMethod.
    callSocket(socket, "writeUTFBytes", { stringAtom("tapestry\n") });
    callSocket(socket, "flush");
    ASSERT_TRUE(pump([&] { return number(socket, "bytesAvailable") >= 9; }));
    // The server sends each line back reversed, with its line break still last: nine bytes in both
    // directions. That the text is changed shows it came from the server and not from a local
    // buffer.
    EXPECT_EQ(text(callSocket(socket, "readUTFBytes", { port(9) })), "yrtsepat\n");

    // The platform exposes no certificate and takes none for chain building.
    EXPECT_TRUE(mvmplus::atomIsNull(get(socket, "serverCertificate")));
    Atom certificate = newByteArray();
    callMethod(certificate, "writeByte", { port(48) });
    // Being refused with 2004 must not depend on whether the socket is connected, but here it is:
    // the connection is still open and is closed afterwards.
    EXPECT_EQ(raised([&] {
        callMethod(socket, "addBinaryChainBuildingCertificate", { certificate, mvmplus::trueAtom });
    }),
        2004);
    callSocket(socket, "close");
}

TEST_F(SecureSocketInScript, ACertificateFaultEndsWithItsResultAndStatus)
{
    // To the script the three faults sound the same, "ioError:2031"; the result code and the
    // status text tell them apart. Host and client stay the same in each row, so the difference
    // lies in the certificate served.
    const struct {
        const char* identity;
        const char* host;
        uint32_t result;
        const char* status;
    } cases[] = {
        { "expired", "localhost", 5, "expired" },
        { "other", "localhost", 6, "principalMismatch" },
        { "unknown", "localhost", 7, "untrustedSigners" },
    };
    for (const auto& c : cases) {
        heard.clear();
        int32_t at = startServer(c.identity);
        ASSERT_GT(at, 0) << "openssl s_server did not start";
        Atom socket = newSocket(Ids::SecureSocket);
        listen(socket);
        connect(socket, c.host, at);
        ASSERT_TRUE(pump([&] { return !heard.empty(); })) << c.identity;
        EXPECT_EQ(heard, std::vector<std::string> { "ioError:2031" }) << c.identity;
        EXPECT_EQ(object(socket)->connectionResult, c.result) << c.identity;
        EXPECT_EQ(status(socket), c.status) << c.identity;
        // Frees the server for the next identity, as the fixture has a single one.
        server.stop();
    }
    // The script half's mapping of the codes no peer here produces.
    Atom socket = newSocket(Ids::SecureSocket);
    // Marks a result as present though no connection was made, so that the status is worked out
    // from the code written below. Several codes lead to "invalid", among them 99, which stands
    // for codes without a text of their own.
    object(socket)->connectionResultSet = true;
    for (auto [result, verdict] : { std::pair { 9u, "invalid" }, { 12u, "invalid" }, { 11u, "notYetValid" },
             { 10u, "invalidChain" }, { 8u, "revoked" }, { 99u, "invalid" } }) {
        object(socket)->connectionResult = result;
        EXPECT_EQ(status(socket), verdict) << result;
    }
}

// A certificate bound to no live transport (here: every one) answers null or 0 for each field.
TEST_F(SecureSocketInScript, CertificateRecordsWithoutATransportAnswerNothing)
{
    // The record is constructed directly and so has no transport behind it. Its number reads as 0
    // and the objects and texts as null, without an error.
    Atom certificate = newSocket(Ids::X509Certificate);
    EXPECT_EQ(number(certificate, "version"), 0);
    for (const char* field : { "serialNumber", "signatureAlgorithmOID", "signatureAlgorithmParams", "issuer",
             "validNotBefore", "validNotAfter", "subject", "subjectPublicKeyAlgorithmOID", "subjectPublicKey",
             "issuerUniqueID", "subjectUniqueID", "encoded" })
        EXPECT_TRUE(mvmplus::atomIsNull(get(certificate, field))) << field;
    Atom name = newSocket(Ids::X500DistinguishedName);
    for (const char* part : { "commonName", "organizationName", "organizationalUnitName", "localityName",
             "stateOrProvinceName", "countryName" })
        EXPECT_TRUE(mvmplus::atomIsNull(get(name, part))) << part;
    Atom statuses = toplevel->apiClass(Ids::CertificateStatus)->toAtom();
    EXPECT_EQ(text(get(statuses, "UNTRUSTED_SIGNERS")), "untrustedSigners");
    EXPECT_EQ(text(get(statuses, "NOT_YET_VALID")), "notYetValid");
}

// A TLS connection needs a policy served over TLS: its master and target policies are asked for over
// TLS, and a server that speaks only plain text grants nothing.
TEST_F(SecureSocketInScript, APlainPolicyServerDoesNotAllowASecureSocket)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    PolicyServer open(kOpenPolicy);
    player.policyFiles().setSocketMasterPort(open.port);
    LoopbackListener target;
    Atom socket = newSocket(Ids::SecureSocket);
    listen(socket);
    connect(socket, "127.0.0.1", target.port);
    ASSERT_TRUE(pump([&] { return open.requests().size() == 1; }));
    // The target port is asked over TLS next; it never answers, and its fetch times out.
    pumpFor(100);
    run(PolicyFileManager::kSocketTimeoutMs + 100);
    ASSERT_TRUE(pump([&] { return object(socket)->native() && object(socket)->native()->securityFailure(); }));
    // The failure is known to the native socket, but the script's own, longer time-out has not run
    // down, so no event has been heard.
    EXPECT_TRUE(heard.empty());
}

// The host's policy came over "xmlsocket://" for a plain socket: it covers the secure socket's
// target too, and refuses it.
TEST_F(SecureSocketInScript, APolicyFetchedInPlainTextRefusesASecureSocket)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 12);
    PolicyServer open(kOpenPolicy);
    player.policyFiles().setSocketMasterPort(open.port);
    // Attached before the first connect, so that it sees the messages of both sockets. As a local
    // it hands the manager its former host back at the end of the test.
    PolicyMessageRecorder messages(player.policyFiles());
    LoopbackListener target;
    Atom plain = newSocket();
    listen(plain);
    connect(plain, "127.0.0.1", target.port);
    // The plain socket has to connect first: this is what brings the policy into the manager,
    // marked with the way it was fetched.
    ASSERT_TRUE(pump([&] { return heardType("connect"); }));
    ASSERT_EQ(open.requests().size(), 1u);
    int peer = target.accept();
    ASSERT_NE(peer, -1);
    // Starting point for the count below: allowing the plain socket must not produce the message,
    // so the one found later belongs to the secure socket.
    EXPECT_EQ(messages.count(88), 0);

    heard.clear();
    Atom secure = newSocket(Ids::SecureSocket);
    listen(secure);
    connect(secure, "127.0.0.1", target.port);
    // Same host, port and content as before, and the stored policy would allow them; the kind of
    // socket is the one difference, so it must be the cause of the refusal.
    ASSERT_TRUE(pump([&] { return object(secure)->native() && object(secure)->native()->securityFailure(); }));
    EXPECT_EQ(messages.count(88), 1) << "the refusal names the target and the content";
    EXPECT_EQ(open.requests().size(), 1u) << "no policy was asked for again";
    pumpFor(50);
    // The plain connection was accepted above, so anything accepted now could come from the secure
    // socket alone.
    EXPECT_EQ(target.accept(), -1) << "the secure socket never connected";
    EXPECT_TRUE(heard.empty()) << "the script half reports the refusal at its time-out";
    ::close(peer);
    callMethod(plain, "close");
}

} // namespace
} // namespace tapestry
