#pragma once

// Media made by ffmpeg for tests and benchmarks: the bytes of the file it writes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry::testing {

// The bytes of the file ffmpeg writes with the arguments into a temporary file ending in `suffix`
// (".flv", ".mp3"...); empty when ffmpeg is missing or fails. The file is removed.
inline std::vector<uint8_t> ffmpegOutput(const std::string& suffix, const std::string& arguments)
{
    std::string path = "/tmp/tapestry-media-XXXXXX" + suffix;
    const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return {};
    ::close(fd);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + path;
    std::vector<uint8_t> out;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    return out;
}

} // namespace tapestry::testing
