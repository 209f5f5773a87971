#pragma once

// A bitmap-surface host over a player of a given content version (the player's own size rule) and
// memory pixel buffers, recording what the surface tells it.

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "tests/support/TestPlayer.h"

#include <memory>
#include <utility>
#include <vector>

namespace tapestry::bitmaptest {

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
        return std::make_unique<PixelBuffer>(width, height, format, bottomUp);
    }
    void registerPixelBuffer(PixelBuffer&, int32_t kind) override { registeredKinds.push_back(kind); }
    void accountBytes(int64_t delta) override { accounted += delta; }
    void invalidateUser(SObject* user, const SRECT& rect) override { invalidations.emplace_back(user, rect); }
    void retainSource(PixelStore&) override { ++sourceUses; }
    void releaseSource(PixelStore&, bool force) override
    {
        --sourceUses;
        forcedRelease = force;
    }

    void drawPixels(PixelBuffer&, PixelBuffer&, const MATRIX&, const SRECT&, int32_t) override { ++draws; }

    ASyncManager registry;
    test::TestPlayer player { &registry };
    bool bottomUp = false;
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
    if (auto* word = reinterpret_cast<uint32_t*>(buffer.pixelAddress({ x, x + 1, y, y + 1 }, stride)))
        *word = value;
    buffer.unlockPixels(0);
}

// A fake display node: only its address is used.
inline SObject* fakeUser(int& slot) { return reinterpret_cast<SObject*>(&slot); }

} // namespace tapestry::bitmaptest
