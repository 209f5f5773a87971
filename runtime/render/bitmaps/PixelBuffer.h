#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/SRECT.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tapestry {

class PixelBufferTexture;
class PixelStore;
class View;

// An object a platform back end ties to a pixel buffer; destroyed with the buffer.
class PixelBufferAttachment {
public:
    virtual ~PixelBufferAttachment() = default;
};

// An interface object a back end embeds in its buffer and hands out through the buffer's interface
// queries (auxInterface, furtherInterface).
class PixelBufferInterface {
public:
    virtual ~PixelBufferInterface() = default;
};

// The handle on a block of pixel memory: 16-bit 5-5-5 pixels (format 0) or 32-bit pixels (formats 1
// opaque and 2 premultiplied, native words alpha << 24 | red << 16 | green << 8 | blue). Width,
// height, format, base address and row bytes are guarded values: a corrupted pair stops the process.
// The memory is reached only between lockPixels and unlockPixels: callers ask isValid, lock, work
// inside the lock rectangle with baseAddress and rowBytes, then unlock with 0.
//
// The public constructor is the memory back end: the buffer owns 16-byte aligned, cleared pixels
// that are always mapped. Platform and GPU back ends derive from it with the protected constructor,
// provide the memory (setMemory) and override isValid, platformLock, platformUnlock and the hooks.
// It is also the target a raster paints into (RasterTarget), locked while the raster is attached.
class PixelBuffer : public RasterTarget {
public:
    enum Format : uint32_t {
        k555 = 0,
        kXRGB32 = 1,
        kARGB32 = 2,
    };
    // The creation flag of views and of buffers the secondary renderer may create.
    static constexpr uint32_t kViewFlag = 0x100;
    // The longest side of a buffer of the memory back end, in pixels.
    static constexpr int32_t kMaxSide = 0x7fff;

    // The memory back end. Rows are padded to a multiple of 4 bytes and start cleared. A size below 1
    // or above kMaxSide pixels, an unknown format or a failed allocation gives an invalid buffer
    // without pixels (0 x 0).
    PixelBuffer(int32_t width, int32_t height, uint32_t format, bool bottomUp = false);
    ~PixelBuffer() override;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // 16 for format 0, 32 for formats 1 and 2, 0 otherwise.
    static int32_t bitsPerPixelOfFormat(uint32_t format);

    int32_t serialId() const { return m_serialId; }
    View* owner() const { return m_owner; }
    uint32_t flags() const { return m_flags; }
    int32_t width() const override { return static_cast<int32_t>(m_width.get()); }
    int32_t height() const override { return static_cast<int32_t>(m_height.get()); }
    uint32_t pixelFormat() const override { return m_format.get(); }
    // Switches a 32-bit buffer between its opaque (1) and premultiplied (2) forms; a 16-bit buffer
    // or another format is left as it is.
    void setPixelFormat(uint32_t format)
    {
        if ((format == kXRGB32 || format == kARGB32) && pixelFormat() != k555)
            m_format = format;
    }
    int32_t bytesPerPixel() const { return pixelFormat() == k555 ? 2 : 4; }
    // The guarded row bytes (no lock needed).
    int32_t rowBytes() const override { return static_cast<int32_t>(m_rowBytes.get()); }
    // The guarded base address while the buffer is locked, else null.
    uint8_t* baseAddress() const override;
    bool isBottomUp() const override { return isFlipped(); }
    int32_t xOffset() const override { return 0; }

    // Grants access: the first lock sets the lock rectangle (rect clipped to the buffer, or all of
    // it) and succeeds when it is not empty and platformLock agrees; nested locks only count (their
    // rectangle is ignored). Every lock stores its mode.
    bool lockPixels(const SRECT* rect, uint8_t mode);
    // Gives one lock back; the last one passes the argument to platformUnlock.
    void unlockPixels(int32_t argument);
    int lockPixels(const SRECT& rect, int mode) override
    {
        return lockPixels(&rect, static_cast<uint8_t>(mode)) ? 1 : 0;
    }
    void unlockPixels() override { unlockPixels(0); }
    const SRECT& lockRect() const { return m_lockRect; }
    int32_t lockCount() const { return m_lockCount; }
    uint8_t lockMode() const { return m_lockMode; }

    // Height times row bytes.
    virtual int64_t byteSize() const;
    // The buffer has pixel memory; callers ask it before locking.
    virtual bool isValid() const;
    // Rows stored bottom-up.
    virtual bool isFlipped() const { return m_bottomUp; }
    virtual int32_t ownsPixels() const { return 1; }
    // Buffers whose back end draws bitmaps into them by itself.
    virtual bool compositesBitmapsItself() const { return false; }
    // The GPU-side object of the buffer; null for memory buffers.
    virtual PixelBufferTexture* gpuObject() const { return nullptr; }
    // The body of every interface query a buffer does not override: no interface.
    static std::nullptr_t noInterface(const PixelBuffer&) { return nullptr; }
    // The buffer's drawing interface when its pixels live on the GPU (its GPU surface interface,
    // null while that surface is not usable): fillRect then asks it first, and the display-list
    // paint and the cached-surface update draw through it. Null sends callers down the CPU path.
    IGPUCompositing* drawingInterface() const override { return noInterface(*this); }
    // A second interface a back end may embed; null by default.
    virtual PixelBufferInterface* auxInterface() const { return noInterface(*this); }
    // Four further interface queries (which 0..3); every buffer here answers null.
    virtual PixelBufferInterface* furtherInterface(int32_t /*which*/) const { return noInterface(*this); }
    // Back ends that blend copies into their own pixels: copies into the buffer then replace the
    // memory pixels and announce the rectangle with copiedInto, passing whether the caller asked to
    // merge.
    virtual bool mergesCopiesItself() const { return false; }
    virtual void copiedInto(const SRECT&, bool /*merge*/) { }

    // Points a bitmap store at this memory (format 4 for a 16-bit buffer, else 5), always walking
    // top-down; false when the buffer cannot be locked (the store is then untouched).
    bool describeBits(PixelStore& bits);
    // Sets the pixels of the rectangle (clipped to the lock rectangle; all of it when null) to 0.
    void clearRect(const SRECT* rect);
    // For a locked buffer: the address of the rectangle's first pixel and the row stride (negative,
    // from the last row, for a bottom-up buffer); null when unlocked or outside the memory.
    uint8_t* pixelAddress(const SRECT& rect, int32_t& rowStride) const;
    // Shifts the top-left width x height pixels by (dx, dy) in place; pixels moved out are lost and
    // the uncovered ones keep their values. Rows move in the order that never overwrites a row
    // still to be read.
    void scrollPixels(int32_t dx, int32_t dy, int32_t height, int32_t width);
    // Fills the rectangle (pixels, half-open, clipped to the buffer) with a 32-bit colour; format 0
    // takes the top five bits of red, green and blue. A buffer without storage is left alone; one
    // with a drawing interface that fills the rectangle is done; else the buffer is locked and filled.
    void fillRect(const SRECT& rect, uint32_t colour) override;

    // The memory back end's pixels, whatever the lock state (the buffer's own memory).
    uint8_t* row(int32_t y) const;
    // The pixel at (x, y) as a 32-bit word (format 0: the 16-bit value); 0 outside the buffer.
    uint32_t pixelAt(int32_t x, int32_t y) const;

    void setAttachment(std::unique_ptr<PixelBufferAttachment> attachment) { m_attachment = std::move(attachment); }
    PixelBufferAttachment* attachment() const { return m_attachment.get(); }

protected:
    // A back end's buffer: guarded size and format, no memory until setMemory.
    PixelBuffer(View* owner, int32_t width, int32_t height, uint32_t format, uint32_t flags);
    void setMemory(uint8_t* base, int32_t rowBytes);
    // The guarded base address whatever the lock state.
    uint8_t* memoryBase() const { return m_base.get(); }
    // True when the memory is reachable (the memory back end: always, once allocated).
    virtual bool platformLock();
    virtual void platformUnlock(int32_t) { }
    // A back end's own fill of a rectangle clipped to the buffer, and its own shift of the top-left
    // width x height pixels; false leaves the work to the memory path.
    virtual bool platformFill(const SRECT&, uint32_t) { return false; }
    virtual bool platformScroll(int32_t, int32_t, int32_t, int32_t) { return false; }

private:
    int32_t m_serialId;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_height;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_width;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_format;
    View* m_owner = nullptr;
    uint32_t m_flags = 0;
    mvmplus::GuardedPointer<mvmplus::GuardCookie::Bitmap, uint8_t> m_base;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_rowBytes;
    SRECT m_lockRect { 0, 0, 0, 0 };
    int32_t m_lockCount = 0;
    uint8_t m_lockMode = 0;
    bool m_bottomUp = false;
    bool m_ownsMemory = false;
    std::unique_ptr<PixelBufferAttachment> m_attachment;
};

// A pixel buffer over a rectangle of another buffer's memory. It keeps its parent locked from
// construction to destruction and owns no pixels.
class PixelBufferView final : public PixelBuffer {
public:
    // The rectangle is in the parent's pixels (all of the parent when null).
    PixelBufferView(PixelBuffer& parent, const SRECT* rect);
    ~PixelBufferView() override;

    bool isValid() const override { return m_parent.isValid(); }
    bool isFlipped() const override { return false; }
    int32_t ownsPixels() const override { return 0; }
    const SRECT& sourceRect() const { return m_sourceRect; }

protected:
    bool platformLock() override;

private:
    PixelBuffer& m_parent;
    SRECT m_sourceRect;
};

} // namespace tapestry
