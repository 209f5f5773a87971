// Writes the seed containers of the VTF reader's fuzz target into the folder given: raw block and
// pixel formats, a cube, coded groups with LZMA planes, and coded groups and pixel levels with JPEG
// XR planes made by JxrEncApp (8-, 24- and 32-bit images; skipped when it is not installed). Each
// file starts with the target's choice byte.
#include "tests/support/VtfWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tapestry::testing;

void write(
    const std::filesystem::path& folder, const std::string& name, uint8_t choice, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.put(static_cast<char>(choice));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> pattern(size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Raw blocks: two levels of 8 x 8, each group present.
    write(folder, "raw-blocks", 0x08,
        VtfContainerWriter(-1, 3, 3, 3, 2)
            .chunk(pattern(32, 1))
            .chunk(pattern(32, 2))
            .chunk(pattern(32, 3))
            .chunk(pattern(8, 4))
            .chunk(pattern(32, 5))
            .chunk(pattern(8, 6))
            .bytes());
    write(folder, "raw-alpha-etc1", 0x0A, VtfContainerWriter(-1, 5, 3, 3, 1).empty(2).chunk(pattern(64, 9)).bytes());
    write(folder, "raw-4444", 0x00,
        VtfContainerWriter(-1, 7, 2, 3, 2).chunk(pattern(64, 7)).chunk(pattern(16, 8)).bytes());
    write(folder, "cube-565", 0x00, [] {
        VtfContainerWriter cube(-1, 0x89, 2, 2, 1);
        for (int face = 0; face < 6; ++face)
            cube.chunk(pattern(32, static_cast<uint8_t>(face)));
        return cube.bytes();
    }());
    write(folder, "long-etc2", 0x0B, VtfContainerWriter(3, 3, 2, 2, 1).empty(3).chunk(pattern(8, 3)).bytes());
    // Coded groups with LZMA planes only.
    write(folder, "coded-dxt1-indices", 0x00,
        VtfContainerWriter(-1, 2, 4, 4, 1).chunk(vtfLzmaPlane(pattern(64, 1))).empty(7).bytes());
    write(folder, "coded-modes", 0x0B,
        VtfContainerWriter(3, 12, 3, 3, 1)
            .empty(8)
            .chunk(vtfLzmaPlane(pattern(4, 1)))
            .chunk(vtfLzmaPlane({ 0x1B }))
            .chunk(vtfLzmaPlane(pattern(16, 2)))
            .empty()
            .bytes());
    // JPEG XR planes.
    std::vector<VtfSamples> grey(2 * 4, VtfSamples { 90, 0, 0, 0 });
    write(folder, "coded-dxt5", 0x08,
        VtfContainerWriter(-1, 4, 3, 3, 1)
            .chunk(vtfLzmaPlane(pattern(24, 3)))
            .chunk(vtfJpegXr(0x08, 2, 4, grey))
            .chunk(vtfLzmaPlane(pattern(16, 4)))
            .empty()
            .empty(6)
            .bytes());
    std::vector<VtfSamples> colours;
    for (int i = 0; i < 8 * 4; ++i)
        colours.push_back({ i * 7 & 255, i * 3 & 255, 255 - i, 128 });
    write(folder, "rgb888", 0x00, VtfContainerWriter(-1, 0, 3, 2, 1).chunk(vtfJpegXr(0x0C, 8, 4, colours)).bytes());
    write(folder, "rgba8888", 0x00, VtfContainerWriter(-1, 1, 3, 2, 1).chunk(vtfJpegXr(0x0F, 8, 4, colours)).bytes());
    // Preview bitmaps (choice bit 6): two levels, and a cube.
    write(folder, "preview-levels", 0x40,
        VtfContainerWriter(-1, 1, 3, 2, 2)
            .chunk(vtfJpegXr(0x0F, 8, 4, colours))
            .chunk(vtfJpegXr(0x0F, 4, 2, colours))
            .bytes());
    write(folder, "preview-cube", 0x40, [&] {
        VtfContainerWriter cube(-1, 0x80, 2, 2, 1);
        for (int face = 0; face < 6; ++face)
            cube.chunk(vtfJpegXr(0x0C, 4, 4, std::vector<VtfSamples>(colours.begin(), colours.begin() + 16)));
        return cube.bytes();
    }());
    std::vector<VtfSamples> etc2(2, VtfSamples { 0x30, 0x50, 0x90, 0 });
    write(folder, "coded-etc2", 0x0B,
        VtfContainerWriter(3, 2, 2, 2, 1)
            .empty(8)
            .chunk(vtfLzmaPlane({ 2 }))
            .chunk(vtfLzmaPlane(pattern(4, 5)))
            .chunk(vtfJpegXr(0x0C, 1, 2, etc2))
            .bytes());
    return 0;
}
