// Writes the seeds of the video codec targets into two subfolders of a folder: "sorenson" holds
// Sorenson H.263 streams made by ffmpeg (when it is installed) at a fixed and a custom picture size,
// with and without four-vector macroblocks; "screen" holds Screen Video streams of both versions.
// Each seed is a control byte followed by the stream's video payloads, each behind its 16-bit
// big-endian length (the Sorenson payloads without their FLV tag byte, the screen packets with it).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes flv(const std::filesystem::path& dir, const std::string& options)
{
    const std::filesystem::path file = dir / "seed.tmp.flv";
    const std::string command
        = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + options + " -an -f flv " + file.string();
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    return bytes;
}

// The control byte, then the video tags' payloads (skipping `skip` bytes of each) with their lengths.
Bytes seedOf(const Bytes& file, size_t skip, uint8_t control)
{
    Bytes seed { control };
    if (file.size() < 13)
        return {};
    size_t offset = (size_t(file[5]) << 24 | size_t(file[6]) << 16 | size_t(file[7]) << 8 | file[8]) + 4;
    while (offset + 11 <= file.size()) {
        const size_t size = size_t(file[offset + 1]) << 16 | size_t(file[offset + 2]) << 8 | file[offset + 3];
        if (offset + 11 + size > file.size())
            break;
        if ((file[offset] & 0x1F) == 9 && size > skip && size - skip < 65536) {
            const size_t length = size - skip;
            seed.push_back(uint8_t(length >> 8));
            seed.push_back(uint8_t(length));
            seed.insert(seed.end(), file.begin() + long(offset + 11 + skip), file.begin() + long(offset + 11 + size));
        }
        offset += 11 + size + 4;
    }
    return seed;
}

void save(const std::filesystem::path& path, const Bytes& bytes)
{
    if (bytes.size() < 2)
        return;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "sorenson");
    std::filesystem::create_directories(dir / "screen");
    const struct {
        const char* name;
        const char* options;
    } sorenson[] = {
        { "qcif", "testsrc=size=176x144:rate=10 -frames:v 4 -c:v flv -g 3 -q:v 6" },
        { "custom", "testsrc=size=40x30:rate=10 -frames:v 5 -c:v flv -g 4 -q:v 2" },
        { "fourvectors", "testsrc=size=64x48:rate=10 -frames:v 4 -c:v flv -flags +mv4 -g 4 -q:v 8" },
    };
    for (const auto& s : sorenson)
        save(dir / "sorenson" / s.name, seedOf(flv(dir, s.options), 1, 0));
    const struct {
        const char* name;
        const char* options;
    } screen[] = {
        { "version1", "testsrc=size=70x40:rate=10 -frames:v 3 -c:v flashsv -g 2" },
        { "version2", "testsrc=size=70x40:rate=10 -frames:v 3 -c:v flashsv2 -g 2" },
        { "version2-large", "testsrc=size=140x90:rate=10 -frames:v 2 -c:v flashsv2 -g 1" },
    };
    for (const auto& s : screen)
        save(dir / "screen" / s.name, seedOf(flv(dir, s.options), 0, 0));
    return 0;
}
