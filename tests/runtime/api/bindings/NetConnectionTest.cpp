// NetConnection in script: the null connect and its status event, the argument and state checks of
// the natives, a refused and a transportless URL, the unhandled-status line, calls of the client
// from the connection's side, and the argument arrays of the scripted members.

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStreamPlayOptions.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibraryRecording.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/PlayOptionsConversion.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingApiBinding.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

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

TEST_F(NetConnectionTest, ServerUrlsFailAndUnhandledErrorsAreReportedOnce)
{
    NetConnectionObject* nc = connection();
    listen(nc);
    EXPECT_EQ(thrown([&] { call(nc, "connect", { stringAtom("rtmp://127.0.0.1/app") }); }),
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
    thrown([&] { call(quiet, "connect", { stringAtom("rtmp://127.0.0.1/app") }); });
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

} // namespace
} // namespace tapestry
