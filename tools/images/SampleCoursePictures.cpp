// Draws the sample course's pictures into its content folder: the first slide's picture (a sun over
// green hills under a blue sky) and the second slide's (a sailing boat on the sea), each drawn from
// point geometry at its size in points, smoothed by sampling each pixel sixteen times.
// Run from the repository root:
//     build/tools/images/sample-course-pictures samples/courses/sample/sample_content

#include "tools/images/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

struct SampleColour {
    double r, g, b;
};

SampleColour sampleRgb(uint32_t value)
{
    return { double((value >> 16) & 0xFF), double((value >> 8) & 0xFF), double(value & 0xFF) };
}

SampleColour sampleMix(SampleColour a, SampleColour b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

using SampleDrawing = std::function<SampleColour(double x, double y)>;

// An opaque picture of width x height points, each pixel the mean of 4 x 4 samples.
tapestry::images::Rgba renderSample(int width, int height, const SampleDrawing& draw)
{
    tapestry::images::Rgba image;
    image.width = width;
    image.height = height;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            double r = 0, g = 0, b = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    SampleColour c = draw(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v / 16), 0L, 255L)); };
            image.pixels.insert(image.pixels.end(), { byte(r), byte(g), byte(b), 255 });
        }
    return image;
}

// Sky, sun and two hills, 320 x 240.
SampleColour hills(double x, double y)
{
    SampleColour colour = sampleMix(sampleRgb(0x2F7FD8), sampleRgb(0xBFE3FF), y / 240);
    if (std::hypot(x - 240, y - 62) < 34)
        colour = sampleRgb(0xFFD23F);
    if (y > 170 - 46 * std::exp(-std::pow((x - 90) / 80, 2)))
        colour = sampleRgb(0x3E9E48);
    if (y > 200 - 40 * std::exp(-std::pow((x - 250) / 70, 2)))
        colour = sampleRgb(0x2C7A35);
    return colour;
}

// Sea, a hull and a sail, 320 x 240.
SampleColour boat(double x, double y)
{
    SampleColour colour = sampleMix(sampleRgb(0xF6B26B), sampleRgb(0xFDE9C9), y / 160);
    if (y > 160)
        colour = sampleMix(sampleRgb(0x1C5F8C), sampleRgb(0x0B3552), (y - 160) / 80);
    bool hull = y > 150 && y < 172 && x > 100 + (y - 150) && x < 220 - (y - 150);
    bool sail = x > 162 && x < 166 && y > 50 && y < 150;
    bool canvas = y > 60 && y < 146 && x > 166 && x < 166 + (y - 60) * 0.8;
    if (hull)
        colour = sampleRgb(0x7A3B1D);
    if (sail)
        colour = sampleRgb(0x4A4A4A);
    if (canvas)
        colour = sampleRgb(0xFAFAFA);
    return colour;
}

bool writeSample(const std::filesystem::path& path, const tapestry::images::Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample-course-pictures CONTENT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "images";
    bool ok = writeSample(folder / "hills.png", tapestry::images::writeRgbaPng(renderSample(320, 240, hills), false))
        && writeSample(folder / "boat.png", tapestry::images::writeRgbaPng(renderSample(320, 240, boat), false));
    if (!ok) {
        std::fprintf(stderr, "sample-course-pictures: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
