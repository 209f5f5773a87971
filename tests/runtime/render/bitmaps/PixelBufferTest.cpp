/*
 * Exercises pixel buffers in memory: their layout, nested locking, filling and clearing, views
 * onto a parent, and the route a fill takes when a buffer offers a drawing interface. Small
 * subclasses of the buffer and of its interfaces record what the base class asks of them.
 * Rectangles are written as xmin, xmax, ymin, ymax with the max edges excluded. The base address
 * exists only while a lock is held, so tests lock before using it and unlock afterwards, whereas
 * fillRect and pixelAt are also called without a lock.
 */
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/raster/IGPUCompositing.h"

#include <cstdint>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <tuple>
#include <vector>

namespace tapestry {
namespace {

TEST(PixelBuffer, SizesFormatsAndRowOrder)
{
    PixelBuffer wide(3, 2, PixelBuffer::k555);
    EXPECT_EQ(wide.rowBytes(), 8); // 6 bytes padded to 4
    EXPECT_EQ(wide.bytesPerPixel(), 2);
    PixelBuffer argb(3, 2, PixelBuffer::kARGB32, true);
    EXPECT_EQ(argb.rowBytes(), 12);
    ASSERT_TRUE(argb.lockPixels(nullptr, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(argb.baseAddress()) % 16, 0u);
    // Bottom-up rows: row 0 is stored last.
    EXPECT_EQ(argb.row(0), argb.baseAddress() + 12);
    // Each row takes 12 bytes, so the last of the two rows sits at the base address.
    EXPECT_EQ(argb.row(1), argb.baseAddress());
    argb.unlockPixels(0);
    EXPECT_EQ(argb.baseAddress(), nullptr);
    // Serial numbers follow construction order, so this holds only while no other buffer is made
    // between the two.
    EXPECT_EQ(argb.serialId() + 0, wide.serialId() + 1);

    // In turn a zero width, a negative height, a width of 32768 and a format past the last one, 2.
    // A refused buffer still reports a size of 0 by 0 and a format within range, so callers that
    // loop over it do nothing.
    for (auto [w, h, format] : { std::tuple { 0, 5, 1u }, { 5, -1, 1u }, { 0x8000, 1, 1u }, { 4, 4, 3u } }) {
        PixelBuffer bad(w, h, format);
        EXPECT_FALSE(bad.isValid());
        EXPECT_FALSE(bad.lockPixels(nullptr, 0));
        EXPECT_EQ(bad.width(), 0);
        EXPECT_EQ(bad.height(), 0);
        EXPECT_LE(bad.pixelFormat(), 2u);
    }
}

TEST(PixelBuffer, FillRectIsClippedAndPacksFormat0)
{
    PixelBuffer buffer(4, 3, PixelBuffer::kXRGB32);
    // Clipped to the buffer this covers columns 0 and 1 of rows 1 and 2.
    buffer.fillRect({ -5, 2, 1, 10 }, 0xff102030);
    EXPECT_EQ(buffer.pixelAt(0, 0), 0u);
    EXPECT_EQ(buffer.pixelAt(1, 1), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(1, 2), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(2, 2), 0u);
    // The fill releases whatever lock it took itself.
    EXPECT_EQ(buffer.lockCount(), 0);

    PixelBuffer packed(2, 1, PixelBuffer::k555);
    packed.fillRect({ 0, 2, 0, 1 }, 0xffffffff);
    // Each channel keeps five bits and the top bit stays clear, so opaque white becomes 0x7fff and
    // full blue 0x001f.
    EXPECT_EQ(packed.pixelAt(1, 0), 0x7fffu);
    packed.fillRect({ 0, 1, 0, 1 }, 0xff0000ff);
    EXPECT_EQ(packed.pixelAt(0, 0), 0x001fu);
}

// The page faults the process has taken so far.
long pageFaults()
{
    // The counts are running totals for the whole process, so only the difference between two
    // calls means something, and work on other threads is included.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

TEST(PixelBuffer, ALargeBufferMadeAgainAtTheSameSizeReusesItsMemoryCleared)
{
    // A drawing's effect bitmaps come back at the same sizes on every redraw: the memory of one just
    // released serves the next, already in memory, and reads cleared.
    constexpr int32_t kSide = 2048;
    auto written = std::make_unique<PixelBuffer>(kSide, kSide, PixelBuffer::kARGB32);
    written->fillRect({ 0, kSide, 0, kSide }, 0xff102030);
    // The release has to come before the next buffer is made, or there would be no memory to hand
    // on. The fault count is taken after it, so only the second buffer is measured.
    written.reset();
    long before = pageFaults();
    PixelBuffer again(kSide, kSide, PixelBuffer::kARGB32);
    // Only the top half is painted, so that the bottom half can show whether the colour of the
    // released buffer was cleared.
    again.fillRect({ 0, kSide, 0, kSide / 2 }, 0x80402010);
    long faults = pageFaults() - before;
    // 16 MB fresh from the system would take 4096 faults.
    EXPECT_LT(faults, 400);
    ASSERT_TRUE(again.lockPixels(nullptr, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again.baseAddress()) % 16, 0u);
    again.unlockPixels(0);
    EXPECT_EQ(again.pixelAt(0, kSide / 2), 0u);
    EXPECT_EQ(again.pixelAt(kSide - 1, kSide - 1), 0u);
    EXPECT_EQ(again.pixelAt(kSide - 1, 0), 0x80402010u);

    // A buffer of another size gets memory of its own.
    PixelBuffer other(kSide, kSide - 1, PixelBuffer::kARGB32);
    EXPECT_EQ(other.pixelAt(5, 5), 0u);
    EXPECT_EQ(other.pixelAt(kSide - 1, kSide - 2), 0u);
}

// A memory buffer that counts the back end's unlocks.
class CountingBuffer final : public PixelBuffer {
public:
    using PixelBuffer::PixelBuffer;
    int unlocks = 0;
    // Stays at -1 until the back end is first told to unlock.
    int32_t lastArgument = -1;

protected:
    // Called by the base class when the last lock goes, with the argument of that final
    // unlockPixels.
    void platformUnlock(int32_t argument) override
    {
        ++unlocks;
        lastArgument = argument;
    }
};

TEST(PixelBuffer, LockRectanglesAreClippedAndNestedLocksOnlyCount)
{
    CountingBuffer buffer(4, 4, PixelBuffer::kARGB32);
    SRECT wide { -5, 10, -5, 10 };
    ASSERT_TRUE(buffer.lockPixels(&wide, 1));
    EXPECT_EQ(buffer.lockRect().xmin, 0);
    EXPECT_EQ(buffer.lockRect().xmax, 4);
    EXPECT_EQ(buffer.lockRect().ymin, 0);
    EXPECT_EQ(buffer.lockRect().ymax, 4);
    SRECT small { 1, 2, 1, 2 };
    ASSERT_TRUE(buffer.lockPixels(&small, 0));
    EXPECT_EQ(buffer.lockMode(), 0); // the mode of the latest lock
    EXPECT_EQ(buffer.lockRect().xmax, 4); // the first lock's rectangle stays
    // One lock is still held, so the 7 reaches nobody and the base address stays; the second
    // unlock passes on its 3.
    buffer.unlockPixels(7);
    EXPECT_EQ(buffer.unlocks, 0);
    EXPECT_NE(buffer.baseAddress(), nullptr);
    buffer.unlockPixels(3);
    EXPECT_EQ(buffer.unlocks, 1);
    EXPECT_EQ(buffer.lastArgument, 3);
    EXPECT_EQ(buffer.baseAddress(), nullptr);

    // The buffer ends at column 4, so nothing is left after clipping. The lock fails and is not
    // counted, so it needs no matching unlock.
    SRECT outside { 5, 9, 0, 4 };
    EXPECT_FALSE(buffer.lockPixels(&outside, 0));
    EXPECT_EQ(buffer.lockCount(), 0);
}

TEST(PixelBuffer, ClearRectClearsWholePixelsInsideTheLockRectangle)
{
    // One format with two bytes a pixel and one with four, so a clear that mixed up pixels and
    // bytes would miss its columns in at least one of them.
    for (uint32_t format : { uint32_t { PixelBuffer::k555 }, uint32_t { PixelBuffer::kARGB32 } }) {
        PixelBuffer buffer(4, 3, format);
        buffer.fillRect({ 0, 4, 0, 3 }, 0xffffffff);
        SRECT rect { 1, 3, 1, 2 };
        // Exactly columns 1 and 2 of row 1 must read zero; the loop also checks that each pixel
        // around them kept its colour.
        buffer.clearRect(&rect);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(buffer.pixelAt(x, y) == 0, x >= 1 && x < 3 && y == 1) << format << " " << x << "," << y;
        }
        // A rectangle that meets the buffer in no column clears nothing.
        SRECT beside { 4, 8, 0, 3 };
        buffer.clearRect(&beside);
        EXPECT_NE(buffer.pixelAt(3, 0), 0u);
        // A null rectangle means the whole buffer.
        buffer.clearRect(nullptr);
        EXPECT_EQ(buffer.pixelAt(3, 2), 0u);
    }
}

// A store that records what a buffer describes.
class RecordingStore final : public PixelStore {
public:
    bool allocate(int32_t, int32_t, int32_t, const GifColourTable*, bool, bool) override { return false; }
    bool hasBits() const override { return pixels != nullptr; }
    void lockBits(int32_t) override { }
    void unlockBits() override { }
    uint8_t* getPixels() override { return pixels; }
    void freeBits(int32_t) override { }
    int32_t format() const override { return storeFormat; }
    int32_t getWidth() const override { return 0; }
    int32_t getHeight() const override { return 0; }
    int32_t rowBytes() const override { return stride; }
    bool hasAlpha() const override { return false; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t value) override { storeFormat = value; }
    void setSize(int32_t, int32_t, int32_t) override { }
    // Keeps the pointer without owning or copying the memory. The tests compare its address and
    // never read through it.
    void describeMemory(int32_t value, uint8_t* memory, int32_t rows) override
    {
        storeFormat = value;
        pixels = memory;
        stride = rows;
    }

    // The -1 is a value no test expects from a described buffer, so it shows whether
    // describeMemory was called.
    int32_t storeFormat = -1;
    uint8_t* pixels = nullptr;
    int32_t stride = 0;
};

TEST(PixelBuffer, DescribeBitsWalksTopDown)
{
    PixelBuffer packed(3, 2, PixelBuffer::k555);
    RecordingStore bits;
    ASSERT_TRUE(packed.describeBits(bits));
    // Stores number formats differently from buffers: k555 arrives as 4 and kXRGB32 as 5.
    EXPECT_EQ(bits.storeFormat, 4);
    EXPECT_EQ(bits.pixels, packed.row(0));
    EXPECT_EQ(bits.stride, 8);
    EXPECT_EQ(packed.lockCount(), 0);

    PixelBuffer flipped(3, 2, PixelBuffer::kXRGB32, true);
    ASSERT_TRUE(flipped.describeBits(bits));
    EXPECT_EQ(bits.storeFormat, 5);
    EXPECT_EQ(bits.pixels, flipped.row(0));
    // In a bottom-up buffer row 1 lies 3 * 4 = 12 bytes before row 0. The negative stride lets a
    // reader start at the top row and still walk down the picture.
    EXPECT_EQ(bits.stride, -12);

    PixelBuffer invalid(0, 0, PixelBuffer::kARGB32);
    RecordingStore untouched;
    EXPECT_FALSE(invalid.describeBits(untouched));
    // A buffer without pixels returns before touching the store.
    EXPECT_EQ(untouched.storeFormat, -1);
}

TEST(PixelBuffer, ViewShowsAParentRectangleAndHoldsOneLock)
{
    PixelBuffer parent(16, 4, PixelBuffer::kARGB32);
    ASSERT_EQ(parent.rowBytes(), 64);
    ASSERT_TRUE(parent.lockPixels(nullptr, 0));
    // This address can be compared inside the block because the parent stays locked throughout.
    uint8_t* base = parent.baseAddress();
    {
        SRECT rect { 2, 6, 1, 3 };
        // The view takes its own lock on the parent, which raises the count to 2, and gives it
        // back when the block ends.
        PixelBufferView view(parent, &rect);
        EXPECT_EQ(view.width(), 4);
        EXPECT_EQ(view.height(), 2);
        EXPECT_EQ(view.flags(), PixelBuffer::kViewFlag);
        EXPECT_EQ(view.ownsPixels(), 0);
        EXPECT_EQ(parent.lockCount(), 2);
        ASSERT_TRUE(view.lockPixels(nullptr, 0));
        // One parent row of 64 bytes plus two columns of 4. The stride stays the parent's 64
        // although a row of the view is only 16 bytes wide.
        EXPECT_EQ(view.baseAddress(), base + 64 + 8);
        EXPECT_EQ(view.rowBytes(), 64);
        // Coordinates count from the view's corner: its (0, 0) is (2, 1) in the parent and its (3,
        // 1) is (5, 2).
        view.fillRect({ 0, 4, 0, 2 }, 0xff00ff00);
        view.unlockPixels(0);
    }
    EXPECT_EQ(parent.lockCount(), 1);
    EXPECT_EQ(parent.pixelAt(1, 1), 0u);
    EXPECT_EQ(parent.pixelAt(2, 1), 0xff00ff00u);
    EXPECT_EQ(parent.pixelAt(5, 2), 0xff00ff00u);
    EXPECT_EQ(parent.pixelAt(6, 2), 0u);
    EXPECT_EQ(parent.pixelAt(2, 3), 0u);
    parent.unlockPixels(0);
}

// A view over a bottom-up parent still reports top-down rows and reaches the pixels of the parent's
// rectangle; a view of a parent without pixels reports none and fills nothing.
TEST(PixelBuffer, ViewsReadTopDownAndFollowTheParentsStorage)
{
    PixelBuffer flipped(4, 3, PixelBuffer::kARGB32, true);
    flipped.fillRect({ 1, 3, 1, 2 }, 0xff112233u);
    {
        SRECT rect { 1, 3, 0, 2 };
        PixelBufferView view(flipped, &rect);
        EXPECT_FALSE(view.isFlipped());
        EXPECT_TRUE(view.isValid());
        ASSERT_TRUE(view.lockPixels(nullptr, 0));
        const uint8_t* base = view.baseAddress();
        ASSERT_NE(base, nullptr);
        // Reads through the raw address and stride, as outside code would. Rows of this parent are
        // stored last to first, so the stride is negative, and the widening keeps its sign in the
        // offset.
        auto at = [&](int32_t x, int32_t y) {
            uint32_t p;
            std::memcpy(&p, base + static_cast<ptrdiff_t>(y) * view.rowBytes() + x * 4, 4);
            return p;
        };
        EXPECT_EQ(at(0, 0), 0u);
        // Row 1 of the view is row 1 of the parent, since the rectangle starts at row 0, and its
        // column 0 is the parent's column 1.
        EXPECT_EQ(at(0, 1), 0xff112233u);
        EXPECT_EQ(at(1, 1), 0xff112233u);
        view.fillRect({ 0, 1, 0, 1 }, 0xff445566u);
        view.unlockPixels(0);
    }
    EXPECT_EQ(flipped.pixelAt(1, 0), 0xff445566u);
    EXPECT_EQ(flipped.pixelAt(2, 0), 0u);

    PixelBuffer empty(0, 0, PixelBuffer::kARGB32);
    // Without a rectangle the view covers the whole parent, which here has no pixels.
    PixelBufferView none(empty, nullptr);
    EXPECT_FALSE(none.isValid());
    none.fillRect({ 0, 4, 0, 4 }, 0xffffffffu);
    EXPECT_EQ(none.gpuObject(), nullptr);
}

TEST(PixelBuffer, PixelAddressFollowsTheRowOrder)
{
    PixelBuffer flipped(4, 3, PixelBuffer::kARGB32, true);
    int32_t stride = 0;
    SRECT rect { 1, 2, 0, 1 };
    EXPECT_EQ(flipped.pixelAddress(rect, stride), nullptr); // unlocked
    ASSERT_TRUE(flipped.lockPixels(nullptr, 0));
    // The rectangle starts at column 1, 4 bytes into row 0; the stride is minus one row of 4 * 4
    // bytes.
    EXPECT_EQ(flipped.pixelAddress(rect, stride), flipped.row(0) + 4);
    EXPECT_EQ(stride, -16);
    flipped.unlockPixels(0);
}

// A GPU surface interface that fills (or refuses to) and records what it was asked.
class FillingInterface final : public IGPUCompositing {
public:
    bool fill(const SRECT* rect, uint32_t argb) override
    {
        // Recorded before the answer is given, so a refused fill counts too. A missing rectangle
        // is stored as an empty one.
        rects.push_back(rect ? *rect : SRECT { 0, 0, 0, 0 });
        colours.push_back(argb);
        return works;
    }
    void openHook() override { }
    bool copyToScratch(const SRECT&) override { return false; }
    bool query7() const override { return false; }
    bool query8() const override { return false; }
    bool query9() const override { return false; }
    bool query10() const override { return false; }
    bool query11() const override { return false; }
    bool query12() const override { return false; }
    bool query13() const override { return false; }
    void drawHook() override { }
    void clearGpuNewer() override { }
    bool setRenderArea(int32_t, const SRECT*) override { return false; }
    bool readPixels(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool drawShifted(int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool compositeNode(SObject*, int32_t, const ColorTransform&) override { return false; }
    int32_t countQuery() const override { return 0; }
    bool fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t, const RenderContext&) override { return false; }

    std::vector<SRECT> rects;
    std::vector<uint32_t> colours;
    // Set to false to make fill refuse, which sends the buffer to its own memory.
    bool works = true;
};

// Has no behaviour; the tests only ask whether a pointer to one comes back.
class SecondInterface final : public PixelBufferInterface { };

// A memory buffer whose back end offers a drawing interface and a second embedded one.
class InterfaceBuffer final : public PixelBuffer {
public:
    // The interface is borrowed, so it must outlive the buffer; the tests declare it first for
    // that reason.
    InterfaceBuffer(int32_t width, int32_t height, IGPUCompositing* gpu)
        : PixelBuffer(width, height, PixelBuffer::kARGB32)
        , m_gpu(gpu)
    {
    }
    IGPUCompositing* drawingInterface() const override { return m_gpu; }
    // The method is const but hands out a pointer that is not, hence the cast on the embedded
    // member.
    PixelBufferInterface* auxInterface() const override { return const_cast<SecondInterface*>(&m_second); }

private:
    IGPUCompositing* m_gpu;
    SecondInterface m_second;
};

// A back end's buffer that has no pixels yet, with a drawing interface.
class NoStorageBuffer final : public PixelBuffer {
public:
    // Passes a null pointer in place of pixels, so the buffer has a size of 4 by 4 but is not
    // valid.
    explicit NoStorageBuffer(IGPUCompositing* gpu)
        : PixelBuffer(nullptr, 4, 4, PixelBuffer::kARGB32, 0)
        , m_gpu(gpu)
    {
    }
    IGPUCompositing* drawingInterface() const override { return m_gpu; }

private:
    IGPUCompositing* m_gpu;
};

// Memory buffers and views offer no interface; a buffer with a drawing interface fills through it
// and fills its memory only when the interface did not; a buffer without storage asks nobody.
TEST(PixelBuffer, InterfaceQueriesAndTheFillThroughTheDrawingInterface)
{
    PixelBuffer memory(4, 4, PixelBuffer::kARGB32);
    PixelBufferView view(memory, nullptr);
    // The casts give both list entries one type, without which the loop's list could not be
    // deduced. The calls then go through the base class.
    for (const PixelBuffer* buffer :
        { static_cast<const PixelBuffer*>(&memory), static_cast<const PixelBuffer*>(&view) }) {
        EXPECT_EQ(buffer->drawingInterface(), nullptr);
        EXPECT_EQ(buffer->auxInterface(), nullptr);
        for (int32_t which = 0; which < 4; ++which)
            EXPECT_EQ(buffer->furtherInterface(which), nullptr);
    }
    EXPECT_EQ(PixelBuffer::noInterface(memory), nullptr);

    FillingInterface gpu;
    InterfaceBuffer buffer(4, 4, &gpu);
    EXPECT_NE(buffer.auxInterface(), nullptr);
    EXPECT_EQ(buffer.furtherInterface(0), nullptr);
    // The interface receives the rectangle already clipped: columns 0 and 1, rows 1 to 3.
    buffer.fillRect({ -2, 2, 1, 9 }, 0xff0000ffu);
    ASSERT_EQ(gpu.rects.size(), 1u);
    EXPECT_EQ(gpu.rects[0].xmin, 0);
    EXPECT_EQ(gpu.rects[0].xmax, 2);
    EXPECT_EQ(gpu.rects[0].ymin, 1);
    EXPECT_EQ(gpu.rects[0].ymax, 4);
    EXPECT_EQ(gpu.colours[0], 0xff0000ffu);
    // Memory still reads zero, which shows that a fill accepted by the interface is not repeated
    // there.
    EXPECT_EQ(buffer.pixelAt(0, 1), 0u); // the interface filled it
    gpu.works = false;
    buffer.fillRect({ 0, 2, 1, 2 }, 0xff00ff00u);
    // The second entry shows that the interface was asked before memory was used.
    EXPECT_EQ(gpu.rects.size(), 2u);
    EXPECT_EQ(buffer.pixelAt(1, 1), 0xff00ff00u); // refused: filled in memory

    FillingInterface unused;
    NoStorageBuffer empty(&unused);
    EXPECT_FALSE(empty.isValid());
    // Validity is checked before the interface is asked, so nothing is recorded.
    empty.fillRect({ 0, 4, 0, 4 }, 0xffffffffu);
    EXPECT_TRUE(unused.rects.empty());
}

} // namespace
} // namespace tapestry
