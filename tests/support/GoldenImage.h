#pragma once

// The golden-image check of the rasterizer and display tests: a pixel buffer read out as RGBA and
// compared exactly with a PNG file of a fixtures folder. A missing file is written by the test (which
// then fails, so that a person looks at the new image before it is committed);
// TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/support/PngFile.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tapestry::testing {

inline RgbaImage toImage(const PixelBuffer& buffer)
{
    RgbaImage image;
    image.width = buffer.width();
    image.height = buffer.height();
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            uint32_t p = buffer.pixelAt(x, y);
            image.pixels.insert(image.pixels.end(),
                { static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                    static_cast<uint8_t>(p >> 24) });
        }
    }
    return image;
}

inline void compareWithGolden(const std::string& folder, const std::string& name, const RgbaImage& actual)
{
    std::filesystem::path path = std::filesystem::path(folder) / (name + ".png");
    const char* update = std::getenv("TAPESTRY_UPDATE_GOLDEN");
    bool rewrite = update && *update == '1';
    RgbaImage expected;
    if (rewrite || !readPng(path.string(), expected)) {
        ASSERT_TRUE(writePng(path.string(), actual));
        if (!rewrite)
            FAIL() << "wrote " << path << ": look at it before committing it";
        return;
    }
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    EXPECT_TRUE(expected.pixels == actual.pixels) << name << " differs from its golden image";
}

} // namespace tapestry::testing
