#pragma once

#include "runtime/net/HttpHeaders.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tapestry::test {

// Stands in for the URL stream: hands a receiver (a movie object) the response headers, the total
// size and the body in chunks of chosen sizes, then the end of the stream and the completion.
class StreamDriver {
public:
    explicit StreamDriver(std::vector<uint8_t> body)
        : m_body(std::move(body))
    {
    }

    HttpHeaders headers;
    // The size announced by the transport (-1: unknown, 0: not announced).
    int32_t announcedTotal = 0;

    // Delivers the first chunk (start flag set) and the rest in the sizes given, the sizes repeated
    // in turn until the body is used up; a size list of {0} means one chunk.
    template <typename Receiver>
    void deliver(Receiver& receiver, const std::vector<int32_t>& sizes, bool complete = true, bool success = true) const
    {
        begin(receiver);
        size_t offset = 0;
        size_t turn = 0;
        bool start = true;
        while (offset < m_body.size()) {
            int32_t size = sizes.empty() ? 0 : sizes[turn++ % sizes.size()];
            size_t take = size <= 0 ? m_body.size() - offset
                                    : std::min<size_t>(static_cast<size_t>(size), m_body.size() - offset);
            receiver.pushData(m_body.data() + offset, static_cast<int32_t>(take), start);
            start = false;
            offset += take;
        }
        if (complete)
            finish(receiver, success);
    }

    // Chunks of random sizes from 1 to maxChunk, from the seed.
    template <typename Receiver>
    void deliverRandomly(Receiver& receiver, uint32_t seed, int32_t maxChunk, bool complete = true) const
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int32_t> chunk(1, maxChunk);
        std::vector<int32_t> sizes;
        for (size_t total = 0; total < m_body.size();) {
            sizes.push_back(chunk(random));
            total += static_cast<size_t>(sizes.back());
        }
        deliver(receiver, sizes, complete);
    }

    template <typename Receiver> void begin(Receiver& receiver) const
    {
        receiver.setResponseHeaders(headers);
        if (announcedTotal != 0)
            receiver.setBytesTotal(announcedTotal);
    }

    template <typename Receiver> void finish(Receiver& receiver, bool success = true) const
    {
        receiver.streamEnd();
        receiver.loadComplete(success, 0);
    }

private:
    std::vector<uint8_t> m_body;
};

} // namespace tapestry::test
