// libFuzzer target: arbitrary bytes read as a run of AMF3 values by the telemetry stream's reader,
// the way the telemetry input reads requests: the reference list marked after each complete value
// and rolled back after a short one, objects cleared after every attempt. Each value is written back
// with the writer and copied with copyValues into a fresh stream. Every input must end in values or
// the reader's error, never a crash or a hang; objects that refer to each other (cycle groups) are
// freed with the last reference to them, so the leak check stays quiet after every input.
#include "runtime/telemetry/Amf3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tapestry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    auto context = std::make_shared<AmfContext>();
    AmfByteStream in(context, bytes.data(), bytes.size());
    in.setReadPosition(0);
    AmfByteStream out(std::make_shared<AmfContext>());
    for (int values = 0; values < 64 && in.available(); ++values) {
        size_t start = in.readPosition();
        AmfValue value;
        bool ok = in.readValue(value);
        if (!ok) {
            context->references->rollback();
            context->references->clearObjects();
            break;
        }
        context->references->mark();
        out.writeValue(value);
        in.setReadPosition(start);
        in.copyValues(out, 1);
        in.resetError();
        context->references->clearObjects();
        out.Amf3Writer::context().tables->clearObjects();
    }
    return 0;
}
