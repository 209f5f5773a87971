// The bytecode VM's debugger of a player, driven over a real loopback connection by the test kit's
// debugger client: interpreted bytecode with line information stops where the debugger asks, its
// frames, locals and members are read and changed on the wire, and it runs on when continued.

#include "runtime/player/PlayerMvmDebugger.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/ScriptBlockTestSupport.h"
#include "tests/support/DebuggerTestClient.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tapestry {
namespace {

// A variable record of the VM as the client reads it.
struct WireValue {
    uint32_t parent = 0;
    std::string name;
    uint16_t type = 0;
    uint32_t flags = 0;
    std::string text; // numbers and strings
    uint32_t id = 0; // objects and namespaces
    std::string typeName;
    bool boolean = false;
};

WireValue readValue(test::DebuggerBody& body)
{
    WireValue value;
    value.parent = body.readU32();
    value.name = body.readText();
    value.type = body.readU16();
    value.flags = body.readU32();
    switch (value.type) {
    case 0:
    case 2:
        value.text = body.readText();
        break;
    case 1:
        value.boolean = body.readU8() != 0;
        break;
    case 3:
    case 18:
        value.id = body.readU32();
        body.readU32();
        body.readU16();
        body.readU16();
        value.typeName = body.readText();
        break;
    default:
        break;
    }
    return value;
}

std::vector<WireValue> readValues(test::DebuggerBody& body)
{
    std::vector<WireValue> values;
    while (body.remaining() > 0 && !body.overrun)
        values.push_back(readValue(body));
    return values;
}

const WireValue* named(const std::vector<WireValue>& values, const std::string& name)
{
    for (const WireValue& value : values) {
        if (value.name == name)
            return &value;
    }
    return nullptr;
}

// Line 1: count = 5; line 2: count += 1; line 3: result = count + 1 (result a declared variable of
// the script, an int); line 4: result += 100.
class PlayerMvmDebuggerTest : public test::PlayerCoreTest, public test::ScriptBlockWriting {
protected:
    PlayerMvmDebuggerTest()
        : PlayerCoreTest(true)
        , ScriptBlockWriting(core.get())
    {
        mvmplus::useInterpreter();
        debugger = player.ownDebugger();
    }
    ~PlayerMvmDebuggerTest() override
    {
        if (client.joinable())
            client.join();
    }

    void writeScript()
    {
        abc::MultinameIndex result = qname("", "result");
        abc::StringIndex file = writer.pool().internString("Main.as");
        abc::StringIndex count = writer.pool().internString("count");
        // ns = the namespace "urn:a"; urn:a::secret = 5.
        abc::NamespaceIndex urn = writer.pool().internNamespace(abc::NamespaceKind::Namespace, "urn:a");
        abc::MultinameIndex ns = qname("", "ns");
        abc::MultinameIndex secret = writer.pool().internQName(urn, "secret");
        abc::BytecodeAssembler code;
        code.op(abc::OP_getlocal0);
        code.op(abc::OP_pushscope);
        code.op(abc::OP_findproperty, ns);
        code.op(abc::OP_pushnamespace, urn.value);
        code.op(abc::OP_setproperty, ns);
        code.op(abc::OP_findproperty, secret);
        code.pushbyte(5);
        code.op(abc::OP_setproperty, secret);
        code.op(abc::OP_debugfile, file);
        code.debug(1, count, 1, 0);
        code.op(abc::OP_debugline, 1);
        code.pushbyte(5);
        code.op(abc::OP_setlocal1);
        code.op(abc::OP_debugline, 2);
        code.op(abc::OP_getlocal1);
        code.op(abc::OP_increment);
        code.op(abc::OP_setlocal1);
        code.op(abc::OP_debugline, 3);
        code.op(abc::OP_findproperty, result);
        code.op(abc::OP_getlocal1);
        code.op(abc::OP_increment);
        code.op(abc::OP_setproperty, result);
        code.op(abc::OP_debugline, 4);
        code.op(abc::OP_findproperty, result);
        code.op(abc::OP_getlex, result);
        code.pushbyte(100);
        code.op(abc::OP_add);
        code.op(abc::OP_setproperty, result);
        code.op(abc::OP_returnvoid);
        // get slow(): a loop that never ends.
        abc::BytecodeAssembler loop;
        abc::Label top = loop.newLabel();
        loop.bind(top);
        loop.op(abc::OP_label);
        loop.branch(abc::OP_jump, top);
        abc::MethodId slow = body(loop, 1, 1, 0);
        writer.addScript({ .init = body(code, 4, 2, 1),
            .traits = { abc::Trait::slot(result, qname("", "int")), abc::Trait::getter(qname("", "slow"), slow),
                abc::Trait::slot(ns, abc::MultinameIndex {}), abc::Trait::slot(secret, abc::MultinameIndex {}) } });
    }

    // Connects the player to the client's listener (the debugger's side runs `conversation` on a
    // thread of its own, after the hello).
    void connect(std::function<void()> conversation, bool haltPending = true)
    {
        int port = wire.listen();
        ASSERT_GT(port, 0);
        client = std::thread([this, conversation] {
            if (!wire.accept())
                return;
            // The hello ends with "breakpoints wanted".
            if (!wire.readUntil(15))
                return;
            conversation();
        });
        debugger->setPassword("");
        debugger->connectTo("127.0.0.1", port);
        ASSERT_TRUE(debugger->isConnected());
        // What a connection does: the first script run afterwards stops.
        if (haltPending)
            debugger->setDebuggerHaltPending();
    }
    mvmplus::BaseObject* runScript()
    {
        mvmplus::BaseObject* global = nullptr;
        mvmplus::Exception* thrown = thrownBy(
            [&] { global = loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv()); });
        EXPECT_EQ(thrown, nullptr);
        return global;
    }

    // The debugger's side.
    std::optional<test::DebuggerFrame> ask(
        uint32_t command, const test::DebuggerBody& body, uint32_t reply, int timeoutMs = 5000)
    {
        if (!wire.sendCommand(command, body))
            return std::nullopt;
        return wire.readUntil(reply, timeoutMs);
    }
    // A stop's location (narrow word) from message 16.
    static std::pair<uint32_t, uint32_t> stopLocation(test::DebuggerFrame& stop)
    {
        uint32_t word = stop.body.readU32();
        return { word & 0xffff, word >> 16 };
    }

    CorePlayerDebugger* debugger = nullptr;
    test::DebuggerTestClient wire;
    std::thread client;
};

} // namespace

TEST_F(PlayerMvmDebuggerTest, ABreakpointStopsTheScriptWhoseLocalsAreReadAndChangedBeforeItContinues)
{
    writeScript();
    std::map<std::string, std::string> seen;
    std::vector<std::pair<uint32_t, uint32_t>> stops;
    std::vector<WireValue> frame;
    std::string frameMethod;
    uint32_t module = 0;
    std::string moduleName;
    uint32_t breakpointsSet = 0;
    connect([&] {
        // The pool's source file is announced as a module of the player's content.
        auto script = wire.readUntil(14);
        if (!script)
            return;
        module = script->body.readU32();
        script->body.readU32();
        moduleName = script->body.readText();
        // The pending halt stops at the first line the frame reports after its entry line.
        auto first = wire.readUntil(16);
        if (!first)
            return;
        stops.push_back(stopLocation(*first));
        auto set = ask(17, test::DebuggerBody().u32(0).u32((3u << 16) | module), 19);
        if (!set)
            return;
        breakpointsSet = set->body.readU32();
        wire.sendCommand(15);
        auto second = wire.readUntil(16);
        if (!second)
            return;
        stops.push_back(stopLocation(*second));
        auto frames = wire.readUntil(27);
        if (frames) {
            frames->body.readU32();
            if (frames->body.readU32() >= 1) {
                frames->body.readU32();
                frames->body.readU32();
                frameMethod = frames->body.readText();
            }
        }
        if (auto reply = ask(26, test::DebuggerBody().u32(0), 31)) {
            seen["depth"] = std::to_string(reply->body.readU32());
            reply->body.readU32();
            frame = readValues(reply->body);
        }
        // count = 41; read back through a member inquiry of frame 0.
        wire.sendCommand(11, test::DebuggerBody().u32(0).text("count").text("number").text("41"));
        if (auto reply = ask(25, test::DebuggerBody().u32(0).text("count").u32(0), 30)) {
            std::vector<WireValue> values = readValues(reply->body);
            seen["count"] = values.empty() ? "?" : values[0].text;
        }
        // A member of an object: the frame's this (the script's global object) gets result = 1000.
        if (const WireValue* self = named(frame, "this")) {
            wire.sendCommand(11, test::DebuggerBody().u32(self->id).text("result").text("number").text("1000"));
            if (auto reply = ask(34, test::DebuggerBody().u32(self->id).text("result").u32(0), 30)) {
                std::vector<WireValue> values = readValues(reply->body);
                seen["result"] = values.empty() ? "?" : values[0].text;
            }
        }
        // A frame that does not exist.
        if (auto reply = ask(26, test::DebuggerBody().u32(7), 31))
            seen["missing"] = std::to_string(int32_t(reply->body.readU32()));
        wire.sendCommand(15);
        wire.readUntil(17);
    });
    mvmplus::BaseObject* global = runScript();
    client.join();

    EXPECT_EQ(moduleName, "Main.as");
    EXPECT_EQ(module, 1u) << "module ids count from 1";
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], std::make_pair(module, 2u));
    EXPECT_EQ(breakpointsSet, 1u);
    EXPECT_EQ(stops[1], std::make_pair(module, 3u));
    EXPECT_EQ(frameMethod, "global$init");
    EXPECT_EQ(seen["depth"], "0");
    ASSERT_NE(named(frame, "count"), nullptr);
    EXPECT_EQ(named(frame, "count")->type, 0);
    EXPECT_EQ(named(frame, "count")->text, "6");
    ASSERT_NE(named(frame, "this"), nullptr);
    EXPECT_EQ(named(frame, "this")->type, 3);
    ASSERT_NE(named(frame, "$arguments"), nullptr);
    EXPECT_EQ(named(frame, "$arguments")->text, "0");
    EXPECT_EQ(seen["count"], "41");
    EXPECT_EQ(seen["missing"], "-1");
    EXPECT_EQ(seen["result"], "1000") << "a member set through the debugger";
    // result = 41 + 1, then + 100.
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(number(global->toAtom(), "result"), 142);
}

TEST_F(PlayerMvmDebuggerTest,
    MembersAreReadWhenAskedWithGettersWhichStopAtTheirTimeLimitAndAWatchStopsWhenTheVariableChanges)
{
    writeScript();
    std::vector<WireValue> plain;
    std::vector<WireValue> withGetters;
    std::vector<WireValue> members;
    std::vector<WireValue> slowGetter;
    std::vector<WireValue> unreported;
    std::vector<std::string> qualified;
    std::vector<std::pair<uint32_t, uint32_t>> stops;
    std::vector<uint16_t> watchReplies;
    uint32_t watchReason = 0;
    connect([&] {
        auto first = wire.readUntil(16);
        if (!first)
            return;
        stops.push_back(stopLocation(*first));
        // The script's global object is `this` of the frame.
        uint32_t global = 0;
        if (auto reply = ask(25, test::DebuggerBody().u32(0).text("this").u32(0), 30)) {
            std::vector<WireValue> values = readValues(reply->body);
            global = values.empty() ? 0 : values[0].id;
        }
        if (auto reply = ask(25, test::DebuggerBody().u32(global).text("result"), 30))
            plain = readValues(reply->body);
        // An id the debugger was never given names nothing (it is never taken for an address).
        if (auto reply = ask(34, test::DebuggerBody().u32(global + 8).text("result").u32(2), 30))
            unreported = readValues(reply->body);
        if (auto reply = ask(34, test::DebuggerBody().u32(global).text("result").u32(0), 30))
            withGetters = readValues(reply->body);
        if (auto reply = ask(25, test::DebuggerBody().u32(global).text("").u32(2), 30))
            members = readValues(reply->body);
        // A qualified name: the namespace by its value in hexadecimal after an at sign (what comes
        // before it does not matter), or by its URI.
        if (const WireValue* nsValue = named(members, "ns")) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", nsValue->id);
            for (const std::string& name : { std::string("any@") + hex + "::secret",
                     std::string("@0x") + hex + "::secret", std::string("urn:a::secret"), std::string("@0::secret") }) {
                auto reply = ask(34, test::DebuggerBody().u32(global).text(name).u32(0), 30);
                std::vector<WireValue> values = reply ? readValues(reply->body) : std::vector<WireValue>();
                qualified.push_back(values.empty() ? "?" : values[0].text);
            }
        }
        // The getter is stopped at the getter time limit.
        if (auto reply = ask(34, test::DebuggerBody().u32(global).text("slow").u32(0), 30, 20000))
            slowGetter = readValues(reply->body);
        // Flags 1 fail; flags 2 on the declared variable succeed.
        // Then an update: its reply carries the new flags and the old tag.
        for (uint16_t flags : { 1, 2, 6 }) {
            auto reply
                = ask(49, test::DebuggerBody().u32(global).text("result").u16(flags).u16(flags == 6 ? 11 : 9), 55);
            watchReplies.push_back(reply ? reply->body.readU16() : 99);
            if (flags == 6 && reply) {
                watchReplies.push_back(reply->body.readU16());
                watchReplies.push_back(reply->body.readU16());
            }
        }
        wire.sendCommand(15);
        // result changes on line 3: the next line stops.
        auto watched = wire.readUntil(16);
        if (!watched)
            return;
        stops.push_back(stopLocation(*watched));
        if (auto reason = ask(35, {}, 40))
            watchReason = reason->body.readU16();
        // Flags 0 removes the watch.
        if (auto reply = ask(50, test::DebuggerBody().u32(global).text("result"), 55)) {
            for (int i = 0; i < 3; ++i)
                watchReplies.push_back(reply->body.readU16());
        }
        wire.sendCommand(15);
        wire.readUntil(17);
    });
    mvmplus::BaseObject* global = runScript();
    client.join();

    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].type, 6) << "without getters a named member reads as undefined";
    ASSERT_EQ(unreported.size(), 1u);
    EXPECT_EQ(unreported[0].type, 6);
    ASSERT_EQ(withGetters.size(), 1u);
    EXPECT_EQ(withGetters[0].type, 0);
    EXPECT_EQ(withGetters[0].text, "0");
    ASSERT_NE(named(members, "result"), nullptr) << "the declared variable is listed";
    EXPECT_EQ(named(members, "result")->text, "0");
    ASSERT_NE(named(members, "ns"), nullptr);
    EXPECT_EQ(named(members, "ns")->type, 18);
    EXPECT_EQ(named(members, "ns")->typeName, "Namespace@" + std::to_string(named(members, "ns")->id));
    EXPECT_EQ(qualified, (std::vector<std::string> { "5", "5", "5", "" })) << "an unknown namespace reads undefined";
    ASSERT_NE(named(members, "slow"), nullptr);
    EXPECT_EQ(named(members, "slow")->flags & 0x00180004u, 0x00080004u) << "a getter without a setter";
    ASSERT_EQ(slowGetter.size(), 1u);
    EXPECT_EQ(slowGetter[0].flags, 0x00040000u);
    EXPECT_NE(slowGetter[0].text.find("1502"), std::string::npos) << slowGetter[0].text;
    // Flags 1: fails; flags 2: set; flags 6: updated (6, old tag 9); removed (success, 2, tag 11).
    EXPECT_EQ(watchReplies, (std::vector<uint16_t> { 0, 1, 1, 6, 9, 1, 2, 11 }));
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1].second, 4u) << "the first line after the change";
    EXPECT_EQ(watchReason, 2u);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(number(global->toAtom(), "result"), 107);
}

TEST_F(PlayerMvmDebuggerTest, AnExceptionIsReportedWithItsValueAndStopsTheScriptWithBreakOnFault)
{
    // Line 1: throw "boom".
    abc::StringIndex file = writer.pool().internString("Main.as");
    abc::StringIndex boom = writer.pool().internString("boom");
    abc::BytecodeAssembler code;
    code.op(abc::OP_debugfile, file);
    code.op(abc::OP_debugline, 1);
    code.op(abc::OP_pushstring, boom);
    code.op(abc::OP_throw);
    writer.addScript({ .init = body(code, 2, 1, 0) });
    std::string text;
    std::vector<WireValue> value;
    uint8_t caught = 9;
    uint32_t reason = 0;
    uint32_t movieIndex = 0;
    uint32_t offset = 0;
    std::vector<std::string> options;
    connect(
        [&] {
            auto exception = wire.readUntil(36);
            if (!exception)
                return;
            exception->body.readU32();
            text = exception->body.readText();
            if (exception->body.readU8() == 1) {
                caught = exception->body.readU8();
                value = readValues(exception->body);
            }
            if (!wire.readUntil(16))
                return;
            // The VM's options: astrace sets the trace level and is not readable.
            for (const auto& [command, name, value] : { std::tuple { 28u, "astrace", "3" }, { 27u, "trace", "" },
                     { 27u, "getter_timeout", "" }, { 28u, "setter_timeout", "700" } }) {
                test::DebuggerBody body;
                body.text(name);
                if (command == 28)
                    body.text(value);
                if (auto reply = ask(command, body, 32)) {
                    reply->body.readText();
                    options.push_back(reply->body.readText());
                }
            }
            if (auto why = ask(35, {}, 40)) {
                reason = why->body.readU16();
                movieIndex = why->body.readU16();
                offset = why->body.readU32();
            }
            wire.sendCommand(15);
            wire.readUntil(17);
        },
        false);
    debugger->applyOption("break_on_fault", "true");
    mvmplus::Exception* thrown
        = thrownBy([&] { loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv()); });
    client.join();
    EXPECT_NE(thrown, nullptr) << "the script goes on throwing once continued";
    EXPECT_EQ(text.substr(0, 4), "boom") << text;
    EXPECT_EQ(caught, 0) << "nothing catches it";
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(value[0].name, "");
    EXPECT_EQ(value[0].type, 2);
    EXPECT_EQ(value[0].text, "boom");
    EXPECT_EQ(reason, uint32_t(PlayerDebugger::kReasonFault));
    EXPECT_EQ(options, (std::vector<std::string> { "undefined", "3", "1500", "700" }));
    EXPECT_EQ(movieIndex, 0u) << "the player's bytecode content";
    EXPECT_EQ(offset, 0xFFFFFFFFu) << "no action offset in bytecode content";
}

// The debugger's playback commands of a test: a frame step runs the frame phase's queued work, as a
// step of the root movie's timeline would.
class FramePhaseStep final : public DebuggerPlayback {
public:
    explicit FramePhaseStep(std::function<void()> step)
        : m_step(std::move(step))
    {
    }
    void runPlaybackCommand(uint32_t command, const std::string&) override
    {
        if (command == static_cast<uint32_t>(DebuggerCommand::StepForward))
            m_step();
    }
    void toggleHighQuality() override { }
    bool debuggerMenuInputs(DebuggerHost::MenuInputs&) override { return false; }
    void setDisplayProperty(void*, int32_t, ScriptAtom) override { }

private:
    std::function<void()> m_step;
};

// While the script is stopped in the debugger, the frame phase runs none of its queued work (no
// construction, frame script or broadcast): a frame step asked for in the stop finds it stopped.
// Continued, the next frame phase runs as before.
TEST_F(PlayerMvmDebuggerTest, TheFramePhaseRunsNothingWhileTheScriptIsStoppedInTheDebugger)
{
    writeScript();
    int32_t exitFrames = 0;
    auto* watcher = EventDispatcherObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::Shape)));
    ASSERT_NE(watcher, nullptr);
    mvmplus::Atom onExit = nativeFunction([&](int32_t, mvmplus::Atom*) {
        ++exitFrames;
        return mvmplus::undefinedAtom;
    });
    watcher->addEventListener(core->internString(string("exitFrame")), mvmplus::atomObject(onExit), false, 0, false);
    std::vector<int32_t> seenInStop;
    FramePhaseStep step([&] {
        player.scriptHost()->executeQueuedActions();
        seenInStop.push_back(exitFrames);
    });
    debugger->setPlayback(&step);
    bool stopped = false;
    connect([&] {
        if (!wire.readUntil(16))
            return;
        stopped = true;
        wire.sendCommand(static_cast<uint32_t>(DebuggerCommand::StepForward));
        // Answered after the step: the player has run it.
        ask(35, {}, 40);
        wire.sendCommand(15);
        wire.readUntil(17);
    });
    runScript();
    client.join();
    debugger->setPlayback(nullptr);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(seenInStop, std::vector<int32_t> { 0 }) << "no exitFrame broadcast in the stop";
    player.scriptHost()->executeQueuedActions();
    EXPECT_EQ(exitFrames, 1);
    watcher->releaseRegistrations();
}

} // namespace tapestry
