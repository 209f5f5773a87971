// libFuzzer target: what an HTTP server sends the runtime's HTTP client, and what the RTMP tunnel
// makes of it. The first byte gives the size of the pieces the response arrives in (its low four bits
// plus one; 0xF: all at once) and whether the connection ends after the bytes (bit 4). The rest is
// the response: read by the response reader (heads, interim heads, Content-Length, chunked and
// to-the-end bodies), then, as a tunnel response, its header lines give the pipelining limit and the
// body's first byte the poll interval. Every input must end in a response read, still open or
// refused: never a crash, a read outside the input, a body that grows past what came, or a hang.
#include "runtime/net/HttpResponseReader.h"
#include "runtime/rtmp/RtmptTunnel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 17)
        return 0;
    const size_t piece = (data[0] & 0x0F) == 0x0F ? size : (data[0] & 0x0F) + 1;
    const bool ends = data[0] & 0x10;
    const uint8_t* response = data + 1;
    const size_t length = size - 1;

    tapestry::HttpResponseReader reader;
    std::string body;
    for (size_t at = 0; at < length; at += piece) {
        const size_t take = piece < length - at ? piece : length - at;
        const auto state = reader.feed(response + at, take, body);
        if (body.size() > at + take)
            std::abort();
        if (state == tapestry::HttpResponseReader::State::Invalid || state == tapestry::HttpResponseReader::State::Done)
            break;
    }
    if (ends)
        reader.finish();
    if (reader.headComplete() && (reader.status() < 100 || reader.status() > 999))
        std::abort();

    const int32_t limit = mvmplus::RtmptTunnel::pipelinedLimit(reader.headers().text());
    if (limit < 0)
        std::abort();
    if (!body.empty()) {
        const int32_t interval = mvmplus::RtmptTunnel::pollIntervalMs(static_cast<uint8_t>(body[0]));
        if (interval < 0 || interval > 255 * 16 || interval % 32 != 0)
            std::abort();
    }
    return 0;
}
