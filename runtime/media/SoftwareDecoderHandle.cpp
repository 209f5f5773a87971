/*
 * Puts an H.263 or a VP6 decoder behind one handle, together with a colour converter. Decoding
 * records plane pointers, strides and a size in the handle, and the convert and sample methods
 * read only that record. For H.263, decode does this in one call; for VP6, vp6Decode comes first
 * and vp6FinishPicture then publishes the picture. The handle stores plane pointers and copies no
 * plane data. Decoders are created and destroyed under codecTableLock.
 */
#include "runtime/media/SoftwareDecoderHandle.h"

#include "runtime/media/Vp6Core.h"
#include "runtime/media/Vp6Decoder.h"

#include <mutex>
#include <new>

namespace tapestry {

std::unique_ptr<SoftwareDecoderHandle> SoftwareDecoderHandle::create(int32_t width, int32_t height)
{
    std::unique_ptr<SoftwareDecoderHandle> handle(new (std::nothrow) SoftwareDecoderHandle);
    if (!handle)
        return nullptr;
    // The handle is returned whatever the two create calls below give, so the other methods test
    // the decoder and the converter before using them.
    handle->m_width = width;
    handle->m_height = height;
    {
        // The inner scope releases the lock before the converter is made.
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        handle->m_core = H263Decoder::create(width, height);
    }
    handle->m_converter = ColorConverter::create(0, 0);
    return handle;
}

SoftwareDecoderHandle::~SoftwareDecoderHandle()
{
    // The decoders are reset by hand because members are destroyed after this body, when the lock
    // is already released.
    m_converter.reset();
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    m_core.reset();
    m_vp6.reset();
}

std::unique_ptr<SoftwareDecoderHandle> SoftwareDecoderHandle::vp6Create()
{
    std::unique_ptr<SoftwareDecoderHandle> handle(new (std::nothrow) SoftwareDecoderHandle);
    if (!handle)
        return nullptr;
    handle->m_converter = ColorConverter::create(0, 0);
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    handle->m_vp6 = Vp6Decoder::create();
    return handle;
}

// The luma plane of the companion's picture serves as this picture's alpha. The pointer is copied
// as it is now, so the companion must have finished its picture first, and the call is needed
// again when its planes change. Null detaches the alpha.
int32_t SoftwareDecoderHandle::vp6AttachAlpha(SoftwareDecoderHandle* companion)
{
    if (!companion) {
        m_planes.a = nullptr;
        m_alphaStride = 0;
        return kVp6Ok;
    }
    m_planes.a = companion->m_planes.y;
    m_alphaStride = companion->m_lumaStride;
    if (companion->m_vp6)
        companion->m_vp6->setLumaOnly(true);
    return kVp6Ok;
}

int32_t SoftwareDecoderHandle::vp6SetPostProcessing(int32_t selection, int32_t /*flag*/)
{
    if (selection != m_postProcessSelection)
        m_postProcessSelection = selection == -1 ? 0 : selection;
    return kVp6Ok;
}

int32_t SoftwareDecoderHandle::vp6Decode(const uint8_t* data, uint32_t length)
{
    return m_vp6 && m_vp6->decode(data, length) ? kVp6Ok : kVp6BadFrame;
}

int32_t SoftwareDecoderHandle::vp6FinishPicture(
    const VideoImage* image, int32_t width, int32_t height, void* sink, Vp6PlaneSink sinkCallback)
{
    // The old picture is cleared first, so a failure leaves no planes to sample. The alpha plane
    // and its stride stay, because vp6AttachAlpha set them for the picture about to be published.
    m_planes.y = m_planes.u = m_planes.v = nullptr;
    m_width = m_height = m_lumaStride = m_chromaStride = 0;
    const Vp6FrameBuffer* frame = m_vp6 ? m_vp6->output() : nullptr;
    if (!frame || m_vp6->badFrame())
        return kVp6BadFrame;
    // The sink gets the decoder's full frame before the size check, so it is called even when the
    // frame turns out too small for the request.
    if (sinkCallback) {
        const uint8_t* const planes[4] = { frame->y, frame->u, frame->v, m_planes.a };
        sinkCallback(sink, 0, frame->height, planes, frame->lumaStride, frame->chromaStride);
    }
    // A larger frame is fine: 176 by 144 serves a request for 170 by 140, and the handle then
    // reports the requested size.
    if (frame->width < width || frame->height < height)
        return kVp6BadFrame;
    m_planes.y = frame->y;
    m_planes.u = frame->u;
    m_planes.v = frame->v;
    m_lumaStride = frame->lumaStride;
    m_chromaStride = frame->chromaStride;
    m_width = width;
    m_height = height;
    // The planes are already set here, so the picture can still be sampled after a failed
    // conversion.
    if (image && convertPicture(image) != kH263Ok)
        return kVp6ConversionFailed;
    return kVp6Ok;
}

int32_t SoftwareDecoderHandle::vp6PeekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height)
{
    if (!m_vp6 || !m_vp6->parseHeader(data, length))
        return kVp6BadHeader;
    // The header counts blocks of 8 pixels, so 22 columns give a width of 176.
    if (width)
        *width = 8 * m_vp6->blockColumns();
    if (height)
        *height = 8 * m_vp6->blockRows();
    return kVp6Ok;
}

int32_t SoftwareDecoderHandle::decode(const uint8_t* data, uint32_t length, const VideoImage* output)
{
    if (!m_core)
        return kH263NoDecoder;
    PicturePlanes planes;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    const int32_t status = m_core->decode(data, length, &planes, &lumaStride, &chromaStride);
    // A failed decode returns before the record changes, so the previous picture's pointers and
    // strides remain.
    if (status != kH263Ok)
        return status;
    m_planes = planes;
    m_lumaStride = lumaStride;
    m_chromaStride = chromaStride;
    m_alphaStride = 0;
    // The status returned is the decoder's alone; the conversion result is not passed on.
    if (output)
        convertPicture(output);
    return status;
}

int32_t SoftwareDecoderHandle::peekHeader(const uint8_t* data, uint32_t length, H263PictureHeader* header)
{
    if (!m_core)
        return kH263NoDecoder;
    return m_core->peekHeader(data, length, header);
}

int32_t SoftwareDecoderHandle::setOption(const int32_t record[2])
{
    // Only option 8 is known, and its value is in record[1]. The record is checked before the
    // decoder, so a bad one gives kH263BadOption even without a decoder.
    if (!record || record[0] != 8)
        return kH263BadOption;
    if (!m_core)
        return kH263NoDecoder;
    m_core->setPostProcessOption(record[1]);
    return kH263Ok;
}

int32_t SoftwareDecoderHandle::convertPicture(const VideoImage* output)
{
    // Having nothing to convert counts as success; the format is checked only when there is a
    // picture.
    if (!output || !hasPicture())
        return kH263Ok;
    if (output->format != 3)
        return kH263BadOutputFormat;
    return convertRows(m_width, m_height, m_planes, m_lumaStride, m_chromaStride, m_alphaStride, *output);
}

int32_t SoftwareDecoderHandle::convertRows(int32_t width, int32_t rows, const PicturePlanes& planes, int32_t lumaStride,
    int32_t chromaStride, int32_t alphaStride, const VideoImage& output)
{
    // An output smaller than the picture is left unwritten, and the result is still kH263Ok.
    if (!m_converter || !planes.y || output.width < width || output.height < rows)
        return kH263Ok;
    YuvPlanes yuv;
    yuv.y = planes.y;
    yuv.u = planes.u;
    yuv.v = planes.v;
    yuv.a = planes.a;
    yuv.lumaStride = lumaStride;
    yuv.chromaStride = chromaStride;
    yuv.alphaStride = alphaStride;
    yuv.width = width;
    yuv.height = rows;
    // A copy of the caller's description is cut to the picture's size, so a larger output keeps
    // its remaining pixels.
    VideoImage image = output;
    image.width = width;
    image.height = rows;
    // U one byte after V means the two share one plane in alternating bytes, V first. This is
    // tested before alpha, so an interleaved picture is converted without its alpha plane.
    if (planes.u == planes.v + 1)
        m_converter->convert420Interleaved(yuv, image);
    else if (planes.a)
        m_converter->convert420Alpha(yuv, image);
    else
        m_converter->convert420(yuv, image);
    return kH263Ok;
}

YuvPlanes SoftwareDecoderHandle::yuvPlanes() const
{
    YuvPlanes yuv;
    yuv.y = m_planes.y;
    yuv.u = m_planes.u;
    yuv.v = m_planes.v;
    yuv.a = m_planes.a;
    yuv.lumaStride = m_lumaStride;
    yuv.chromaStride = m_chromaStride;
    yuv.alphaStride = m_alphaStride;
    yuv.width = m_width;
    yuv.height = m_height;
    return yuv;
}

int32_t SoftwareDecoderHandle::sampleSpan(int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    if (!out || count <= 0)
        return 0;
    // Positions are 16.16 fixed point: 0x28000 is 2.5 and falls in column 2. The 64-bit values
    // keep column + count from overflowing.
    const int64_t column = x >> 16;
    const int64_t row = y >> 16;
    // The whole span must lie inside the picture, or all of it becomes opaque black. At a width of
    // 320, column 300 allows 20 pixels; 21 give black throughout.
    if (!hasPicture() || !m_converter || column < 0 || row < 0 || column + count > m_width || row >= m_height) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0xFF000000u;
        return 0;
    }
    if (m_planes.u == m_planes.v + 1)
        m_converter->convertSpanInterleaved(yuvPlanes(), out, count, x, y);
    else
        m_converter->convertSpan420(yuvPlanes(), out, count, x, y);
    return 0;
}

int32_t SoftwareDecoderHandle::samplePixel(int32_t x, int32_t y, uint32_t* out)
{
    if (!out)
        return 0;
    // Here x and y are whole pixels, not the fixed point of sampleSpan.
    if (!hasPicture() || !m_converter || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        *out = 0xFF000000u;
        return 0;
    }
    *out = m_converter->convertPixel420(yuvPlanes(), x, y);
    return 0;
}

int32_t SoftwareDecoderHandle::sampleSpan16(int32_t x, int32_t y, int32_t count, uint16_t* out, int32_t format)
{
    if (!out || count <= 0)
        return 0;
    const int64_t column = x >> 16;
    const int64_t row = y >> 16;
    // The same range rule as in sampleSpan, but the 16-bit fill is 0.
    if (!hasPicture() || !m_converter || column < 0 || row < 0 || column + count > m_width || row >= m_height) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0;
        return 0;
    }
    m_converter->convertSpan420To16(yuvPlanes(), out, count, x, y, format);
    return 0;
}

int32_t SoftwareDecoderHandle::samplePixel16(int32_t x, int32_t y, uint16_t* out, int32_t format)
{
    if (!out)
        return 0;
    // Whole pixel positions again, with 0 for a pixel outside the picture.
    if (!hasPicture() || !m_converter || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        *out = 0;
        return 0;
    }
    *out = m_converter->convertPixel420To16(yuvPlanes(), x, y, format);
    return 0;
}

void SoftwareDecoderHandle::currentPlanes(
    PicturePlanes* planes, int32_t* lumaStride, int32_t* chromaStride, int32_t* alphaStride) const
{
    // Each output is optional. The planes are pointers, not copies of the pixels, and the handle
    // replaces its own at the next picture.
    if (planes)
        *planes = m_planes;
    if (lumaStride)
        *lumaStride = m_lumaStride;
    if (chromaStride)
        *chromaStride = m_chromaStride;
    if (alphaStride)
        *alphaStride = m_alphaStride;
}

} // namespace tapestry
