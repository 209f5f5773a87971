#pragma once

// A PNG output stream that keeps the written file in memory, for the PNG writer's tests and
// benchmark.

#include "runtime/render/codecs/PngWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tapestry::testing {

class MemoryPngStream final : public PngOutputStream {
public:
    int32_t begin(PixelBuffer*) override { return 1; }
    int32_t write(const void* bytes, uint32_t count) override
    {
        if (m_position + count > data.size())
            data.resize(m_position + count);
        std::memcpy(data.data() + m_position, bytes, count);
        m_position += count;
        return 1;
    }
    uint64_t tell() override { return m_position; }
    void seek(uint64_t position) override { m_position = position; }
    int32_t finish() override { return 1; }

    std::vector<uint8_t> data;

private:
    uint64_t m_position = 0;
};

} // namespace tapestry::testing
