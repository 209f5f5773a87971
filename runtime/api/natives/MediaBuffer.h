#pragma once

#include "runtime/media/InputMediaLoader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class PixelBuffer;
struct SRECT;

// A picture as the bytes of an image file: encoded once, as PNG when the picture has an alpha
// channel and as JPEG at quality 90 otherwise; the picture is let go once encoded. A picture that
// encodes to nothing counts as loaded with no bytes.
class MediaBuffer {
public:
    explicit MediaBuffer(std::unique_ptr<PixelBuffer> picture);
    ~MediaBuffer();
    MediaBuffer(const MediaBuffer&) = delete;
    MediaBuffer& operator=(const MediaBuffer&) = delete;

    // True once encoded (also when there was nothing to encode); false without a picture.
    bool loadDataBuffer();
    // The part of a 32-bit picture as the bytes of a PNG file (straight alpha, or none for an opaque
    // picture); false when it cannot be encoded.
    static bool encodePng(PixelBuffer* picture, const SRECT& area, std::vector<uint8_t>& bytes);
    bool isBufferLoaded() const { return m_loaded; }
    uint32_t availableSize() const { return uint32_t(m_data.size()); }
    // False when the range is not all there.
    bool readBufferTo(uint8_t* destination, uint32_t size, uint32_t offset) const;
    const std::vector<uint8_t>& data() const { return m_data; }

private:
    std::unique_ptr<PixelBuffer> m_picture;
    std::vector<uint8_t> m_data;
    bool m_loaded = false;
};

// The media source of a picture kept in memory (a picked or taken image) for a media stream's
// loader.
class ImageMediaSource final : public MediaSource {
public:
    ImageMediaSource() = default;
    // Replaces any previous picture.
    void setImage(std::unique_ptr<PixelBuffer> picture);

    bool load() override { return m_buffer && m_buffer->loadDataBuffer(); }
    bool isLoaded() override { return m_buffer && m_buffer->isBufferLoaded(); }
    uint32_t availableSize() override { return m_buffer ? m_buffer->availableSize() : 0; }
    bool readAt(uint8_t* destination, uint32_t offset, uint32_t length) override
    {
        return m_buffer && m_buffer->readBufferTo(destination, length, offset);
    }

private:
    std::unique_ptr<MediaBuffer> m_buffer;
};

} // namespace tapestry
