/*
 * Keeps one planar picture either in a block of its own or as pointers into someone else's, and
 * hands it out as a plane record. Copying and resizing both go through the same allocation, which
 * sizes the block from the height already set in the frame, so the height must be stored first.
 * Dropping the storage clears the plane pointers in both modes, and the ownership flag decides
 * whether planes may be written. The colour converter is cached apart from the pixels and survives
 * a change of picture.
 */
#include "runtime/netstream/YuvFrame.h"

#include <cstring>
#include <new>

namespace tapestry {

YuvFrame::~YuvFrame()
{
    m_converter.reset();
    releaseStorage();
}

// Referenced planes are forgotten, not freed. Size, strides and counts keep their old values until
// the caller sets them.
void YuvFrame::releaseStorage()
{
    m_storage.reset();
    ownsStorage = false;
    for (int32_t p = 0; p < 4; ++p)
        planes[p] = nullptr;
}

// With height 5, strides 8 and 4, no alpha and alignment 4, the chroma planes have 3 rows and the
// block takes 3 + 40 + 24 = 67 bytes.
bool YuvFrame::allocatePlanes(int32_t yStride, int32_t chromaStride, int32_t alphaStride, int32_t align)
{
    releaseStorage();
    const int64_t chromaRows = (int64_t(height) + 1) / 2;
    const int64_t bytes = int64_t(align > 0 ? align - 1 : 0) + int64_t(yStride) * height
        + 2 * int64_t(chromaStride) * chromaRows + int64_t(alphaStride) * height;
    const bool valid = yStride >= 0 && chromaStride >= 0 && alphaStride >= 0 && height >= 0 && align >= 0;
    if (valid && bytes > 0)
        m_storage.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    if (!m_storage) {
        useCount = 0;
        planeCount = 0;
        return false;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(m_storage.get());
    // Rounds up to a multiple of align: address 1001 with alignment 4 becomes 1004, using the 3
    // spare bytes. Alignments 0 and 1 skip the division.
    if (align > 1)
        at = (at + uintptr_t(align) - 1) / uintptr_t(align) * uintptr_t(align);
    uint8_t* y = reinterpret_cast<uint8_t*>(at);
    uint8_t* u = y + int64_t(yStride) * height;
    uint8_t* v = u + int64_t(chromaStride) * chromaRows;
    planes[0] = y;
    planes[1] = u;
    planes[2] = v;
    planes[3] = alphaStride > 0 ? v + int64_t(chromaStride) * chromaRows : nullptr;
    stride[0] = yStride;
    stride[1] = stride[2] = chromaStride;
    stride[3] = alphaStride;
    alignment = align;
    ownsStorage = true;
    planeCount = alphaStride > 0 ? 2 : 1;
    return true;
}

void YuvFrame::referencePlanes(const YuvPlanes& picture, int32_t w, int32_t h)
{
    releaseStorage();
    const bool given = w != 0 && h != 0;
    width = given ? w : picture.width;
    height = given ? h : picture.height;
    planes[0] = picture.y;
    planes[1] = picture.u;
    planes[2] = picture.v;
    planes[3] = picture.a;
    stride[0] = picture.lumaStride;
    stride[1] = stride[2] = picture.chromaStride;
    stride[3] = picture.a ? picture.alphaStride : 0;
    planeCount = picture.a ? 2 : 1;
    // Clearing the flag makes a later copyPlanes allocate a block instead of writing through
    // borrowed pointers.
    copied = false;
}

bool YuvFrame::copyPlanes(const YuvPlanes& picture, int32_t w, int32_t h)
{
    const bool given = w != 0 && h != 0;
    const int32_t newWidth = given ? w : picture.width;
    const int32_t newHeight = given ? h : picture.height;
    const int32_t alphaStride = picture.a ? picture.alphaStride : 0;
    if (newWidth <= 0 || newHeight <= 0 || !picture.y || !picture.u || !picture.v)
        return false;
    // Tested before the new height is stored, or a height change would go unseen. A new width with
    // equal strides needs no new block, since strides and height fix its size.
    const bool reshaped = !copied || !ownsStorage || stride[0] != picture.lumaStride
        || stride[1] != picture.chromaStride || stride[3] != alphaStride || height != newHeight;
    width = newWidth;
    height = newHeight;
    if (reshaped) {
        releaseStorage();
        copied = false;
        if (!allocatePlanes(picture.lumaStride, picture.chromaStride, alphaStride, 4))
            return false;
    }
    const int64_t chromaRows = (int64_t(height) + 1) / 2;
    // Whole rows are copied, padding included, so the source must hold stride x rows bytes for its
    // planes.
    std::memcpy(writablePlane(0), picture.y, size_t(int64_t(stride[0]) * height));
    std::memcpy(writablePlane(1), picture.u, size_t(int64_t(stride[1]) * chromaRows));
    std::memcpy(writablePlane(2), picture.v, size_t(int64_t(stride[2]) * chromaRows));
    if (picture.a && planes[3])
        std::memcpy(writablePlane(3), picture.a, size_t(int64_t(stride[3]) * height));
    planeCount = picture.a ? 2 : 1;
    copied = true;
    return true;
}

bool YuvFrame::resize(int32_t w, int32_t h)
{
    const int32_t chromaWidth = (w + 1) / 2;
    // A 5 x 3 picture needs strides 5 and 3. When the block is kept, its old pixels remain until
    // they are overwritten.
    const bool kept
        = ownsStorage && width == w && height == h && stride[0] == w && stride[1] == chromaWidth && stride[3] == 0;
    width = w;
    height = h;
    copied = false;
    if (kept)
        return true;
    return allocatePlanes(w, chromaWidth, 0, 4);
}

void YuvFrame::setColour(int32_t matrix, bool range)
{
    // Mapped before the comparison, so repeating -1 does not throw away a converter made for 0.
    if (matrix == -1)
        matrix = 0;
    if (matrix == colourMatrix && range == fullRange)
        return;
    colourMatrix = matrix;
    fullRange = range;
    m_converter.reset();
}

ColorConverter* YuvFrame::converter()
{
    // A failed creation leaves the pointer null, so the next call tries again.
    if (!m_converter)
        m_converter = ColorConverter::create(colourMatrix, fullRange ? 1 : 0);
    return m_converter.get();
}

YuvPlanes YuvFrame::planeRecord() const
{
    YuvPlanes record;
    record.y = planes[0];
    record.u = planes[1];
    record.v = planes[2];
    record.a = planes[3];
    record.lumaStride = stride[0];
    record.chromaStride = stride[1];
    record.alphaStride = stride[3];
    record.width = width;
    record.height = height;
    return record;
}

// The record holds pointers, not pixels, so it stays usable until the storage is released or
// replaced.
YuvPlanes YuvFrame::acquire()
{
    ++useCount;
    return planeRecord();
}

} // namespace tapestry
