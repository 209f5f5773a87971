#pragma once

#include "runtime/render/codecs/PngWriter.h"

#include <cstdio>
#include <string>

namespace tapestry {

// A PNG output stream into a file, and the writing of a whole pixel buffer as a PNG file.
class PngFileStream final : public PngOutputStream {
public:
    PngFileStream() = default;
    ~PngFileStream() override;
    PngFileStream(const PngFileStream&) = delete;
    PngFileStream& operator=(const PngFileStream&) = delete;

    // Writes all of the buffer to the path (replacing a file that is there), fast mode; false with a
    // one-line reason when the file cannot be made or written.
    static bool writeFile(PixelBuffer& pixels, const std::string& path, std::string& reason);

    // Creates or truncates the file; false when it cannot be opened.
    bool open(const std::string& path);
    int32_t begin(PixelBuffer*) override { return m_file ? 1 : 0; }
    int32_t write(const void* bytes, uint32_t count) override;
    uint64_t tell() override;
    void seek(uint64_t position) override;
    // Closes the file: 1 when everything reached it.
    int32_t finish() override;

private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

} // namespace tapestry
