#pragma once

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class LocalStreamController;
class NetStreamCore;
class ScriptAtom;

// The arguments of one kCall: the call's values (the fourth and later ones are the command's) and
// its result slot.
struct StreamCall {
    ClassicPlayer* player = nullptr;
    int32_t argc = 0;
    ScriptAtom* args = nullptr;
    ScriptAtom* result = nullptr;
};

// The per-stream strategy for the operations that differ between a server connection and a local
// one. Each command answers true when it handled the call.
class StreamController {
public:
    explicit StreamController(NetStreamCore& stream)
        : m_stream(stream)
    {
    }
    virtual ~StreamController() = default;
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;

    virtual bool play2(StreamCall&) { return false; }
    virtual bool play(StreamCall&) { return false; }
    virtual bool seek(StreamCall&) { return false; }
    virtual bool pause(StreamCall&) { return false; }
    virtual bool publish(StreamCall&) { return false; }
    virtual void close(bool /*disposing*/) { }
    virtual void reset(bool /*detachController*/, bool /*releaseOutputs*/) { }
    virtual void tick() { }
    virtual void transmit(bool /*start*/) { }
    // Serves a seek or step to timeMs from what is buffered; true when it did.
    virtual bool serveSeekFromBuffer(uint32_t /*timeMs*/, bool /*forward*/) { return false; }
    virtual bool isLocal() const = 0;
    virtual LocalStreamController* asLocal() { return nullptr; }

    NetStreamCore& stream() { return m_stream; }
    // "NetStream.SeekStart.Notify" with the target, for content of version 12 and later.
    void notifySeekStart(int32_t ms);

protected:
    NetStreamCore& m_stream;
};

} // namespace tapestry
