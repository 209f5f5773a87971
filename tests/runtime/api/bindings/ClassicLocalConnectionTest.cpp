// The older model's LocalConnection as a player with the platform API library runs it: the class
// routine reached through the model's native class table, the managers made by the library's maker,
// and the player's network phase carrying a message to a listener and the status to the sender.

#include "runtime/classic/Conversions.h"
#include "runtime/foundation/platform/PlatformGlobals.h"
#include "runtime/foundation/platform/PlatformSharedSegment.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <unistd.h>

namespace tapestry {
namespace {

std::vector<std::string>* s_calls = nullptr;

void record(NativeCallInfo* info)
{
    std::string call = "call";
    for (int32_t i = 0; i < info->argc; ++i) {
        ScriptAtom value = info->args[i];
        if (ScriptObject* object = objectOf(value))
            GetMemberByName(*info->player, object, "level", &value);
        call += ":" + test::atomText(*info->player, value);
    }
    s_calls->push_back(call);
}

class ClassicLocalConnectionTest : public test::PlayerCoreTest {
protected:
    ClassicLocalConnectionTest()
    {
        s_calls = &calls;
        if (!platformGlobals()) {
            ownGlobals = std::make_unique<PlatformGlobals>();
            initPlatformGlobals(ownGlobals.get());
        }
        PlatformSharedSegment::setSemaphoreNameSuffixForTesting("-wired" + std::to_string(getpid()));
        makeRemoteContext();
    }
    ~ClassicLocalConnectionTest() override
    {
        player.close();
        PlatformSharedSegment::setSemaphoreNameSuffixForTesting("");
        if (ownGlobals)
            destroyPlatformGlobals(ownGlobals.get());
    }

    std::unique_ptr<PlatformGlobals> ownGlobals;
    std::vector<std::string> calls;
};

TEST_F(ClassicLocalConnectionTest, TheNetworkPhaseCarriesAMessageToTheListener)
{
    ClassicPlayer& classic = *player.classicPlayer();
    test::NativeCallHarness harness(classic);
    ScriptObject* connection = objectOf(harness.construct(2204, 6));
    for (const char* name : { "onStatus", "hello" }) {
        ScriptObject* function = ScriptObject::newScriptObject(classic, 0);
        function->setNativeFunction(&record);
        SetMemberByName(connection, name, objectAtom(function), 0);
    }
    auto text = [&](const char* chars) { return tapestry::stringAtom(classic, chars); };
    EXPECT_EQ(test::atomText(classic, harness.call(2204, 0, connection, { text("_wired") })), "true");
    EXPECT_EQ(test::atomText(classic, harness.call(2204, 1, connection, { text("_wired"), text("hello"), text("x") })),
        "true");
    player.doNetwork(false);
    player.doNetwork(false);
    EXPECT_EQ(calls, (std::vector<std::string> { "call:status", "call:x" }));
}

} // namespace
} // namespace tapestry
