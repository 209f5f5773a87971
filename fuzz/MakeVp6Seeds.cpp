// Writes the seeds of the VP6 targets into two subfolders of a folder, made with the test kit's VP6
// stream writer: "frames" holds streams of frames (each behind its 16-bit big-endian length) of both
// coefficient coders, interleaved and separated coefficients, four-vector and golden macroblocks and
// the filters; "alpha" holds codec 5 packet streams in the same layout.
#include "tests/support/Vp6Writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using tapestry::testing::Vp6FrameOptions;
using tapestry::testing::Vp6StreamWriter;

void append(Bytes& seed, const Bytes& frame)
{
    seed.push_back(uint8_t(frame.size() >> 8));
    seed.push_back(uint8_t(frame.size()));
    seed.insert(seed.end(), frame.begin(), frame.end());
}

Vp6FrameOptions optionsFor(int32_t flavour, int32_t i)
{
    Vp6FrameOptions o;
    o.keyFrame = i == 0;
    o.huffman = flavour == 1 && i % 2 == 0;
    o.goldenRefresh = i == 2;
    o.modelUpdateChance = flavour == 2 ? 40 : 0;
    o.orderUpdate = flavour == 2 && i == 1;
    o.mbTypeDeltas = flavour == 2;
    if (flavour == 3) {
        o.loopFilter = 2;
        o.setFilter = true;
        o.filterMode = 2;
        o.maxVectorExponent = 2;
        o.filterSelect = 5;
        const int32_t weights[10] = { 1, 1, 2, 1, 1, 1, 1, 4, 1, 1 };
        for (int32_t t = 0; t < 10; ++t)
            o.typeWeights[t] = weights[t];
    }
    return o;
}

void save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "frames");
    std::filesystem::create_directories(dir / "alpha");
    const struct {
        const char* name;
        int32_t profile;
        bool separated;
        int32_t flavour;
    } streams[] = {
        { "bool", 0, true, 0 },
        { "huffman", 0, true, 1 },
        { "updates", 3, false, 2 },
        { "filters", 3, true, 3 },
    };
    for (const auto& s : streams) {
        Vp6StreamWriter writer(4, 3, 8, s.profile, s.separated, 11);
        Bytes seed;
        for (int32_t i = 0; i < 4; ++i)
            append(seed, writer.frame(optionsFor(s.flavour, i)));
        save(dir / "frames" / s.name, seed);
    }
    Vp6StreamWriter colour(3, 2, 8, 3, true, 12);
    Vp6StreamWriter alpha(3, 2, 8, 0, true, 13);
    Bytes seed;
    for (int32_t i = 0; i < 3; ++i) {
        const Bytes c = colour.frame(optionsFor(0, i));
        const Bytes a = alpha.frame(optionsFor(1, i));
        Bytes packet = { uint8_t(c.size() >> 16), uint8_t(c.size() >> 8), uint8_t(c.size()) };
        packet.insert(packet.end(), c.begin(), c.end());
        packet.insert(packet.end(), a.begin(), a.end());
        append(seed, packet);
    }
    save(dir / "alpha" / "pairs", seed);
    return 0;
}
