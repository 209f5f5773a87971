#pragma once

// The golden-image check of the rasterizer and display tests: a pixel buffer read out as RGBA and
// compared exactly, as decoded pixels, with a PNG file of a fixtures folder. The files are written
// and read with libpng (tools/images), independent of the runtime's own codecs, and the comparison
// does not depend on which writer made a file. A missing file is written by the test (which then
// fails, so that a person looks at the new image before it is committed); TAPESTRY_UPDATE_GOLDEN=1
// rewrites them all. A comparison may leave out rectangles whose pixels depend on timing the test
// does not fix (how far another thread had got); the caller says why.

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tools/images/ImageFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::testing {

// A rectangle of pixels (left, top, width, height) that a golden comparison leaves out.
struct GoldenRegion {
    int32_t x, y, width, height;
    bool contains(int32_t px, int32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

inline images::Rgba toImage(const PixelBuffer& buffer)
{
    images::Rgba image;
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

// The PNG file decoded to RGBA; false when it is missing or libpng refuses it.
inline bool readPngFile(const std::filesystem::path& path, images::Rgba& image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    images::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return images::readPng(file, image);
}

inline bool writePngFile(const std::filesystem::path& path, const images::Rgba& image)
{
    images::Bytes file = images::writeRgbaPng(image, true);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return !file.empty() && out.good();
}

inline void compareWithGolden(const std::string& folder, const std::string& name, const images::Rgba& actual,
    const std::vector<GoldenRegion>& leftOut = {})
{
    std::filesystem::path path = std::filesystem::path(folder) / (name + ".png");
    const char* update = std::getenv("TAPESTRY_UPDATE_GOLDEN");
    bool rewrite = update && *update == '1';
    images::Rgba expected;
    if (rewrite || !readPngFile(path, expected)) {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(writePngFile(path, actual));
        if (!rewrite)
            FAIL() << "wrote " << path << ": look at it before committing it";
        return;
    }
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    ASSERT_EQ(expected.pixels.size(), actual.pixels.size());
    for (size_t at = 0; at < actual.pixels.size(); ++at) {
        size_t pixel = at / 4;
        const int32_t px = static_cast<int32_t>(pixel % static_cast<size_t>(actual.width));
        const int32_t py = static_cast<int32_t>(pixel / static_cast<size_t>(actual.width));
        bool skipped = false;
        for (const GoldenRegion& region : leftOut)
            skipped = skipped || region.contains(px, py);
        if (skipped)
            continue;
        ASSERT_EQ(expected.pixels[at], actual.pixels[at])
            << name << " differs from its golden image: pixel (" << px << ", " << py << ") channel " << at % 4;
    }
}

} // namespace tapestry::testing
