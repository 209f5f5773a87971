#pragma once

#include "runtime/netstream/StreamController.h"

#include <cstdint>

namespace tapestry {

// The controller of a stream on a media server connection: play2 transitions become plays, seeks
// and pauses that the buffers can serve stay here (the server hears "seekRaw" and "pauseRaw"), the
// server is kept from over-filling the buffer of a paused stream, and it is told to start or stop
// transmitting. What it does not handle goes to the server unchanged. A stream that plays from a
// peer subscribes through the connection's peer-to-peer session: its play goes to the peer, whose
// publisher answers it, and it neither pauses the sender for its buffer nor tells it to transmit.
class ServerStreamController final : public StreamController {
public:
    using StreamController::StreamController;

    bool play2(StreamCall& call) override;
    bool play(StreamCall& call) override;
    bool seek(StreamCall& call) override;
    bool pause(StreamCall& call) override;
    bool publish(StreamCall& call) override;
    void close(bool disposing) override;
    void reset(bool detachController, bool releaseOutputs) override;
    void tick() override;
    void transmit(bool start) override;
    bool serveSeekFromBuffer(uint32_t timeMs, bool forward) override;
    bool isLocal() const override { return false; }

    void sendPauseForBuffer(bool force);
    void sendPauseRaw(const StreamCall& call, bool paused);
    void sendSeek(const StreamCall* call, bool raw, int32_t targetMs);
    bool serveSeek(int32_t targetMs, const StreamCall* call, bool forward, bool stepping);

    bool bufferFlushed = false;
    bool serverSending = false;
    bool keepOnPeerPlay = false;
    bool transmitStopped = false;
    bool pauseHere = false;

private:
    // The command on channel 2: the name, the transaction (when the call's responder is an object,
    // the number it waits under in the connection's table, else 0), null, then the values.
    void sendCommand(const StreamCall* call, const char* name, const ScriptAtom* values, int32_t count);
    bool buffered() const;
    // An idle stream starts playing at once: the server's data will rebuild the pipeline.
    void startIdleStream();
    // The play of a stream that plays from a peer (true: nothing more to send).
    bool playFromPeer(StreamCall& call);
    // The stream plays from a peer or stands for one (its peer-to-peer session's).
    bool isPeerToPeer() const;
    // The stream was made with a group specifier ("G:" in either case).
    bool isGroupStream() const;
};

} // namespace tapestry
