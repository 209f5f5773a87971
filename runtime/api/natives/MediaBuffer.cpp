/*
 * Turns an in-memory picture into the bytes of an image file and serves ranges of them to a media
 * loader. ImageMediaSource wraps a MediaBuffer that encodes on the first loadDataBuffer, through
 * an in-memory stream that appends to or patches the byte vector. From then on the bytes stay
 * fixed until setImage puts in a new buffer, and readBufferTo copies from them.
 */
#include "runtime/api/natives/MediaBuffer.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/JpegWriter.h"
#include "runtime/render/codecs/PngWriter.h"
#include "runtime/render/raster/SRECT.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kJpegQuality = 90;

class MemoryPngStream final : public PngOutputStream {
public:
    explicit MemoryPngStream(std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    int32_t begin(PixelBuffer*) override { return 1; }
    int32_t write(const void* bytes, uint32_t count) override
    {
        const auto* from = static_cast<const uint8_t*>(bytes);
        // Grows the vector only when the write runs past its end, so a write after seeking back
        // patches bytes in place: with 33 bytes held, 4 bytes at position 8 replace bytes 8 to 11.
        if (m_position + count > m_bytes.size())
            m_bytes.resize(size_t(m_position + count));
        std::memcpy(m_bytes.data() + m_position, from, count);
        m_position += count;
        return 1;
    }
    uint64_t tell() override { return m_position; }
    void seek(uint64_t position) override { m_position = position; }
    int32_t finish() override { return 1; }

private:
    std::vector<uint8_t>& m_bytes;
    uint64_t m_position = 0;
};

class MemoryJpegStream final : public JpegOutputStream {
public:
    explicit MemoryJpegStream(std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    bool write(const uint8_t* bytes, uint32_t count) override
    {
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        return true;
    }

private:
    std::vector<uint8_t>& m_bytes;
};

} // namespace

MediaBuffer::MediaBuffer(std::unique_ptr<PixelBuffer> picture)
    : m_picture(std::move(picture))
{
}

MediaBuffer::~MediaBuffer() = default;

bool MediaBuffer::loadDataBuffer()
{
    // Must come before the picture test: the picture is released after encoding, so a second call
    // would otherwise report failure.
    if (m_loaded)
        return true;
    if (!m_picture)
        return false;
    if (m_picture->width() > 0 && m_picture->height() > 0) {
        const SRECT all = { 0, m_picture->width(), 0, m_picture->height() };
        bool written = false;
        if (m_picture->pixelFormat() == PixelBuffer::kARGB32) {
            written = encodePng(m_picture.get(), all, m_data);
        } else {
            MemoryJpegStream stream(m_data);
            written = JpegWriter::encode(*m_picture, all, kJpegQuality, stream);
        }
        if (!written)
            m_data.clear();
    }
    m_loaded = true;
    m_picture.reset();
    return true;
}

bool MediaBuffer::encodePng(PixelBuffer* picture, const SRECT& area, std::vector<uint8_t>& bytes)
{
    MemoryPngStream stream(bytes);
    return picture && PngWriter::encode(picture, &area, &stream, false) != 0;
}

bool MediaBuffer::readBufferTo(uint8_t* destination, uint32_t size, uint32_t offset) const
{
    // Subtracting after the offset test avoids a 32-bit sum that could wrap. With 100 bytes held,
    // offset 90 allows a size of 10 but not 11.
    if (offset > m_data.size() || m_data.size() - offset < size)
        return false;
    if (size)
        std::memcpy(destination, m_data.data() + offset, size);
    return true;
}

void ImageMediaSource::setImage(std::unique_ptr<PixelBuffer> picture)
{
    m_buffer = std::make_unique<MediaBuffer>(std::move(picture));
}

} // namespace tapestry
