// libFuzzer target: arbitrary bytes as the peer's side of a telemetry connection. The first byte
// sets the size of the pieces the bytes arrive in; each piece is received and the requests waiting
// in the ring are processed, as a frame's tick does, with the replies written into the stream. The
// ring may grow to its limit, and a malformed request stops the input, never the stream: nothing
// may crash, hang or leak.
#include "runtime/telemetry/Telemetry.h"

#include <cstddef>
#include <cstdint>

using namespace tapestry;

namespace {

class DiscardingTransport final : public TelemetryTransport {
public:
    void attachListener(TelemetryTransportListener*) override { }
    bool open() override { return true; }
    int32_t close() override { return 0; }
    bool isConnected() const override { return true; }
    void send(const uint8_t*, size_t length) override { sent += length; }
    void flush() override { }
    size_t memoryUsed() const override { return 0; }
    uint64_t takeSendTime() override { return 0; }
    size_t sent = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    DiscardingTransport transport;
    Telemetry telemetry(&transport);
    telemetry.beginStream();
    size_t piece = size_t(data[0]) * 8 + 1;
    for (size_t at = 1; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        telemetry.receive(data + at, n);
        telemetry.processCommands();
        telemetry.writeValue(".fuzz.frame", uint32_t(at));
    }
    telemetry.flush();
    telemetry.endStream();
    return 0;
}
