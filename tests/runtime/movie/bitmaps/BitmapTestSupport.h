#pragma once

// Bitmap tags written with the movie writer into a movie data buffer, and the stores decoded from
// them.

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/MovieWriter.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <memory>
#include <vector>

namespace tapestry::bitmaptest {

using codectest::Bytes;

// One bitmap tag in its own buffer.
struct TagData {
    Bytes bytes;
    MovieDataBuffer* buffer = nullptr;

    TagData(int32_t code, const Bytes& body)
    {
        MovieWriter writer;
        writer.beginTag(code, true);
        writer.writeU16(1); // character id
        writer.writeBytes(body.data(), static_cast<int32_t>(body.size()));
        writer.endTag();
        bytes.assign(writer.output(), writer.output() + writer.position());
        buffer = MovieDataBuffer::create(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    ~TagData() { buffer->release(); }
    TagData(const TagData&) = delete;
    TagData& operator=(const TagData&) = delete;

    std::unique_ptr<BitmapBits> store() const
    {
        return std::make_unique<BitmapBits>(buffer, 0, static_cast<int32_t>(bytes.size()));
    }
};

inline void put16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32le(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A lossless tag body: format, width, height, [palette size - 1], then the zlib data.
inline Bytes losslessBody(uint8_t format, uint16_t width, uint16_t height, int32_t paletteCount, const Bytes& raw)
{
    Bytes body = { format };
    put16(body, width);
    put16(body, height);
    if (format <= 3)
        body.push_back(static_cast<uint8_t>(paletteCount - 1));
    Bytes packed = codectest::deflateBytes(raw);
    body.insert(body.end(), packed.begin(), packed.end());
    return body;
}

} // namespace tapestry::bitmaptest
