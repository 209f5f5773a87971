#pragma once

// Video streams made by ffmpeg for tests and benchmarks: the payloads of an FLV file's video tags, an
// FLV file of given tags, and ffmpeg's own decode of a file into raw frames.

#include "tests/support/FfmpegOutput.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry::testing {

struct FlvVideoTag {
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

// The video tags of an FLV file in file order (payloads with their first, frame-type/codec, byte).
inline std::vector<FlvVideoTag> flvVideoTags(const std::vector<uint8_t>& file)
{
    std::vector<FlvVideoTag> tags;
    if (file.size() < 13 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V')
        return tags;
    size_t offset = (size_t(file[5]) << 24 | size_t(file[6]) << 16 | size_t(file[7]) << 8 | file[8]) + 4;
    while (offset + 11 <= file.size()) {
        const uint8_t type = file[offset];
        const size_t size = size_t(file[offset + 1]) << 16 | size_t(file[offset + 2]) << 8 | file[offset + 3];
        const uint32_t time = uint32_t(file[offset + 7]) << 24 | uint32_t(file[offset + 4]) << 16
            | uint32_t(file[offset + 5]) << 8 | file[offset + 6];
        if (offset + 11 + size > file.size())
            break;
        if ((type & 0x1F) == 9 && size > 0) {
            FlvVideoTag tag;
            tag.timestamp = time;
            tag.payload.assign(file.begin() + long(offset + 11), file.begin() + long(offset + 11 + size));
            tags.push_back(std::move(tag));
        }
        offset += 11 + size + 4;
    }
    return tags;
}

// An FLV file holding only the given video tags (each payload with its frame-type/codec byte first).
inline std::vector<uint8_t> flvOfVideoTags(const std::vector<FlvVideoTag>& tags)
{
    std::vector<uint8_t> file = { 'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0 };
    for (const FlvVideoTag& tag : tags) {
        const size_t size = tag.payload.size();
        const uint32_t t = tag.timestamp;
        const uint8_t header[11] = { 9, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(t >> 16),
            uint8_t(t >> 8), uint8_t(t), uint8_t(t >> 24), 0, 0, 0 };
        file.insert(file.end(), header, header + 11);
        file.insert(file.end(), tag.payload.begin(), tag.payload.end());
        const size_t whole = size + 11;
        const uint8_t back[4] = { uint8_t(whole >> 24), uint8_t(whole >> 16), uint8_t(whole >> 8), uint8_t(whole) };
        file.insert(file.end(), back, back + 4);
    }
    return file;
}

// ffmpeg run over `input` (written to a temporary file ending in `inputSuffix`): the bytes of its
// output file; `arguments` come after the input.
inline std::vector<uint8_t> ffmpegOver(const std::vector<uint8_t>& input, const std::string& inputSuffix,
    const std::string& inputArguments, const std::string& arguments, const std::string& outputSuffix)
{
    std::string path = "/tmp/tapestry-video-in-XXXXXX" + inputSuffix;
    const int fd = ::mkstemps(path.data(), static_cast<int>(inputSuffix.size()));
    if (fd < 0)
        return {};
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    }
    auto result = ffmpegOutput(outputSuffix, inputArguments + " -i " + path + " " + arguments);
    std::remove(path.c_str());
    return result;
}

} // namespace tapestry::testing
