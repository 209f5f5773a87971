/*
 * Lets a test drive a BitmapDataSurface without a display or GPU, then read back what the surface
 * asked for. TestBitmapHost answers size questions from its embedded player, builds buffers in
 * memory and turns the remaining callbacks into counters and lists. When its texture pointer is
 * set, buffers created with the texture flag expose that recorder as their GPU object. A
 * SurfaceHolder declared after the host is destroyed before it, so callbacks made during the
 * release still reach a living host.
 */
#pragma once

// A bitmap-surface host over a player of a given content version (the player's own size rule) and
// memory pixel buffers, recording what the surface tells it.

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelBufferTexture.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "tests/support/TestPlayer.h"

#include <memory>
#include <utility>
#include <vector>

namespace tapestry::bitmaptest {

// A GPU object that records what it is asked.
struct RecordingTexture final : PixelBufferTexture {
    bool needsRenewal() const override { return renew; }
    void takePixels(PixelBuffer&, const SRECT& rect) override
    {
        ++takes;
        lastRect = rect;
    }
    void endUpdate() override { ++ends; }

    bool renew = false;
    int32_t takes = 0;
    int32_t ends = 0;
    SRECT lastRect = SRECT::empty();
};

// A memory buffer with a GPU object.
class TexturedBuffer final : public PixelBuffer {
public:
    TexturedBuffer(int32_t width, int32_t height, uint32_t format, RecordingTexture* texture)
        : PixelBuffer(width, height, format)
        , m_texture(texture)
    {
    }
    PixelBufferTexture* gpuObject() const override { return m_texture; }

private:
    // Not owned: the recorder must outlive the buffers that point to it.
    RecordingTexture* m_texture;
};

struct TestBitmapHost : BitmapDataHost {
    explicit TestBitmapHost(int32_t version = 13)
    {
        player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, version));
    }

    bool isValidBitmapSize(int32_t width, int32_t height) override { return player.isBitmapSizeAllowed(width, height); }
    std::unique_ptr<PixelBuffer> createPixelBuffer(
        int32_t width, int32_t height, uint32_t format, uint32_t flags) override
    {
        createdFlags.push_back(flags);
        // A flagged request without a recorder still gets a plain buffer. bottomUp reaches plain
        // buffers alone, as the textured constructor takes no row order.
        if ((flags & BitmapDataSurface::kTextureFlag) && texture)
            return std::make_unique<TexturedBuffer>(width, height, format, texture);
        return std::make_unique<PixelBuffer>(width, height, format, bottomUp);
    }
    void registerPixelBuffer(PixelBuffer&, int32_t kind) override
    {
        registeredKinds.push_back(kind);
        ++registered;
    }
    // registered is a net count that returns to 0 once all buffers are unregistered, while
    // registeredKinds keeps the whole history.
    void unregisterPixelBuffer(PixelBuffer&) override { --registered; }
    void accountBytes(int64_t delta) override { accounted += delta; }
    void invalidateUser(SObject* user, const SRECT& rect) override { invalidations.emplace_back(user, rect); }
    void retainSource(PixelStore&) override { ++sourceUses; }
    void releaseSource(PixelStore&, bool force) override
    {
        --sourceUses;
        // Holds the flag of the latest release, so a later unforced one overwrites an earlier
        // true.
        forcedRelease = force;
    }

    void drawPixels(PixelBuffer&, PixelBuffer&, const MATRIX&, const SRECT&, int32_t) override { ++draws; }

    // Declared before player, which takes its address: members are built in this order and
    // destroyed in reverse, so the manager outlives the player.
    ASyncManager registry;
    test::TestPlayer player { &registry };
    bool bottomUp = false;
    // Texture-flagged buffers get this GPU object when set.
    RecordingTexture* texture = nullptr;
    int32_t registered = 0;
    std::vector<uint32_t> createdFlags;
    std::vector<int32_t> registeredKinds;
    int64_t accounted = 0;
    std::vector<std::pair<SObject*, SRECT>> invalidations;
    int32_t sourceUses = 0;
    bool forcedRelease = false;
    int32_t draws = 0;
};

// A surface released when the holder goes.
struct SurfaceHolder {
    explicit SurfaceHolder(BitmapDataSurface* surface)
        : surface(surface)
    {
    }
    ~SurfaceHolder()
    {
        if (surface)
            surface->release(nullptr);
    }
    // Two holders of one surface would release it twice, so copying is off.
    SurfaceHolder(const SurfaceHolder&) = delete;
    SurfaceHolder& operator=(const SurfaceHolder&) = delete;
    BitmapDataSurface* operator->() const { return surface; }
    BitmapDataSurface& operator*() const { return *surface; }
    BitmapDataSurface* surface;
};

// The stored word of a surface's pixel, whatever the row order.
inline uint32_t storedWord(PixelBuffer& buffer, int32_t x, int32_t y)
{
    if (!buffer.lockPixels(nullptr, 0))
        return 0;
    int32_t stride = 0;
    // The rectangle covers one pixel in xmin, xmax, ymin, ymax order: (3, 5) gives { 3, 4, 5, 6 }.
    // Reading a whole word needs a 32-bit format. A result of 0 may also mean a failed lock or no
    // address.
    auto* word = reinterpret_cast<uint32_t*>(buffer.pixelAddress({ x, x + 1, y, y + 1 }, stride));
    uint32_t value = word ? *word : 0;
    buffer.unlockPixels(0);
    return value;
}

inline void storeWord(PixelBuffer& buffer, int32_t x, int32_t y, uint32_t value)
{
    if (!buffer.lockPixels(nullptr, 0))
        return;
    int32_t stride = 0;
    // A null address skips the write, but the unlock below still runs to pair with the lock.
    if (auto* word = reinterpret_cast<uint32_t*>(buffer.pixelAddress({ x, x + 1, y, y + 1 }, stride)))
        *word = value;
    buffer.unlockPixels(0);
}

// A fake display node: only its address is used.
inline SObject* fakeUser(int& slot) { return reinterpret_cast<SObject*>(&slot); }

} // namespace tapestry::bitmaptest
