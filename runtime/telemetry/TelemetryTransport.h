#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// What a transport tells the telemetry stream: the connection made, the connection gone, and the
// bytes the peer sent (on the thread that runs the stream's tick).
class TelemetryTransportListener {
public:
    virtual void connected() = 0;
    virtual void closed() = 0;
    virtual void received(const uint8_t* bytes, size_t length) = 0;

protected:
    ~TelemetryTransportListener() = default;
};

// The connection of a telemetry stream to its peer, as the stream uses it.
class TelemetryTransport {
public:
    virtual ~TelemetryTransport() = default;
    // Null detaches.
    virtual void attachListener(TelemetryTransportListener* listener) = 0;
    // Starts connecting; the stream does not look at the result.
    virtual bool open() = 0;
    // Drops the connection without telling the listener.
    virtual int32_t close() = 0;
    virtual bool isConnected() const = 0;
    // Queues the bytes and writes what the connection takes; bytes sent while closed are dropped,
    // bytes sent while connecting wait for the connection.
    virtual void send(const uint8_t* bytes, size_t length) = 0;
    virtual void flush() = 0;
    virtual size_t memoryUsed() const = 0;
    // Microseconds spent in socket writes since the last take; taking resets it.
    virtual uint64_t takeSendTime() = 0;
    // One step of the connection on the calling thread (a worker's sampler serves its peer so).
    virtual void service() { }
};

} // namespace tapestry
