#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/CorePlayer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A player whose platform takes the debugger's connection on a loopback listener of the test.
class DebuggingPlayer final : public test::TestPlayer {
public:
    using TestPlayer::TestPlayer;
    int acceptDebuggerConnection(const std::string& host, int32_t port) override
    {
        accepts.push_back(host + ":" + std::to_string(port));
        LoopbackListener listener;
        std::thread debuggerSide([&] { client.connect(listener.port); });
        int descriptor = listener.accept();
        debuggerSide.join();
        return descriptor;
    }
    std::vector<std::string> accepts;
    test::DebuggerTestClient client;
};

class CorePlayerDebuggerTest : public GlobalsTest {
protected:
    std::unique_ptr<DebuggingPlayer> listeningPlayer()
    {
        auto player = std::make_unique<DebuggingPlayer>(*globals);
        CorePlayer::DebuggerSettings settings;
        settings.listenForConnection = true;
        settings.dontShow = true;
        player->saveDebuggerSettings(settings);
        return player;
    }
    std::vector<uint32_t> frameIds(DebuggingPlayer& player, int count)
    {
        std::vector<uint32_t> ids;
        for (int tries = 0; tries < 500 && int(ids.size()) < count; ++tries) {
            player.doNetwork(false);
            if (auto frame = player.client.readFrame(10)) {
                ids.push_back(frame->id);
                frames.push_back(*frame);
            }
        }
        return ids;
    }

    tbgc::test::ScopedHeap heap;
    std::vector<test::DebuggerFrame> frames;
};

} // namespace

TEST_F(CorePlayerDebuggerTest, AMoviesPasswordConnectsADebugCapablePlayerWhichServesTheDebuggerInItsNetworkPhase)
{
    globals->debugCapable = true;
    std::unique_ptr<DebuggingPlayer> player = listeningPlayer();
    ASSERT_EQ(player->playerDebugger(), player->ownDebugger());
    // What a movie's debugging tag does.
    player->playerDebugger()->enableWithPassword("digest");
    EXPECT_EQ(player->accepts, std::vector<std::string> { "127.0.0.1:0" });
    ASSERT_TRUE(player->playerDebugger()->isConnected());
    EXPECT_EQ(frameIds(*player, 5), (std::vector<uint32_t> { 62, 26, 12, 12, 15 }));

    // The network phase asks for an acknowledgement of what was sent.
    EXPECT_EQ(frameIds(*player, 1), std::vector<uint32_t> { 25 });
    ASSERT_TRUE(player->client.sendCommand(23));
    ASSERT_TRUE(player->client.sendCommand(27, test::DebuggerBody().text("script_timeout")));
    ASSERT_EQ(frameIds(*player, 1), std::vector<uint32_t> { 32 });
    EXPECT_EQ(frames.back().body.readText(), "script_timeout");
    EXPECT_EQ(frames.back().body.readText(), std::to_string(player->scriptTimeLimitMs()));

    player->close();
    auto exit = player->client.readUntil(2);
    ASSERT_TRUE(exit) << "the player's exit";
    EXPECT_FALSE(player->client.readFrame(1000)) << "the primordial player's close ends the connection";
    globals->debugCapable = false;
}

TEST_F(CorePlayerDebuggerTest, WithoutDebugSupportAPasswordConnectsNothing)
{
    std::unique_ptr<DebuggingPlayer> player = listeningPlayer();
    player->playerDebugger()->enableWithPassword("digest");
    EXPECT_TRUE(player->playerDebugger()->isEnabled());
    EXPECT_TRUE(player->accepts.empty());
    EXPECT_FALSE(player->playerDebugger()->hasSession());
}

} // namespace tapestry
