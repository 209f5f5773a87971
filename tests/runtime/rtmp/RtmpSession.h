#pragma once

// One RTMP client session over the real connection core, for tests and benchmarks against a media
// server on loopback: connect, "createStream", then "play" or "publish" on one stream channel that
// the connection's writer takes as a source. The caller's thread serves the core as the player's
// network tick does. What the server sends for the stream (its commands, data, audio and video)
// waits in the channel's incoming queue; its User Control stream events are recorded.

#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/StreamConnection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mvmplus::test {

// A connection core whose clock is the process's and that hands the messages of its one stream to
// the session's channel.
class SessionCore final : public NetConnectionCore {
public:
    using NetConnectionCore::NetConnectionCore;
    // The connection's threads read this core's clock: they end before the core changes type.
    ~SessionCore() override { detachTransport(); }

    uint32_t clockMs() override
    {
        using namespace std::chrono;
        return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    bool deliverResult(void* responder, bool isResult, const std::vector<uint8_t>& value) override
    {
        std::lock_guard<std::mutex> held(lock);
        answers.push_back({ responder, isResult, value });
        return true;
    }
    bool routeToStream(uint32_t streamId, tapestry::MediaMessage* message) override
    {
        tapestry::MessageChannel* target = channel.load();
        if (!target || target->streamId() != streamId)
            return false;
        target->appendIncoming(message);
        return true;
    }
    void onStreamControl(int16_t event, uint32_t streamId, std::optional<uint32_t> value) override
    {
        std::lock_guard<std::mutex> held(lock);
        controls.push_back({ event, streamId, value });
    }

    struct Answer {
        void* responder;
        bool isResult;
        std::vector<uint8_t> value;
    };
    struct Control {
        int16_t event;
        uint32_t streamId;
        std::optional<uint32_t> value;
    };
    std::mutex lock;
    std::vector<Answer> answers;
    std::vector<Control> controls;
    std::atomic<tapestry::MessageChannel*> channel { nullptr };
};

class RtmpSession final : public ConnectionPeer {
public:
    explicit RtmpSession(tbgc::GC* gc)
        : ConnectionPeer(gc, &m_host)
        , m_channel(nullptr, &m_channel, -1, 1)
    {
    }
    ~RtmpSession() override
    {
        if (NetConnectionCore* connection = core()) {
            static_cast<SessionCore*>(connection)->channel.store(nullptr);
            connection->unregisterChannel(&m_channel);
            m_channel.reset();
            close();
            destroyCore();
        }
    }

    NetConnectionCore* createCore() override { return new SessionCore(gc(), nullptr); }
    bool onStatus(const ConnectionStatus& status) override
    {
        statuses.push_back(status.code);
        return true;
    }
    SessionCore* sessionCore() const { return static_cast<SessionCore*>(core()); }

    // Serves the core until the predicate holds (true) or the time is up (false).
    template <typename Done> bool serviceUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !core())
                return false;
            core()->serviceTransport();
            core()->processCommands();
            core()->deliverQueuedStatusCodes();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool heard(const std::string& code) const
    {
        for (const std::string& status : statuses) {
            if (status == code)
                return true;
        }
        return false;
    }

    // Connects to the URL: true once "NetConnection.Connect.Success" arrived.
    bool open(const std::string& url)
    {
        if (connect(true, url) != CoreAnswer::True || !core())
            return false;
        serviceUntil([&] { return !statuses.empty(); });
        return heard("NetConnection.Connect.Success");
    }

    // "createStream": the server's stream id (0 when none came) becomes the channel's.
    uint32_t createStream()
    {
        SessionCore* connection = sessionCore();
        static int s_responder;
        connection->call("createStream", &s_responder, {});
        std::optional<double> id;
        serviceUntil([&] {
            std::lock_guard<std::mutex> held(connection->lock);
            for (const SessionCore::Answer& answer : connection->answers) {
                if (answer.responder == &s_responder && answer.isResult)
                    id = amf0Number(answer.value);
            }
            return id.has_value();
        });
        if (!id || *id < 1)
            return 0;
        m_channel.setConnection(connection);
        connection->registerChannel(&m_channel, 10);
        connection->channel.store(&m_channel);
        m_channel.assignStreamId(uint32_t(*id));
        return uint32_t(*id);
    }

    // A command on the stream: the name, transaction 0, null, then the values.
    void streamCommand(const std::string& name, const std::vector<EncodedValue>& values)
    {
        EncodedValue body;
        writeAmf0String(body, name);
        writeAmf0Number(body, 0);
        writeAmf0Null(body);
        for (const EncodedValue& value : values)
            body.insert(body.end(), value.begin(), value.end());
        tapestry::sendStreamMessage(m_channel, 20, body.data(), uint32_t(body.size()), core()->clockMs());
    }
    static EncodedValue string(const std::string& text)
    {
        EncodedValue value;
        writeAmf0String(value, text);
        return value;
    }
    static EncodedValue number(double n)
    {
        EncodedValue value;
        writeAmf0Number(value, n);
        return value;
    }
    // SetBufferLength for the stream (user control event 3).
    void setBufferLength(uint32_t ms)
    {
        const uint32_t id = m_channel.streamId();
        const uint8_t control[10] = { 0, 3, uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id),
            uint8_t(ms >> 24), uint8_t(ms >> 16), uint8_t(ms >> 8), uint8_t(ms) };
        core()->sendControl(control, sizeof(control));
    }
    // A media or data message on the stream at the time from the connection's start.
    void send(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp)
    {
        tapestry::sendStreamMessage(m_channel, type, bytes, length, core()->rtmp()->writer().startTime() + timestamp);
    }
    size_t queuedOutgoing()
    {
        std::lock_guard<tapestry::TMutex> held(m_channel.lock);
        return m_channel.outgoing.size();
    }
    // The next message the server sent for the stream (the caller releases it), or null.
    tapestry::MediaMessage* take() { return m_channel.takeIncoming(-1); }
    std::vector<SessionCore::Control> controls()
    {
        std::lock_guard<std::mutex> held(sessionCore()->lock);
        return sessionCore()->controls;
    }

    std::vector<std::string> statuses;

private:
    class LoopbackHost final : public ConnectionHost {
    public:
        std::string playerVersion() override { return "LNX 1,0,0,0"; }
    };

    LoopbackHost m_host;
    tapestry::MessageChannel m_channel;
};

// The code of an "onStatus" command, or nothing for any other message.
inline std::optional<std::string> onStatusCode(const tapestry::MediaMessage& message)
{
    if (message.type() != 20)
        return std::nullopt;
    std::vector<EncodedValue> values;
    splitAmf0Values(message.data(), message.length(), values, 8);
    if (values.size() < 4 || amf0String(values[0]) != "onStatus")
        return std::nullopt;
    std::optional<EncodedValue> code = amf0Member(values[3], "code");
    return code ? amf0String(*code) : std::nullopt;
}

// Publishes the stream live: true once "NetStream.Publish.Start" arrived.
inline bool publishLive(RtmpSession& session, const std::string& name)
{
    session.streamCommand("publish", { RtmpSession::string(name), RtmpSession::string("live") });
    return session.serviceUntil([&] {
        while (tapestry::MediaMessage* message = session.take()) {
            std::optional<std::string> code = onStatusCode(*message);
            message->release();
            if (code)
                return *code == "NetStream.Publish.Start";
        }
        return false;
    });
}

} // namespace mvmplus::test
