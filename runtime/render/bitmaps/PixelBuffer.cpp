/*
 * Holds a block of pixel memory behind a counted lock and does the CPU work on it: clearing,
 * filling, scrolling and reading pixels. The lock bookkeeping of all buffers shares one spin lock,
 * which is released again before the drawing methods touch pixels. Those methods take the pixel
 * lock, turn top-down rows into stored rows where the buffer is flipped, and unlock at the end.
 * Large blocks go back to a shared spare list, which the constructor asks before the system
 * allocator. A view borrows its parent's memory, and works out its own base address whenever its
 * first lock is taken.
 */
#include "runtime/render/bitmaps/PixelBuffer.h"

#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/raster/IGPUCompositing.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TAPESTRY_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tapestry {

namespace {

// n copies of a 32-bit value, four at a time where the machine has 128-bit stores.
void fillWords(uint32_t* out, int32_t n, uint32_t value)
{
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int32_t>(value));
    // Stores are unaligned because a fill can start at any column. Seven words take one store of
    // four, and the remaining three go to fill_n below.
    for (; n >= 4; n -= 4, out += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), four);
#endif
    std::fill_n(out, n, value);
}

// Relaxed ordering is enough, as the counter only has to hand out distinct numbers and orders no
// other memory.
std::atomic<int32_t> s_nextSerialId { 0 };

// Guards the lock counts and lock rectangles of every buffer: buffers are locked from the main thread
// and from the background workers. Held for the bookkeeping and the platform lock calls only.
tbgc::SpinLock& bufferLock()
{
    static tbgc::SpinLock lock;
    return lock;
}

// The pixel memory of large buffers just released, kept for the next buffer of the same byte size:
// a drawing's effect bitmaps are made again at the same sizes each time it is redrawn, and memory
// fresh from the system costs a page fault for every page written. A few blocks and 32 MB at most.
class SpareBlocks {
public:
    static constexpr size_t kSmallest = 256 * 1024;
    static constexpr size_t kMostBytes = 32 * 1024 * 1024;
    static constexpr size_t kMostBlocks = 8;

    // A kept block of exactly the size, or null.
    void* take(size_t bytes)
    {
        if (bytes < kSmallest || bytes > kMostBytes)
            return nullptr;
        // The list has a mutex of its own, so allocating or releasing a buffer does not hold up
        // pixel locks.
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_count; ++i) {
            if (m_blocks[i].bytes != bytes)
                continue;
            void* block = m_blocks[i].block;
            m_kept -= bytes;
            // The last entry fills the gap, so entries 0 to m_count - 1 stay in use without holes.
            m_blocks[i] = m_blocks[--m_count];
#if defined(TAPESTRY_ASAN)
            // Must come before the block is returned, since the constructor clears it straight
            // away.
            ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
            return block;
        }
        return nullptr;
    }

    // Keeps the block when it fits, evicting the oldest; else frees it.
    void give(void* block, size_t bytes)
    {
        if (bytes < kSmallest || bytes > kMostBytes) {
            std::free(block);
            return;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // Both limits are tested again after each eviction. With 30 MB kept, a 4 MB block would
        // make 34, so blocks leave from the front until it fits. The size test above ensures that
        // an emptied list has room, so the loop ends.
        while (m_count > 0 && (m_count == kMostBlocks || m_kept + bytes > kMostBytes)) {
            std::free(m_blocks[0].block);
            m_kept -= m_blocks[0].bytes;
            std::copy(m_blocks + 1, m_blocks + m_count, m_blocks);
            --m_count;
        }
        // Kept memory is unreadable under the address sanitizer until it is handed out again.
#if defined(TAPESTRY_ASAN)
        ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
        m_blocks[m_count++] = { block, bytes };
        m_kept += bytes;
    }

private:
    struct Block {
        void* block;
        size_t bytes;
    };
    std::mutex m_lock;
    Block m_blocks[kMostBlocks] {};
    size_t m_count = 0;
    size_t m_kept = 0;
};

SpareBlocks& spareBlocks()
{
    // Allocated once and not deleted, so a buffer destroyed while the process exits can still give
    // its block back.
    static SpareBlocks* blocks = new SpareBlocks;
    return *blocks;
}

// The byte size of a memory buffer's block: its rows, rounded up to 16 bytes.
size_t blockBytes(size_t size) { return (size + 15) & ~size_t { 15 }; }

} // namespace

int32_t PixelBuffer::bitsPerPixelOfFormat(uint32_t format)
{
    switch (format) {
    case k555:
        return 16;
    case kXRGB32:
    case kARGB32:
        return 32;
    default:
        return 0;
    }
}

// Leaves base and row bytes at zero. A derived back end supplies them through setMemory, which may
// wait until platformLock as the view does.
PixelBuffer::PixelBuffer(View* owner, int32_t width, int32_t height, uint32_t format, uint32_t flags)
    : m_serialId(s_nextSerialId.fetch_add(1, std::memory_order_relaxed))
    , m_owner(owner)
    , m_flags(flags)
{
    m_height = static_cast<uint32_t>(height);
    m_width = static_cast<uint32_t>(width);
    m_format = format;
    m_base = nullptr;
    m_rowBytes = 0;
}

// Delegates with a size of 0 x 0 and fills in the real values only after the allocation succeeded,
// so both early returns leave an object whose isValid is false and which the destructor does not
// try to free.
PixelBuffer::PixelBuffer(int32_t width, int32_t height, uint32_t format, bool bottomUp)
    : PixelBuffer(nullptr, 0, 0, kARGB32, 0)
{
    m_bottomUp = bottomUp;
    bool valid = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && format <= kARGB32;
    if (!valid)
        return;
    // Rounds the row up to 4 bytes: three 16-bit pixels take 6 bytes and get a stride of 8.
    // kMaxSide keeps this within 32 bits, the largest row being 32767 * 4 = 131068 bytes.
    int32_t stride = (width * (format == k555 ? 2 : 4) + 3) & ~3;
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    // The spare list matches sizes exactly, so the destructor has to pass the same rounded size
    // that is asked for here.
    void* memory = spareBlocks().take(blockBytes(size));
    if (!memory && (posix_memalign(&memory, 16, blockBytes(size)) != 0 || !memory))
        return;
    // A block from the spare list still holds the pixels of its previous buffer.
    std::memset(memory, 0, size);
    m_format = format;
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    m_ownsMemory = true;
    setMemory(static_cast<uint8_t*>(memory), stride);
}

PixelBuffer::~PixelBuffer()
{
    // The attachment goes first, while the pixel memory still exists.
    m_attachment.reset();
    // The block's size is not stored but computed again from height and row bytes, so for an
    // owning buffer both must still describe the original allocation.
    if (m_ownsMemory)
        spareBlocks().give(m_base.get(), blockBytes(static_cast<size_t>(height()) * static_cast<size_t>(rowBytes())));
}

void PixelBuffer::setMemory(uint8_t* base, int32_t rowBytes)
{
    m_base = base;
    m_rowBytes = static_cast<uint32_t>(rowBytes);
}

// The lock count is read here without the spin lock, so the caller must itself hold a pixel lock
// for the answer to stay true.
uint8_t* PixelBuffer::baseAddress() const { return m_lockCount >= 1 ? m_base.get() : nullptr; }

int64_t PixelBuffer::byteSize() const { return int64_t { height() } * rowBytes(); }

bool PixelBuffer::isValid() const { return m_base.get() != nullptr; }

bool PixelBuffer::platformLock() { return m_base.get() != nullptr; }

bool PixelBuffer::lockPixels(const SRECT* rect, uint8_t mode)
{
    std::lock_guard<tbgc::SpinLock> guard(bufferLock());
    m_lockMode = mode;
    if (m_lockCount != 0) {
        ++m_lockCount;
        return true;
    }
    int32_t w = width();
    int32_t h = height();
    // SRECT lists xmin, xmax, ymin, ymax. A rectangle wholly outside the buffer ends up with min
    // >= max and the lock is refused.
    if (rect)
        m_lockRect
            = { std::max(rect->xmin, 0), std::min(rect->xmax, w), std::max(rect->ymin, 0), std::min(rect->ymax, h) };
    else
        m_lockRect = { 0, w, 0, h };
    // platformLock runs while the spin lock shared by all buffers is held. The view's override
    // only reads its parent and takes no pixel lock from here. The count becomes 1 only on
    // success, so a refused lock must not be paired with an unlock.
    if (m_lockRect.xmin < m_lockRect.xmax && m_lockRect.ymin < m_lockRect.ymax && platformLock()) {
        m_lockCount = 1;
        return true;
    }
    return false;
}

void PixelBuffer::unlockPixels(int32_t argument)
{
    std::lock_guard<tbgc::SpinLock> guard(bufferLock());
    // The back end is told before the count drops, so baseAddress still answers inside
    // platformUnlock.
    if (m_lockCount == 1)
        platformUnlock(argument);
    --m_lockCount;
}

bool PixelBuffer::describeBits(PixelStore& bits)
{
    if (!lockPixels(nullptr, 0))
        return false;
    uint8_t* pixels = baseAddress();
    int32_t stride = rowBytes();
    // The top row of a flipped buffer is the last one stored, so the walk starts there and steps
    // backwards.
    if (isFlipped()) {
        pixels += static_cast<ptrdiff_t>(stride) * (height() - 1);
        stride = -stride;
    }
    // The store is left with a plain pointer after the unlock below, so the buffer must outlive
    // the store's use of it.
    bits.describeMemory(pixelFormat() != k555 ? 5 : 4, pixels, stride);
    unlockPixels(0);
    return true;
}

void PixelBuffer::clearRect(const SRECT* rect)
{
    if (!lockPixels(rect, 0))
        return;
    uint8_t* base = baseAddress();
    int32_t bits = bitsPerPixelOfFormat(pixelFormat());
    if (base && bits >= 8) {
        // Inside a nested lock this is the outer lock's rectangle, not the one passed here, hence
        // the second intersection. Only the part common to both is cleared.
        SRECT area = m_lockRect;
        if (rect)
            area = { std::max(area.xmin, rect->xmin), std::min(area.xmax, rect->xmax), std::max(area.ymin, rect->ymin),
                std::min(area.ymax, rect->ymax) };
        int32_t y0 = area.ymin;
        int32_t y1 = area.ymax;
        // Mirrors the half-open row range: in a buffer 100 rows high, rows 10 to 30 are stored as
        // rows 70 to 90.
        if (isFlipped()) {
            y0 = height() - area.ymax;
            y1 = height() - area.ymin;
        }
        if (y0 < y1 && area.xmin < area.xmax) {
            int32_t bytes = bits / 8;
            size_t span = static_cast<size_t>(area.xmax - area.xmin) * bytes;
            for (int32_t y = y0; y < y1; ++y)
                std::memset(
                    base + static_cast<ptrdiff_t>(area.xmin) * bytes + static_cast<ptrdiff_t>(y) * rowBytes(), 0, span);
        }
    }
    unlockPixels(0);
}

// Only the top left corner is checked against the buffer. Callers have to keep the rectangle's
// width and height within it when they walk on from the returned address.
uint8_t* PixelBuffer::pixelAddress(const SRECT& rect, int32_t& rowStride) const
{
    uint8_t* base = baseAddress();
    if (!base || rect.xmin < 0 || rect.ymin < 0 || rect.xmin >= width() || rect.ymin >= height())
        return nullptr;
    int64_t stride = rowBytes();
    int64_t row = rect.ymin;
    if (isFlipped()) {
        row = height() - 1 - int64_t { rect.ymin };
        rowStride = static_cast<int32_t>(-stride);
    } else {
        rowStride = static_cast<int32_t>(stride);
    }
    int64_t offset = row * stride + int64_t { rect.xmin } * bytesPerPixel();
    if (offset < 0 || offset >= byteSize())
        return nullptr;
    return base + offset;
}

void PixelBuffer::scrollPixels(int32_t dx, int32_t dy, int32_t height, int32_t width)
{
    if (!dx && !dy)
        return;
    // Rows and columns that survive the shift: 100 rows moved by -30 leave 70. The 64-bit
    // arithmetic keeps abs defined for the lowest 32-bit value.
    int64_t rows = int64_t { height } - std::abs(int64_t { dy });
    int64_t pixels = int64_t { width } - std::abs(int64_t { dx });
    // The order matters: platformScroll is asked once the sizes are known to fit, and if it did
    // the shift no lock is taken.
    if (rows < 1 || pixels < 1 || height > this->height() || width > this->width() || !isValid()
        || platformScroll(dx, dy, height, width) || !lockPixels(nullptr, 1))
        return;
    if (uint8_t* base = baseAddress()) {
        int64_t bytes = bytesPerPixel();
        int64_t toColumn = dx > 0 ? dx : 0;
        int64_t fromColumn = dx < 0 ? -int64_t { dx } : 0;
        int64_t stride = rowBytes();
        auto rowAt = [&](int64_t y) { return base + (isFlipped() ? this->height() - 1 - y : y) * stride; };
        // memmove rather than memcpy, because for dy = 0 source and destination overlap within the
        // same row.
        auto move = [&](int64_t to, int64_t from) {
            std::memmove(
                rowAt(to) + toColumn * bytes, rowAt(from) + fromColumn * bytes, static_cast<size_t>(pixels * bytes));
        };
        // Moving up reads from below, so the top row goes first. With dy = -2, row 0 takes row 2
        // before row 2 is itself overwritten.
        if (dy < 0) {
            for (int64_t y = 0; y < rows; ++y)
                move(y, y - dy);
        } else {
            // Moving down starts at the bottom: with height 10 and dy = 3, rows 9 to 3 take rows 6
            // to 0. A purely horizontal shift also runs here.
            for (int64_t y = height - 1; y >= height - rows; --y)
                move(y, y - dy);
        }
    }
    unlockPixels(0);
}

uint8_t* PixelBuffer::row(int32_t y) const
{
    // Tests m_bottomUp, not the virtual isFlipped, and reads the base without asking for a lock.
    int32_t stored = m_bottomUp ? height() - 1 - y : y;
    return m_base.get() + static_cast<ptrdiff_t>(stored) * rowBytes();
}

uint32_t PixelBuffer::pixelAt(int32_t x, int32_t y) const
{
    if (!m_base.get() || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    if (pixelFormat() == k555)
        return reinterpret_cast<const uint16_t*>(row(y))[x];
    return reinterpret_cast<const uint32_t*>(row(y))[x];
}

void PixelBuffer::fillRect(const SRECT& rect, uint32_t colour)
{
    if (rect.isEmpty())
        return;
    SRECT clipped { std::max(rect.xmin, 0), std::min(rect.xmax, width()), std::max(rect.ymin, 0),
        std::min(rect.ymax, height()) };
    if (clipped.xmin >= clipped.xmax || clipped.ymin >= clipped.ymax || !isValid())
        return;
    // The GPU interface is asked first, then the back end's own fill, and the CPU loop runs only
    // when both decline.
    if (IGPUCompositing* gpu = drawingInterface(); gpu && gpu->fill(&clipped, colour))
        return;
    if (platformFill(clipped, colour) || !lockPixels(&rect, 0))
        return;
    // A nested lock keeps the first lock's rectangle: clip to the buffer again.
    int32_t x0 = std::max(rect.xmin, 0);
    int32_t x1 = std::min(rect.xmax, width());
    int32_t y0 = std::max(rect.ymin, 0);
    int32_t y1 = std::min(rect.ymax, height());
    if (x0 < x1 && y0 < y1 && baseAddress()) {
        if (pixelFormat() == k555) {
            // Keeps the top five bits of each channel and drops alpha: 0xFFFF8000 gives red 31,
            // green 16, blue 0, packed as 0x7E00.
            auto value = static_cast<uint16_t>(
                ((colour >> 19) & 0x1f) << 10 | ((colour >> 11) & 0x1f) << 5 | ((colour >> 3) & 0x1f));
            for (int32_t y = y0; y < y1; ++y)
                std::fill_n(reinterpret_cast<uint16_t*>(row(y)) + x0, x1 - x0, value);
        } else {
            for (int32_t y = y0; y < y1; ++y)
                fillWords(reinterpret_cast<uint32_t*>(row(y)) + x0, x1 - x0, colour);
        }
    }
    unlockPixels(0);
}

PixelBufferView::PixelBufferView(PixelBuffer& parent, const SRECT* rect)
    : PixelBuffer(parent.owner(), rect ? rect->xmax - rect->xmin : parent.width(),
        rect ? rect->ymax - rect->ymin : parent.height(), parent.pixelFormat(), kViewFlag)
    , m_parent(parent)
{
    // Holding the parent's lock for the view's whole life lets platformLock read the parent's base
    // address, which is null for an unlocked buffer.
    m_parent.lockPixels(nullptr, 0);
    m_sourceRect = rect ? *rect : SRECT { 0, width(), 0, height() };
}

PixelBufferView::~PixelBufferView() { m_parent.unlockPixels(0); }

// Runs at the first lock of the view, so the base follows the parent's current memory. It agrees
// even when the parent has no address. The base is then null, which clearRect, scrollPixels and
// fillRect test inside the lock.
bool PixelBufferView::platformLock()
{
    int32_t stride = m_parent.rowBytes();
    uint8_t* base = m_parent.baseAddress();
    // The view's rows run top-down: over a bottom-up parent they start at its last stored row and
    // step backwards.
    if (base && m_parent.isFlipped()) {
        base += static_cast<ptrdiff_t>(m_parent.height() - 1) * stride;
        stride = -stride;
    }
    // With a negative stride the offset runs backwards: in a bottom-up parent of 100 rows, ymin =
    // 10 lands on stored row 89.
    if (base)
        base += static_cast<ptrdiff_t>(m_sourceRect.ymin) * stride
            + static_cast<ptrdiff_t>(m_sourceRect.xmin) * bitsPerPixelOfFormat(pixelFormat()) / 8;
    // A negative stride passes through the unsigned field and comes back negative from rowBytes.
    setMemory(base, stride);
    return true;
}

} // namespace tapestry
