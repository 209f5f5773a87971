// NetConnection and NetStream in script: the null connect and its status event, the argument and
// state checks of the natives, a refused and a transportless URL, the unhandled-status line, calls of
// the client from the connection's side, the argument arrays of the scripted members, and what a
// stream's natives and scripted members hand the stream engine, and the network monitors that hear
// of new streams and list them.

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FileReference.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/Microphone.h"
#include "generated/api/ApiLibrary/Ids/NetMonitor.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/NetStreamInfo.h"
#include "generated/api/ApiLibrary/Ids/NetStreamPlayOptions.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibraryRecording.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "platform/host/media/FfmpegMediaPlayer.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/PlayOptionsConversion.h"
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/api/natives/SharedObjectObject.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/api/natives/StageVideoView.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/media/Microphone.h"
#include "runtime/media/ScreenVideoDecoder.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/media/SystemMediaPlayer.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/net/URLStream.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/LocalMediaSource.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/ServerStreamEvents.h"
#include "runtime/netstream/SorensonEncoder.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/rtmfp/FlowMessage.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RtmpConnection.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/SystemVideoPlane.h"
#include "runtime/stage/View.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/Exception.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingApiBinding.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/runtime/rtmfp/LoopbackHarness.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/FfmpegOutput.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/RealTimeTone.h"
#include "tests/support/RemotingGateway.h"
#include "tests/support/RtmfpRendezvous.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/VideoFixtures.h"
#include "tests/support/Vp6Writer.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace Ids = mvmplus::api::ClassNumber;

// A callable object of the test; its actions are kept aside (the Object class lays out its dynamic
// table after the native part).
std::map<const BaseObject*, std::function<Atom(int32_t, Atom*)>> g_connectionActions;
class ConnectionTestFunction final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t argc, Atom* argv) override { return g_connectionActions.at(this)(argc, argv); }
};

class NetConnectionTest : public test::PlayerCoreTest {
protected:
    explicit NetConnectionTest(ApiBinder bind = nullptr)
        : PlayerCoreTest(true, false, bind)
    {
        origin.kind = 2;
        origin.url.set("http://a.example/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/main.mov", 11, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    ~NetConnectionTest() override
    {
        player.securityContexts().setCurrent(nullptr);
        g_connectionActions.clear();
    }

    BaseObject* function(std::function<Atom(int32_t, Atom*)> action)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(ConnectionTestFunction), vtable->traits()->totalSize());
        auto* made = ::new (BaseObject::allocate(core->gc(), size)) ConnectionTestFunction(vtable, nullptr);
        g_connectionActions[made] = std::move(action);
        hold(made->toAtom());
        return made;
    }
    NetConnectionObject* connection()
    {
        return static_cast<NetConnectionObject*>(mvmplus::atomObject(hold(construct(Ids::NetConnection))));
    }
    // Journals each "netStatus" event as "code/level".
    void listen(NetConnectionObject* target)
    {
        target->addEventListener(string("netStatus"), function([this](int32_t, Atom* argv) {
            Atom info = get(argv[1], "info");
            journal.push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
    }
    // Keeps the code of each "netStatus" event of a stream.
    void listenCodes(Atom stream, std::vector<std::string>& codes)
    {
        static_cast<NetStreamObject*>(mvmplus::atomObject(stream))
            ->addEventListener(string("netStatus"), function([this, &codes](int32_t, Atom* argv) {
                codes.push_back(text(get(get(argv[1], "info"), "code")));
                return mvmplus::undefinedAtom;
            }),
                false, 0, false);
    }
    Atom call(NetConnectionObject* target, const char* name, const std::vector<Atom>& arguments = {})
    {
        return callMethod(target->toAtom(), name, arguments);
    }
    void set(NetConnectionObject* target, const char* name, Atom value)
    {
        toplevel->setPublicProperty(target->toAtom(), name, value);
    }
    // "<class number> <error id>" of what the call threw, or "none".
    std::string thrown(const std::function<void()>& body)
    {
        mvmplus::Exception* exception = thrownBy(body);
        if (!exception)
            return "none";
        lastMessage = messageOf(exception);
        for (uint32_t number : { mvmplus::kClassArgumentError, mvmplus::kClassSecurityError, mvmplus::kClassTypeError,
                 mvmplus::kClassReferenceError, mvmplus::kClassRangeError, mvmplus::kClassIOError }) {
            if (isBuiltinError(exception, number))
                return std::to_string(number) + " " + std::to_string(errorIdOf(exception));
        }
        return "Error " + std::to_string(errorIdOf(exception));
    }
    static std::string error(uint32_t number, int32_t id) { return std::to_string(number) + " " + std::to_string(id); }

    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    SecurityOrigin fileOrigin;
    std::unique_ptr<SecurityContext> fileContext;
    std::vector<std::string> journal;
    std::string lastMessage;
};

TEST_F(NetConnectionTest, NullConnectReportsSuccessBeforeItReturns)
{
    NetConnectionObject* nc = connection();
    listen(nc);
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::falseAtom);
    EXPECT_EQ(get(nc->toAtom(), "uri"), mvmplus::nullStringAtom);
    bool connectedDuringEvent = false;
    nc->addEventListener(string("netStatus"), function([&](int32_t, Atom*) {
        connectedDuringEvent = get(nc->toAtom(), "connected") == mvmplus::trueAtom;
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    call(nc, "connect", { mvmplus::nullStringAtom });
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Success/status" });
    EXPECT_TRUE(connectedDuringEvent);
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(nc->toAtom(), "uri")), "null");
    EXPECT_EQ(text(get(nc->toAtom(), "protocol")), "rtmp");

    journal.clear();
    call(nc, "connect", { mvmplus::nullStringAtom });
    EXPECT_EQ(journal,
        (std::vector<std::string> { "NetConnection.Connect.Closed/status", "NetConnection.Connect.Success/status" }));
    journal.clear();
    call(nc, "close");
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Closed/status" });
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::falseAtom);
}

// With a debugger attached, the dispatchers whose unhandled events are reported keep the stack of
// their making for the report; a plain dispatcher keeps none.
TEST_F(NetConnectionTest, DispatchersWithUnhandledReportsKeepTheirCreationStack)
{
    NetConnectionObject* nc = connection();
    call(nc, "connect", { mvmplus::nullStringAtom });
    mvmplus::CallStackNode frame(core.get(), mvmplus::pseudoFrameName(core.get(), "[made]"));
    struct Case {
        const char* name;
        Atom made;
        bool keeps;
    };
    for (const Case& each : std::initializer_list<Case> {
             { "NetConnection", hold(construct(Ids::NetConnection)), true },
             { "NetStream", hold(construct(Ids::NetStream, { nc->toAtom() })), true },
             { "FileReference", hold(construct(Ids::FileReference)), true },
             { "Loader", hold(construct(Ids::Loader)), true },
             { "EventDispatcher", hold(construct(Ids::EventDispatcher)), false },
         }) {
        EventDispatcherObject* dispatcher = EventDispatcherObject::fromAtom(each.made);
        ASSERT_NE(dispatcher, nullptr) << each.name;
        EXPECT_EQ(dispatcher->creationStack() != nullptr, each.keeps) << each.name;
    }
}

TEST_F(NetConnectionTest, ArgumentsAndStateAreChecked)
{
    NetConnectionObject* nc = connection();
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom(" asfunction:f,x") }); }),
        error(mvmplus::kClassSecurityError, kErrorAsfunctionNetworking));
    EXPECT_NE(lastMessage.find(" asfunction:f,x"), std::string::npos) << lastMessage;
    EXPECT_EQ(thrown([&] { get(nc->toAtom(), "protocol"); }),
        error(mvmplus::kClassArgumentError, kErrorNetConnectionNotConnected));
    EXPECT_EQ(thrown([&] { get(nc->toAtom(), "connectedProxyType"); }),
        error(mvmplus::kClassArgumentError, kErrorNetConnectionNotConnected));
    EXPECT_EQ(thrown([&] { set(nc, "objectEncoding", mvmplus::integerAtom(1)); }),
        error(mvmplus::kClassArgumentError, mvmplus::kErrorParameterNotAccepted));
    EXPECT_EQ(get(nc->toAtom(), "objectEncoding"), mvmplus::integerAtom(3)) << "the class default";
    set(nc, "objectEncoding", mvmplus::integerAtom(0));
    EXPECT_EQ(get(nc->toAtom(), "objectEncoding"), mvmplus::integerAtom(0)) << "stored before any connect";
    EXPECT_EQ(thrown([&] { set(nc, "client", mvmplus::nullObjectAtom); }),
        error(mvmplus::kClassTypeError, mvmplus::kErrorInvalidParameter));
    set(nc, "client", nc->toAtom());
    EXPECT_EQ(get(nc->toAtom(), "client"), nc->toAtom());
    EXPECT_EQ(nc->client.get(), nullptr) << "the connection itself is stored as none";
    EXPECT_EQ(get(nc->toAtom(), "maxPeerConnections"), mvmplus::integerAtom(8));
    EXPECT_EQ(text(get(nc->toAtom(), "proxyType")), "none");
    set(nc, "proxyType", stringAtom("anything"));
    EXPECT_EQ(text(get(nc->toAtom(), "proxyType")), "anything");

    EXPECT_EQ(thrown([&] { set(nc, "httpIdleTimeout", mvmplus::numberAtom(core.get(), 250)); }), "none");
    EXPECT_EQ(thrown([&] { set(nc, "httpIdleTimeout", mvmplus::integerAtom(-1)); }),
        error(mvmplus::kClassRangeError, mvmplus::kErrorIndexOutOfBounds));
    EXPECT_EQ(mvmplus::atomToNumber(get(nc->toAtom(), "httpIdleTimeout")), 250.0) << "kept";
    EXPECT_EQ(thrown([&] { set(nc, "httpIdleTimeout", mvmplus::integerAtom(0)); }), "none");

    call(nc, "connect", { mvmplus::nullStringAtom });
    EXPECT_EQ(thrown([&] { set(nc, "objectEncoding", mvmplus::integerAtom(0)); }),
        error(mvmplus::kClassReferenceError, mvmplus::kErrorWriteToReadOnlyProperty));

    // Without its peer every member that needs it refuses, and invoke answers undefined.
    nc->peer.reset();
    EXPECT_EQ(thrown([&] { get(nc->toAtom(), "connected"); }), "Error " + std::to_string(kErrorNetConnectionInvalid));
    EXPECT_EQ(callMethod(nc->toAtom(), "close"), mvmplus::undefinedAtom);
}

// The sandbox's navigation rule for the URL: a movie bound to local files may not reach a server
// (SecurityError 2028 naming the URL, before any core or status); an "asfunction:" URL still raises
// its own 2157 and an unusable URL its ArgumentError; the null connection is no navigation.
TEST_F(NetConnectionTest, ConnectFollowsTheSandboxsNavigationRule)
{
    fileOrigin.kind = kSandboxLocalWithFile;
    fileOrigin.url.set("file:///home/a/");
    fileContext = std::make_unique<SecurityContext>(
        &player.securityContexts(), nullptr, "file:///home/a/main.mov", 11, 1, false, &fileOrigin, &fileOrigin);
    player.securityContexts().setCurrent(fileContext.get());
    NetConnectionObject* nc = connection();
    listen(nc);
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("rtmp://127.0.0.1/app") }); }),
        error(mvmplus::kClassSecurityError, kErrorLocalContentInternetAccess));
    EXPECT_NE(lastMessage.find("rtmp://127.0.0.1/app"), std::string::npos) << lastMessage;
    EXPECT_TRUE(journal.empty()) << "refused before the connection is tried";
    EXPECT_EQ(nc->peer->core(), nullptr);
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("asfunction:f") }); }),
        error(mvmplus::kClassSecurityError, kErrorAsfunctionNetworking));
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("rtmp:app") }); }),
        error(mvmplus::kClassArgumentError, mvmplus::kErrorInvalidParameter));
    EXPECT_EQ(thrown([&] { call(nc, "connect", { mvmplus::nullStringAtom }); }), "none");
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Success/status" });
    player.securityContexts().setCurrent(context.get());
}

TEST_F(NetConnectionTest, ServerUrlsFailAndUnhandledErrorsAreReportedOnce)
{
    NetConnectionObject* nc = connection();
    listen(nc);
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("rtmpe://127.0.0.1/app") }); }),
        error(mvmplus::kClassIOError, kErrorConnectionFailed));
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Failed/error" });
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::falseAtom);
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("rtmp:app") }); }),
        error(mvmplus::kClassArgumentError, mvmplus::kErrorInvalidParameter));

    // Nobody listening: an error status writes one line, a plain status none.
    NetConnectionObject* quiet = connection();
    player.traceLines.clear();
    call(quiet, "connect", { mvmplus::nullStringAtom });
    EXPECT_TRUE(player.traceLines.empty());
    thrown([&] { call(quiet, "connect", { stringAtom("rtmpe://127.0.0.1/app") }); });
    // One report (its creation-stack part may follow on a line of its own).
    std::vector<std::string> reports;
    for (const std::string& line : player.traceLines)
        if (line.find("Unhandled") != std::string::npos)
            reports.push_back(line);
    EXPECT_EQ(reports,
        std::vector<std::string> {
            "Error #2044: Unhandled NetStatusEvent:. level=error, code=NetConnection.Connect.Failed" })
        << "the close of the null connection is a status: no report";
}

// Remoting from script: a NetConnection to a gateway URL posts the calls and headers of a frame as
// one packet through the player's URL streams (libcurl here) to the node gateway, whose answers
// reach the Responders' result and status functions and, for a header, the client; closing sends
// what is queued and reports a status with an empty code. Both encodings (packet versions 0, 3).
class NetConnectionRemotingTest : public NetConnectionTest {
protected:
    NetConnectionRemotingTest() { useCurl(player, &proxies); }
    ~NetConnectionRemotingTest() override { CurlURLStreamProvider::releasePlayer(&player); }

    // Transfers, player messages and the network step until done answers true (ten seconds at most).
    bool networkUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 2);
            player.drainAsyncMessages(100);
            player.doNetwork(false);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return false;
    }

    ProxyServer proxies;
};

TEST_F(NetConnectionRemotingTest, CallsGoThroughTheGatewayAndAnswerTheirResponders)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    std::unique_ptr<test::LoopbackPeer> gateway = test::startRemotingGateway(TAPESTRY_REMOTING_GATEWAY);
    ASSERT_GT(gateway->port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(gateway->port()) + "/gateway";
    for (uint32_t encoding : { 0u, 3u }) {
        SCOPED_TRACE(encoding);
        journal.clear();
        std::vector<std::string> answers;
        auto responder = [&](const char* name) {
            std::string tag(name);
            Atom onResult = nativeFunction([&answers, this, tag](int32_t argc, Atom* argv) {
                answers.push_back(tag + " result " + (argc >= 1 ? text(argv[1]) : std::string("-")));
                return mvmplus::undefinedAtom;
            });
            Atom onStatus = nativeFunction([&answers, this, tag](int32_t argc, Atom* argv) {
                answers.push_back(tag + " status " + (argc >= 1 ? text(get(argv[1], "code")) : std::string("-")));
                return mvmplus::undefinedAtom;
            });
            return hold(construct(Ids::Responder, { onResult, onStatus }));
        };
        NetConnectionObject* nc = connection();
        listen(nc);
        set(nc, "objectEncoding", mvmplus::integerAtom(int32_t(encoding)));
        Atom client = hold(toplevel->objectClass()->newInstance());
        toplevel->setPublicProperty(client, "onNotice", nativeFunction([&](int32_t argc, Atom* argv) {
            answers.push_back("notice " + (argc >= 1 ? text(argv[1]) : std::string("-")));
            return mvmplus::undefinedAtom;
        }));
        set(nc, "client", client);
        EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom(url.c_str()) }); }), "none");
        EXPECT_TRUE(journal.empty()) << "a gateway connects without a status";

        call(nc, "addHeader", { stringAtom("Credentials"), mvmplus::falseAtom, mvmplus::integerAtom(7) });
        call(nc, "call", { stringAtom("svc.add"), responder("a"), mvmplus::integerAtom(2), mvmplus::integerAtom(3) });
        call(nc, "call", { stringAtom("svc.missing"), responder("b") });
        call(nc, "call", { stringAtom("svc.notify"), responder("c"), stringAtom("hello") });
        ASSERT_TRUE(networkUntil([&] { return answers.size() >= 4; })) << ::testing::PrintToString(answers);
        EXPECT_EQ(answers,
            (std::vector<std::string> { "notice hello", "a result 5", "b status Svc.Unknown", "c result true" }))
            << "the header first, then the bodies in call order";
        auto* bridged = dynamic_cast<BridgedConnectionCore*>(nc->peer->core());
        ASSERT_NE(bridged, nullptr);
        EXPECT_TRUE(bridged->pendingCalls.empty()) << "every answered responder leaves the table";
        EXPECT_EQ(bridged->remotingCalls.size(), 1u) << "the answered batch is gone; the next takes calls";
        EXPECT_TRUE(journal.empty()) << ::testing::PrintToString(journal);

        // A call queued when the connection closes is sent; the close reports the connection's
        // "Closed", then the batch's status with no code.
        answers.clear();
        call(nc, "call", { stringAtom("svc.add"), responder("d"), mvmplus::integerAtom(40), mvmplus::integerAtom(2) });
        call(nc, "close");
        EXPECT_EQ(journal, (std::vector<std::string> { "NetConnection.Connect.Closed/status", "/status" }));
        ASSERT_TRUE(networkUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<std::string> { "d result 42" });
    }
}

// A server connect's further arguments follow the connect command's info object in AMF0, on a
// connection of encoding 3 too; a connect without them ends with the object.
TEST_F(NetConnectionTest, ServerConnectsSendTheirFurtherArgumentsInAmf0)
{
    class CapturingHost final : public mvmplus::ConnectionHost {
    public:
        bool startConnect(mvmplus::NetConnectionCore& core) override
        {
            commands.push_back(core.connectCommand[1]);
            return false;
        }
        std::vector<std::vector<uint8_t>> commands;
    };
    NetConnectionObject* nc = connection();
    CapturingHost host;
    mvmplus::ConnectionHost* ownHost = nc->peer->host();
    nc->peer->setHost(&host);
    nc->objectEncoding = 3;
    thrown([&] {
        call(nc, "connect", { stringAtom("rtmp://127.0.0.1/app"), mvmplus::integerAtom(1), stringAtom("a") });
    });
    thrown([&] { call(nc, "connect", { stringAtom("rtmp://127.0.0.1/app") }); });
    nc->peer->setHost(ownHost);
    ASSERT_EQ(host.commands.size(), 2u);
    const std::vector<uint8_t> objectEnd { 0x00, 0x00, 0x09 };
    const std::vector<uint8_t> withArguments { 0x00, 0x00, 0x09, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x01,
        'a' };
    auto endsWith = [](const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& tail) {
        return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
    };
    EXPECT_TRUE(endsWith(host.commands[0], withArguments)) << "1 and \"a\" in AMF0 after the info object";
    EXPECT_TRUE(endsWith(host.commands[1], objectEnd)) << "nothing after the info object";
}

TEST_F(NetConnectionTest, ClientCallsReportThrowsAndFallBackToClose)
{
    NetConnectionObject* nc = connection();
    std::vector<std::string> asyncErrors;
    nc->addEventListener(string("asyncError"), function([&](int32_t, Atom* argv) {
        asyncErrors.push_back(text(get(argv[1], "text")) + " | " + text(get(get(argv[1], "error"), "errorID")));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    Atom client = hold(toplevel->objectClass()->newInstance());
    int ran = 0;
    toplevel->setPublicProperty(client, "onBWDone", function([&](int32_t, Atom*) -> Atom {
        ++ran;
        toplevel->throwError(mvmplus::kErrorInvalidParameter);
    })->toAtom());
    toplevel->setPublicProperty(client, "onEcho",
        function([&](int32_t argc, Atom* argv) { return argc == 1 ? argv[1] : mvmplus::undefinedAtom; })->toAtom());
    set(nc, "client", client);

    EXPECT_FALSE(nc->callScriptMethod("onBWDone", {}));
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(asyncErrors.size(), 1u);
    EXPECT_EQ(asyncErrors[0], "Error #2095: NetConnection was unable to invoke callback onBWDone. | 2004");
    Atom answer = mvmplus::undefinedAtom;
    EXPECT_TRUE(nc->callScriptMethod("onEcho", { mvmplus::integerAtom(7) }, nullptr, &answer));
    EXPECT_EQ(answer, mvmplus::integerAtom(7));
    EXPECT_FALSE(nc->callScriptMethod("missing", {}));
    EXPECT_EQ(asyncErrors.size(), 1u) << "a missing method is no error";

    call(nc, "connect", { mvmplus::nullStringAtom });
    EXPECT_FALSE(nc->callScriptMethod("Close", {}));
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::falseAtom) << "the client has no close: the connection closes";

    // A client "close" that throws: its asyncError, and the connection closes all the same.
    toplevel->setPublicProperty(client, "close", function([&](int32_t, Atom*) -> Atom {
        ++ran;
        toplevel->throwError(mvmplus::kErrorInvalidParameter);
    })->toAtom());
    call(nc, "connect", { mvmplus::nullStringAtom });
    ASSERT_EQ(get(nc->toAtom(), "connected"), mvmplus::trueAtom);
    EXPECT_FALSE(nc->callScriptMethod("close", {}));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(asyncErrors.size(), 2u);
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::falseAtom) << "the client's close threw: the connection closes";
}

// The answers of calls reach their script Responders: a "_result" the result function with the
// value read from its AMF bytes, an "_error" the status function; an "_error" that no function takes
// (no status function, or a responder that is no Responder) is the connection's status, a "_result"
// nobody takes is dropped. A responder lives while its call waits, whoever else forgets it; a
// connect from inside a responder waits until the answer is handed over (IOError 2132). The call's
// own arguments are sent after the command values in the connection's encoding.
TEST_F(NetConnectionTest, AnswersOfCallsReachTheirResponders)
{
    NetConnectionObject* nc = connection();
    listen(nc);
    call(nc, "connect", { mvmplus::nullStringAtom });
    journal.clear();
    // The null connection's core, taken for one that talks to a server.
    auto* bridged = dynamic_cast<BridgedConnectionCore*>(nc->peer->core());
    ASSERT_NE(bridged, nullptr);
    bridged->setLocal(false);
    bridged->nextTransactionId = 2; // 1 is the connect command's
    std::vector<std::string> answers;
    std::string reconnect;
    Atom onResult = nativeFunction([&](int32_t argc, Atom* argv) {
        answers.push_back("result " + (argc >= 1 ? text(get(argv[1], "x")) : std::string("-")));
        reconnect = thrown([&] { call(nc, "connect", { mvmplus::nullStringAtom }); });
        return mvmplus::undefinedAtom;
    });
    Atom onStatus = nativeFunction([&](int32_t argc, Atom* argv) {
        answers.push_back("status " + (argc >= 1 ? text(get(argv[1], "code")) : std::string("-")));
        return mvmplus::undefinedAtom;
    });
    // Made in a frame of their own: afterwards only the pending calls refer to them.
    tbgc::GCWeakRef* weak[3] = {};
    auto place = [&]() __attribute__((noinline))
    {
        Atom both = construct(Ids::Responder, { onResult, onStatus });
        Atom resultOnly = construct(Ids::Responder, { onResult });
        Atom plain = toplevel->objectClass()->newInstance();
        int i = 0;
        for (Atom responder : { both, resultOnly, plain }) {
            weak[i++] = core->gc()->getWeakRef(mvmplus::atomObject(responder));
            if (responder == plain) // the script's call takes only Responders
                bridged->call("f", mvmplus::atomObject(responder), {});
            else
                call(nc, "call", { stringAtom("f"), responder });
        }
    };
    place();
    ASSERT_EQ(bridged->pendingCalls.size(), 3u);
    core->gc()->collect(false);
    core->gc()->collect(false);
    for (tbgc::GCWeakRef* ref : weak)
        EXPECT_NE(ref->get(), nullptr) << "a waiting call keeps its responder";

    auto answer = [&](const char* name, int transaction, const mvmplus::EncodedValue& value) {
        mvmplus::EncodedValue values;
        mvmplus::writeAmf0String(values, name);
        mvmplus::writeAmf0Number(values, transaction);
        mvmplus::writeAmf0Null(values);
        values.insert(values.end(), value.begin(), value.end());
        MediaMessage* message = MediaMessage::create(uint32_t(values.size()));
        message->setType(20);
        std::copy(values.begin(), values.end(), message->data());
        bridged->commandChannel.appendIncoming(message);
    };
    const mvmplus::EncodedValue failed
        = mvmplus::amf0StatusObject({ { "code", "NetConnection.Call.Failed" }, { "level", "error" } });
    const mvmplus::EncodedValue result = mvmplus::amf0StatusObject({ { "x", "seven" } });
    answer("_result", 2, result);
    answer("_error", 3, failed); // no status function: the connection's status
    answer("_result", 4, result); // no Responder: dropped
    bridged->processCommands();
    EXPECT_EQ(answers, std::vector<std::string> { "result seven" });
    EXPECT_EQ(reconnect, error(mvmplus::kClassIOError, 2132)) << "not while the core hands over an answer";
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Call.Failed/error" });
    EXPECT_TRUE(bridged->pendingCalls.empty());

    // An "_error" with a status function goes to it alone.
    journal.clear();
    answers.clear();
    call(nc, "call", { stringAtom("f"), hold(construct(Ids::Responder, { onResult, onStatus })) });
    answer("_error", 5, failed);
    bridged->processCommands();
    EXPECT_EQ(answers, std::vector<std::string> { "status NetConnection.Call.Failed" });
    EXPECT_TRUE(journal.empty());

    // The call's own arguments follow the command name, the transaction id and null: AMF0 for a
    // connection of encoding 0, the AMF3 switch and AMF3 for one of encoding 3 (then a command of
    // type 17 after a zero byte).
    auto lastSent = [&]() {
        std::vector<uint8_t> bytes;
        while (!bridged->commandChannel.outgoing.empty()) {
            MediaMessage* message = bridged->commandChannel.outgoing.front();
            bridged->commandChannel.outgoing.pop_front();
            bytes.assign(message->data(), message->data() + message->length());
            message->release();
        }
        return bytes;
    };
    lastSent();
    nc->objectEncoding = 0;
    call(nc, "call", { stringAtom("f"), mvmplus::nullObjectAtom, mvmplus::integerAtom(1), stringAtom("a") });
    std::vector<uint8_t> amf0 = lastSent();
    const std::vector<uint8_t> amf0Tail { 0x05, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x01, 'a' };
    ASSERT_GE(amf0.size(), amf0Tail.size());
    EXPECT_TRUE(std::equal(amf0Tail.begin(), amf0Tail.end(), amf0.end() - amf0Tail.size()))
        << "the null after the id, then 1 and \"a\" in AMF0";
    nc->objectEncoding = 3;
    call(nc, "call", { stringAtom("f"), mvmplus::nullObjectAtom, mvmplus::integerAtom(1), stringAtom("a") });
    std::vector<uint8_t> amf3 = lastSent();
    const std::vector<uint8_t> amf3Tail { 0x05, 0x11, 0x04, 0x01, 0x11, 0x06, 0x03, 'a' };
    ASSERT_GE(amf3.size(), amf3Tail.size());
    EXPECT_EQ(amf3[0], 0) << "an AMF3 command starts with a zero byte";
    EXPECT_TRUE(std::equal(amf3Tail.begin(), amf3Tail.end(), amf3.end() - amf3Tail.size()))
        << "the null after the id, then 1 and \"a\" each after the AMF3 switch";
}

// A status listener that collects inside the network step: the connection is served on, and a
// stream that script let go of is kept through the step, the step's deferred stop reaching it (a
// close asked for while it was delivering a status).
TEST_F(NetConnectionTest, ACollectionInsideTheNetworkStepLeavesTheConnectionServed)
{
    Atom collecting = nativeFunction([&](int32_t, Atom*) {
        core->gc()->collect();
        core->gc()->collect();
        return mvmplus::undefinedAtom;
    });
    NetConnectionObject* nc = connection();
    call(nc, "connect", { mvmplus::nullStringAtom });
    nc->addEventListener(string("netStatus"), mvmplus::atomObject(collecting), false, 0, false);
    tbgc::GCWeakRef* weak = nullptr;
    NetStreamCore* engineStream = nullptr;
    std::shared_ptr<bool> engineAlive;
    // Made in a frame of its own: afterwards only the engine refers to it.
    auto place = [&]() __attribute__((noinline))
    {
        auto* made = static_cast<NetStreamObject*>(mvmplus::atomObject(construct(Ids::NetStream, { nc->toAtom() })));
        weak = core->gc()->getWeakRef(made);
        engineStream = made->engineStream();
        engineAlive = made->engineAlive;
    };
    place();
    ASSERT_NE(engineStream, nullptr);
    engineStream->closeDeferred = true;
    nc->peer->core()->queueStatusCode("NetConnection.Test.Collect");
    ScriptStreamEngine* engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    engine->service();
    EXPECT_TRUE(engine->hasConnection(nc->peer->core()));
    EXPECT_NE(weak->get(), nullptr) << "kept through the step";
    ASSERT_TRUE(engineAlive && *engineAlive);
    EXPECT_FALSE(engineStream->closeDeferred) << "the deferred stop ran after the collection";
    EXPECT_TRUE(engineStream->closing);
    nc->peer->core()->queueStatusCode("NetConnection.Test.Collect");
    engine->service();
    EXPECT_TRUE(engine->hasConnection(nc->peer->core())) << "served again after the collection";
}

// The engine is a memory figure source of its player (".mem.network"): the live streams' buffered
// bytes and their sources' queued bytes in whole KB, and the media messages' buffers of the process.
TEST_F(NetConnectionTest, TheEnginesStreamsGiveThePlayersNetworkFigures)
{
    class QueuedSource final : public StreamMediaSource {
    public:
        void addRef() override { }
        void release() override { }
        PlatformCriticalSection& sourceLock() override { return lock; }
        void play(const std::string&) override { }
        void clearRing() override { }
        void setSeekTarget(uint32_t) override { }
        void addRequestFlags(uint32_t) override { }
        void setLocalSandboxVerdict(int32_t) override { }
        uint64_t bytesLoaded() override { return 0; }
        uint64_t bytesTotal() override { return 0; }
        uint64_t queuedBytes() override { return 5000; }
        PlatformCriticalSection lock;
    };
    NetConnectionObject* nc = connection();
    call(nc, "connect", { mvmplus::nullStringAtom });
    auto* stream
        = static_cast<NetStreamObject*>(mvmplus::atomObject(hold(construct(Ids::NetStream, { nc->toAtom() }))));
    ASSERT_NE(stream->engineStream(), nullptr);
    ScriptStreamEngine* engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(player.hasMemoryFigureSource(engine));
    QueuedSource source;
    StreamMediaSource* kept = stream->engineStream()->mediaSource;
    stream->engineStream()->mediaSource = &source;
    MediaMessage* message = MediaMessage::create(3000);
    TelemetryMemoryFigures figures;
    player.addMemoryFigures(figures);
    EXPECT_EQ(figures.networkKB, 4u) << "5000 bytes, truncated";
    EXPECT_GE(figures.sharedStreamBytes, 3000u);
    message->release();
    stream->engineStream()->mediaSource = kept;
}

// A connection core that goes (another connect on its object) hands its RTMP connection to the
// engine's reaping list at once; the network steps destroy it once its threads have ended.
TEST_F(NetConnectionTest, AServerConnectionThatGoesIsReapedByTheNetworkSteps)
{
    NetConnectionObject* nc = connection();
    // A loopback port nothing listens on: the connect thread's one attempt is refused.
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("rtmp://127.0.0.1:9/app") }); }), "none");
    ScriptStreamEngine* engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->closedConnectionCount(), 0u);
    call(nc, "connect", { mvmplus::nullStringAtom });
    EXPECT_EQ(engine->closedConnectionCount(), 1u) << "taken without waiting for its threads";
    for (int i = 0; i < 500 && engine->closedConnectionCount(); ++i) {
        engine->service();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(engine->closedConnectionCount(), 0u);
}

// A movie that unloads takes its code's connections with it: each is closed and the stream added
// last to it stopped; a connection that another movie's code made stays.
TEST_F(NetConnectionTest, AMovieThatUnloadsClosesTheConnectionsItsCodeMade)
{
    ScriptPlayer movie(&player);
    SecurityContext movieContext(
        &player.securityContexts(), &movie, "http://a.example/child.mov", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(&movieContext);
    NetConnectionObject* made = connection();
    listen(made);
    call(made, "connect", { mvmplus::nullStringAtom });
    auto* first
        = static_cast<NetStreamObject*>(mvmplus::atomObject(hold(construct(Ids::NetStream, { made->toAtom() }))));
    auto* last
        = static_cast<NetStreamObject*>(mvmplus::atomObject(hold(construct(Ids::NetStream, { made->toAtom() }))));
    player.securityContexts().setCurrent(context.get());
    NetConnectionObject* other = connection();
    call(other, "connect", { mvmplus::nullStringAtom });
    listen(other);
    ASSERT_NE(first->engineStream(), nullptr);
    ASSERT_NE(last->engineStream(), nullptr);
    journal.clear();

    movie.markUnloaded();
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Closed/status" });
    EXPECT_EQ(get(made->toAtom(), "connected"), mvmplus::falseAtom);
    EXPECT_EQ(get(other->toAtom(), "connected"), mvmplus::trueAtom);
    ASSERT_NE(last->engineStream(), nullptr);
    EXPECT_TRUE(last->engineStream()->closing) << "the stream added last is stopped";
    EXPECT_FALSE(first->engineStream()->closing);
    player.securityContexts().setCurrent(context.get());
}

// A level's movie as the player steps it: only its level and its code's movie matter here.
class UnloadLevelMovie final : public PlayerMovie {
public:
    UnloadLevelMovie(ScriptPlayer& movie, int32_t level)
        : m_movie(movie)
        , m_level(level)
    {
    }
    int32_t getVersion() const override { return 11; }
    double frameRate() const override { return 12; }
    double framePeriod() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return 1; }
    void stepFrame() override { }
    int32_t level() const override { return m_level; }
    ScriptPlayer* scriptMovie() const override { return &m_movie; }

private:
    ScriptPlayer& m_movie;
    int32_t m_level;
};

// The player's own unloads tell the same observers: a level's unload closes the connections its
// movie's code made, and a reset of the player those of the root movie's code (and the stream added
// last to each is stopped), while a connection that no unloaded movie's code made stays.
TEST_F(NetConnectionTest, APlayerResetClosesTheConnectionsTheRootMoviesCodeMade)
{
    ScriptPlayer rootMovie(&player);
    ScriptPlayer levelMovie(&player);
    SecurityContext rootContext(
        &player.securityContexts(), &rootMovie, "http://a.example/root.mov", 11, 1, false, &origin, &origin);
    SecurityContext levelContext(
        &player.securityContexts(), &levelMovie, "http://a.example/level.mov", 11, 1, false, &origin, &origin);
    player.attachStage(nullptr, std::make_unique<ScriptPlayerMovie>(rootMovie));
    player.addLevelMovie(std::make_unique<UnloadLevelMovie>(levelMovie, 3));
    auto madeIn = [&](SecurityContext* where) {
        player.securityContexts().setCurrent(where);
        NetConnectionObject* made = connection();
        call(made, "connect", { mvmplus::nullStringAtom });
        listen(made);
        return made;
    };
    NetConnectionObject* rootConnection = madeIn(&rootContext);
    auto* rootStream = static_cast<NetStreamObject*>(
        mvmplus::atomObject(hold(construct(Ids::NetStream, { rootConnection->toAtom() }))));
    NetConnectionObject* levelConnection = madeIn(&levelContext);
    NetConnectionObject* other = madeIn(context.get());
    ASSERT_NE(rootStream->engineStream(), nullptr);
    journal.clear();

    player.unloadLevel(3);
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Closed/status" });
    EXPECT_EQ(get(levelConnection->toAtom(), "connected"), mvmplus::falseAtom);
    EXPECT_EQ(get(rootConnection->toAtom(), "connected"), mvmplus::trueAtom);
    EXPECT_TRUE(player.levelMovies().empty());
    journal.clear();

    player.resetMovies(false);
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Closed/status" });
    EXPECT_EQ(get(rootConnection->toAtom(), "connected"), mvmplus::falseAtom);
    ASSERT_NE(rootStream->engineStream(), nullptr);
    EXPECT_TRUE(rootStream->engineStream()->closing) << "the stream added last is stopped";
    EXPECT_EQ(get(other->toAtom(), "connected"), mvmplus::trueAtom);
    EXPECT_EQ(player.rootMovie(), nullptr);
    player.securityContexts().setCurrent(context.get());
}

// The stream's settings beside playback: the reliability of each kind kept by its engine stream
// (marked as set by the script), the hardware decoder's choice open until the first play (then
// 2037), no jitter buffer without a server connection; the peer texts and multicast settings need a
// connected connection, and sample access is refused for a stream that is no peer-to-peer stream.
TEST_F(NetConnectionTest, StreamSettingsKeptByTheEngineAndPeerSettingsRefused)
{
    NetConnectionObject* nc = connection();
    call(nc, "connect", { mvmplus::nullStringAtom });
    Atom ns = hold(construct(Ids::NetStream, { nc->toAtom() }));
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    auto write = [&](const char* name, Atom value) { toplevel->setPublicProperty(ns, name, value); };
    for (const char* kind : { "audioReliable", "videoReliable", "dataReliable" }) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(get(ns, kind), mvmplus::trueAtom) << "reliable until set";
        write(kind, mvmplus::falseAtom);
        EXPECT_EQ(get(ns, kind), mvmplus::falseAtom);
    }
    EXPECT_EQ(engine->audioReliable, 0);
    EXPECT_TRUE(engine->audioReliableSet && engine->videoReliableSet && engine->dataReliableSet);

    EXPECT_EQ(get(ns, "useHardwareDecoder"), mvmplus::trueAtom);
    write("useHardwareDecoder", mvmplus::falseAtom);
    EXPECT_FALSE(engine->allowHardwareDecode);
    callMethod(ns, "play", { mvmplus::nullObjectAtom });
    EXPECT_EQ(thrown([&] { write("useHardwareDecoder", mvmplus::trueAtom); }), "Error 2037") << "chosen at the play";
    EXPECT_EQ(get(ns, "useHardwareDecoder"), mvmplus::falseAtom);
    write("useJitterBuffer", mvmplus::trueAtom);
    EXPECT_EQ(get(ns, "useJitterBuffer"), mvmplus::falseAtom);

    EXPECT_EQ(text(get(ns, "farID")), "") << "no peer";
    EXPECT_EQ(text(get(ns, "nearNonce")), "");
    EXPECT_EQ(thrown([&] { get(ns, "audioSampleAccess"); }), error(mvmplus::kClassArgumentError, 2154));
    EXPECT_EQ(
        thrown([&] { write("videoSampleAccess", mvmplus::trueAtom); }), error(mvmplus::kClassArgumentError, 2154));
    // Without a peer-to-peer side the multicast settings keep nothing and read 0.
    write("multicastWindowDuration", mvmplus::numberAtom(core.get(), 4.5));
    EXPECT_EQ(number(ns, "multicastWindowDuration"), 0.0);
    write("multicastAvailabilitySendToAll", mvmplus::trueAtom);
    EXPECT_EQ(get(ns, "multicastAvailabilitySendToAll"), mvmplus::falseAtom);
    call(nc, "close");
    EXPECT_EQ(thrown([&] { get(ns, "multicastFetchPeriod"); }), error(mvmplus::kClassArgumentError, 2126));
    EXPECT_EQ(thrown([&] { get(ns, "farID"); }), error(mvmplus::kClassArgumentError, 2126));
    EXPECT_EQ(thrown([&] { get(ns, "audioSampleAccess"); }), error(mvmplus::kClassArgumentError, 2126));
}

// Runs the close, then turns the node until each connection's host closed its sessions (a close
// does not wait for them).
void closeTurning(tapestry::test::LoopbackNode& node, const std::function<void()>& close,
    const std::vector<mvmplus::RtmfpConnection*>& connections)
{
    close();
    auto finished = [&] {
        return std::all_of(connections.begin(), connections.end(),
            [](mvmplus::RtmfpConnection* connection) { return !connection || connection->finished(); });
    };
    for (int i = 0; i < 60000 && !finished(); ++i) {
        node.turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(finished());
}

// Over an established RTMFP connection a stream names its kind; a flow a peer opens becomes a
// stream of the connection that stands for the peer: it joins "unconnectedPeerStreams" and the
// connection hears "NetStream.Connect.Success" naming it.
TEST_F(NetConnectionTest, PeersOfAnRtmfpConnectionBecomeItsUnconnectedPeerStreams)
{
    NetConnectionObject* nc = connection();
    Atom announced = mvmplus::undefinedAtom;
    nc->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "info");
        journal.push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
        if (text(get(info, "code")) == "NetStream.Connect.Success")
            announced = hold(get(info, "stream"));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    call(nc, "connect", { stringAtom("rtmfp:") });
    ScriptStreamEngine* engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    auto served = [&](const std::function<bool()>& done, tapestry::test::LoopbackNode* node = nullptr) {
        for (int i = 0; i < 2500 && !done(); ++i) {
            if (node)
                node->turn();
            engine->service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    auto heard = [&](const char* line) { return std::find(journal.begin(), journal.end(), line) != journal.end(); };
    ASSERT_TRUE(served([&] { return heard("NetConnection.Connect.Success/status"); }));

    EXPECT_EQ(thrown([&] {
        construct(Ids::NetStream, { nc->toAtom(), mvmplus::nullStringAtom });
    }),
        error(mvmplus::kClassArgumentError, 2129));
    EXPECT_NE(lastMessage.find("null"), std::string::npos) << lastMessage;
    Atom publisher = hold(construct(Ids::NetStream, { nc->toAtom(), stringAtom("directConnections") }));
    NetStreamCore* publisherEngine = static_cast<NetStreamObject*>(mvmplus::atomObject(publisher))->engineStream();
    ASSERT_NE(publisherEngine, nullptr);
    EXPECT_TRUE(publisherEngine->isDirectPublisher);
    EXPECT_EQ(number(get(nc->toAtom(), "unconnectedPeerStreams"), "length"), 0.0);
    // A stream of a group has no session to subscribe or publish through here: both fail.
    Atom grouped = hold(construct(Ids::NetStream, { nc->toAtom(), stringAtom("G:0101") }));
    std::vector<std::string> groupHeard;
    listenCodes(grouped, groupHeard);
    callMethod(grouped, "play", { stringAtom("live") });
    EXPECT_TRUE(served([&] { return !groupHeard.empty(); }));
    EXPECT_EQ(groupHeard, std::vector<std::string> { "NetStream.Play.Failed" });
    callMethod(grouped, "publish", { stringAtom("live") });
    EXPECT_TRUE(served([&] { return groupHeard.size() == 2; }));
    EXPECT_EQ(groupHeard.back(), "NetStream.Publish.Failed");

    tapestry::test::LoopbackNode node;
    mvmplus::NetConnectionCore* connectionCore = nc->peer->core();
    tapestry::IndexedList addresses(tapestry::retainCallback, tapestry::releaseCallback);
    auto* address = new tapestry::NetAddress();
    tapestry::test::LoopbackAddress at(
        uint16_t(connectionCore->rtmfp()->host().localPort(tapestry::RtmfpHost::kIPv4Interface)));
    address->copyFrom(&at);
    addresses.append(address);
    tapestry::releaseObject(address);
    auto* identity = new tapestry::EndpointIdentity();
    ASSERT_TRUE(identity->setPeerIdFromHex(text(get(nc->toAtom(), "nearID")).c_str()));
    tapestry::FlowMetadata metadata(1, 3);
    tapestry::SendFlow* flow
        = node.instance->openSession(&addresses, node.socketId, identity, &metadata, 1 << 20, 2, &node.listener);
    tapestry::releaseObject(identity);
    ASSERT_NE(flow, nullptr);
    bool wrote = false;
    const tapestry::test::Bytes beginning { 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // The stream joins the list in one pass; its status waits in the connection's queue for the next.
    ASSERT_TRUE(served(
        [&] {
            if (!wrote && flow->isOpen())
                wrote = tapestry::test::writeMessage(flow, beginning);
            return number(get(nc->toAtom(), "unconnectedPeerStreams"), "length") == 1.0;
        },
        &node));
    EXPECT_FALSE(heard("NetStream.Connect.Success/status"));
    engine->service();
    EXPECT_TRUE(heard("NetStream.Connect.Success/status"));
    Atom peers = get(nc->toAtom(), "unconnectedPeerStreams");
    ASSERT_EQ(number(peers, "length"), 1.0);
    Atom peerStream = static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(peers))->getUintProperty(0);
    EXPECT_EQ(peerStream, announced) << "the status names the stream";
    auto* made = dynamic_cast<NetStreamObject*>(mvmplus::atomObject(peerStream));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->engineStream(), nullptr);
    EXPECT_TRUE(made->engineStream()->isPeerStream);
    EXPECT_EQ(made->engineStream()->streamId, 3u);
    EXPECT_EQ(number(get(publisher, "peerStreams"), "length"), 0.0) << "no play yet";

    // The peer closes its flow: the stream that stood for it goes, named once, and leaves the list.
    Atom closedStream = mvmplus::undefinedAtom;
    nc->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "info");
        if (text(get(info, "code")) == "NetStream.Connect.Closed")
            closedStream = hold(get(info, "stream"));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    flow->close();
    ASSERT_TRUE(served([&] { return heard("NetStream.Connect.Closed/status"); }, &node));
    EXPECT_EQ(closedStream, peerStream);
    EXPECT_EQ(number(get(nc->toAtom(), "unconnectedPeerStreams"), "length"), 0.0);
    for (int i = 0; i < 20; ++i)
        engine->service();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Connect.Closed/status"), 1);

    // The peer's session closes after the close returned.
    mvmplus::RtmfpConnection* rtmfp = connectionCore->rtmfp();
    closeTurning(node, [&] { call(nc, "close"); }, { rtmfp });
    tapestry::releaseObject(flow);
}

// The connection's thread marks its host established only after the script thread handled the
// connect answer: a listener that hears "NetConnection.Connect.Success" before that still makes
// the connection's RTMFP streams (here the thread is held until the listener ran).
TEST_F(NetConnectionTest, TheConnectSuccessListenerOfAnRtmfpConnectionMakesItsStreams)
{
    tapestry::test::RtmfpRendezvous rendezvous;
    ASSERT_TRUE(rendezvous.running());
    NetConnectionObject* nc = connection();
    std::string made;
    nc->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        if (text(get(get(argv[1], "info"), "code")) != "NetConnection.Connect.Success")
            return mvmplus::undefinedAtom;
        made = thrown([&] {
            Atom stream = hold(construct(Ids::NetStream, { nc->toAtom(), stringAtom("directConnections") }));
            NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(stream))->engineStream();
            if (!engine || !engine->isDirectPublisher)
                made = "not a direct publisher";
        });
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    call(nc, "connect", { stringAtom(rendezvous.url().c_str()) });
    ScriptStreamEngine* engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    tapestry::RtmfpHost& host = nc->peer->core()->rtmfp()->host();
    // Once the answer arrived, the connection's thread waits until the listener ran.
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        for (int i = 0; i < 20000 && !holding.load(); ++i) {
            // The connection's thread may not run its loop yet.
            if (host.callOnIoThread([&] {
                    if (!host.serverReturnFlow())
                        return;
                    holding.store(true);
                    for (int wait = 0; wait < 20000 && !release.load(); ++wait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                })
                > tapestry::RtmfpHost::kRunning)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 15000 && made.empty(); ++i) {
        if (holding.load())
            engine->service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(host.isEstablished()) << "the listener ran before the host was established";
    release.store(true);
    holder.join();
    EXPECT_EQ(made, "none") << lastMessage;
    call(nc, "close");
}

// Two RTMFP connections to a rendezvous on loopback: a stream playing the publisher's peer ID
// reaches the publisher's peer through the rendezvous, which points it at the publisher; the peer's
// flow becomes a stream that stands for it, which joins the direct publisher, and the player hears
// the publisher's statuses on the flows that answer its own.
TEST_F(NetConnectionTest, AStreamPlaysADirectPublisherByItsPeerId)
{
    tapestry::test::LoopbackNode rendezvous;
    std::vector<tapestry::ReceiveFlow*> answered;
    std::vector<tapestry::SendFlow*> replies;
    // The rendezvous answers every connect on a flow back to the client's control flow.
    auto answerConnects = [&] {
        rendezvous.turn();
        for (tapestry::test::RecordedFlow& recorded : rendezvous.listener.flows) {
            if (recorded.messages.empty()
                || std::find(answered.begin(), answered.end(), recorded.flow) != answered.end())
                continue;
            answered.push_back(recorded.flow);
            tapestry::FlowMetadata metadata(0, 0);
            tapestry::SendFlow* reply
                = rendezvous.instance->openFlowInSession(recorded.flow, &metadata, 1 << 20, 7, &rendezvous.listener);
            ASSERT_NE(reply, nullptr);
            ASSERT_TRUE(reply->associateWith(recorded.flow));
            mvmplus::EncodedValue values;
            mvmplus::writeAmf0String(values, "_result");
            mvmplus::writeAmf0Number(values, 1);
            mvmplus::writeAmf0Null(values);
            mvmplus::EncodedValue info
                = mvmplus::amf0StatusObject({ { "code", "NetConnection.Connect.Success" }, { "level", "status" } });
            values.insert(values.end(), info.begin(), info.end());
            tapestry::test::Bytes framed;
            tapestry::flowmessage::frame(20, 0, values.data(), uint32_t(values.size()), framed);
            ASSERT_TRUE(tapestry::test::writeMessage(reply, framed));
            replies.push_back(reply);
        }
    };
    ScriptStreamEngine* engine = nullptr;
    auto served = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            answerConnects();
            engine->service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(rendezvous.port) + "/app";
    NetConnectionObject* publishing = connection();
    NetConnectionObject* playing = connection();
    listen(publishing);
    listen(playing);
    // The rendezvous answers in AMF0 and names no encoding.
    set(publishing, "objectEncoding", mvmplus::integerAtom(0));
    set(playing, "objectEncoding", mvmplus::integerAtom(0));
    call(publishing, "connect", { stringAtom(url.c_str()) });
    call(playing, "connect", { stringAtom(url.c_str()) });
    engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(served(
        [&] { return std::count(journal.begin(), journal.end(), "NetConnection.Connect.Success/status") == 2; }));
    // The rendezvous points whoever looks for a peer at the publishing connection.
    tapestry::test::LoopbackAddress publisherAddress(
        uint16_t(publishing->peer->core()->rtmfp()->host().localPort(tapestry::RtmfpHost::kIPv4Interface)));
    rendezvous.listener.redirectTo = &publisherAddress;

    Atom publisher = hold(construct(Ids::NetStream, { publishing->toAtom(), stringAtom("directConnections") }));
    // The publisher's client is asked with the subscriber's own stream; it refuses the first ask.
    std::vector<Atom> asked;
    Atom client = hold(toplevel->objectClass()->newInstance());
    toplevel->setPublicProperty(client, "onPeerConnect", function([&](int32_t argc, Atom* argv) {
        asked.push_back(argc >= 1 ? hold(argv[1]) : mvmplus::undefinedAtom);
        return mvmplus::booleanAtom(asked.size() > 1);
    })->toAtom());
    toplevel->setPublicProperty(publisher, "client", client);
    callMethod(publisher, "publish", { stringAtom("live") });
    Atom player = hold(construct(Ids::NetStream, { playing->toAtom(), get(publishing->toAtom(), "nearID") }));
    std::vector<std::string> heard;
    listenCodes(player, heard);
    auto hasHeard = [&](const char* code) { return std::find(heard.begin(), heard.end(), code) != heard.end(); };
    callMethod(player, "play", { stringAtom("live") });
    ASSERT_TRUE(served([&] { return hasHeard("NetStream.Play.Failed"); })) << "heard " << heard.size();
    EXPECT_FALSE(hasHeard("NetStream.Play.Start"));
    EXPECT_EQ(number(get(publisher, "peerStreams"), "length"), 0.0);
    callMethod(player, "play", { stringAtom("live") });
    ASSERT_TRUE(served([&] { return hasHeard("NetStream.Play.Start"); })) << "heard " << heard.size();
    ASSERT_EQ(asked.size(), 2u);
    Atom peers = get(publishing->toAtom(), "unconnectedPeerStreams");
    ASSERT_EQ(number(peers, "length"), 1.0);
    EXPECT_EQ(asked[0], static_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(peers))->getUintProperty(0))
        << "the client hears the stream that stands for the player";
    EXPECT_EQ(asked[1], asked[0]);
    EXPECT_EQ(number(get(publisher, "peerStreams"), "length"), 1.0);
    EXPECT_EQ(number(get(playing->toAtom(), "unconnectedPeerStreams"), "length"), 0.0)
        << "the publisher's flows answer the player's";

    // The player closes its stream: the publisher's side hears its peer went, and the stream that
    // stood for it leaves both lists.
    callMethod(player, "close");
    ASSERT_TRUE(served(
        [&] { return std::find(journal.begin(), journal.end(), "NetStream.Connect.Closed/status") != journal.end(); }));
    EXPECT_EQ(number(get(publishing->toAtom(), "unconnectedPeerStreams"), "length"), 0.0);
    EXPECT_EQ(number(get(publisher, "peerStreams"), "length"), 0.0);

    // The publisher goes on serving: another stream of the player plays it.
    Atom second = hold(construct(Ids::NetStream, { playing->toAtom(), get(publishing->toAtom(), "nearID") }));
    std::vector<std::string> secondHeard;
    listenCodes(second, secondHeard);
    callMethod(second, "play", { stringAtom("live") });
    ASSERT_TRUE(served([&] {
        return std::find(secondHeard.begin(), secondHeard.end(), "NetStream.Play.Start") != secondHeard.end();
    }));
    EXPECT_EQ(number(get(publisher, "peerStreams"), "length"), 1.0);

    // The connection closed second has a session that the first closed: it lingers before the host
    // ends, and the close does not wait for it.
    mvmplus::RtmfpConnection* publishingRtmfp = publishing->peer->core()->rtmfp();
    mvmplus::RtmfpConnection* playingRtmfp = playing->peer->core()->rtmfp();
    closeTurning(rendezvous,
        [&] {
            call(publishing, "close");
            for (int i = 0; i < 5000 && publishingRtmfp->host().state() != tapestry::RtmfpHost::kClosed; ++i) {
                rendezvous.turn();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(publishingRtmfp->host().state(), tapestry::RtmfpHost::kClosed);
            call(playing, "close");
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetConnection.Connect.Closed/status"), 2);
            EXPECT_NE(playingRtmfp->host().state(), tapestry::RtmfpHost::kClosed) << "its session lingers";
        },
        { publishingRtmfp, playingRtmfp });
    for (tapestry::SendFlow* reply : replies)
        tapestry::releaseObject(reply);
}

// The network step's parts are telemetry spans: each connection's received commands, a local
// connection's media sources, then its streams' decode steps.
TEST_F(NetConnectionTest, TheNetworkStepReportsItsSpans)
{
    struct Spans final : TelemetrySink {
        Spans() { enabled = 1; }
        uint64_t currentTime() override { return 0; }
        void reportSpan(const char* label, uint64_t, bool, int) override { labels.push_back(label); }
        std::vector<std::string> labels;
    } spans;
    NetConnectionObject* nc = connection();
    call(nc, "connect", { mvmplus::nullStringAtom });
    hold(construct(Ids::NetStream, { nc->toAtom() }));
    player.setTelemetry(&spans);
    ScriptStreamEngine::of(core.get())->service();
    player.setTelemetry(nullptr);
    EXPECT_EQ(spans.labels,
        (std::vector<std::string> { ".network.receive.command", ".network.local", ".network.receive.media" }));
}

TEST_F(NetConnectionTest, PlayOptionsConvertToAnOlderModelObject)
{
    test::ClassicTestPlayer classic(f.gc);
    Atom options = hold(construct(Ids::NetStreamPlayOptions));
    toplevel->setPublicProperty(options, "streamName", stringAtom("clip.flv"));
    toplevel->setPublicProperty(options, "transition", stringAtom("stop"));
    toplevel->setPublicProperty(options, "start", mvmplus::numberAtom(core.get(), 2.5));
    mvmplus::atomObject(options)->setAtomProperty(stringAtom("quality"), mvmplus::integerAtom(7));
    mvmplus::atomObject(options)->setAtomProperty(stringAtom("me"), options);

    using tapestry::ScriptAtom;
    using tapestry::ScriptObject;
    ScriptAtom converted;
    mvmplus::playOptionsToScriptAtom(&converted, classic, toplevel, options);
    ScriptObject* object = objectOf(converted);
    ASSERT_NE(object, nullptr);
    auto member = [&](const char* name) {
        ScriptAtom value;
        EXPECT_TRUE(GetMemberByName(classic, object, name, &value)) << name;
        return value;
    };
    for (const char* name : { "streamName", "oldStreamName", "start", "len", "offset", "transition", "quality" })
        member(name);
    EXPECT_EQ(std::string(scriptAtomToStringObject(classic, member("streamName"))->utf8()), "clip.flv");
    EXPECT_EQ(std::string(scriptAtomToStringObject(classic, member("transition"))->utf8()), "stop");
    EXPECT_EQ(member("oldStreamName").bits(), ScriptAtom::kNull) << "an unset name is null";
    EXPECT_EQ(scriptAtomToNumber(classic, member("start")), 2.5);
    EXPECT_EQ(scriptAtomToNumber(classic, member("quality")), 7.0);
    EXPECT_EQ(objectOf(member("me")), object) << "a self-reference refers to the same object";

    ScriptAtom none;
    mvmplus::playOptionsToScriptAtom(&none, classic, toplevel, mvmplus::nullObjectAtom);
    EXPECT_EQ(none.bits(), ScriptAtom::kNull);
    mvmplus::playOptionsToScriptAtom(&none, classic, toplevel, mvmplus::integerAtom(3));
    EXPECT_TRUE(none.isUndefined());
}

class RecordingNetConnectionTest : public NetConnectionTest {
protected:
    RecordingNetConnectionTest()
        : NetConnectionTest(test::bindRecordingApiLibrary)
    {
        mvmplus::api::recordedCalls().clear();
    }
    // The elements of the array of the last recorded invokeWithArgsArray.
    std::vector<Atom> lastArray(uint32_t expectedIndex)
    {
        std::vector<Atom> elements;
        for (auto it = mvmplus::api::recordedCalls().rbegin(); it != mvmplus::api::recordedCalls().rend(); ++it) {
            if (it->methodId != static_cast<int32_t>(mvmplus::api::MethodId::NetConnection_invokeWithArgsArray))
                continue;
            EXPECT_EQ(it->words.at(1), expectedIndex);
            auto* array = reinterpret_cast<mvmplus::ArrayObject*>(it->words.at(2));
            for (uint32_t i = 0; i < array->getLength(); ++i)
                elements.push_back(array->getUintProperty(i));
            break;
        }
        return elements;
    }
};

TEST_F(RecordingNetConnectionTest, ScriptedMembersPassWholeArgumentArrays)
{
    Atom nc = hold(mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(Ids::NetConnection))->toAtom());
    callMethod(nc, "call", { stringAtom("f"), mvmplus::nullObjectAtom });
    std::vector<Atom> values = lastArray(2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(text(values[0]), "f");
    EXPECT_EQ(values[1], mvmplus::nullObjectAtom);

    Atom responder = hold(construct(Ids::Responder, { mvmplus::nullObjectAtom }));
    callMethod(nc, "call", { stringAtom("g"), responder, mvmplus::integerAtom(1), stringAtom("a") });
    values = lastArray(2);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(text(values[0]), "g");
    EXPECT_EQ(values[1], responder);
    EXPECT_EQ(values[2], mvmplus::integerAtom(1));
    EXPECT_EQ(text(values[3]), "a");

    callMethod(nc, "addHeader", { stringAtom("op") });
    values = lastArray(3);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1], mvmplus::falseAtom);
    EXPECT_EQ(values[2], mvmplus::nullObjectAtom);
}

class NetStreamTest : public NetConnectionTest {
protected:
    // The stream engine of the stream tests: each call as "method:value,value,..." (numbers, strings,
    // booleans, null and undefined by their text; this stream as "this"), appended byte counts as
    // "bytes:N" and actions as "action:NAME"; a stream's time is 2.25 s.
    class RecordingStreamEngine final : public NetStreamEngineLink {
    public:
        RecordingStreamEngine(NetStreamTest& owner, std::vector<std::string>& journal)
            : m_owner(owner)
            , m_journal(journal)
        {
            setNetStreamEngineLink(this);
        }
        ~RecordingStreamEngine() override { setNetStreamEngineLink(nullptr); }
        Atom invoke(NetStreamObject* stream, uint32_t method, const std::vector<Atom>& arguments) override
        {
            std::string line = std::to_string(method) + ":";
            for (size_t i = 0; i < arguments.size(); ++i) {
                Atom value = arguments[i];
                line += i ? "," : "";
                if (value == stream->toAtom())
                    line += "this";
                else if (value == mvmplus::nullObjectAtom || value == mvmplus::nullStringAtom)
                    line += "null";
                else
                    line += m_owner.text(value);
            }
            m_journal.push_back(line);
            m_owner.invokeContexts.push_back(m_owner.player.securityContexts().current());
            return method == 300 ? mvmplus::numberAtom(m_owner.core.get(), 2.25) : mvmplus::undefinedAtom;
        }
        void appendBytes(NetStreamObject*, std::vector<uint8_t> bytes) override
        {
            m_journal.push_back("bytes:" + std::to_string(bytes.size()));
        }
        void appendBytesAction(NetStreamObject*, const std::string& action) override
        {
            m_journal.push_back("action:" + action);
        }

    private:
        NetStreamTest& m_owner;
        std::vector<std::string>& m_journal;
    };

    NetConnectionObject* nullConnection()
    {
        NetConnectionObject* nc = connection();
        call(nc, "connect", { mvmplus::nullStringAtom });
        return nc;
    }
    Atom stream(NetConnectionObject* nc, Atom peerId = mvmplus::undefinedAtom)
    {
        std::vector<Atom> arguments { nc ? nc->toAtom() : mvmplus::nullObjectAtom };
        if (peerId != mvmplus::undefinedAtom)
            arguments.push_back(peerId);
        return hold(construct(Ids::NetStream, arguments));
    }
    Atom byteArray(uint32_t length)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        Atom made = hold(cls->construct(0, argv));
        for (uint32_t i = 0; i < length; ++i)
            static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(made))->buffer().writeU8(0x46);
        return made;
    }
    // The engine's lines since the last call.
    std::vector<std::string> sent()
    {
        std::vector<std::string> lines;
        lines.swap(engineJournal);
        return lines;
    }

    std::vector<std::string> engineJournal;
    // The current security context at each call the engine received.
    std::vector<SecurityContext*> invokeContexts;
    RecordingStreamEngine engine { *this, engineJournal };
};

TEST_F(NetStreamTest, ConstructionNeedsAConnectedConnectionAndAServerPeerId)
{
    EXPECT_EQ(thrown([&] { stream(connection()); }), error(mvmplus::kClassArgumentError, 2126));
    EXPECT_EQ(thrown([&] { stream(nullptr); }), error(mvmplus::kClassTypeError, 2007));
    NetConnectionObject* nc = nullConnection();
    struct Case {
        Atom peerId;
        std::string expected;
    } cases[] = {
        { stringAtom("connectToQDX"), "none" },
        { mvmplus::nullStringAtom, "none" },
        { stringAtom("directConnections"), error(mvmplus::kClassArgumentError, 2129) },
        { stringAtom("G:0101"), error(mvmplus::kClassArgumentError, 2129) },
        { stringAtom("connecttoqdx"), error(mvmplus::kClassArgumentError, 2129) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrown([&] { stream(nc, c.peerId); }), c.expected) << text(c.peerId);
    EXPECT_NE(lastMessage.find("connecttoqdx"), std::string::npos) << "2129 names the peer id: " << lastMessage;

    auto* first = static_cast<NetStreamObject*>(mvmplus::atomObject(stream(nc)));
    auto* second = static_cast<NetStreamObject*>(mvmplus::atomObject(stream(nc)));
    EXPECT_EQ(second->streamSerial, first->streamSerial + 1);

    // A stream whose constructor never attached it has no stream behind it.
    mvmplus::ClassClosure* streams = toplevel->apiClass(Ids::NetStream);
    Atom bare = hold(streams->instanceCreator()(streams)->toAtom());
    EXPECT_EQ(thrown([&] { callMethod(bare, "play", { stringAtom("a.flv") }); }), "Error 2154");
    EXPECT_EQ(thrown([&] { get(bare, "soundTransform"); }), "Error 2154");
}

TEST_F(NetStreamTest, PlayChecksItsArgumentsAndSendsMilliseconds)
{
    Atom ns = stream(nullConnection());
    sent();
    EXPECT_EQ(thrown([&] { callMethod(ns, "play"); }), error(mvmplus::kClassArgumentError, 2001));
    EXPECT_NE(lastMessage.find("0, 1"), std::string::npos) << lastMessage;
    EXPECT_EQ(thrown([&] { callMethod(ns, "play", { stringAtom(" ASFUNCTION:f,1") }); }),
        error(mvmplus::kClassSecurityError, 2157));
    EXPECT_NE(lastMessage.find("ASFUNCTION:f,1"), std::string::npos) << lastMessage;
    EXPECT_TRUE(sent().empty()) << "refused calls reach no engine";

    callMethod(ns, "play",
        { stringAtom("clip.flv"), mvmplus::numberAtom(core.get(), 2.5), mvmplus::integerAtom(3), mvmplus::trueAtom,
            stringAtom("dropped") });
    callMethod(ns, "play", { stringAtom("clip.flv"), stringAtom("1.5") });
    EXPECT_EQ(sent(),
        (std::vector<std::string> {
            "202:this,play,null,clip.flv,2500,3000,true", "202:this,play,null,clip.flv,1500" }));
}

TEST_F(NetStreamTest, PlayOptionsNeedAStreamNameAndPassTheSandboxCheck)
{
    Atom ns = stream(nullConnection());
    sent();
    Atom options = hold(construct(Ids::NetStreamPlayOptions));
    callMethod(ns, "play2", { options });
    toplevel->setPublicProperty(options, "transition", stringAtom("STOP"));
    callMethod(ns, "play2", { options });
    EXPECT_TRUE(sent().empty()) << "no stream name, no play";
    toplevel->setPublicProperty(options, "streamName", stringAtom("file:///etc/hosts"));
    callMethod(ns, "play2", { options });
    EXPECT_EQ(sent().size(), 1u) << "a stop skips the sandbox check";
    toplevel->setPublicProperty(options, "transition", stringAtom("switch"));
    EXPECT_EQ(thrown([&] { callMethod(ns, "play2", { options }); }), error(mvmplus::kClassSecurityError, 2148));
    EXPECT_EQ(thrown([&] { callMethod(ns, "play", { stringAtom("file:///etc/hosts") }); }),
        error(mvmplus::kClassSecurityError, 2148));
    EXPECT_NE(lastMessage.find("file:///etc/hosts"), std::string::npos) << lastMessage;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(thrown([&] { callMethod(ns, "play2", { mvmplus::nullObjectAtom }); }),
        error(mvmplus::kClassArgumentError, 2001));
}

// A stream's numbered calls reach the engine in the security context of the code that made the
// stream, whichever code calls, and so do a connection's (its close reports in that context);
// the caller's context is current again afterwards.
TEST_F(NetStreamTest, NumberedCallsRunInTheContextOfTheCodeThatMadeTheObject)
{
    NetConnectionObject* nc = nullConnection();
    Atom ns = stream(nc);
    std::vector<SecurityContext*> statusContexts;
    nc->addEventListener(string("netStatus"), function([&](int32_t, Atom*) {
        statusContexts.push_back(player.securityContexts().current());
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/other.mov", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(&other);
    invokeContexts.clear();
    callMethod(ns, "seek", { mvmplus::numberAtom(core.get(), 1.5) });
    ASSERT_FALSE(invokeContexts.empty());
    EXPECT_EQ(invokeContexts.back(), context.get());
    EXPECT_EQ(player.securityContexts().current(), &other) << "the caller's again";
    call(nc, "close");
    EXPECT_EQ(statusContexts, std::vector<SecurityContext*> { context.get() });
    EXPECT_EQ(player.securityContexts().current(), &other);
    player.securityContexts().setCurrent(context.get());
}

// preloadEmbeddedData checks its options and the stream, needs a null connection (2037 on a server
// connection) and sends "loadMetadata" with the options.
TEST_F(NetStreamTest, PreloadingNeedsOptionsAStreamAndANullConnection)
{
    Atom options = hold(construct(Ids::NetStreamPlayOptions));
    mvmplus::ClassClosure* streams = toplevel->apiClass(Ids::NetStream);
    Atom bare = hold(streams->instanceCreator()(streams)->toAtom());
    EXPECT_EQ(thrown([&] { callMethod(bare, "preloadEmbeddedData", { options }); }), "Error 2154");
    NetConnectionObject* nc = nullConnection();
    Atom ns = stream(nc);
    sent();
    EXPECT_EQ(thrown([&] { callMethod(ns, "preloadEmbeddedData", { mvmplus::nullObjectAtom }); }),
        error(mvmplus::kClassArgumentError, 2001));
    callMethod(ns, "preloadEmbeddedData", { options });
    const std::vector<std::string> lines = sent();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("202:this,loadMetadata,null,", 0), 0u) << lines[0];
    // A server connection (as a transport would leave it) preloads nothing.
    nc->peer->setUri(std::string("rtmp://a.example/app"));
    EXPECT_EQ(thrown([&] { callMethod(ns, "preloadEmbeddedData", { options }); }), "Error 2037");
    EXPECT_TRUE(sent().empty());
}

// A stream's info: null while no engine stream carries it (these streams go to a recording link);
// a stream the constructor never attached raises 2154. The record prints the buffer lengths in
// seconds before the byte lengths. (A played file's info: NetStreamPlaybackTest.)
TEST_F(NetStreamTest, InfoIsARecordOfTheStreamsStatistics)
{
    Atom ns = stream(nullConnection());
    EXPECT_EQ(get(ns, "info"), mvmplus::nullObjectAtom);
    mvmplus::ClassClosure* streams = toplevel->apiClass(Ids::NetStream);
    Atom plain = hold(streams->instanceCreator()(streams)->toAtom());
    EXPECT_EQ(thrown([&] { get(plain, "info"); }), "Error 2154");

    std::vector<Atom> arguments;
    for (int i = 1; i <= 20; ++i)
        arguments.push_back(mvmplus::integerAtom(i));
    Atom made = hold(construct(Ids::NetStreamInfo, arguments));
    EXPECT_EQ(number(made, "SRTT"), 18.0);
    EXPECT_EQ(get(made, "isLive"), mvmplus::trueAtom) << "live unless told";
    EXPECT_EQ(text(callMethod(made, "toString", {})),
        "currentBytesPerSecond=1 byteCount=2 maxBytesPerSecond=3 audioBytesPerSecond=4 audioByteCount=5 "
        "videoBytesPerSecond=6 videoByteCount=7 dataBytesPerSecond=8 dataByteCount=9 playbackBytesPerSecond=10 "
        "droppedFrames=11 audioBufferLength=15 videoBufferLength=16 dataBufferLength=17 audioBufferByteLength=12 "
        "videoBufferByteLength=13 dataBufferByteLength=14 srtt=18 audioLossRate=19 videoLossRate=20 metaData=null "
        "xmpData=null uri=null resourceName=null isLive=true");
}

TEST_F(NetStreamTest, AppendedBytesNeedANullNamePlayedOnANullConnection)
{
    Atom ns = stream(nullConnection());
    const std::string invalid = error(mvmplus::kClassTypeError, 2004);
    EXPECT_EQ(thrown([&] { callMethod(ns, "appendBytes", { byteArray(3) }); }), invalid) << "nothing played yet";
    callMethod(ns, "play", { stringAtom("clip.flv") });
    EXPECT_EQ(thrown([&] { callMethod(ns, "appendBytes", { byteArray(3) }); }), invalid) << "a file plays";
    EXPECT_EQ(thrown([&] { callMethod(ns, "appendBytesAction", { stringAtom("resetBegin") }); }), invalid);

    callMethod(ns, "play", { mvmplus::nullObjectAtom });
    sent();
    Atom read = byteArray(5);
    static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(read))->buffer().setPosition(5);
    callMethod(ns, "appendBytes", { byteArray(0) });
    callMethod(ns, "appendBytes", { read });
    EXPECT_EQ(thrown([&] { callMethod(ns, "appendBytes", { mvmplus::nullObjectAtom }); }), invalid);
    for (const char* action : { "resetBegin", "resetSeek", "endSequence" })
        callMethod(ns, "appendBytesAction", { stringAtom(action) });
    for (const char* action : { "resetbegin", "", "RESETSEEK" })
        EXPECT_EQ(thrown([&] { callMethod(ns, "appendBytesAction", { stringAtom(action) }); }), invalid) << action;
    EXPECT_EQ(sent(),
        (std::vector<std::string> {
            "bytes:0", "bytes:5", "action:resetBegin", "action:resetSeek", "action:endSequence" }))
        << "the whole array goes, whatever its position";
}

TEST_F(NetStreamTest, SettingsAreKeptAsTheStreamStoresThem)
{
    Atom ns = stream(nullConnection());
    Atom transform = hold(construct(Ids::SoundTransform));
    toplevel->setPublicProperty(transform, "volume", mvmplus::numberAtom(core.get(), 0.505));
    toplevel->setPublicProperty(transform, "leftToRight", mvmplus::numberAtom(core.get(), 0.259));
    toplevel->setPublicProperty(ns, "soundTransform", transform);
    toplevel->setPublicProperty(ns, "soundTransform", mvmplus::nullObjectAtom);
    Atom read = get(ns, "soundTransform");
    EXPECT_EQ(mvmplus::atomToNumber(get(read, "volume")), 0.5);
    EXPECT_EQ(mvmplus::atomToNumber(get(read, "leftToRight")), 0.25);
    EXPECT_NE(read, transform);

    EXPECT_EQ(get(ns, "client"), ns) << "without a client the stream is its own";
    EXPECT_EQ(thrown([&] { toplevel->setPublicProperty(ns, "client", mvmplus::nullObjectAtom); }),
        error(mvmplus::kClassTypeError, 2004));
    toplevel->setPublicProperty(ns, "videoStreamSettings", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(ns, "videoStreamSettings"), mvmplus::nullObjectAtom);
    EXPECT_EQ(mvmplus::atomToNumber(get(ns, "objectEncoding")), 3.0);
}

TEST_F(NetStreamTest, ScriptedMembersSendStreamCalls)
{
    Atom ns = stream(nullConnection());
    sent();
    callMethod(ns, "seek", { mvmplus::numberAtom(core.get(), 1.5) });
    callMethod(ns, "pause");
    callMethod(ns, "resume");
    callMethod(ns, "togglePause");
    callMethod(ns, "publish", { stringAtom("live"), stringAtom("") });
    callMethod(ns, "publish", { stringAtom("live"), stringAtom("record") });
    callMethod(ns, "receiveVideoFPS", { mvmplus::integerAtom(15) });
    callMethod(ns, "send", { stringAtom("onCue"), mvmplus::integerAtom(1) });
    callMethod(ns, "step", { mvmplus::integerAtom(-2) });
    toplevel->setPublicProperty(ns, "bufferTime", mvmplus::numberAtom(core.get(), 0.5));
    EXPECT_EQ(sent(),
        (std::vector<std::string> { "202:this,seek,null,1500", "300:", "202:this,pause,null,true,2250",
            "300:", "202:this,pause,null,false,2250", "300:", "202:this,pause,null,undefined,2250",
            "202:this,publish,null,live", "202:this,publish,null,live,record", "202:this,receiveVideo,null,15",
            "3:onCue,1", "453:this,step,null,-2", "4:0.5" }));
    EXPECT_EQ(mvmplus::atomToNumber(get(ns, "time")), 2.25);

    Atom first = callStatic(Ids::NetStream, "createOnPlayStatusCompleteObject", {});
    Atom second = callStatic(Ids::NetStream, "createOnPlayStatusCompleteObject", {});
    EXPECT_NE(first, second);
    EXPECT_EQ(text(get(first, "code")), "NetStream.Play.Complete");
    EXPECT_EQ(text(get(first, "level")), "status");
}

TEST_F(NetStreamTest, AFailedStreamCreationIsRelayedAsAStatusEvent)
{
    Atom ns = stream(nullConnection());
    std::vector<std::string> events;
    auto* object = static_cast<NetStreamObject*>(mvmplus::atomObject(ns));
    object->addEventListener(string("status"), function([&](int32_t, Atom* argv) {
        events.push_back(text(get(get(argv[1], "info"), "code")));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    Atom info = hold(toplevel->objectClass()->newInstance());
    toplevel->setPublicProperty(info, "code", stringAtom("NetConnection.Call.Failed"));
    callMethod(ns, "onStatus", { info });
    EXPECT_EQ(events, (std::vector<std::string> { "NetConnection.Call.Failed" }));
}

// Monitors hear of each new stream and list the live ones, as far as their code may see the code that
// made them: a monitor of another domain that may not reach the stream's hears and lists nothing.
TEST_F(NetStreamTest, MonitorsHearOfAndListTheStreamsTheirCodeMaySee)
{
    SecurityOrigin otherOrigin;
    otherOrigin.kind = 2;
    otherOrigin.url.set("http://b.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/main.mov", 11, 1, false, &otherOrigin, &otherOrigin);
    std::vector<std::string> heard;
    auto monitorIn = [&](SecurityContext* made, const std::string& name) {
        player.securityContexts().setCurrent(made);
        Atom monitor = hold(construct(Ids::NetMonitor));
        static_cast<EventDispatcherObject*>(mvmplus::atomObject(monitor))
            ->addEventListener(string("netStreamCreate"), function([&, name](int32_t, Atom* argv) {
                Atom netStream = get(argv[1], "netStream");
                heard.push_back(name + ":" + text(get(argv[1], "type")) + ":"
                    + (netStream == mvmplus::nullObjectAtom ? "null" : "stream"));
                return mvmplus::undefinedAtom;
            }),
                false, 0, false);
        return monitor;
    };
    Atom own = monitorIn(context.get(), "own");
    Atom foreign = monitorIn(&other, "foreign");
    player.securityContexts().setCurrent(context.get());
    NetConnectionObject* nc = nullConnection();
    Atom first = stream(nc);
    EXPECT_EQ(heard, (std::vector<std::string> { "own:netStreamCreate:stream" }));
    Atom second = stream(nc);
    EXPECT_EQ(heard.size(), 2u);

    auto listed = [&](Atom monitor, SecurityContext* caller) {
        player.securityContexts().setCurrent(caller);
        Atom list = callMethod(monitor, "listStreams", {});
        player.securityContexts().setCurrent(context.get());
        std::vector<Atom> streams;
        for (int32_t i = 0; i < mvmplus::atomToInt32(get(list, "length")); ++i)
            streams.push_back(toplevel->getPublicProperty(list, std::to_string(i).c_str()));
        return streams;
    };
    EXPECT_EQ(listed(own, context.get()), (std::vector<Atom> { first, second })) << "oldest first";
    EXPECT_TRUE(listed(foreign, &other).empty());

    // A stream the other domain makes is heard by its own monitor; the first domain's monitor may
    // not reach it either.
    heard.clear();
    player.securityContexts().setCurrent(&other);
    stream(nullConnection());
    player.securityContexts().setCurrent(context.get());
    EXPECT_EQ(heard, (std::vector<std::string> { "foreign:netStreamCreate:stream" }));
    EXPECT_EQ(listed(foreign, &other).size(), 1u);
    EXPECT_EQ(listed(own, context.get()).size(), 2u);
}

TEST_F(NetStreamTest, ClientCallsReportThrowsOnce)
{
    auto* ns = static_cast<NetStreamObject*>(mvmplus::atomObject(stream(nullConnection())));
    Atom client = hold(toplevel->objectClass()->newInstance());
    int32_t metaDataCalls = 0;
    toplevel->setPublicProperty(client, "onMetaData", function([&](int32_t argc, Atom*) {
        metaDataCalls += argc;
        return mvmplus::undefinedAtom;
    })->toAtom());
    toplevel->setPublicProperty(client, "onPlayStatus",
        function([&](int32_t, Atom*) -> Atom { toplevel->throwTypeError(mvmplus::kErrorInvalidParameter); })->toAtom());
    toplevel->setPublicProperty(ns->toAtom(), "client", client);
    std::vector<std::string> errors;
    ns->addEventListener(string("asyncError"), function([&](int32_t, Atom* argv) {
        errors.push_back(text(get(argv[1], "text")) + " | " + text(get(get(argv[1], "error"), "errorID")));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    EXPECT_TRUE(ns->callScriptMethod("onMetaData", { mvmplus::integerAtom(1) }));
    EXPECT_FALSE(ns->callScriptMethod("onPlayStatus", {}));
    EXPECT_FALSE(ns->callScriptMethod("onCuePoint", {})) << "a missing handler is no call";
    EXPECT_EQ(metaDataCalls, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("2095"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("NetStream"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("| 2004"), std::string::npos) << "the event carries the thrown error: " << errors[0];
}

TEST_F(NetStreamTest, AFailedPlayDropsTheCachedMetadata)
{
    auto* ns = static_cast<NetStreamObject*>(mvmplus::atomObject(stream(nullConnection())));
    std::vector<std::string> events;
    ns->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "info");
        events.push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    Atom metaData = hold(toplevel->objectClass()->newInstance());
    ns->cachedMetaData = metaData;
    ns->cachedXmpData = metaData;
    EXPECT_TRUE(ns->dispatchNetStatus("NetStream.Play.Start", "status"));
    EXPECT_EQ(ns->cachedMetaData, metaData) << "other codes keep the cache";
    EXPECT_TRUE(ns->dispatchNetStatus("netstream.play.streamnotfound", "status"));
    EXPECT_EQ(
        events, (std::vector<std::string> { "NetStream.Play.Start/status", "netstream.play.streamnotfound/status" }));
    EXPECT_EQ(ns->cachedMetaData, mvmplus::undefinedAtom) << "the failure codes match in any case";
    EXPECT_EQ(ns->cachedXmpData, mvmplus::undefinedAtom);
}

TEST_F(RecordingNetConnectionTest, AServerStreamAsksItsConnectionForAStream)
{
    Atom nc = hold(mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(Ids::NetConnection))->toAtom());
    Atom ns = hold(construct(Ids::NetStream, { nc }));
    std::vector<Atom> values = lastArray(2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(text(values[0]), "createStream");
    auto* responder = ResponderObject::fromAtom(values[1]);
    ASSERT_NE(responder, nullptr);
    EXPECT_NE(responder->resultFunction(), nullptr);
    EXPECT_NE(responder->statusFunction(), nullptr);

    mvmplus::api::recordedCalls().clear();
    hold(construct(Ids::NetStream, { nc, stringAtom("directConnections") }));
    EXPECT_TRUE(lastArray(2).empty()) << "only the default peer id asks for a stream";
    (void)ns;
}

// The process's sound output as the stream tests have it: a mixer over a buffer sink, so that a
// stream's sound channel attaches.
class SinkStreamOutput final : public SoundOutput {
public:
    SinkStreamOutput() { mix.setDevice(&sink); }
    ~SinkStreamOutput() override
    {
        mix.stopAll();
        mix.setDevice(nullptr);
    }
    SoundMix* soundMix() override { return &mix; }

    BufferSinkDevice sink;
    SoundMix mix;
};

// Script streams on a null connection played through the stream engine, the player's network step
// driving them and the mixer taking their sound.
class NetStreamPlaybackTest : public NetConnectionTest {
protected:
    NetStreamPlaybackTest()
    {
        player.setSoundOutput(&output);
        localOrigin.kind = kSandboxLocalTrusted;
        localOrigin.url.set("file:///");
        const std::string movie = "file://" + nstest::fixtureDirectory() + "/main.mov";
        localContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, movie.c_str(), 11, 1, false, &localOrigin, &localOrigin);
        player.securityContexts().setCurrent(localContext.get());
    }
    ~NetStreamPlaybackTest() override
    {
        player.securityContexts().setCurrent(nullptr);
        player.setSoundOutput(nullptr);
    }

    // A stream on a new connection (null, or the server URL once it has connected) whose
    // "netStatus" codes go to the journal and whose client keeps the metadata's duration.
    Atom playingStream(const std::string& serverUrl = std::string())
    {
        NetConnectionObject* nc = connection();
        if (serverUrl.empty()) {
            call(nc, "connect", { mvmplus::nullStringAtom });
        } else {
            call(nc, "connect", { stringAtom(serverUrl.c_str()) });
            for (int32_t tick = 0; tick < 2000 && get(nc->toAtom(), "connected") != mvmplus::trueAtom; ++tick) {
                player.doNetwork(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        Atom ns = hold(construct(Ids::NetStream, { nc->toAtom() }));
        static_cast<NetStreamObject*>(mvmplus::atomObject(ns))
            ->addEventListener(string("netStatus"), function([this](int32_t, Atom* argv) {
                journal.push_back(text(get(get(argv[1], "info"), "code")));
                return mvmplus::undefinedAtom;
            }),
                false, 0, false);
        Atom client = hold(toplevel->objectClass()->newInstance());
        toplevel->setPublicProperty(client, "onMetaData", function([this](int32_t argc, Atom* argv) {
            if (argc >= 1)
                durations.push_back(number(argv[1], "duration"));
            return mvmplus::undefinedAtom;
        })->toAtom());
        // "onPlayStatus CODE" ("onPlayStatus undefined" for a value that is not an object).
        toplevel->setPublicProperty(client, "onPlayStatus", function([this](int32_t argc, Atom* argv) {
            Atom info = argc >= 1 ? argv[1] : mvmplus::undefinedAtom;
            const bool object = mvmplus::atomIsObject(info) && !mvmplus::atomIsNullOrUndefined(info);
            journal.push_back("onPlayStatus " + (object ? text(get(info, "code")) : text(info)));
            return mvmplus::undefinedAtom;
        })->toAtom());
        toplevel->setPublicProperty(ns, "client", client);
        return ns;
    }
    // A 64 by 48 Video with the stream attached.
    Atom attachedVideo(Atom ns)
    {
        Atom video = hold(construct(Ids::Video, { mvmplus::integerAtom(64), mvmplus::integerAtom(48) }));
        callMethod(video, "attachNetStream", { ns });
        return video;
    }
    static NetStreamCore* engineOf(Atom ns)
    {
        return static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    }
    // Starts nginx, with a clip of the seconds made by ffmpeg in its vod folder as "clip.flv" (none
    // for 0); what keeps the test from running, or nothing.
    std::string startNginx(std::unique_ptr<test::NginxRtmp>& server, double clipSeconds)
    {
        if (!test::NginxRtmp::available())
            return "nginx with its RTMP module is not installed (scripts/setup installs it)";
        const std::vector<uint8_t> flv = nstest::makeFlv("avc", clipSeconds ? clipSeconds : 1.0);
        if (flv.empty())
            return "ffmpeg cannot make the file";
        server = std::make_unique<test::NginxRtmp>();
        if (clipSeconds)
            std::ofstream(server->vodFolder() / "clip.flv", std::ios::binary)
                .write(reinterpret_cast<const char*>(flv.data()), std::streamsize(flv.size()));
        return std::string();
    }
    // nginx started as startNginx does, and a stream of playingStream on a connection to its
    // application (serverEngine stays null when nginx did not start or the connection did not
    // connect); what keeps the test from running, or nothing.
    std::string startServerStream(double clipSeconds, const char* application)
    {
        if (std::string reason = startNginx(nginx, clipSeconds); !reason.empty())
            return reason;
        if (nginx->port() > 0) {
            serverStream = playingStream(nginx->url(application));
            serverEngine = engineOf(serverStream);
        }
        return std::string();
    }
    // Runs the player's network step until the journal holds the code (at most about ten seconds),
    // the mixer taking one buffer of the streams' sound between ticks.
    bool tickUntil(Atom, const char* code)
    {
        for (int32_t tick = 0; tick < 2000; ++tick) {
            player.doNetwork(false);
            if (std::find(journal.begin(), journal.end(), code) != journal.end())
                return true;
            output.mix.fillBuffer(tick & 1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<test::NginxRtmp> nginx;
    Atom serverStream = mvmplus::undefinedAtom;
    NetStreamCore* serverEngine = nullptr;
    SinkStreamOutput output;
    SecurityOrigin localOrigin;
    std::unique_ptr<SecurityContext> localContext;
    std::vector<double> durations;
};

TEST_F(NetStreamPlaybackTest, AnFlvFilePlaysThroughANullConnection)
{
    if (nstest::makeFlv("avc", 1.0).empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string url = "file://" + nstest::fixtureDirectory() + "/avc-1000.flv";
    Atom ns = playingStream();
    int32_t renders = 0;
    static_cast<NetStreamObject*>(mvmplus::atomObject(ns))
        ->addEventListener(string("render"), function([&renders](int32_t, Atom*) {
            ++renders;
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
    callMethod(ns, "play", { stringAtom(url.c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    auto start = std::find(journal.begin(), journal.end(), "NetStream.Play.Start");
    ASSERT_NE(start, journal.end()) << ::testing::PrintToString(journal);
    EXPECT_LT(
        start - journal.begin(), std::find(journal.begin(), journal.end(), "NetStream.Play.Stop") - journal.begin());
    EXPECT_GT(renders, 0) << "a presented frame is a render event";
    ASSERT_EQ(durations.size(), 1u) << "onMetaData reached the client once";
    EXPECT_NEAR(durations[0], 1.0, 0.1);
    EXPECT_GT(number(ns, "time"), 0.5) << "the stream time comes from the engine";
    EXPECT_GT(number(ns, "decodedFrames"), 0.0);
    // Its statistics: the file's metadata object, the same object on a second read, not live (a
    // played file is a recording), the played URL as its resource name, the loss rates the stream
    // keeps and the video bytes still in its pipeline.
    auto* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    engine->setLossRate(9, 0.25);
    engine->pipelineVideoBytes = 700;
    Atom info = get(ns, "info");
    ASSERT_TRUE(mvmplus::atomIsObject(info));
    EXPECT_NEAR(number(get(info, "metaData"), "duration"), 1.0, 0.1);
    EXPECT_EQ(get(get(ns, "info"), "metaData"), get(info, "metaData"));
    EXPECT_EQ(get(info, "xmpData"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(info, "isLive"), mvmplus::falseAtom);
    EXPECT_EQ(text(get(info, "resourceName")), url);
    EXPECT_EQ(number(info, "SRTT"), 0.0);
    EXPECT_EQ(number(info, "videoLossRate"), 0.25);
    EXPECT_EQ(number(info, "audioLossRate"), 0.0);
    EXPECT_EQ(number(info, "videoBufferByteLength"), engine->bufferByteLength(1, false) + 700);
    // A closed stream keeps no metadata: its info has none.
    Atom kept = get(info, "metaData");
    callMethod(ns, "close", {});
    EXPECT_EQ(get(get(ns, "info"), "metaData"), mvmplus::nullObjectAtom);
    EXPECT_NE(kept, mvmplus::nullObjectAtom);
    // The mixer took the stream's decoded sine tone: the sink heard more than silence.
    const auto loud = std::count_if(output.sink.samples.begin(), output.sink.samples.end(),
        [](int16_t sample) { return sample > 1000 || sample < -1000; });
    EXPECT_GT(loud, 10000);
}

TEST_F(NetStreamPlaybackTest, TheEnginesStatusReachesScriptWithItsDescriptionAndExtras)
{
    Atom ns = playingStream();
    auto* object = static_cast<NetStreamObject*>(mvmplus::atomObject(ns));
    std::vector<std::string> events;
    object->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "info");
        std::string line = text(get(info, "code"));
        Atom description = get(info, "description");
        if (description != mvmplus::undefinedAtom)
            line += " [" + text(description) + "]";
        if (get(info, "seekPoint") != mvmplus::undefinedAtom)
            line += " seekPoint=" + std::to_string(number(info, "seekPoint"));
        events.push_back(line);
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    // Appended data: a pause is told with its description.
    callMethod(ns, "play", { mvmplus::nullObjectAtom });
    callMethod(ns, "pause", {});
    callMethod(ns, "resume", {});
    tapestry::NetStreamCore* engine = object->engineStream();
    ASSERT_NE(engine, nullptr);
    engine->sendStatus("NetStream.Seek.Notify", "status", nullptr, nullptr, nullptr, { { "seekPoint", 2.5 } });
    EXPECT_EQ(events,
        (std::vector<std::string> { "NetStream.Pause.Notify [Pausing]", "NetStream.Unpause.Notify [Unpausing]",
            "NetStream.Seek.Notify seekPoint=2.500000" }));
}

// A data message reaches the client's handler and, for a movie of content version 12, also a
// "mediaTypeData" event with the handler's name, its values and the message's time; a movie of
// version 11 hears no event. At the end of the file a version-12 movie's client hears
// "onPlayStatus" with the play-complete object, and its listeners a "mediaTypeData" event for it at
// the stream's time.
TEST_F(NetStreamPlaybackTest, DataMessagesAreDataEventsFromVersion12)
{
    if (nstest::makeFlv("avc", 1.0).empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string url = "file://" + nstest::fixtureDirectory() + "/avc-1000.flv";
    const std::string movie = "file://" + nstest::fixtureDirectory() + "/main.mov";
    SecurityContext version12(
        &player.securityContexts(), nullptr, movie.c_str(), 12, 1, false, &localOrigin, &localOrigin);
    std::vector<std::string> events;
    double completeTime = -1;
    auto listen = [&](Atom ns) {
        static_cast<NetStreamObject*>(mvmplus::atomObject(ns))
            ->addEventListener(string("mediaTypeData"), function([&](int32_t, Atom* argv) {
                Atom info = get(argv[1], "info");
                Atom args = get(info, "args");
                const std::string handler = text(get(info, "handler"));
                const double timestamp = number(argv[1], "timestamp");
                events.push_back(handler + " " + text(get(argv[1], "type")) + " "
                    + (handler == "onPlayStatus" ? text(get(get(args, "0"), "code")) : std::to_string(timestamp)) + " "
                    + text(get(args, "length")) + " " + text(get(argv[1], "bubbles")) + " "
                    + text(get(argv[1], "cancelable")));
                if (handler == "onPlayStatus")
                    completeTime = timestamp;
                else
                    EXPECT_NEAR(number(get(args, "0"), "duration"), 1.0, 0.1);
                return mvmplus::undefinedAtom;
            }),
                false, 0, false);
    };
    for (const int32_t version : { 12, 11 }) {
        SCOPED_TRACE(version);
        events.clear();
        durations.clear();
        journal.clear();
        player.securityContexts().setCurrent(version == 12 ? &version12 : localContext.get());
        player.setContentVersionOverride(version);
        Atom ns = playingStream();
        listen(ns);
        callMethod(ns, "play", { stringAtom(url.c_str()) });
        ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
        EXPECT_EQ(durations.size(), 1u) << "the client's handler runs in both";
        if (version == 12) {
            ASSERT_TRUE(tickUntil(ns, "onPlayStatus NetStream.Play.Complete")) << ::testing::PrintToString(journal);
            EXPECT_EQ(events,
                (std::vector<std::string> { "onMetaData mediaTypeData 0.000000 1 false false",
                    "onPlayStatus mediaTypeData NetStream.Play.Complete 1 false false" }));
            EXPECT_GT(completeTime, 0.5) << "at the stream's time";
        } else {
            for (int32_t tick = 0; tick < 10; ++tick)
                player.doNetwork(false);
            EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "onPlayStatus NetStream.Play.Complete"), 0);
        }
        callMethod(ns, "close", {});
    }
    player.setContentVersionOverride(0);
    player.securityContexts().setCurrent(localContext.get());
}

// Preloading a file's embedded data delivers its metadata to the client and then "onPlayStatus"
// (its value undefined) with nothing decoded.
TEST_F(NetStreamPlaybackTest, PreloadingDeliversTheEmbeddedDataThenThePlayStatus)
{
    if (nstest::makeFlv("avc", 1.0).empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string url = "file://" + nstest::fixtureDirectory() + "/avc-1000.flv";
    Atom ns = playingStream();
    Atom options = hold(construct(Ids::NetStreamPlayOptions));
    toplevel->setPublicProperty(options, "streamName", stringAtom(url.c_str()));
    callMethod(ns, "preloadEmbeddedData", { options });
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->loadMetadataPending);
    ASSERT_TRUE(tickUntil(ns, "onPlayStatus undefined")) << ::testing::PrintToString(journal);
    EXPECT_FALSE(engine->loadMetadataPending);
    ASSERT_EQ(durations.size(), 1u) << "the metadata came first";
    EXPECT_NEAR(durations[0], 1.0, 0.1);
    EXPECT_EQ(number(ns, "decodedFrames"), 0.0) << "nothing decoded while preloading";
    EXPECT_NEAR(number(get(get(ns, "info"), "metaData"), "duration"), 1.0, 0.1) << "the metadata is kept";
    callMethod(ns, "close", {});
}

TEST_F(NetStreamPlaybackTest, PlayOptionsReachTheEngineAsTheObjectItReads)
{
    if (nstest::makeFlv("avc", 1.0).empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string url = "file://" + nstest::fixtureDirectory() + "/avc-1000.flv";
    Atom ns = playingStream();
    Atom options = hold(construct(Ids::NetStreamPlayOptions));
    toplevel->setPublicProperty(options, "streamName", stringAtom(url.c_str()));
    toplevel->setPublicProperty(options, "transition", stringAtom("reset"));
    callMethod(ns, "play2", { options });
    EXPECT_TRUE(tickUntil(ns, "NetStream.Play.Start")) << ::testing::PrintToString(journal);
}

// A script NetConnection against nginx's RTMP module on loopback: the connect succeeds, a NetStream
// on it gets its stream from the server, its play goes out, and what the server says of the play in
// its user control messages (begin, recorded, the end of the stream) reaches the engine stream,
// whose statistics count the media that came. A network change the player's network monitor finds
// the socket unusable after closes the connection.
TEST_F(NetStreamPlaybackTest, AServerStreamOnNginxHearsItsStreamEvents)
{
    std::unique_ptr<test::NginxRtmp> nginx;
    if (const std::string reason = startNginx(nginx, 1.0); !reason.empty())
        GTEST_SKIP() << reason;
    test::NginxRtmp& server = *nginx;
    ASSERT_GT(server.port(), 0) << "nginx did not start";
    auto tickWhile = [&](const std::function<bool()>& waiting) {
        for (int32_t tick = 0; tick < 2000 && waiting(); ++tick) {
            player.doNetwork(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !waiting();
    };

    NetConnectionObject* nc = connection();
    listen(nc);
    call(nc, "connect", { stringAtom(server.url("vod").c_str()) });
    ASSERT_TRUE(tickWhile([&] { return journal.empty(); })) << "no status";
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Success/status" });
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::trueAtom);
    // The receive thread is among the player's threads: a paused player suspends it.
    ASSERT_NE(nc->peer->core()->rtmp(), nullptr);
    TSafeThread& receive = nc->peer->core()->rtmp()->receiveThread();
    EXPECT_TRUE(player.threads().contains(&receive));
    player.pause();
    EXPECT_TRUE(receive.isSuspendRequested());
    player.resume();
    EXPECT_FALSE(receive.isSuspendRequested());
    // The device's network changes: the connection hears of it.
    struct Monitor final : NetworkChangeMonitor {
        using NetworkChangeMonitor::NetworkChangeMonitor;
        void start() override { }
        void stop() override { }
    } monitor(&player);
    journal.clear();
    monitor.onNetworkChanged();
    EXPECT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.NetworkChange/status" });
    journal.clear();

    Atom ns = hold(construct(Ids::NetStream, { nc->toAtom() }));
    NetStreamCore* engine = engineOf(ns);
    ASSERT_NE(engine, nullptr);
    // A stream over a server connection keeps its jitter-buffer setting.
    toplevel->setPublicProperty(ns, "useJitterBuffer", mvmplus::trueAtom);
    EXPECT_EQ(get(ns, "useJitterBuffer"), mvmplus::trueAtom);
    EXPECT_TRUE(engine->usesJitterBuffer());
    toplevel->setPublicProperty(ns, "useJitterBuffer", mvmplus::falseAtom);
    callMethod(ns, "play", { stringAtom("clip.flv") });
    // The stream events change the buffer manager on the receive thread, under its lock.
    const auto buffer = [engine](bool BufferManager::*flag) {
        StreamLock held(engine->bufferManager.lock);
        return engine->bufferManager.*flag;
    };
    ASSERT_TRUE(tickWhile([&] { return !buffer(&BufferManager::endOfStream); })) << "no end of the stream";
    EXPECT_GT(engine->streamId, 0u) << "the server's stream";
    EXPECT_TRUE(engine->playStarted) << "stream begin";
    EXPECT_TRUE(buffer(&BufferManager::recorded)) << "a recorded stream";
    EXPECT_GT(engine->statistics.byteCount(9), 0u) << "the stream counted the video the server sent";

    // A network change after which the player's network monitor finds the socket unusable closes it.
    struct Refusing final : PlayerNetworkMonitor {
        bool isUsable(const IpAddress*) override { return false; }
    };
    player.setNetworkMonitor(std::make_unique<Refusing>());
    journal.clear();
    monitor.onNetworkChanged();
    ASSERT_TRUE(tickWhile([&] { return journal.size() < 2; })) << ::testing::PrintToString(journal);
    EXPECT_EQ(journal,
        (std::vector<std::string> {
            "NetConnection.Connect.NetworkChange/status", "NetConnection.Connect.Closed/status" }));
    EXPECT_EQ(get(nc->toAtom(), "connected"), mvmplus::falseAtom);
}

// A recorded FLV of nginx's vod folder played from script: the server's media reaches the
// stream's playback, the Video gets decoded pictures, the stream's time advances, and the server's
// metadata reaches the client.
TEST_F(NetStreamPlaybackTest, ARecordedFileFromNginxPlaysIntoAVideo)
{
    if (const std::string reason = startServerStream(1.0, "vod"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    Atom ns = serverStream;
    NetStreamCore* engine = serverEngine;
    Atom video = attachedVideo(ns);
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    callMethod(ns, "play", { stringAtom("clip.flv") });
    ASSERT_TRUE(tickUntil(ns, "onPlayStatus NetStream.Play.Complete")) << ::testing::PrintToString(journal);
    // The server's statuses reach the stream as they came: the play starts, the server stops
    // sending, and its Play.Complete waits until playback has played out.
    const auto at = [&](const char* code) { return std::find(journal.begin(), journal.end(), code) - journal.begin(); };
    EXPECT_LT(at("NetStream.Play.Start"), at("NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    EXPECT_LT(at("NetStream.Play.Stop"), at("onPlayStatus NetStream.Play.Complete"));
    EXPECT_TRUE(engine->inputEndedNet) << "Play.Stop after Play.Start ends the input";
    EXPECT_GT(number(ns, "decodedFrames"), 5.0) << ::testing::PrintToString(journal);
    EXPECT_GT(number(ns, "time"), 0.5) << "the stream time advances with the server's media";
    ASSERT_EQ(durations.size(), 1u) << "the server's onMetaData reached the client once";
    EXPECT_NEAR(durations[0], 1.0, 0.1);
    BitmapBits* frame = object->node()->bitmapCore();
    ASSERT_NE(frame, nullptr) << "the pictures reach the node's frame bitmap";
    EXPECT_TRUE(frame->hasBits());
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoWidth")), 64);
    object->node()->destroy();
}

// A live stream ffmpeg publishes into nginx, played from script with bufferTime 0: the media goes
// through the live delay tracker (zero-buffer mode) and the Video gets decoded pictures while the
// publisher still sends.
TEST_F(NetStreamPlaybackTest, ALiveStreamFromNginxPlaysWithBufferTimeZero)
{
    if (const std::string reason = startServerStream(0, "live"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    Atom ns = serverStream;
    NetStreamCore* engine = serverEngine;
    test::LoopbackPeer publisher({ "/bin/sh", "-c",
        "echo 1; exec /usr/bin/timeout 30 /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi -i "
        "testsrc=size=64x48:rate=10 -t 8 -c:v libx264 -preset ultrafast -tune zerolatency -g 10 -pix_fmt yuv420p "
        "-f flv "
            + nginx->url("live") + "/x >/dev/null 2>&1" });
    Atom video = attachedVideo(ns);
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    toplevel->setPublicProperty(ns, "bufferTime", mvmplus::numberAtom(core.get(), 0));
    callMethod(ns, "play", { stringAtom("x") });
    for (int32_t tick = 0; tick < 1200 && number(ns, "decodedFrames") < 10; ++tick) {
        player.doNetwork(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(number(ns, "decodedFrames"), 10.0) << ::testing::PrintToString(journal);
    EXPECT_TRUE(engine->zeroBufferMode) << "a live stream without a buffer time";
    EXPECT_EQ(durations.size(), 1u) << "the publisher's metadata, delivered from the live delay tracker";
    EXPECT_EQ(engine->bufferTime, 0u);
    EXPECT_FALSE(engine->bufferManager.recorded);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "NetStream.Play.Start"), journal.end())
        << ::testing::PrintToString(journal);
    EXPECT_GT(number(ns, "time"), 0.0);
    BitmapBits* frame = object->node()->bitmapCore();
    ASSERT_NE(frame, nullptr) << "the pictures reach the node's frame bitmap";
    EXPECT_TRUE(frame->hasBits());
    callMethod(ns, "close", {});
    object->node()->destroy();
}

// A script NetStream publishing into nginx's live application: with a bufferTime the frames a
// camera's encoder makes wait in the stream's publish queue, the connection's writer pulls them from
// there, and a second connection's stream playing the name decodes them; without one they go on the
// video channel.
TEST_F(NetStreamPlaybackTest, WhatAScriptStreamPublishesReachesAnotherSession)
{
    if (const std::string reason = startNginx(nginx, 0); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_GT(nginx->port(), 0) << "nginx did not start";
    for (const double bufferTime : { 1.0, 0.0 }) {
        SCOPED_TRACE(bufferTime);
        journal.clear();
        const std::string name = bufferTime > 0 ? "queued" : "direct";
        Atom publisher = playingStream(nginx->url("live"));
        NetStreamCore* sender = engineOf(publisher);
        ASSERT_NE(sender, nullptr) << "the publisher's connection did not connect";
        toplevel->setPublicProperty(publisher, "bufferTime", mvmplus::numberAtom(core.get(), bufferTime));
        callMethod(publisher, "publish", { stringAtom(name.c_str()) });
        ASSERT_TRUE(tickUntil(publisher, "NetStream.Publish.Start")) << ::testing::PrintToString(journal);
        EXPECT_EQ(sender->publishQueue.isEnabled(), bufferTime > 0);
        EXPECT_EQ(sender->publishQueue.streamId, sender->streamId) << "the queue stamps the stream's id";

        Atom viewer = playingStream(nginx->url("live"));
        ASSERT_NE(engineOf(viewer), nullptr);
        Atom video = attachedVideo(viewer);
        toplevel->setPublicProperty(viewer, "bufferTime", mvmplus::numberAtom(core.get(), 0));
        callMethod(viewer, "play", { stringAtom(name.c_str()) });

        // The camera's clock: a frame every 66 ms.
        uint32_t cameraMs = 1000;
        SorensonEncoder encoder([&cameraMs] { return cameraMs; });
        std::vector<uint8_t> pixels(64 * 48 * 4);
        double queuedSeen = 0;
        for (int32_t frame = 0; frame < 300 && number(viewer, "decodedFrames") < 10; ++frame) {
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t(i * 3 + size_t(frame) * 11);
            CameraFrame captured;
            captured.width = 64;
            captured.height = 48;
            captured.pixels = pixels.data();
            captured.quality = 80;
            captured.keyFrameInterval = 10;
            int32_t quality = 0;
            cameraMs += 66;
            if (MediaMessage* message = encoder.encode(captured, &quality))
                sender->sendOutgoing(message, 1, true);
            queuedSeen = std::max(queuedSeen, sender->publishQueue.queuedBytes(1));
            for (int32_t tick = 0; tick < 6; ++tick) {
                player.doNetwork(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_GE(number(viewer, "decodedFrames"), 10.0) << ::testing::PrintToString(journal);
        EXPECT_GT(engineOf(viewer)->statistics.byteCount(9), 0u);
        EXPECT_EQ(queuedSeen > 0, bufferTime > 0) << "only a stream with a bufferTime queues";
        EXPECT_EQ(sender->publishQueue.queuedBytes(1), 0.0) << "the writer took what was queued";
        callMethod(viewer, "close", {});
        callMethod(publisher, "close", {});
        static_cast<VideoObject*>(DisplayObject::fromAtom(video))->node()->destroy();
    }
}

class ToneMicrophones final : public MicrophoneManager {
public:
    ToneMicrophones()
    {
        makePlainRecorder
            = [](CoreMicrophone& device) -> PlatformMicrophone* { return new test::RealTimeTone(&device, 500); };
    }
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return "tone"; }
    int32_t deviceCount() override { return 1; }
};

// The player's platform factory gives it the tone microphone.
class ToneMicrophoneFactory final : public PlayerPlatformFactory {
public:
    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override
    {
        return std::make_unique<PlayerCaptureDevices>(player, std::make_shared<ToneMicrophones>());
    }
};

// The frequency of the 16-bit samples in raw, from the sample `from` on.
double toneFrequency(const std::string& raw, size_t from, int32_t rate)
{
    std::vector<int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return test::zeroCrossingFrequency(s.data(), from, s.size(), rate);
}

// What ffmpeg writes to its output for the arguments (input and output options, the output being
// standard output), read on a thread of its own while the player's network step runs and `meanwhile`
// is called every few milliseconds.
template <typename Player>
std::string readWithFfmpegWhile(Player& player, const std::string& arguments, const std::function<void()>& meanwhile)
{
    std::string raw;
    std::atomic<bool> read { false };
    std::thread ffmpeg([&] {
        const std::string command = "timeout -s KILL 20 /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error "
                                    "-rw_timeout 3000000 "
            + arguments + " - 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                raw.append(buffer, n);
            ::pclose(pipe);
        }
        read = true;
    });
    while (!read) {
        meanwhile();
        player.doNetwork(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ffmpeg.join();
    return raw;
}

// attachAudio on a script NetStream publishing into nginx: the microphone captures while the stream
// holds it, its packets go out as the stream's audio, and ffmpeg reading the stream back decodes the
// tone. Detaching (null) lets the capture stop.
TEST_F(NetStreamPlaybackTest, AnAttachedMicrophoneIsPublished)
{
    if (const std::string reason = startNginx(nginx, 0); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_GT(nginx->port(), 0) << "nginx did not start";
    player.installPlatformFactory(std::make_unique<ToneMicrophoneFactory>());
    MicrophoneInstanceManager& microphones = *player.captureDevices().microphones();
    Atom publisher = playingStream(nginx->url("live"));
    NetStreamCore* sender = engineOf(publisher);
    ASSERT_NE(sender, nullptr) << "the publisher's connection did not connect";
    Atom mic = hold(callStatic(mvmplus::api::ClassNumber::Microphone, "getMicrophone", {}));
    ASSERT_TRUE(mvmplus::atomIsObject(mic));
    toplevel->setPublicProperty(mic, "codec", stringAtom("pcmu"));
    callMethod(mic, "setSilenceLevel", { mvmplus::integerAtom(0) });
    callMethod(publisher, "attachAudio", { mic });
    MicrophoneInstance* instance = microphones.instances()[0];
    EXPECT_EQ(instance->uses(), 1);
    callMethod(publisher, "publish", { stringAtom("mic") });
    ASSERT_TRUE(tickUntil(publisher, "NetStream.Publish.Start")) << ::testing::PrintToString(journal);

    // ffmpeg reads two seconds of the stream's sound while the player's network step runs.
    const std::string raw = readWithFfmpegWhile(
        player, "-i '" + nginx->url("live") + "/mic' -t 2 -map 0:a:0 -f s16le -ac 1 -ar 8000", [] {});
    if (const char* dump = std::getenv("MICROPHONE_PUBLISH_DUMP"))
        std::ofstream(dump, std::ios::binary) << raw;
    EXPECT_GT(sender->statistics.byteCount(8), 0u) << "the stream sent audio";
    ASSERT_GE(raw.size(), size_t(8000)) << "ffmpeg decoded too little";
    EXPECT_NEAR(toneFrequency(raw, raw.size() / 4, 8000), 500, 1.0);

    callMethod(publisher, "attachAudio", { mvmplus::nullObjectAtom });
    EXPECT_EQ(instance->uses(), 0);
    EXPECT_FALSE(instance->device().thread().isRunning()) << "the last consumer went: the capture stopped";
    callMethod(publisher, "close", {});
    player.installPlatformFactory(nullptr);
}

// The player's platform factory gives it one synthetic camera, whose frames the test hands over.
class OneCameraFactory final : public PlayerPlatformFactory {
public:
    SyntheticCameraSource* source = nullptr;
    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override
    {
        auto devices = std::make_shared<CameraDeviceManager>([this] {
            std::vector<std::unique_ptr<CaptureSource>> list;
            auto made = std::make_unique<SyntheticCameraSource>();
            made->setManualFrames(true);
            source = made.get();
            list.push_back(std::move(made));
            return list;
        });
        return std::make_unique<PlayerCaptureDevices>(player, nullptr, devices);
    }
};

// The PSNR of a decoded RGB picture against the synthetic pattern at its best place (the bars move
// one bar width every eight frames, so one of eight shifts is the frame the picture came from).
double patternPsnr(const uint8_t* rgb, int32_t width, int32_t height)
{
    double best = 0;
    for (int64_t phase = 0; phase < 8; ++phase) {
        double squared = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // ffmpeg's rows run top first; the pattern counts rows from the bottom.
                const uint32_t want = SyntheticCameraSource::patternPixel(phase * 8, x, height - 1 - y, width);
                const uint8_t* got = rgb + (size_t(y) * width + x) * 3;
                const int32_t channels[3]
                    = { int32_t(want >> 16 & 0xff), int32_t(want >> 8 & 0xff), int32_t(want & 0xff) };
                for (int32_t c = 0; c < 3; ++c) {
                    const double d = double(got[c]) - channels[c];
                    squared += d * d;
                }
            }
        }
        const double mse = squared / (double(width) * height * 3);
        best = std::max(best, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    return best;
}

// attachCamera on a script NetStream publishing into nginx: the camera captures while the stream
// holds it, each new frame goes out as a Sorenson picture, and ffmpeg reading the stream back
// decodes the colour bars. Detaching (null) lets the capture stop.
TEST_F(NetStreamPlaybackTest, AnAttachedCameraIsPublished)
{
    if (const std::string reason = startNginx(nginx, 0); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_GT(nginx->port(), 0) << "nginx did not start";
    auto factory = std::make_unique<OneCameraFactory>();
    OneCameraFactory* cameras = factory.get();
    player.installPlatformFactory(std::move(factory));
    Atom publisher = playingStream(nginx->url("live"));
    NetStreamCore* sender = engineOf(publisher);
    ASSERT_NE(sender, nullptr) << "the publisher's connection did not connect";
    Atom camera = hold(callStatic(mvmplus::api::ClassNumber::Camera, "getCamera", {}));
    ASSERT_TRUE(mvmplus::atomIsObject(camera));
    callMethod(camera, "setMode",
        { mvmplus::integerAtom(160), mvmplus::integerAtom(120), mvmplus::numberAtom(core.get(), 15) });
    callMethod(camera, "setQuality", { mvmplus::integerAtom(0), mvmplus::integerAtom(100) });
    callMethod(publisher, "attachCamera", { camera });
    CameraInstance* instance = player.captureDevices().cameras()->instances()[0].get();
    ASSERT_EQ(instance->streams().size(), 1u);
    callMethod(publisher, "publish", { stringAtom("camera") });
    ASSERT_TRUE(tickUntil(publisher, "NetStream.Publish.Start")) << ::testing::PrintToString(journal);
    EXPECT_TRUE(instance->started());
    ASSERT_NE(cameras->source, nullptr);

    // ffmpeg reads a few pictures of the stream while the camera gives a frame every 70 ms and the
    // player's network step runs.
    auto lastFrame = std::chrono::steady_clock::now();
    const std::string raw = readWithFfmpegWhile(
        player, "-i '" + nginx->url("live") + "/camera' -frames:v 4 -map 0:v:0 -f rawvideo -pix_fmt rgb24", [&] {
            if (std::chrono::steady_clock::now() - lastFrame > std::chrono::milliseconds(70)) {
                cameras->source->nextFrame();
                lastFrame = std::chrono::steady_clock::now();
            }
        });
    EXPECT_GT(sender->statistics.byteCount(9), 0u) << "the stream sent video";
    constexpr size_t kPicture = size_t(160) * 120 * 3;
    ASSERT_GE(raw.size(), kPicture) << "ffmpeg decoded no picture";
    const double psnr = patternPsnr(
        reinterpret_cast<const uint8_t*>(raw.data()) + raw.size() / kPicture * kPicture - kPicture, 160, 120);
    EXPECT_GE(psnr, 35.0);
    std::printf("the published picture against the pattern: %.1f dB\n", psnr);

    callMethod(publisher, "attachCamera", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(instance->streams().empty());
    EXPECT_FALSE(instance->started()) << "the last consumer went: the capture stopped";
    callMethod(publisher, "close", {});
    player.installPlatformFactory(nullptr);
}

// Loopback: the movie hears its microphone on the player's mixer (the sink here), G.711 decoded
// and converted to the mixer's rate with the tone's frequency and the microphone's sound
// transform; turning it off lets the capture stop.
TEST_F(NetStreamPlaybackTest, AMicrophoneLoopedBackPlaysOnTheMixer)
{
    player.installPlatformFactory(std::make_unique<ToneMicrophoneFactory>());
    MicrophoneInstanceManager& microphones = *player.captureDevices().microphones();
    Atom mic = hold(callStatic(mvmplus::api::ClassNumber::Microphone, "getMicrophone", {}));
    ASSERT_TRUE(mvmplus::atomIsObject(mic));
    toplevel->setPublicProperty(mic, "codec", stringAtom("pcmu"));
    callMethod(mic, "setSilenceLevel", { mvmplus::integerAtom(0) });
    // Played at half the volume: the transform the microphone appends reaches the player.
    Atom transform = get(mic, "soundTransform");
    toplevel->setPublicProperty(transform, "volume", mvmplus::numberAtom(core.get(), 0.5));
    toplevel->setPublicProperty(mic, "soundTransform", transform);
    callMethod(mic, "setLoopBack", { mvmplus::trueAtom });
    MicrophoneInstance* instance = microphones.instances()[0];
    EXPECT_EQ(instance->uses(), 1);
    auto done = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto loudFrames = [&] {
        size_t loud = 0;
        for (size_t i = 0; i < output.sink.samples.size(); i += 2)
            loud += output.sink.samples[i] > 1500 || output.sink.samples[i] < -1500;
        return loud;
    };
    // The mixer takes its buffers of 1,024 frames as a device would, at 44,100 frames a second.
    const auto started = std::chrono::steady_clock::now();
    int64_t filled = 0;
    while (loudFrames() < 44100 && std::chrono::steady_clock::now() < done) {
        player.doNetwork(false);
        const int64_t due
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            * 441 / 10;
        for (; filled + 1024 <= due; filled += 1024)
            output.mix.fillBuffer(int32_t(filled / 1024) & 1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    callMethod(mic, "setLoopBack", { mvmplus::falseAtom });
    EXPECT_EQ(instance->uses(), 0);
    EXPECT_FALSE(instance->device().thread().isRunning()) << "the last consumer went: the capture stopped";
    ASSERT_GE(loudFrames(), size_t(44100)) << "a second of the tone reached the mixer";
    // The left channel's last loud second.
    std::string left;
    size_t end = output.sink.samples.size();
    while (end >= 2 && std::abs(output.sink.samples[end - 2]) < 1500)
        end -= 2;
    for (size_t i = end >= 2 * 44100 ? end - 2 * 44100 : 0; i + 1 < end; i += 2) {
        int16_t v = output.sink.samples[i];
        left.append(reinterpret_cast<const char*>(&v), 2);
    }
    EXPECT_NEAR(toneFrequency(left, 4410 * 2, 44100), 500, 1.0);
    int16_t peak = 0;
    for (size_t i = 4410 * 2; i + 1 < left.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, left.data() + i, 2);
        peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
    }
    EXPECT_GT(peak, 4500) << "the 10,000 tone at half volume";
    EXPECT_LT(peak, 5500);
    player.installPlatformFactory(nullptr);
}

// AMF0 bytes of a command the server sends a stream: the name, the transaction number, null, then
// the values already encoded.
std::vector<uint8_t> serverCommand(const std::string& name, double transaction, const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> bytes { 2, uint8_t(name.size() >> 8), uint8_t(name.size()) };
    bytes.insert(bytes.end(), name.begin(), name.end());
    uint64_t bits;
    std::memcpy(&bits, &transaction, 8);
    bytes.push_back(0);
    for (int32_t shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(bits >> shift));
    bytes.push_back(5);
    bytes.insert(bytes.end(), values.begin(), values.end());
    return bytes;
}
// An AMF0 object of string members.
// A message of the type and body handed to the stream as its connection hands one on.
void feedServerMessage(NetStreamCore& engine, uint8_t type, const std::vector<uint8_t>& body)
{
    MediaMessage* message = MediaMessage::create(uint32_t(body.size()));
    message->setType(type);
    std::memcpy(message->data(), body.data(), body.size());
    engine.feedMessage(message);
}

std::vector<uint8_t> amfObject(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::vector<uint8_t> bytes { 3 };
    for (const auto& [name, value] : members) {
        bytes.insert(bytes.end(), { uint8_t(name.size() >> 8), uint8_t(name.size()) });
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), { 2, uint8_t(value.size() >> 8), uint8_t(value.size()) });
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    bytes.insert(bytes.end(), { 0, 0, 9 });
    return bytes;
}

// An AMF3 anonymous dynamic object behind the AMF0 switch marker: each member an AMF3 value's bytes.
std::vector<uint8_t> amf3Object(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members)
{
    std::vector<uint8_t> bytes { 0x11, 0x0A, 0x0B, 0x01 };
    for (const auto& [name, value] : members) {
        bytes.push_back(uint8_t(name.size() << 1 | 1));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    bytes.push_back(0x01);
    return bytes;
}

std::vector<uint8_t> amf3String(const std::string& text)
{
    std::vector<uint8_t> bytes { 0x06, uint8_t(text.size() << 1 | 1) };
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Commands the server sends a stream reach it in the next network step: an onStatus keeps the
// stream's flags in step and reaches script with the server's own info object (a pause notice
// answering a pause the stream made for its buffer excepted), a server call runs the client's
// method of its name, and the peer commands and malformed messages reach nobody.
TEST_F(NetStreamPlaybackTest, ServerCommandsReachTheStreamAndItsClient)
{
    if (const std::string reason = startServerStream(0, "vod"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    Atom ns = serverStream;
    NetStreamCore* engine = serverEngine;
    Atom client = get(ns, "client");
    std::vector<std::string> calls;
    for (const char* name : { "onCue", "play" }) {
        toplevel->setPublicProperty(client, name, function([&calls, this, name](int32_t argc, Atom* argv) {
            calls.push_back(std::string(name) + (argc >= 1 ? " " + text(argv[1]) : ""));
            return mvmplus::undefinedAtom;
        })->toAtom());
    }
    Atom details = mvmplus::undefinedAtom;
    static_cast<NetStreamObject*>(mvmplus::atomObject(ns))
        ->addEventListener(string("netStatus"), function([&details, this](int32_t, Atom* argv) {
            details = get(get(argv[1], "info"), "details");
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
    auto send = [&](uint8_t type, const std::vector<uint8_t>& body) { feedServerMessage(*engine, type, body); };
    const std::vector<uint8_t> seven { 0, 0x40, 0x1C, 0, 0, 0, 0, 0, 0 };
    send(20, serverCommand("onCue", 0, seven));
    send(20, serverCommand("play", 0, seven));
    send(20, serverCommand("onStatus", 0, seven));
    send(17, serverCommand("onCue", 0, seven)); // an AMF3 command without its leading 0
    send(20, { 2, 0, 5, 'o', 'n', 'C', 'u', 'e' }); // a name alone
    send(19, serverCommand("onCue", 0, seven)); // a shared-object message: no command
    EXPECT_EQ(engine->outgoingChannels[2]->incoming.size(), 5u) << "only the commands wait";
    send(20,
        serverCommand("onStatus", 0,
            amfObject({ { "code", "NetStream.Play.Start" }, { "level", "status" }, { "details", "a.flv" } })));
    journal.clear();
    player.doNetwork(false);
    EXPECT_EQ(calls, std::vector<std::string> { "onCue 7" });
    EXPECT_EQ(journal, std::vector<std::string> { "NetStream.Play.Start" });
    EXPECT_EQ(text(details), "a.flv") << "the server's info object, with its own members";
    EXPECT_TRUE(engine->playStarted);
    EXPECT_EQ(engine->playUrl, "a.flv");

    // A recorded buffered stream swallows the pause notices it counted, and every unpause notice.
    engine->setBufferTime(1000);
    {
        StreamLock held(engine->bufferManager.lock);
        engine->bufferManager.recorded = true;
        engine->bufferManager.pendingPauseNotices = 2;
    }
    const auto status = [](const char* code) {
        return serverCommand("onStatus", 0, amfObject({ { "code", code }, { "level", "status" } }));
    };
    for (int32_t i = 0; i < 3; ++i)
        send(20, status("NetStream.Pause.Notify"));
    send(20, status("NetStream.Unpause.Notify"));
    send(20, status("NetStream.Play.Stop"));
    journal.clear();
    player.doNetwork(false);
    EXPECT_EQ(journal, (std::vector<std::string> { "NetStream.Pause.Notify", "NetStream.Play.Stop" }));
    EXPECT_EQ(engine->bufferManager.pendingPauseNotices, 0);
    EXPECT_TRUE(engine->bufferManager.serverStopped) << "Play.Stop of a recorded buffered stream";
    EXPECT_TRUE(engine->inputEndedNet);
}

// On a connection of the AMF3 encoding the server's commands come as AMF3 messages (a 0 byte
// first) whose values may switch to AMF3: a status info object read that way keeps the stream's
// flags in step and reaches script with its members, a server call's client gets the values as
// script values, and the metadata's size is read from an AMF3 object.
TEST_F(NetStreamPlaybackTest, AmfThreeValuesOfTheServersMessagesReachTheStreamAndItsClient)
{
    if (const std::string reason = startServerStream(0, "vod"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    Atom ns = serverStream;
    NetStreamCore* engine = serverEngine;
    ASSERT_EQ(engine->connection->objectEncoding(), 3);
    std::vector<std::string> calls;
    toplevel->setPublicProperty(get(ns, "client"), "onCue", function([&calls, this](int32_t argc, Atom* argv) {
        calls.push_back(argc >= 2 ? text(argv[1]) + " " + text(get(argv[2], "x")) : std::string("-"));
        return mvmplus::undefinedAtom;
    })->toAtom());
    Atom details = mvmplus::undefinedAtom;
    static_cast<NetStreamObject*>(mvmplus::atomObject(ns))
        ->addEventListener(string("netStatus"), function([&details, this](int32_t, Atom* argv) {
            details = get(get(argv[1], "info"), "details");
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
    auto send = [&](uint8_t type, std::vector<uint8_t> body) {
        body.insert(body.begin(), 0);
        feedServerMessage(*engine, type, body);
    };
    send(17,
        serverCommand("onStatus", 0,
            amf3Object({ { "code", amf3String("NetStream.Play.Start") }, { "level", amf3String("status") },
                { "details", amf3String("b.flv") } })));
    std::vector<uint8_t> cue { 0x11, 0x04, 0x07 };
    const std::vector<uint8_t> member = amf3Object({ { "x", amf3String("y") } });
    cue.insert(cue.end(), member.begin(), member.end());
    send(17, serverCommand("onCue", 0, cue));
    journal.clear();
    player.doNetwork(false);
    EXPECT_EQ(journal, std::vector<std::string> { "NetStream.Play.Start" });
    EXPECT_TRUE(engine->playStarted);
    EXPECT_EQ(engine->playUrl, "b.flv");
    EXPECT_EQ(text(details), "b.flv") << "the info object's own members";
    EXPECT_EQ(calls, std::vector<std::string> { "7 y" });

    std::vector<uint8_t> metadata { 2, 0, 10 };
    const std::string name = "onMetaData";
    metadata.insert(metadata.end(), name.begin(), name.end());
    const std::vector<uint8_t> size
        = amf3Object({ { "width", { 0x04, 0x82, 0x40 } }, { "height", { 0x04, 0x81, 0x70 } } });
    metadata.insert(metadata.end(), size.begin(), size.end());
    engine->videoWidth = engine->videoHeight = 0;
    engine->dispatchDataMessage(metadata.data(), uint32_t(metadata.size()), 0);
    EXPECT_EQ(engine->videoWidth, 320);
    EXPECT_EQ(engine->videoHeight, 240);
}

// A stream's call made with a Responder waits in the connection's table under the number it sends:
// the server's "_result" reaches the result function and ends the wait, an "_error" the status
// function, an "_error" that no function handles is the stream's status, an answer under a number
// nobody waits for reaches nobody, and a value behind the AMF3 switch is read as AMF3.
TEST_F(NetStreamPlaybackTest, AnswersOfAStreamsCallsReachTheirResponders)
{
    if (const std::string reason = startServerStream(0, "vod"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    Atom ns = serverStream;
    NetStreamCore* engine = serverEngine;
    auto* connection = dynamic_cast<mvmplus::NetConnectionCore*>(engine->connection);
    ASSERT_NE(connection, nullptr);
    std::vector<std::string> answers;
    Atom onResult = nativeFunction([&answers, this](int32_t argc, Atom* argv) {
        answers.push_back("result " + (argc >= 1 ? text(get(argv[1], "x")) : std::string("-")));
        return mvmplus::undefinedAtom;
    });
    Atom onStatus = nativeFunction([&answers, this](int32_t argc, Atom* argv) {
        answers.push_back("status " + (argc >= 1 ? text(get(argv[1], "code")) : std::string("-")));
        return mvmplus::undefinedAtom;
    });
    tbgc::GCWeakRef* weak = nullptr;
    std::vector<int32_t> numbers;
    const size_t waiting = connection->pendingCalls.size();
    auto place = [&]() __attribute__((noinline))
    {
        Atom both = construct(Ids::Responder, { onResult, onStatus });
        Atom resultOnly = construct(Ids::Responder, { onResult });
        weak = core->gc()->getWeakRef(mvmplus::atomObject(both));
        for (Atom responder : { both, both, resultOnly, both }) {
            callMethod(ns, "call", { ns, stringAtom("getLength"), responder, stringAtom("clip") });
            numbers.push_back(connection->pendingCalls.front().transactionId);
        }
    };
    place();
    ASSERT_EQ(connection->pendingCalls.size(), waiting + 4) << "each call waits with its responder";
    core->gc()->collect(false);
    core->gc()->collect(false);
    EXPECT_NE(weak->get(), nullptr) << "a waiting call keeps its responder";

    const auto send = [&](const std::vector<uint8_t>& body) { feedServerMessage(*engine, 20, body); };
    const std::vector<uint8_t> length = amfObject({ { "x", "12" } });
    const std::vector<uint8_t> failure = amfObject({ { "code", "NetStream.Call.Refused" }, { "level", "error" } });
    send(serverCommand("_result", numbers[0], length));
    send(serverCommand("_result", numbers[0], length)); // answered already
    send(serverCommand("_error", numbers[1], failure));
    send(serverCommand("_error", numbers[2], failure)); // a responder without a status function
    send(serverCommand("_result", 999, length));
    send(serverCommand("_result", numbers[3], amf3Object({ { "x", amf3String("13") } }))); // read as AMF3
    journal.clear();
    player.doNetwork(false);
    EXPECT_EQ(answers, (std::vector<std::string> { "result 12", "status NetStream.Call.Refused", "result 13" }));
    EXPECT_EQ(journal, std::vector<std::string> { "NetStream.Call.Refused" }) << "the unhandled error";
    for (int32_t number : numbers)
        EXPECT_EQ(connection->responderOf(number), nullptr) << "answered calls wait no longer";
}

// A server that floods a stream with commands: what waits for the network step stays bounded in
// count and bytes, the excess is released, and the commands that waited still reach the client.
TEST_F(NetStreamPlaybackTest, AFloodOfServerCommandsWaitsOnlyUpToTheBound)
{
    if (const std::string reason = startServerStream(0, "vod"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    NetStreamCore* engine = serverEngine;
    int32_t cues = 0;
    toplevel->setPublicProperty(get(serverStream, "client"), "onCue", function([&cues](int32_t, Atom*) {
        ++cues;
        return mvmplus::undefinedAtom;
    })->toAtom());
    // Through the receive thread's entry, as the connection hands them on.
    const auto receive = [&](const std::vector<uint8_t>& body) {
        MediaMessage* message = MediaMessage::create(uint32_t(body.size()));
        message->setType(20);
        std::memcpy(message->data(), body.data(), body.size());
        ASSERT_TRUE(receiveServerMessage(*engine->connection, engine->streamId, message));
    };
    const auto queued = [&] {
        StreamLock held(engine->outgoingChannels[2]->lock);
        return engine->outgoingChannels[2]->incoming.size();
    };
    const size_t most = NetStreamCore::kMaxQueuedCommands;
    const std::vector<uint8_t> cue = serverCommand("onCue", 0, {});
    for (size_t i = 0; i < most + 500; ++i)
        receive(cue);
    EXPECT_EQ(queued(), most);
    for (int32_t tick = 0; tick < 100 && queued(); ++tick)
        player.doNetwork(false);
    EXPECT_EQ(cues, int32_t(most)) << "the commands that waited reach the client, the excess does not";

    // A megabyte each: only as many as the byte bound holds wait.
    std::vector<uint8_t> large { 0x0C, 0, 0x0F, 0x42, 0x40 };
    large.resize(large.size() + 1000000, 'x');
    const std::vector<uint8_t> big = serverCommand("onCue", 0, large);
    for (int32_t i = 0; i < 12; ++i)
        receive(big);
    EXPECT_EQ(queued(), NetStreamCore::kMaxQueuedCommandBytes / big.size());
}

// Pause, resume and seek of a recorded file that nginx plays: the commands go to the server, its
// statuses come back, the stream's time stands while paused, and playback goes on from the seek's
// target.
TEST_F(NetStreamPlaybackTest, PauseResumeAndSeekGoToNginxAndPlaybackFollows)
{
    if (const std::string reason = startServerStream(6.0, "vod"); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(serverEngine, nullptr) << "nginx did not start, or the connection did not connect";
    Atom ns = serverStream;
    NetStreamCore* engine = serverEngine;
    std::vector<std::string> described;
    static_cast<NetStreamObject*>(mvmplus::atomObject(ns))
        ->addEventListener(string("netStatus"), function([&described, this](int32_t, Atom* argv) {
            Atom info = get(argv[1], "info");
            described.push_back(text(get(info, "code")) + " " + text(get(info, "description")));
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
    Atom video = attachedVideo(ns);
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    auto tickFor = [&](const std::function<bool()>& done, int32_t ticks) {
        for (int32_t tick = 0; tick < ticks && !done(); ++tick) {
            player.doNetwork(false);
            output.mix.fillBuffer(tick & 1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    callMethod(ns, "play", { stringAtom("clip.flv") });
    ASSERT_TRUE(tickFor([&] { return number(ns, "time") > 0.5; }, 2000)) << ::testing::PrintToString(described);

    callMethod(ns, "pause", {});
    tickFor([] { return false; }, 40);
    const double pausedAt = number(ns, "time");
    tickFor([] { return false; }, 60);
    EXPECT_NEAR(number(ns, "time"), pausedAt, 0.05) << "the time stands while paused";
    EXPECT_TRUE(engine->paused && engine->bufferManager.recorded);
    const auto heard
        = [&](const char* line) { return std::find(described.begin(), described.end(), line) != described.end(); };
    callMethod(ns, "resume", {});
    EXPECT_TRUE(tickFor([&] { return number(ns, "time") > pausedAt + 0.3; }, 2000)) << "playback goes on";
    // The buffer's notices go out at most every 100 ms: the time may run on (from what the server
    // sent before the pause) before the stream's unpause notice is due.
    tickFor([&] { return heard("NetStream.Unpause.Notify undefined"); }, 200);

    // The server heard the pause (its own notice carries its description); its unpause notice is
    // one the recorded stream swallows.
    EXPECT_TRUE(heard("NetStream.Pause.Notify Paused video on demand")) << ::testing::PrintToString(described);
    EXPECT_TRUE(heard("NetStream.Unpause.Notify undefined")) << "the stream's own";
    EXPECT_EQ(std::count_if(described.begin(), described.end(),
                  [](const std::string& line) { return line.rfind("NetStream.Unpause.Notify", 0) == 0; }),
        1)
        << ::testing::PrintToString(described);
    journal.clear();
    described.clear();
    callMethod(ns, "seek", { mvmplus::numberAtom(core.get(), 4.5) });
    EXPECT_TRUE(tickFor([&] { return number(ns, "time") >= 4.5; }, 2000)) << ::testing::PrintToString(described);
    const double frames = number(ns, "decodedFrames");
    EXPECT_TRUE(tickFor([&] { return number(ns, "decodedFrames") > frames; }, 2000)) << "decoding goes on";
    EXPECT_TRUE(heard("NetStream.Seek.Notify Seeking")) << "the server's seek " << ::testing::PrintToString(described);
    object->node()->destroy();
}

TEST_F(NetStreamPlaybackTest, AMissingFileIsNotFound)
{
    Atom ns = playingStream();
    const std::string url = "file://" + nstest::fixtureDirectory() + "/missing.flv";
    callMethod(ns, "play", { stringAtom(url.c_str()) });
    EXPECT_TRUE(tickUntil(ns, "NetStream.Play.StreamNotFound")) << ::testing::PrintToString(journal);
    EXPECT_TRUE(durations.empty());
}

TEST_F(NetStreamPlaybackTest, AnAttachedVideoShowsTheDecodedPicturesAndTheirSize)
{
    if (nstest::makeFlv("avc", 1.0).empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/avc-1000.flv";
    Atom ns = playingStream();
    Atom video = hold(construct(Ids::Video, { mvmplus::integerAtom(128), mvmplus::integerAtom(96) }));
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    callMethod(video, "attachNetStream", { ns });
    callMethod(video, "attachNetStream", { ns });
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->videoOutputs.size(), 1u) << "attached once";
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);

    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoWidth")), 64);
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoHeight")), 48);
    BitmapBits* frame = object->node()->bitmapCore();
    ASSERT_NE(frame, nullptr) << "the pictures reach the node's frame bitmap";
    ASSERT_TRUE(frame->hasBits());
    EXPECT_EQ(frame->getWidth(), 64);
    EXPECT_EQ(frame->getHeight(), 48);
    // The picture shown last is the one ffmpeg decodes at its time (ten pictures a second).
    const int32_t shown = engine->lastPresentedMs / 100;
    const std::vector<uint8_t> reference = nstest::ffmpegDecodedFrame(path, shown);
    ASSERT_FALSE(reference.empty());
    // The file's chroma is full size: the stream averages it down, ffmpeg filters it, so the blocks on
    // the colour bars' edges differ by a few steps.
    frame->lockBits(0);
    EXPECT_LE(nstest::worstBlockDifference(frame->getPixels(), frame->rowBytes(), 64, 48, reference), 10)
        << "frame " << shown;
    frame->unlockBits();

    // clear blanks the picture until the next one; a null stream detaches the output.
    callMethod(video, "clear");
    EXPECT_FALSE(frame->hasBits());
    callMethod(video, "attachNetStream", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(engine->videoOutputs.empty());
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoWidth")), 64) << "the frame bitmap keeps the last size";
    object->node()->destroy();
}

// Screen Video of both versions reaches the node's frame bitmap through the view's 32-bit surfaces
// without loss: the picture shown is the grid the packets up to it give (for version 1 the source
// frame itself; the version 2 encoder is lossy).
TEST_F(NetStreamPlaybackTest, ScreenVideoShowsItsFramesExactlyOnTheVideo)
{
    for (const char* kind : { "flashsv", "flashsv2" }) {
        const std::vector<uint8_t> flv = nstest::makeFlv(kind, 1.0);
        if (flv.empty())
            GTEST_SKIP() << "ffmpeg cannot make the file";
        const std::string path = nstest::fixtureDirectory() + "/" + kind + "-1000.flv";
        journal.clear();
        Atom ns = playingStream();
        Atom video = attachedVideo(ns);
        auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
        NetStreamCore* engine = engineOf(ns);
        ASSERT_NE(engine, nullptr);
        callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
        ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << kind << " " << ::testing::PrintToString(journal);
        EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoWidth")), 64) << kind;
        EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoHeight")), 48) << kind;
        ASSERT_NE(engine->currentFrame.surface, nullptr) << kind << ": the picture is a surface";
        EXPECT_EQ(engine->currentFrame.yuvFrame, nullptr) << kind;
        BitmapBits* frame = object->node()->bitmapCore();
        ASSERT_NE(frame, nullptr) << kind;
        ASSERT_TRUE(frame->hasBits()) << kind;
        ASSERT_EQ(frame->getWidth(), 64);
        ASSERT_EQ(frame->getHeight(), 48);

        // The grid after the packets up to the one shown (ten a second), from a decoder of its own.
        const auto tags = testing::flvVideoTags(flv);
        const size_t shown = size_t(engine->lastPresentedMs / 100);
        ASSERT_LT(shown, tags.size()) << kind;
        ZlibScreenVideoDecoder reference;
        std::vector<uint8_t> grid(64 * 48 * 4);
        for (size_t i = 0; i <= shown; ++i) {
            ScreenVideoPacketHeader header;
            const auto& payload = tags[i].payload;
            ASSERT_TRUE(ScreenVideoDecoder::readHeader(payload.data(), uint32_t(payload.size()), &header));
            ASSERT_TRUE(
                reference.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight));
            ASSERT_GE(reference.decodePacket(payload.data(), uint32_t(payload.size()), header.codec), 0);
        }
        reference.copyToImage(grid.data(), 64 * 4, 64, 48);
        const std::vector<uint8_t> source = testing::ffmpegOutput(".rgb",
            "-f lavfi -i testsrc=size=64x48:rate=10 -vf 'select=eq(n\\," + std::to_string(shown)
                + ")' -frames:v 1 -f rawvideo -pix_fmt bgr24");
        ASSERT_EQ(source.size(), size_t(64 * 48 * 3));
        frame->lockBits(0);
        int32_t unlikeGrid = 0;
        int32_t unlikeSource = 0;
        for (int32_t y = 0; y < 48; ++y) {
            const uint8_t* row
                = static_cast<const uint8_t*>(frame->getPixels()) + size_t(y) * size_t(frame->rowBytes());
            unlikeGrid += std::memcmp(row, &grid[size_t(y) * 64 * 4], 64 * 4) != 0;
            for (int32_t x = 0; x < 64; ++x) {
                const uint8_t* want = &source[(size_t(y) * 64 + size_t(x)) * 3];
                unlikeSource += std::memcmp(row + x * 4, want, 3) != 0 || row[x * 4 + 3] != 255;
            }
        }
        frame->unlockBits();
        EXPECT_EQ(unlikeGrid, 0) << kind << " frame " << shown;
        if (std::string(kind) == "flashsv") {
            EXPECT_EQ(unlikeSource, 0) << "frame " << shown;
        }
        callMethod(video, "attachNetStream", { mvmplus::nullObjectAtom });
        object->node()->destroy();
    }
}

// A VP6 FLV of the test kit's writer (64 x 48, eight frames) plays through a null connection into a
// Video: every frame is decoded by the runtime's VP6 core and the shown picture has the stream's size.
TEST_F(NetStreamPlaybackTest, Vp6VideoPlaysIntoAVideo)
{
    testing::Vp6StreamWriter writer(4, 3, 8, 3, true, 17);
    std::vector<std::vector<uint8_t>> frames;
    for (int32_t i = 0; i < 8; ++i) {
        testing::Vp6FrameOptions o;
        o.keyFrame = i == 0;
        o.huffman = i == 3;
        frames.push_back(writer.frame(o));
    }
    const std::vector<uint8_t> flv = testing::vp6Flv(frames);
    const std::string path = nstest::fixtureDirectory() + "/vp6-writer.flv";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(flv.data()), std::streamsize(flv.size()));
    }
    Atom ns = playingStream();
    Atom video = attachedVideo(ns);
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    EXPECT_EQ(number(ns, "decodedFrames"), 8.0);
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoWidth")), 64);
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoHeight")), 48);
    BitmapBits* frame = object->node()->bitmapCore();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->hasBits());
    callMethod(video, "attachNetStream", { mvmplus::nullObjectAtom });
    object->node()->destroy();
}

// clear blanks the Video and lets the stream drop its current picture, but on the stage video path
// (render path 1) the stream keeps it for the plane.
TEST_F(NetStreamPlaybackTest, ClearKeepsTheStreamsPictureOnTheStageVideoPathOnly)
{
    Atom ns = playingStream();
    Atom video = hold(construct(Ids::Video, { mvmplus::integerAtom(64), mvmplus::integerAtom(48) }));
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    callMethod(video, "attachNetStream", { ns });
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    nstest::MarkerSurface surface;
    for (int32_t path : { 1, 0 }) {
        engine->renderPath = path;
        engine->currentFrame.timestamp = 40;
        engine->currentFrame.surface = &surface;
        callMethod(video, "clear");
        EXPECT_EQ(engine->currentFrame.empty(), path != 1) << "render path " << path;
    }
    engine->currentFrame = DecodedPicture();
    engine->renderPath = 0;
    callMethod(video, "attachNetStream", { mvmplus::nullObjectAtom });
    object->node()->destroy();
}

// The stream's render state reaches the attached Video as its "renderState" event; without content of
// the trusted diagnostics domain no decoder description goes with it.
TEST_F(NetStreamPlaybackTest, TheStreamsRenderStateIsTheAttachedVideosEvent)
{
    Atom ns = playingStream();
    Atom video = hold(construct(Ids::Video, { mvmplus::integerAtom(128), mvmplus::integerAtom(96) }));
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    std::vector<std::string> seen;
    object->addEventListener(string("renderState"), function([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "codecInfo");
        seen.push_back(text(get(argv[1], "status")) + " " + (mvmplus::atomIsNull(info) ? "null" : text(info)));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    callMethod(video, "attachNetStream", { ns });
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->attachedVideo(), nullptr);
    engine->reportRenderState(engine->attachedVideo(), true);
    engine->reportRenderState(engine->attachedVideo(), false);
    EXPECT_EQ(seen, (std::vector<std::string> { "accelerated null", "software null" }));
    callMethod(video, "attachNetStream", { mvmplus::nullObjectAtom });
    object->node()->destroy();
}

// A stage video the view released has no hidden node: a stream attached then is only kept (the
// stream gets no output from it) and the video size reads 0 even from a plane.
TEST_F(NetStreamPlaybackTest, AReleasedStageVideoKeepsAStreamWithoutBecomingItsOutput)
{
    Atom ns = playingStream();
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    StageVideoObject* stageVideo = StageVideoObject::create(toplevel);
    hold(stageVideo->toAtom());
    callMethod(stageVideo->toAtom(), "attachNetStream", { ns });
    ASSERT_EQ(engine->videoOutputs.size(), 1u) << "a live stage video is the stream's output";
    stageVideo->release();
    EXPECT_TRUE(engine->videoOutputs.empty());
    callMethod(stageVideo->toAtom(), "attachNetStream", { ns });
    EXPECT_TRUE(engine->videoOutputs.empty()) << "no node, no output";
    EXPECT_EQ(stageVideo->source.get(), mvmplus::atomObject(ns)) << "the stream is kept";
    engine->videoWidth = 64;
    engine->videoHeight = 48;
    struct SourcePlane final : StageVideoPlaneBinding {
        bool colorSpaceAt(int32_t&, int32_t) const override { return false; }
        SRECT planeSourceRect() const override { return { 0, 640, 0, 360 }; }
    } plane;
    stageVideo->setPlane(&plane);
    EXPECT_EQ(mvmplus::atomToInt32(get(stageVideo->toAtom(), "videoWidth")), 0);
    EXPECT_EQ(mvmplus::atomToInt32(get(stageVideo->toAtom(), "videoHeight")), 0);
    stageVideo->setPlane(nullptr);
    callMethod(stageVideo->toAtom(), "attachNetStream", { mvmplus::nullObjectAtom });
    EXPECT_EQ(stageVideo->source.get(), nullptr);
}

// An MP4 played by a stream attached to a stage video goes to the system media player over FFmpeg:
// the player's progress reaches the stream as status events and the stage video as its plane.
// The stage's view lays the planes out: its stage videos are the ones the test makes.
class StageVideoPlaybackTest : public NetStreamPlaybackTest {
protected:
    // One plane, its stage video made by the test (and held by it).
    class TestStageVideoMaker final : public StageVideoMaker {
    public:
        explicit TestStageVideoMaker(StageVideoPlaybackTest& test)
            : m_test(test)
        {
        }
        int32_t stageVideoPlaneCount() override { return 1; }
        void makeStageVideos(int32_t count, std::vector<StageVideoEntry*>& made) override
        {
            for (int32_t i = 0; i < count; ++i) {
                m_test.made = StageVideoObject::create(m_test.toplevel);
                m_test.hold(m_test.made->toAtom());
                made.push_back(m_test.made);
            }
        }

    private:
        StageVideoPlaybackTest& m_test;
    };
    // The stage display of the view.
    class ViewStage final : public PlayerDisplay {
    public:
        explicit ViewStage(View& view)
            : m_view(view)
        {
        }
        void repaint() override { }
        DisplayList* displayList() const override { return m_view.displayList(); }
        int32_t stageVideoPlaneCount() const override { return 1; }
        View* stageView() const override { return &m_view; }

    private:
        View& m_view;
    };

    StageVideoPlaybackTest()
    {
        player.platformServices().systemMediaPlayer = &createFfmpegMediaPlayer;
        player.attachStage(std::make_unique<ViewStage>(view), nullptr);
        view.setStageVideoMaker(maker);
    }
    ~StageVideoPlaybackTest() override { player.attachStage(nullptr, nullptr); }
    // A stream played on the view's stage video (made on first use, held by the test).
    Atom streamOnStageVideo(StageVideoObject*& stageVideo)
    {
        Atom ns = playingStream();
        view.ensureStageVideoList();
        stageVideo = made;
        callMethod(stageVideo->toAtom(), "attachNetStream", { ns });
        return ns;
    }
    // The network step, then the view's layout, as each frame runs them.
    bool tickUntil(Atom ns, const char* code)
    {
        for (int32_t tick = 0; tick < 2000; ++tick) {
            player.doNetwork(false);
            view.layoutStageVideo();
            if (std::find(journal.begin(), journal.end(), code) != journal.end())
                return true;
            output.mix.fillBuffer(tick & 1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        (void)ns;
        return false;
    }

    testing::TestRasterHost rasterHost;
    DisplayList stageList { &player, &rasterHost };
    View view { &player, &stageList };
    std::shared_ptr<StageVideoMaker> maker = std::make_shared<TestStageVideoMaker>(*this);
    StageVideoObject* made = nullptr;
};

TEST_F(StageVideoPlaybackTest, AnMp4OnAStageVideoPlaysThroughTheSystemMediaPlayerToItsEnd)
{
    const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0 -c:a aac");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/stage-video.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->videoOutputs.size(), 1u);
    EXPECT_TRUE(engine->videoOutputs[0]->hasStageVideo()) << "the stage video's output asks for the plane path";
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    const auto at = [&](const char* code) { return std::find(journal.begin(), journal.end(), code) - journal.begin(); };
    EXPECT_LT(at("NetStream.Play.Start"), at("NetStream.Buffer.Full"));
    EXPECT_LT(at("NetStream.Buffer.Full"), at("NetStream.Play.Stop"));
    auto* view = dynamic_cast<StageVideoView*>(stageVideo->plane());
    ASSERT_NE(view, nullptr) << "the system player's view is the stage video's plane";
    EXPECT_EQ(view->frameWidth(), 64);
    EXPECT_EQ(view->frameHeight(), 48);
    EXPECT_EQ(mvmplus::atomToInt32(get(stageVideo->toAtom(), "videoWidth")), 64);
    EXPECT_EQ(mvmplus::atomToInt32(get(stageVideo->toAtom(), "videoHeight")), 48);
    EXPECT_TRUE(view->plane()->hasFrame()) << "the plane holds the player's picture";
    ASSERT_EQ(durations.size(), 1u) << "onMetaData from the system player";
    EXPECT_GT(view->totalBytes(), 0u);
    EXPECT_EQ(number(ns, "bytesTotal"), double(view->totalBytes())) << "the stream's total is the player's";
}

TEST_F(StageVideoPlaybackTest, APlaneShowsFromTheStartOfPlaybackUntilItsViewportHasNoWidth)
{
    const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/stage-video-shown.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    auto rectangle = [&](double w, double h) {
        return hold(construct(Ids::Rectangle,
            { mvmplus::integerAtom(0), mvmplus::integerAtom(0), mvmplus::numberAtom(core.get(), w),
                mvmplus::numberAtom(core.get(), h) }));
    };
    toplevel->setPublicProperty(stageVideo->toAtom(), "viewPort", rectangle(64, 48));
    EXPECT_FALSE(stageVideo->presenting());
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Start")) << ::testing::PrintToString(journal);
    EXPECT_TRUE(stageVideo->presenting()) << "the plane shows once playback starts";
    toplevel->setPublicProperty(stageVideo->toAtom(), "viewPort", rectangle(0, 48));
    player.doNetwork(false);
    view.layoutStageVideo();
    EXPECT_FALSE(stageVideo->presenting()) << "a viewport without width hides it";
    callMethod(ns, "close");
}

// A stream whose picture size changes mid-play (a second part at a quarter of the size): the stage
// video's size follows, the plane takes the new natural size, the stream's metadata is sent again
// and the view lays the stage videos out anew.
TEST_F(StageVideoPlaybackTest, APictureSizeChangeMidPlayReachesTheStageVideoAndItsPlane)
{
    const std::string encode = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0 -f mpegts";
    std::vector<uint8_t> bytes = testing::ffmpegOutput(".ts", "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 " + encode);
    const std::vector<uint8_t> second
        = testing::ffmpegOutput(".ts", "-f lavfi -i testsrc=size=32x24:rate=10 -t 1 -output_ts_offset 1 " + encode);
    if (bytes.empty() || second.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    // The two parts one after the other in a transport stream, then copied into an MP4 file (each
    // part's parameter sets stay in its pictures).
    bytes.insert(bytes.end(), second.begin(), second.end());
    const std::string joined = nstest::fixtureDirectory() + "/stage-video-resized.ts";
    std::ofstream(joined, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes = testing::ffmpegOutput(".mp4", "-i " + joined + " -c copy -f mp4");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/stage-video-resized.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    toplevel->setPublicProperty(stageVideo->toAtom(), "viewPort",
        hold(construct(Ids::Rectangle,
            { mvmplus::integerAtom(0), mvmplus::integerAtom(0), mvmplus::integerAtom(64), mvmplus::integerAtom(48) })));
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;
    bool laidOutAgain = false;
    bool stopped = false;
    for (int32_t tick = 0; tick < 2000 && !stopped; ++tick) {
        const size_t before = widths.size();
        player.doNetwork(false);
        const int32_t width = mvmplus::atomToInt32(get(stageVideo->toAtom(), "videoWidth"));
        const int32_t height = mvmplus::atomToInt32(get(stageVideo->toAtom(), "videoHeight"));
        if (width && (widths.empty() || widths.back() != width)) {
            widths.push_back(width);
            heights.push_back(height);
        }
        if (before == 1 && widths.size() == 2)
            laidOutAgain = view.stageVideoDirty();
        view.layoutStageVideo();
        stopped = std::find(journal.begin(), journal.end(), "NetStream.Play.Stop") != journal.end();
        output.mix.fillBuffer(tick & 1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(stopped) << ::testing::PrintToString(journal);
    EXPECT_EQ(widths, (std::vector<int32_t> { 64, 32 }));
    EXPECT_EQ(heights, (std::vector<int32_t> { 48, 24 }));
    EXPECT_TRUE(laidOutAgain) << "the new size marks the stage-video layout dirty";
    auto* view = dynamic_cast<StageVideoView*>(stageVideo->plane());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frameWidth(), 32);
    EXPECT_EQ(view->plane()->frameWidth(), 32) << "the plane's frame";
    EXPECT_EQ(view->plane()->videoHeight(), 24);
    EXPECT_EQ(durations.size(), 2u) << "onMetaData at the start and after the change";
    callMethod(ns, "close");
}

// A decode pipeline that records the rectangles it is given.
class RectsPipeline final : public MediaCodec {
public:
    void setDisplayRects(const Rect32& destination, const Rect32& source) override
    {
        given.push_back({ destination.x, destination.y, destination.width, destination.height, source.x, source.y,
            source.width, source.height });
    }
    std::vector<std::vector<int32_t>> given;
};

// The stream's decode pipeline shows the zoomed and panned part of the picture: on the stage video
// path it is given the destination and the source when either changed; elsewhere the source grows
// by the share of the destination the clip leaves, and the pipeline is given nothing.
TEST_F(StageVideoPlaybackTest, TheSoftwarePlacementGivesThePipelineTheZoomedSourceWhenItChanges)
{
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
    ASSERT_NE(engine, nullptr);
    stageVideo->setPixelRect({ 100, 740, 50, 410 });
    stageVideo->zoom[0] = stageVideo->zoom[1] = 2;
    stageVideo->updateSoftwarePlacement(nullptr);
    EXPECT_EQ(stageVideo->lastSourceRect().xmax, 0) << "nothing without a pipeline";

    RectsPipeline pipeline;
    engine->decodePipeline = &pipeline;
    engine->videoWidth = 640;
    engine->videoHeight = 360;
    engine->renderPath = 1;
    stageVideo->updateSoftwarePlacement(nullptr);
    stageVideo->updateSoftwarePlacement(nullptr);
    const std::vector<std::vector<int32_t>> once { { 100, 50, 640, 360, 160, 90, 320, 180 } };
    EXPECT_EQ(pipeline.given, once) << "given once while nothing changes";
    stageVideo->pan[0] = 1;
    stageVideo->updateSoftwarePlacement(nullptr);
    ASSERT_EQ(pipeline.given.size(), 2u);
    EXPECT_EQ(pipeline.given[1][4], 320) << "panned right to the edge";
    stageVideo->setPixelRect({ 0, 320, 0, 180 });
    stageVideo->updateSoftwarePlacement(nullptr);
    ASSERT_EQ(pipeline.given.size(), 3u) << "a new destination";
    EXPECT_EQ(pipeline.given[2][2], 320);

    engine->renderPath = 0;
    stageVideo->pan[0] = 0;
    stageVideo->zoom[0] = stageVideo->zoom[1] = 1;
    stageVideo->setPixelRect({ 0, 640, 0, 360 });
    const SRECT clip { 0, 320, 0, 360 };
    stageVideo->updateSoftwarePlacement(&clip);
    EXPECT_EQ(pipeline.given.size(), 3u) << "off the stage video path the pipeline is given nothing";
    const SRECT& source = stageVideo->lastSourceRect();
    EXPECT_EQ(source.xmin, -320) << "twice the width for half of the destination shown";
    EXPECT_EQ(source.xmax, 960);
    EXPECT_EQ(source.ymin, 0);
    EXPECT_EQ(source.ymax, 360);
    engine->decodePipeline = nullptr;
    callMethod(ns, "close");
}

// An HLS playlist that ffmpeg writes, served over loopback by a python3 http.server the test
// starts (it ends itself after a minute at most) and stops: the stage video plays it through the
// system media player to its end.
TEST_F(StageVideoPlaybackTest, ALoopbackPlaylistPlaysOnTheStageVideoPlaneToItsEnd)
{
    const std::string folder = nstest::fixtureDirectory() + "/stage-video-hls";
    std::filesystem::create_directories(folder);
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 "
                             "-t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0 -f hls -hls_time 1 "
                             "-hls_playlist_type vod "
        + folder + "/index.m3u8 2>/dev/null";
    if (std::system(make.c_str()) != 0 || !std::filesystem::exists(folder + "/index.m3u8"))
        GTEST_SKIP() << "ffmpeg cannot make the playlist";
    const char* server = "import functools, http.server, sys, threading, os\n"
                         "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
                         "    def log_message(self, *args): pass\n"
                         "threading.Timer(60, lambda: os._exit(0)).start()\n"
                         "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), "
                         "functools.partial(Quiet, directory=sys.argv[1]))\n"
                         "print(s.server_address[1], flush=True)\n"
                         "s.serve_forever()\n";
    test::LoopbackPeer peer({ "/usr/bin/python3", "-c", server, folder });
    ASSERT_GT(peer.port(), 0) << "the loopback server started";
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/index.m3u8";
    callMethod(ns, "play", { stringAtom(url.c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    const auto at = [&](const char* code) { return std::find(journal.begin(), journal.end(), code) - journal.begin(); };
    EXPECT_LT(at("NetStream.Play.Start"), at("NetStream.Buffer.Full"));
    EXPECT_LT(at("NetStream.Buffer.Full"), at("NetStream.Play.Stop"));
    auto* view = dynamic_cast<StageVideoView*>(stageVideo->plane());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frameWidth(), 64);
    EXPECT_TRUE(view->plane()->hasFrame()) << "the plane holds the playlist's picture";
    callMethod(ns, "close");
}

// A file the media player cannot read fails ("NetStream.Play.Failed", the plane hidden, no size); a
// seek to exactly the item's duration is refused while one inside it is taken; stopping forgets the
// item's size.
TEST_F(StageVideoPlaybackTest, ABrokenFileFailsAndASeekAtTheDurationIsRefused)
{
    const std::string broken = nstest::fixtureDirectory() + "/stage-video-broken.mp4";
    std::ofstream(broken, std::ios::binary) << std::string(4096, 'x');
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    callMethod(ns, "play", { stringAtom(("file://" + broken).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Failed")) << ::testing::PrintToString(journal);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Play.Start"), 0);
    EXPECT_FALSE(stageVideo->presenting());
    auto* view = dynamic_cast<StageVideoView*>(stageVideo->plane());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frameWidth(), 0);

    const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/stage-video-seek.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    journal.clear();
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Start")) << ::testing::PrintToString(journal);
    EXPECT_EQ(view->frameWidth(), 64);
    const double duration = view->duration();
    ASSERT_GT(duration, 1.5);
    callMethod(ns, "seek", { mvmplus::numberAtom(core.get(), duration) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Seek.InvalidTime")) << ::testing::PrintToString(journal);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Seek.Notify"), 0);
    callMethod(ns, "seek", { mvmplus::numberAtom(core.get(), 0.5) });
    EXPECT_TRUE(tickUntil(ns, "NetStream.Seek.Notify")) << ::testing::PrintToString(journal);
    // Closing the stream lets its view go; stopping the item first shows its size is forgotten.
    view->stop();
    EXPECT_EQ(view->frameWidth(), 0) << "a stopped item has no size";
    EXPECT_EQ(view->frameHeight(), 0);
    const StageVideoPlaneBinding* binding = stageVideo->plane();
    callMethod(ns, "close");
    EXPECT_NE(stageVideo->plane(), binding) << "the closed stream's view is gone";
}

// The end of an item gives "NetStream.Play.Stop" and, from content version 12, the play-complete
// notice too; an item that becomes ready while paused starts only once it plays again.
TEST_F(StageVideoPlaybackTest, ThePlayCompleteNoticeFollowsTheStopFromVersion12AndAPausedItemWaits)
{
    const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/stage-video-complete.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    for (int32_t version : { 11, 12 }) {
        SCOPED_TRACE(version);
        player.setContentVersionOverride(version);
        journal.clear();
        callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
        ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
        player.doNetwork(false);
        EXPECT_EQ(
            std::count(journal.begin(), journal.end(), "onPlayStatus NetStream.Play.Complete"), version >= 12 ? 1 : 0)
            << ::testing::PrintToString(journal);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Play.Complete"), 0)
            << "the notice is the client's, not a status: " << ::testing::PrintToString(journal);
    }
    journal.clear();
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    callMethod(ns, "pause");
    for (int32_t tick = 0; tick < 60; ++tick) {
        player.doNetwork(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Play.Start"), 0)
        << "nothing starts while paused: " << ::testing::PrintToString(journal);
    EXPECT_FALSE(stageVideo->presenting());
    callMethod(ns, "resume");
    EXPECT_TRUE(tickUntil(ns, "NetStream.Play.Start")) << ::testing::PrintToString(journal);
    EXPECT_TRUE(stageVideo->presenting());
    callMethod(ns, "close");
    player.setContentVersionOverride(0);
}

// An item at its end stays shown with its last picture; a seek back plays it on to its end again
// ("NetStream.Play.Stop" once each time), and closing the stream then hides the plane.
TEST_F(StageVideoPlaybackTest, ASeekAfterTheEndPlaysTheItemAgainToItsEnd)
{
    const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::string path = nstest::fixtureDirectory() + "/stage-video-again.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    auto* view = dynamic_cast<StageVideoView*>(stageVideo->plane());
    ASSERT_NE(view, nullptr);
    const double ended = view->currentTime();
    EXPECT_GT(ended, 0.8);
    EXPECT_TRUE(stageVideo->presenting()) << "the last picture stays";
    journal.clear();
    callMethod(ns, "seek", { mvmplus::numberAtom(core.get(), 0.2) });
    ASSERT_TRUE(tickUntil(ns, "NetStream.Seek.Notify")) << ::testing::PrintToString(journal);
    ASSERT_TRUE(tickUntil(ns, "NetStream.Play.Stop"))
        << "played to its end again: " << ::testing::PrintToString(journal);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Play.Stop"), 1);
    EXPECT_GT(view->currentTime(), 0.8);
    callMethod(ns, "close");
    EXPECT_FALSE(stageVideo->presenting());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NetStream.Play.Stop"), 1) << "the end was told once";
}

// A media player whose buffer the test fills and empties: "NetStream.Buffer.Full" each time it fills,
// "NetStream.Buffer.Empty" each time a full buffer runs dry.
TEST_F(StageVideoPlaybackTest, TheBufferIsReportedFullEachTimeItFillsAndEmptyWhenItRunsDry)
{
    struct Buffer {
        bool full = false;
        bool empty = true;
    };
    static Buffer buffer;
    buffer = Buffer();
    class ScriptedPlayer final : public SystemMediaPlayer {
    public:
        ItemStatus status() override { return ItemStatus::Ready; }
        int32_t naturalWidth() override { return 32; }
        int32_t naturalHeight() override { return 24; }
        uint32_t durationMs() override { return 5000; }
        bool bufferFull() override { return buffer.full; }
        bool bufferEmpty() override { return buffer.empty; }
        bool ended() override { return false; }
        void play() override { }
        void pause(bool) override { }
        bool seek(uint32_t) override { return false; }
        uint32_t currentMs() override { return 0; }
        bool tick(uint32_t) override { return false; }
        const uint32_t* picture(int32_t& width, int32_t& height) override
        {
            width = height = 0;
            return nullptr;
        }
    };
    player.platformServices().systemMediaPlayer = [](const SystemMediaItem&) -> std::unique_ptr<SystemMediaPlayer> {
        return std::make_unique<ScriptedPlayer>();
    };
    const std::string path = nstest::fixtureDirectory() + "/stage-video-scripted.mp4";
    std::ofstream(path, std::ios::binary) << "scripted";
    StageVideoObject* stageVideo = nullptr;
    Atom ns = streamOnStageVideo(stageVideo);
    callMethod(ns, "play", { stringAtom(("file://" + path).c_str()) });
    std::vector<std::string> codes;
    const auto step = [&](bool full, bool empty) {
        buffer = { full, empty };
        player.doNetwork(false);
        player.doNetwork(false);
    };
    step(false, true);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "NetStream.Play.Start"), journal.end());
    step(true, false);
    step(true, false);
    step(false, false);
    step(false, true);
    step(false, true);
    step(true, false);
    for (const std::string& code : journal)
        if (code.rfind("NetStream.Buffer.", 0) == 0)
            codes.push_back(code);
    EXPECT_EQ(codes,
        (std::vector<std::string> { "NetStream.Buffer.Full", "NetStream.Buffer.Empty", "NetStream.Buffer.Full" }));
    callMethod(ns, "close");
}

TEST_F(StageVideoPlaybackTest, AMissingOrForeignTargetIsNotFoundWithoutOpeningThePlayer)
{
    for (const std::string& url : { "file://" + nstest::fixtureDirectory() + "/missing.mp4",
             std::string("app-storage:/missing.mp4"), std::string("ftp://example.com/a.mp4") }) {
        SCOPED_TRACE(url);
        journal.clear();
        StageVideoObject* stageVideo = nullptr;
        Atom ns = streamOnStageVideo(stageVideo);
        callMethod(ns, "play", { stringAtom(url.c_str()) });
        EXPECT_TRUE(tickUntil(ns, "NetStream.Play.StreamNotFound")) << ::testing::PrintToString(journal);
        auto* view = dynamic_cast<StageVideoView*>(stageVideo->plane());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->frameWidth(), 0);
        callMethod(ns, "close");
    }
}

// The decode thread asks the stage view for every Screen Video picture's surface while the script
// thread attaches and drops the player's stage display between ticks: the decoders never read the
// player's stage (a thread sanitizer run reports it), and the pictures still reach the video.
TEST_F(StageVideoPlaybackTest, ScreenVideoDecodesWhileTheStageDisplayComesAndGoes)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("flashsv", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    Atom ns = playingStream();
    Atom video = attachedVideo(ns);
    auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(video));
    NetStreamCore* engine = engineOf(ns);
    ASSERT_NE(engine, nullptr);
    callMethod(ns, "play", { stringAtom(("file://" + nstest::fixtureDirectory() + "/flashsv-1000.flv").c_str()) });
    bool stopped = false;
    for (int32_t tick = 0; tick < 2000 && !stopped; ++tick) {
        player.attachStage(tick & 1 ? std::make_unique<ViewStage>(view) : nullptr, nullptr);
        player.doNetwork(false);
        stopped = std::find(journal.begin(), journal.end(), "NetStream.Play.Stop") != journal.end();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    player.attachStage(std::make_unique<ViewStage>(view), nullptr);
    ASSERT_TRUE(stopped) << ::testing::PrintToString(journal);
    EXPECT_NE(engine->currentFrame.surface, nullptr);
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoWidth")), 64);
    EXPECT_EQ(mvmplus::atomToInt32(get(video, "videoHeight")), 48);
    callMethod(video, "attachNetStream", { mvmplus::nullObjectAtom });
    object->node()->destroy();
}

// "app:/" and "app-storage:/" URLs on a stage video name files as the file classes name them: in the
// application's folder and in its storage folder, never outside them; the media player port only
// ever opens the file found.
class ApplicationFileStageVideoTest : public StageVideoPlaybackTest {
protected:
    ApplicationFileStageVideoTest()
    {
        char pattern[] = "/tmp/tapestry-stage-video-XXXXXX";
        root = mkdtemp(pattern);
        previousDataRoot = dataRoot();
        setDataRoot(root + "/data");
        storage = root + "/data/Application Support/A.P/Local Store";
        std::filesystem::create_directories(root + "/app");
        std::filesystem::create_directories(storage);
        player.platformServices().fileApplication
            = std::make_shared<const FileApplicationInfo>(FileApplicationInfo { "A", "P", root + "/app" });
        appOrigin.kind = kSandboxApplication;
        appOrigin.url.set("app:/main.mov");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 12, 1, false, &appOrigin, &appOrigin);
        player.securityContexts().setCurrent(appContext.get());
        opened().clear();
        player.platformServices().systemMediaPlayer = &openCounted;
    }
    ~ApplicationFileStageVideoTest() override
    {
        player.securityContexts().setCurrent(localContext.get());
        setDataRoot(previousDataRoot);
        std::filesystem::remove_all(root);
    }
    static std::vector<std::string>& opened()
    {
        static std::vector<std::string> locations;
        return locations;
    }
    static std::unique_ptr<SystemMediaPlayer> openCounted(const SystemMediaItem& item)
    {
        opened().push_back(item.location);
        return createFfmpegMediaPlayer(item);
    }

    std::string root;
    std::string previousDataRoot;
    std::string storage;
    SecurityOrigin appOrigin;
    std::unique_ptr<SecurityContext> appContext;
};

TEST_F(ApplicationFileStageVideoTest, TheFileIsFoundInTheApplicationsFoldersAndNowhereElse)
{
    const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
        "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0");
    if (bytes.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    for (const std::string& folder : { storage, root + "/app" })
        std::ofstream(folder + "/clip.mp4", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    struct Case {
        std::string url;
        std::string file; // empty: not found, the port not opened
    };
    const Case cases[] = {
        { "app-storage:/clip.mp4", storage + "/clip.mp4" },
        { "APP-Storage:/clip.mp4", storage + "/clip.mp4" },
        { "app:/clip.mp4", root + "/app/clip.mp4" },
        { "app-storage:/missing.mp4", "" },
        // Climbing out of the storage folder stops at the folder (where no "app/clip.mp4" is).
        { "app-storage:/../../../../app/clip.mp4", "" },
        { "app-storage:/%2e%2e/%2e%2e/%2e%2e/%2e%2e/app/clip.mp4", "" },
        { "app-storage://elsewhere/clip.mp4", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        journal.clear();
        opened().clear();
        StageVideoObject* stageVideo = nullptr;
        Atom ns = streamOnStageVideo(stageVideo);
        callMethod(ns, "play", { stringAtom(c.url.c_str()) });
        if (c.file.empty()) {
            EXPECT_TRUE(tickUntil(ns, "NetStream.Play.StreamNotFound")) << ::testing::PrintToString(journal);
            EXPECT_TRUE(opened().empty()) << ::testing::PrintToString(opened());
        } else {
            EXPECT_TRUE(tickUntil(ns, "NetStream.Play.Start")) << ::testing::PrintToString(journal);
            EXPECT_EQ(opened(), std::vector<std::string> { c.file });
        }
        callMethod(ns, "close");
    }
}

// Progressive downloads: a script stream on a null connection plays an FLV that an HTTP server on
// loopback serves, with or without an announced length, slowly, cut short, or not at all.
class NetStreamDownloadTest : public NetStreamPlaybackTest {
protected:
    NetStreamDownloadTest() { useCurl(player, &proxies); }
    ~NetStreamDownloadTest() override { CurlURLStreamProvider::releasePlayer(&player); }

    // Transfers, player messages and the network step until the journal holds the code (about ten
    // seconds at most).
    bool downloadUntil(const char* code)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int32_t tick = 0; std::chrono::steady_clock::now() < deadline; ++tick) {
            CurlURLStreamProvider::service(&player, 2);
            player.drainAsyncMessages(100);
            player.doNetwork(false);
            if (std::find(journal.begin(), journal.end(), code) != journal.end())
                return true;
            output.mix.fillBuffer(tick & 1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return false;
    }
    bool journaled(const char* code) const { return std::find(journal.begin(), journal.end(), code) != journal.end(); }
    static std::string bodyOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    ProxyServer proxies;
};

TEST_F(NetStreamDownloadTest, AnFlvPlaysWhileItDownloads)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    struct Case {
        const char* name;
        bool announced;
    };
    for (const Case& c : { Case { "announced", true }, Case { "unannounced", false } }) {
        SCOPED_TRACE(c.name);
        journal.clear();
        durations.clear();
        test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
            if (c.announced)
                return test::HttpReply::make(200, bodyOf(flv), "Content-Type: video/x-flv\r\n");
            // No length: the body ends with the connection.
            test::HttpReply reply;
            reply.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bodyOf(flv);
            return reply;
        });
        Atom ns = playingStream();
        callMethod(ns, "play", { stringAtom(server.url("/clip.flv").c_str()) });
        ASSERT_TRUE(downloadUntil("NetStream.Play.Stop")) << ::testing::PrintToString(journal);
        auto start = std::find(journal.begin(), journal.end(), "NetStream.Play.Start");
        ASSERT_NE(start, journal.end()) << ::testing::PrintToString(journal);
        EXPECT_LT(start - journal.begin(),
            std::find(journal.begin(), journal.end(), "NetStream.Play.Stop") - journal.begin());
        ASSERT_EQ(durations.size(), 1u);
        EXPECT_NEAR(durations[0], 1.0, 0.1);
        EXPECT_EQ(number(ns, "bytesLoaded"), double(flv.size()));
        EXPECT_EQ(number(ns, "bytesTotal"), double(flv.size()));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].target, "/clip.flv");
        callMethod(ns, "close");
    }
}

TEST_F(NetStreamDownloadTest, PlaybackStartsBeforeASlowDownloadEnds)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    std::atomic<bool> started { false };
    std::atomic<bool> resumedAfterStart { false };
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        test::HttpReply reply = test::HttpReply::make(200, bodyOf(flv));
        // The head and the first third, then nothing until the script heard of the start.
        reply.pauseAfter = reply.bytes.size() - flv.size() + flv.size() / 3;
        reply.pauseMs = 8000;
        reply.resumeWhen = [&] {
            if (started.load())
                resumedAfterStart.store(true);
            return started.load();
        };
        return reply;
    });
    Atom ns = playingStream();
    callMethod(ns, "play", { stringAtom(server.url("/slow.flv").c_str()) });
    ASSERT_TRUE(downloadUntil("NetStream.Play.Start")) << ::testing::PrintToString(journal);
    EXPECT_LT(number(ns, "bytesLoaded"), double(flv.size())) << "the rest is still held by the server";
    started.store(true);
    ASSERT_TRUE(downloadUntil("NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    EXPECT_TRUE(resumedAfterStart.load());
    EXPECT_EQ(number(ns, "bytesLoaded"), double(flv.size()));
}

TEST_F(NetStreamDownloadTest, ADownloadCutShortPlaysWhatArrived)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        test::HttpReply reply = test::HttpReply::make(200, bodyOf(flv));
        reply.resetAfter = reply.bytes.size() - flv.size() / 2;
        return reply;
    });
    Atom ns = playingStream();
    callMethod(ns, "play", { stringAtom(server.url("/cut.flv").c_str()) });
    ASSERT_TRUE(downloadUntil("NetStream.Play.Stop")) << ::testing::PrintToString(journal);
    EXPECT_TRUE(journaled("NetStream.Play.Start")) << ::testing::PrintToString(journal);
    EXPECT_LT(number(ns, "bytesLoaded"), double(flv.size()));
}

// The store follows the length the server announces, read to 64 bits: above 1 GB a temporary file,
// without a length memory.
TEST_F(NetStreamDownloadTest, AnAnnouncedSizeAboveAGigabyteGoesToATemporaryFile)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    struct Case {
        const char* name;
        const char* lengthHeader;
        bool fileStore;
    };
    for (const Case& c :
        { Case { "2 GB announced", "Content-Length: 2147483648\r\n", true }, Case { "no length", "", false } }) {
        SCOPED_TRACE(c.name);
        journal.clear();
        test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
            test::HttpReply reply;
            reply.bytes
                = std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n") + c.lengthHeader + "\r\n" + bodyOf(flv);
            // The announced rest never comes: the connection is cut after the file.
            if (*c.lengthHeader)
                reply.resetAfter = reply.bytes.size();
            return reply;
        });
        Atom ns = playingStream();
        callMethod(ns, "play", { stringAtom(server.url("/big.flv").c_str()) });
        ASSERT_TRUE(downloadUntil("NetStream.Play.Start")) << ::testing::PrintToString(journal);
        NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(ns))->engineStream();
        ASSERT_NE(engine, nullptr);
        auto* source = dynamic_cast<LocalMediaSource*>(engine->mediaSource);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->usesFileStore(), c.fileStore);
        callMethod(ns, "close");
    }
}

TEST_F(NetStreamDownloadTest, NoMediaFromTheServerIsNotFound)
{
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
        if (request.target == "/missing.flv")
            return test::HttpReply::make(404, "<html>no such file</html>");
        return test::HttpReply::make(200, "not a media file at all, only text");
    });
    struct Case {
        const char* name;
        std::string url;
    };
    // Port 9 (discard) has no listener on loopback: the connection is refused.
    for (const Case& c : { Case { "an error status", server.url("/missing.flv") },
             Case { "a body of another kind", server.url("/text.flv") },
             Case { "no server", std::string("http://127.0.0.1:9/clip.flv") } }) {
        SCOPED_TRACE(c.name);
        journal.clear();
        Atom ns = playingStream();
        callMethod(ns, "play", { stringAtom(c.url.c_str()) });
        EXPECT_TRUE(downloadUntil("NetStream.Play.StreamNotFound")) << ::testing::PrintToString(journal);
        EXPECT_FALSE(journaled("NetStream.Play.Start"));
        callMethod(ns, "close");
    }
}

TEST_F(NetStreamDownloadTest, ClosingTheStreamCancelsItsDownload)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        test::HttpReply reply = test::HttpReply::make(200, bodyOf(flv));
        reply.pauseAfter = reply.bytes.size() / 2;
        reply.pauseMs = 3000;
        return reply;
    });
    Atom ns = playingStream();
    callMethod(ns, "play", { stringAtom(server.url("/held.flv").c_str()) });
    ASSERT_TRUE(downloadUntil("NetStream.Play.Start")) << ::testing::PrintToString(journal);
    callMethod(ns, "close");
    journal.clear();
    for (int32_t i = 0; i < 50; ++i) {
        CurlURLStreamProvider::service(&player, 2);
        player.drainAsyncMessages(100);
        player.doNetwork(false);
    }
    EXPECT_FALSE(CurlURLStreamProvider::hasTransfers(&player)) << "the close cancelled the transfer";
    EXPECT_TRUE(journal.empty()) << ::testing::PrintToString(journal);
}

// Remote shared objects from script against the test kit's scripted RTMP server (node on loopback,
// tests/fixtures/rtmp/shared_object_peer.js), which logs each shared-object message it receives
// with its body's bytes and @astronautlabs/amf's reading of its events. Each object's storage root
// is a fresh temporary folder.
class RemoteSharedObjectTest : public NetConnectionTest {
protected:
    RemoteSharedObjectTest()
    {
        char pattern[] = "/tmp/tapestry-rso-XXXXXX";
        root = mkdtemp(pattern);
        previousDataRoot = dataRoot();
        setDataRoot(root);
        log = root + "/peer.log";
    }
    ~RemoteSharedObjectTest() override
    {
        player.setSharedObjectHost(nullptr);
        setDataRoot(previousDataRoot);
        std::filesystem::remove_all(root);
    }
    bool tickUntil(const std::function<bool()>& done)
    {
        for (int32_t tick = 0; tick < 2000 && !done(); ++tick) {
            player.doNetwork(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // A connected NetConnection of the encoding to the peer's "app".
    NetConnectionObject* connectTo(int port, uint32_t encoding)
    {
        NetConnectionObject* nc = connection();
        set(nc, "objectEncoding", mvmplus::uintAtom(core.get(), encoding));
        listen(nc);
        call(nc, "connect", { stringAtom(uri(port).c_str()) });
        tickUntil([&] { return !journal.empty(); });
        return nc;
    }
    static std::string uri(int port) { return "rtmp://127.0.0.1:" + std::to_string(port) + "/app"; }
    Atom getRemote(const char* name, int port, Atom persistence)
    {
        return hold(callStatic(Ids::SharedObject, "getRemote",
            { stringAtom(name), stringAtom(uri(port).c_str()), persistence, mvmplus::falseAtom }));
    }
    // Journals each "sync" event as its changes, "code name[=oldValue]" joined by ", ".
    void listenForSync(Atom so)
    {
        SharedObjectObject::fromAtom(so)->addEventListener(string("sync"), function([this](int32_t, Atom* argv) {
            Atom list = get(argv[1], "changeList");
            std::string line;
            int32_t count = int32_t(mvmplus::atomToNumber(get(list, "length")));
            for (int32_t i = 0; i < count; ++i) {
                Atom entry = toplevel->getPublicProperty(list, std::to_string(i).c_str());
                line += (i ? ", " : "") + text(get(entry, "code"));
                if (get(entry, "name") != mvmplus::undefinedAtom)
                    line += " " + text(get(entry, "name"));
                if (get(entry, "oldValue") != mvmplus::undefinedAtom)
                    line += "=" + text(get(entry, "oldValue"));
            }
            syncs.push_back(line);
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
    }
    static std::string hex(const std::vector<uint8_t>& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint8_t b : bytes) {
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        return out;
    }
    static std::string textHex(const std::string& text)
    {
        return hex({ uint8_t(text.size() >> 8), uint8_t(text.size()) }) + hex({ text.begin(), text.end() });
    }

    std::string root;
    std::string previousDataRoot;
    std::string log;
    std::vector<std::string> syncs;
};

// The whole exchange, for AMF0 and AMF3 connections: the use message, the server's use success and
// first change as one "sync", a server handler call reaching the client (one naming a reserved
// method does not), a property set twice between sends going as one change, a server change of a
// property whose change is unacknowledged as "reject" with the old value, a removal, a handler call
// to the server, and the release at close. The messages are compared with the wire layout byte for
// byte and with the independent decoder's reading.
TEST_F(RemoteSharedObjectTest, AnObjectKeepsInStepWithTheServer)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    for (uint32_t encoding : { 0u, 3u }) {
        SCOPED_TRACE(encoding);
        std::filesystem::remove(log);
        journal.clear();
        syncs.clear();
        std::unique_ptr<test::LoopbackPeer> peer
            = std::make_unique<test::LoopbackPeer>(std::vector<std::string> { "/usr/bin/env",
                "NODE_PATH=" + test::globalNodeModules(), "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, log });
        ASSERT_GT(peer->port(), 0);
        NetConnectionObject* nc = connectTo(peer->port(), encoding);
        ASSERT_EQ(journal, std::vector<std::string> { "NetConnection.Connect.Success/status" });

        Atom so = getRemote("room", peer->port(), mvmplus::falseAtom);
        EXPECT_EQ(get(so, "objectEncoding"), mvmplus::uintAtom(core.get(), 3))
            << "NetConnection's default until connected";
        listenForSync(so);
        std::vector<std::string> calls;
        Atom client = hold(toplevel->objectClass()->newInstance());
        for (const char* handler : { "onServerHello", "echo", "onSync" }) {
            std::string named = handler;
            toplevel->setPublicProperty(client, handler, function([this, &calls, named](int32_t argc, Atom* argv) {
                std::string line = named;
                for (int32_t i = 1; i <= argc; ++i)
                    line += " " + text(argv[i]);
                calls.push_back(line);
                return mvmplus::undefinedAtom;
            })->toAtom());
        }
        toplevel->setPublicProperty(so, "client", client);
        callMethod(so, "connect", { nc->toAtom() });
        EXPECT_EQ(get(so, "objectEncoding"), mvmplus::uintAtom(core.get(), encoding)) << "the connection's";
        ASSERT_TRUE(tickUntil([&] { return !syncs.empty(); })) << "no use success";
        EXPECT_EQ(syncs, std::vector<std::string> { "change greeting" });
        EXPECT_EQ(text(get(get(so, "data"), "greeting")), "hello");
        EXPECT_EQ(calls, std::vector<std::string> { "onServerHello hi" }) << "onSync is reserved";

        callMethod(so, "setProperty", { stringAtom("score"), mvmplus::intAtom(core.get(), 42) });
        callMethod(so, "setProperty", { stringAtom("score"), mvmplus::intAtom(core.get(), 43) });
        callMethod(so, "setProperty", { stringAtom("contested"), stringAtom("mine") });
        ASSERT_TRUE(tickUntil([&] { return syncs.size() >= 2; })) << "no answer to the batch";
        EXPECT_EQ(syncs[1], "reject contested=mine, success score");
        EXPECT_EQ(text(get(get(so, "data"), "contested")), "server");

        callMethod(so, "send", { stringAtom("hello"), mvmplus::intAtom(core.get(), 1), stringAtom("two") });
        ASSERT_TRUE(tickUntil([&] { return calls.size() >= 2; })) << "no echo";
        EXPECT_EQ(calls[1], "echo 1 two");

        callMethod(so, "setProperty", { stringAtom("score"), mvmplus::nullObjectAtom });
        ASSERT_TRUE(tickUntil([&] { return syncs.size() >= 3; })) << "no answer to the removal";
        EXPECT_EQ(syncs[2], "success score");
        EXPECT_EQ(get(get(so, "data"), "score"), mvmplus::undefinedAtom) << "removed once acknowledged";

        callMethod(so, "close");
        ASSERT_TRUE(tickUntil([&] { return logLines().size() >= 5; }));
        const std::vector<std::string> lines = logLines();
        ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
        const std::string type = encoding == 3 ? "16" : "19";
        for (const std::string& line : lines)
            EXPECT_NE(line.find("{\"type\":" + type + ","), std::string::npos) << line;
        // The use message, laid out by hand: (the AMF3 marker,) the name, version, flags and header
        // word, then event 1 with no data.
        const std::string marker = encoding == 3 ? "00" : "";
        EXPECT_NE(lines[0].find("\"hex\":\"" + marker + textHex("room") + "000000000000000000000000" + "0100000000\""),
            std::string::npos)
            << lines[0];
        // One change for the property set twice, with the value last set; the independent reading
        // agrees.
        const std::string value43 = encoding == 3 ? "11042b"
                                                  : "00"
                                                    "4045800000000000";
        const std::string scoreEvent = textHex("score") + value43;
        EXPECT_NE(lines[1].find("{\"type\":3,\"hex\":\"" + scoreEvent + "\",\"name\":\"score\",\"value\":43}"),
            std::string::npos)
            << lines[1];
        EXPECT_EQ(lines[1].find("\"name\":\"score\"", lines[1].find("\"name\":\"score\"") + 1), std::string::npos)
            << "one event for score: " << lines[1];
        EXPECT_NE(lines[1].find("\"name\":\"contested\",\"value\":\"mine\""), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("{\"type\":6,\"hex\":\"" + std::string("02") + textHex("hello") + "003ff0000000000000"
                      + "02" + textHex("two") + "\",\"values\":[\"hello\",1,\"two\"]}"),
            std::string::npos)
            << lines[2];
        EXPECT_NE(
            lines[3].find("{\"type\":10,\"hex\":\"" + textHex("score") + "\",\"name\":\"score\"}"), std::string::npos)
            << lines[3];
        EXPECT_NE(lines[4].find("\"events\":[{\"type\":2,\"hex\":\"\"}]"), std::string::npos) << lines[4];
        call(nc, "close");
        player.setSharedObjectHost(nullptr);
    }
}

// A remote object with a local copy (a path as its persistence) keeps a ".sor" file below the
// movie's host and the server URI's path. A change made while disconnected is stored with its
// pending state; in a new run the object reads it back and sends it in its first batch after the
// server's use success.
TEST_F(RemoteSharedObjectTest, ALocalCopyKeepsUnsentChangesForTheNextConnect)
{
    if (!test::remotingGatewayInstalled())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    std::unique_ptr<test::LoopbackPeer> peer = std::make_unique<test::LoopbackPeer>(std::vector<std::string> {
        "/usr/bin/env", "NODE_PATH=" + test::globalNodeModules(), "/usr/bin/node", TAPESTRY_SHARED_OBJECT_PEER, log });
    ASSERT_GT(peer->port(), 0);
    Atom so = getRemote("kept", peer->port(), stringAtom("/"));
    // The same object asked for with the server's persistence alone: the same object, which
    // reports the persistence that does not match.
    std::vector<std::string> statuses;
    SharedObjectObject::fromAtom(so)->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        Atom info = get(argv[1], "info");
        statuses.push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    EXPECT_EQ(getRemote("kept", peer->port(), mvmplus::trueAtom), so);
    EXPECT_EQ(statuses, std::vector<std::string> { "SharedObject.BadPersistence/error" });
    EXPECT_NE(getRemote("kept", peer->port(), mvmplus::falseAtom), so) << "not kept by the server: another object";
    callMethod(so, "setProperty", { stringAtom("offline"), mvmplus::intAtom(core.get(), 7) });
    EXPECT_EQ(text(callMethod(so, "flush")), "flushed");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".sor")
            files.push_back(entry.path().string());
    }
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_NE(files[0].find("/a.example/"), std::string::npos) << files[0];
    EXPECT_NE(files[0].find("/app/kept.sor"), std::string::npos) << files[0];

    player.setSharedObjectHost(nullptr); // a new run
    Atom again = getRemote("kept", peer->port(), stringAtom("/"));
    EXPECT_EQ(get(get(again, "data"), "offline"), mvmplus::intAtom(core.get(), 7));
    NetConnectionObject* nc = connectTo(peer->port(), 0);
    // An object of another server URI does not connect through it.
    Atom elsewhere = hold(callStatic(Ids::SharedObject, "getRemote",
        { stringAtom("kept"), stringAtom((uri(peer->port()) + "/other").c_str()), mvmplus::falseAtom,
            mvmplus::falseAtom }));
    std::vector<std::string> mismatch;
    SharedObjectObject::fromAtom(elsewhere)->addEventListener(string("netStatus"), function([&](int32_t, Atom* argv) {
        mismatch.push_back(text(get(get(argv[1], "info"), "code")));
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    EXPECT_EQ(thrown([&] { callMethod(elsewhere, "connect", { nc->toAtom() }); }), "Error 2139");
    EXPECT_EQ(mismatch, std::vector<std::string> { "SharedObject.UriMismatch" });
    listenForSync(again);
    callMethod(again, "connect", { nc->toAtom() });
    ASSERT_TRUE(tickUntil([&] { return logLines().size() >= 2 && syncs.size() >= 2; }));
    const std::vector<std::string> lines = logLines();
    EXPECT_NE(lines[1].find("\"name\":\"offline\",\"value\":7}"), std::string::npos) << lines[1];
    EXPECT_EQ(syncs[1], "success offline");
    // Acknowledged, the property is stored without a pending state: nothing goes after a new run.
    EXPECT_EQ(text(callMethod(again, "flush")), "flushed");
    call(nc, "close");
    player.setSharedObjectHost(nullptr);
    Atom third = getRemote("kept", peer->port(), stringAtom("/"));
    NetConnectionObject* second = connectTo(peer->port(), 0);
    callMethod(third, "connect", { second->toAtom() });
    ASSERT_TRUE(tickUntil([&] { return logLines().size() >= 3; }));
    for (int32_t tick = 0; tick < 20; ++tick) {
        player.doNetwork(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(logLines().size(), 3u) << "only the use message";
    EXPECT_EQ(get(get(third, "data"), "offline"), mvmplus::intAtom(core.get(), 7));
    call(second, "close");
}

} // namespace
} // namespace tapestry
