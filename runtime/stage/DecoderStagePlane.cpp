// The stage plane a view makes for a video decoder: YUV frames converted into the software plane's
// frame buffers and shown by a view plane.
#include "runtime/stage/DecoderStagePlane.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/stage/View.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

DecoderStagePlane::DecoderStagePlane(View* view, BackgroundThreadManager* pool)
    : m_frames(pool)
    , m_viewPlane(view)
{
    // Matches the initial m_code of 6: until a conversion is given, frames convert as BT.601 at
    // video range.
    m_frames.setConversion(ColorConverter::kBt601, false);
    if (view)
        view->addSystemPlane(&m_viewPlane);
}

DecoderStagePlane::~DecoderStagePlane()
{
    m_viewPlane.setPicture(nullptr, 0, 0);
    if (View* view = m_viewPlane.getView())
        view->removeSystemPlane(&m_viewPlane);
}

bool DecoderStagePlane::resize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    // An unchanged size skips this block, so the buffers and the picture on show survive a
    // repeated resize.
    if (width != m_width || height != m_height) {
        // The picture shown lives in a buffer about to be made again.
        m_viewPlane.setPicture(nullptr, 0, 0);
        for (int32_t i = 0; i < kRingSize; ++i) {
            if (!m_frames.createFrameBuffer(i, width, height)) {
                // One failure gives up the whole ring. With the size back at 0, nextBuffer
                // refuses, and a later resize to the same size tries again instead of passing as
                // unchanged.
                for (int32_t j = 0; j < kRingSize; ++j)
                    m_frames.releaseFrameBuffer(j);
                m_width = m_height = 0;
                return false;
            }
        }
        m_width = width;
        m_height = height;
    }
    m_viewPlane.setFrameSize(width, height);
    m_viewPlane.setVideoSize(width, height);
    return true;
}

void DecoderStagePlane::setColorConversion(const float* matrix, int32_t lumaOffset, int32_t code)
{
    m_code = code;
    m_viewPlane.setColorConversion(matrix, float(lumaOffset), code);
    // The frames are converted here as the decoder converts them itself: the code's type and range
    // (RGB, or a code of no type, keeps BT.601 at video range).
    const bool known = (code >= 0 && code <= 3) || (code >= 16 && code <= 19);
    // The low two bits are the type and 16 marks full range: code 17 gives type 1 at full range,
    // code 1 the same type at video range.
    m_frames.setConversion(known ? code & 3 : ColorConverter::kBt601, known && code >= 16);
}

void DecoderStagePlane::colorSpace(int32_t& type, bool& fullRange) const
{
    const bool known = (m_code >= 0 && m_code <= 3) || (m_code >= 16 && m_code <= 19);
    // Type 6 reports that no known code was given, although the frames themselves are then
    // converted as BT.601.
    type = known ? m_code & 3 : 6;
    fullRange = known && m_code >= 16;
}

bool DecoderStagePlane::nextBuffer()
{
    if (m_width <= 0 || m_height <= 0)
        return false;
    // With two buffers the index goes 0, 1, 0. The uploads never advance it, so a caller that
    // skips this call writes into the buffer already on show.
    m_current = (m_current + 1) % kRingSize;
    return true;
}

bool DecoderStagePlane::uploadFrame(const YuvPlanes& frame, int32_t rows)
{
    if (!frame.y || !frame.u || !frame.v || rows <= 0)
        return false;
    VideoFrameBuffer* buffer = m_frames.frameBuffer(m_current);
    BitmapBits* bitmap = buffer ? buffer->bitmap() : nullptr;
    if (!bitmap || !bitmap->getPixels())
        return false;
    m_frames.setCurrentIndex(m_current);
    // The frame is attached to the buffer only for the conversion and publishing, and detached
    // again before the view plane gets the pixels.
    buffer->setYuvPending(frame);
    buffer->convertRows(0, rows, m_frames.pool());
    buffer->publish();
    buffer->clearYuvPending();
    m_viewPlane.setPicture(reinterpret_cast<const uint32_t*>(bitmap->getPixels()), m_width, m_height);
    setShown(m_shown);
    return true;
}

int32_t DecoderStagePlane::uploadWithStride(const uint8_t* firstRow, int32_t width, int32_t height, int32_t stride)
{
    if (!firstRow || width <= 0 || height <= 0)
        return 0;
    VideoFrameBuffer* buffer = m_frames.frameBuffer(m_current);
    BitmapBits* bitmap = buffer ? buffer->bitmap() : nullptr;
    // Only the overlap is copied, from the top-left corner: a 640x480 frame in a 320x240 buffer
    // loses its right and lower parts, and a smaller frame leaves the remaining pixels as they
    // were.
    const int32_t columns = std::min(width, m_width);
    const int32_t rows = std::min(height, m_height);
    int32_t rowBytes = 0;
    uint8_t* pixels
        = bitmap && columns > 0 && rows > 0 ? buffer->lockPixels({ 0, columns, 0, rows }, &rowBytes) : nullptr;
    if (!pixels)
        return 0;
    m_frames.setCurrentIndex(m_current);
    for (int32_t y = 0; y < rows; ++y) {
        // The offset is computed signed, so a negative stride works for bottom-up frames: with
        // -2560, row 2 starts 5120 bytes before firstRow.
        const uint8_t* from = firstRow + ptrdiff_t(y) * ptrdiff_t(stride);
        uint8_t* to = pixels + size_t(y) * size_t(rowBytes);
        for (int32_t x = 0; x < columns; ++x) {
            uint32_t word;
            // Going through memcpy avoids any need for the camera's rows to be aligned to four
            // bytes.
            std::memcpy(&word, from + size_t(x) * 4, 4);
            // Forces the top byte to opaque whatever the camera left there: 0x00123456 becomes
            // 0xff123456.
            word |= 0xff000000u;
            std::memcpy(to + size_t(x) * 4, &word, 4);
        }
    }
    bitmap->pixelsChanged();
    m_viewPlane.setPicture(reinterpret_cast<const uint32_t*>(bitmap->getPixels()), m_width, m_height);
    setShown(m_shown);
    return 1;
}

void DecoderStagePlane::setShown(bool shown)
{
    m_shown = shown;
    // m_shown keeps the wish and this the outcome: a plane asked to show before its first frame
    // stays hidden until an upload calls setShown(m_shown) again.
    const bool showing = shown && m_viewPlane.picture();
    // The view is told only when the outcome really changes, not on each uploaded frame.
    if (showing == m_viewPlane.shown())
        return;
    m_viewPlane.setShown(showing);
    if (View* view = m_viewPlane.getView())
        view->videoPlaneShownChanged();
}

} // namespace tapestry
