#pragma once

#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/render/raster/GlyphStore.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace tapestry::testing {

// A glyph image for the painters' tests: rows listed top row first, as a person reads them.
struct TestGlyphImage {
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t bytesPerPixel = 1;
    std::vector<uint8_t> pixels;

    static TestGlyphImage grey(std::vector<std::vector<uint8_t>> rows)
    {
        TestGlyphImage image;
        image.height = static_cast<uint16_t>(rows.size());
        image.width = static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size());
        for (auto& row : rows)
            image.pixels.insert(image.pixels.end(), row.begin(), row.end());
        return image;
    }
    static TestGlyphImage lcd(std::vector<std::vector<uint32_t>> rows)
    {
        TestGlyphImage image;
        image.bytesPerPixel = 4;
        image.height = static_cast<uint16_t>(rows.size());
        image.width = static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size());
        for (auto& row : rows) {
            for (uint32_t w : row) {
                uint8_t bytes[4];
                std::memcpy(bytes, &w, 4);
                image.pixels.insert(image.pixels.end(), bytes, bytes + 4);
            }
        }
        return image;
    }
    // The painters' view: image row 0 is the bottom row, reached by stepping back from the end.
    GlyphImageView view() const
    {
        int32_t rowBytes = width * bytesPerPixel;
        return { width, height, pixels.data() + static_cast<size_t>(height - 1) * rowBytes, -rowBytes };
    }
};

// Hands out the image a placement's item points at (none for a null item) and counts what the
// painters load and release; loads and releases must hold the spin lock.
class TestGlyphSource final : public GlyphImageSource {
public:
    tbgc::SpinLock& spinLock() override { return lock; }
    bool loadImage(GlyphEntry& entry) override
    {
        heldWhileLoading = heldWhileLoading && lock.isLocked();
        auto* image = static_cast<const TestGlyphImage*>(entry.placement.item);
        if (!image)
            return false;
        entry.image = const_cast<TestGlyphImage*>(image);
        entry.view = image->view();
        loads.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void releaseImage(GlyphEntry&) override
    {
        heldWhileLoading = heldWhileLoading && lock.isLocked();
        releases.fetch_add(1, std::memory_order_relaxed);
    }

    tbgc::SpinLock lock;
    std::atomic<int> loads { 0 };
    std::atomic<int> releases { 0 };
    std::atomic<bool> heldWhileLoading { true };
};

} // namespace tapestry::testing
