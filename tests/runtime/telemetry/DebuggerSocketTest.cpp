#include "runtime/telemetry/DebuggerSocket.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::DebuggerBody;
using test::debuggerFrameBytes;
using test::DebuggerTestClient;

struct RecordingListener final : DebuggerSocketListener {
    void socketClosed(DebuggerSocket&) override { events.push_back("closed"); }
    void socketConnected(DebuggerSocket&) override { events.push_back("connected"); }
    void selectIsolate(uint32_t isolateId) override { selected.push_back(isolateId); }
    std::vector<std::string> events;
    std::vector<uint32_t> selected;
};

class DebuggerSocketTest : public ::testing::Test {
protected:
    void serviceUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(waitUntil(done, [&] { serviceNetworkObjects(m_registry, &m_player); }));
    }
    std::vector<std::unique_ptr<DebuggerQueueMessage>> drain()
    {
        std::vector<std::unique_ptr<DebuggerQueueMessage>> messages;
        while (auto message = m_queue.tryPop())
            messages.push_back(std::move(message));
        return messages;
    }

    tbgc::test::ScopedHeap m_heap;
    ASyncManager m_registry;
    SocketTestPlayer m_player;
    RecordingListener m_listener;
    DebuggerSocketEventQueue m_queue;
};

} // namespace

TEST_F(DebuggerSocketTest, AnAcceptedConnectionQueuesCommandsAndSelectsIsolatesAtOnce)
{
    LoopbackListener server;
    DebuggerTestClient client;
    ASSERT_TRUE(client.connect(server.port));
    int accepted = server.accept();
    ASSERT_GE(accepted, 0);
    auto socket = std::make_unique<DebuggerSocket>(&m_player, &m_listener, accepted, &m_registry);
    socket->setAgentQueue(&m_queue);

    // A select without its argument, a continue and the first half of a frame request in one chunk.
    std::vector<unsigned char> chunk = debuggerFrameBytes(54);
    const std::vector<unsigned char> resume = debuggerFrameBytes(15);
    const std::vector<unsigned char> frame = debuggerFrameBytes(26, DebuggerBody().u32(3));
    chunk.insert(chunk.end(), resume.begin(), resume.end());
    chunk.insert(chunk.end(), frame.begin(), frame.begin() + 6);
    ASSERT_TRUE(client.sendBytes(chunk));
    serviceUntil([&] { return m_queue.size() == 2 && socket->frameReader().buffered() == 6; });
    EXPECT_EQ(m_listener.selected, std::vector<uint32_t> { 0 }) << "a select without an argument selects 0";
    ASSERT_TRUE(client.sendBytes(std::vector<unsigned char>(frame.begin() + 6, frame.end())));
    ASSERT_TRUE(client.sendCommand(54, DebuggerBody().u32(7)));
    serviceUntil([&] { return m_queue.size() == 4; });
    EXPECT_EQ(m_listener.selected, (std::vector<uint32_t> { 0, 7 }));

    auto messages = drain();
    ASSERT_EQ(messages.size(), 4u);
    const std::vector<std::vector<unsigned char>> expected
        = { { 54, 0, 0, 0 }, { 15, 0, 0, 0 }, { 26, 0, 0, 0, 3, 0, 0, 0 }, { 54, 0, 0, 0, 7, 0, 0, 0 } };
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i]->kind, DebuggerQueueMessage::Command);
        EXPECT_EQ(messages[i]->data, expected[i]);
    }

    // The other direction: what the socket writes is one frame for the debugger.
    DataRecorder out;
    out.putCString("hello");
    DataRecorder frameOut;
    putFrame(frameOut, uint32_t(DebuggerMessage::Trace), out.data(), out.length());
    socket->writeBytes(frameOut.data(), uint32_t(frameOut.length()));
    serviceNetworkObjects(m_registry, &m_player);
    auto trace = client.readFrame();
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->id, 5u);
    EXPECT_EQ(trace->body.readText(), "hello");
    EXPECT_EQ(trace->body.remaining(), 0u);

    // The debugger goes away: one disconnect record, then the queue is dropped.
    client.closeConnection();
    serviceUntil([&] { return socket->state() == NetworkSocket::Closed; });
    messages = drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->kind, DebuggerQueueMessage::Disconnect);
    EXPECT_EQ(m_listener.events, std::vector<std::string> { "closed" });
    EXPECT_FALSE(socket->hasAgentQueue());
    socket->postStatus(0);
    socket->postDisconnect();
    EXPECT_EQ(m_queue.size(), 0u) << "posts after the close are dropped";
}

TEST_F(DebuggerSocketTest, AnOutgoingConnectPostsItsResultAsAStatus)
{
    DebuggerTestClient debuggerSide;
    int port = debuggerSide.listen();
    ASSERT_GT(port, 0);
    auto socket = std::make_unique<DebuggerSocket>(&m_player, &m_listener, &m_registry);
    socket->setAgentQueue(&m_queue);
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", port));
    serviceUntil([&] { return m_queue.size() == 1; });
    auto status = m_queue.tryPop();
    EXPECT_EQ(status->kind, DebuggerQueueMessage::Status);
    EXPECT_EQ(status->value, 0);
    EXPECT_EQ(m_listener.events, std::vector<std::string> { "connected" });
    EXPECT_TRUE(debuggerSide.accept());

    int32_t freePort;
    {
        LoopbackListener gone;
        freePort = gone.port;
    }
    RecordingListener refusedListener;
    auto refused = std::make_unique<DebuggerSocket>(&m_player, &refusedListener, &m_registry);
    refused->setAgentQueue(&m_queue);
    ASSERT_TRUE(refused->connectToHost("127.0.0.1", freePort));
    serviceUntil([&] { return m_queue.size() == 1; });
    status = m_queue.tryPop();
    EXPECT_EQ(status->kind, DebuggerQueueMessage::Status);
    EXPECT_EQ(status->value, DebuggerSocket::kConnectFailed);
    EXPECT_EQ(refusedListener.events, std::vector<std::string> { "closed" });
}

TEST(DebuggerSocketEventQueue, WaitingReturnsARecordPushedFromAnotherThreadOrNoneAfterTheTime)
{
    DebuggerSocketEventQueue queue;
    EXPECT_EQ(queue.waitPop(5), nullptr);
    std::thread pusher([&] { queue.push(std::make_unique<DebuggerQueueMessage>(DebuggerQueueMessage::Disconnect)); });
    auto message = queue.waitPop(5000);
    pusher.join();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, DebuggerQueueMessage::Disconnect);
}

} // namespace tapestry
