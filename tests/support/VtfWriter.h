#pragma once

// Writes VTF texture containers for tests: short and long headers, length-prefixed chunks, LZMA
// planes (liblzma) and JPEG XR image planes (JxrEncApp for 8-, 24- and 32-bit images; for the 16-bit
// formats, whose BMP input JxrEncApp refuses, the small jxrlib encoder of the tests named by
// TAPESTRY_VTF_PLANE_ENCODER).

#include "tests/support/RunProgram.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <lzma.h>
#include <string>
#include <unistd.h>
#include <vector>

// Where the 16-bit plane encoder is, for programs that build it (others leave the 16-bit planes out).
#ifndef TAPESTRY_VTF_PLANE_ENCODER
#define TAPESTRY_VTF_PLANE_ENCODER ""
#endif

namespace tapestry::testing {

class VtfContainerWriter {
public:
    // version -1: a short header (chunks with 24-bit lengths); else a long header of that version.
    VtfContainerWriter(int version, uint8_t formatByte, uint8_t log2Width, uint8_t log2Height, uint8_t levels)
        : m_version(version)
    {
        m_bytes = { 'V', 'T', 'F' };
        if (version < 0) {
            m_bytes.insert(m_bytes.end(), { 0, 0, 0 });
            m_headerLength = 6;
        } else {
            m_bytes.insert(m_bytes.end(), { 0, 0, 0, 0xFF, static_cast<uint8_t>(version), 0, 0, 0, 0 });
            m_headerLength = 12;
        }
        m_bytes.insert(m_bytes.end(), { formatByte, log2Width, log2Height, levels });
    }

    VtfContainerWriter& chunk(const std::vector<uint8_t>& data)
    {
        const auto length = static_cast<uint32_t>(data.size());
        if (m_version > 0)
            m_bytes.push_back(static_cast<uint8_t>(length >> 24));
        m_bytes.insert(m_bytes.end(),
            { static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length) });
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    VtfContainerWriter& empty(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            chunk({});
        return *this;
    }
    VtfContainerWriter& raw(const std::vector<uint8_t>& data)
    {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = m_bytes;
        const auto payload = static_cast<uint32_t>(out.size() - m_headerLength);
        if (m_version < 0) {
            out[3] = static_cast<uint8_t>(payload >> 16);
            out[4] = static_cast<uint8_t>(payload >> 8);
            out[5] = static_cast<uint8_t>(payload);
        } else {
            for (int i = 0; i < 4; ++i)
                out[8 + i] = static_cast<uint8_t>(payload >> (24 - 8 * i));
        }
        return out;
    }

private:
    int m_version;
    uint32_t m_headerLength;
    std::vector<uint8_t> m_bytes;
};

// A plane as a coded chunk: five LZMA property bytes, then the raw LZMA stream.
inline std::vector<uint8_t> vtfLzmaPlane(const std::vector<uint8_t>& plane)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    std::vector<uint8_t> out(5 + plane.size() + plane.size() / 2 + 1024);
    lzma_properties_encode(filters, out.data());
    size_t position = 5;
    if (lzma_raw_buffer_encode(filters, nullptr, plane.data(), plane.size(), out.data(), &position, out.size())
        != LZMA_OK)
        return {};
    out.resize(position);
    return out;
}

// A pixel of an image plane as the reader numbers its samples (8-bit formats: red, green, blue,
// alpha; 16-bit formats: the lowest field first).
using VtfSamples = std::array<int, 4>;

struct VtfImageOptions {
    // Macroblock rows of each tile row (empty: one tile).
    std::vector<int> tileRows;
    int quantizer = 1;
};

namespace detail {

inline std::filesystem::path vtfScratch(const char* name)
{
    static int serial = 0;
    return std::filesystem::temp_directory_path()
        / ("tapestry-vtf-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + name);
}

inline std::vector<uint8_t> vtfReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void vtfPut16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void vtfPut32(std::vector<uint8_t>& out, uint32_t value)
{
    vtfPut16(out, value & 0xffff);
    vtfPut16(out, value >> 16);
}

} // namespace detail

// A JPEG XR file of the plane pixel format (the last byte of its GUID: 0x08, 0x09, 0x0A, 0x0C,
// 0x0F) holding w x h pixels (row by row); empty when the encoder failed.
inline std::vector<uint8_t> vtfJpegXr(
    uint32_t format, int w, int h, const std::vector<VtfSamples>& pixels, const VtfImageOptions& options = {})
{
    using namespace detail;
    const std::filesystem::path output = vtfScratch(".jxr");
    std::vector<std::string> arguments;
    std::string program;
    std::filesystem::path input;
    if (format == 0x09 || format == 0x0A) {
        const char* encoder = std::getenv("TAPESTRY_VTF_PLANE_ENCODER");
        program = encoder ? encoder : TAPESTRY_VTF_PLANE_ENCODER;
        input = vtfScratch(".raw");
        std::vector<uint8_t> words;
        for (const VtfSamples& s : pixels)
            vtfPut16(words, format == 0x09 ? s[2] << 10 | s[1] << 5 | s[0] : s[2] << 11 | s[1] << 5 | s[0]);
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), words.size());
        arguments = { std::to_string(format), std::to_string(w), std::to_string(h), std::to_string(options.quantizer),
            input.string(), output.string() };
        for (int rows : options.tileRows)
            arguments.push_back(std::to_string(rows));
    } else {
        // A bottom-up BMP: 8-bit grey with a grey palette, 24-bit BGR or 32-bit BGRA.
        const int bits = format == 0x08 ? 8 : format == 0x0C ? 24 : 32;
        const int rowBytes = (w * bits / 8 + 3) & ~3;
        std::vector<uint8_t> data;
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                const VtfSamples& s = pixels[size_t(y) * w + x];
                if (bits == 8) {
                    data.push_back(static_cast<uint8_t>(s[0]));
                    continue;
                }
                data.insert(
                    data.end(), { static_cast<uint8_t>(s[2]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[0]) });
                if (bits == 32)
                    data.push_back(static_cast<uint8_t>(s[3]));
            }
            data.resize(data.size() + (rowBytes - w * bits / 8));
        }
        const uint32_t palette = bits == 8 ? 1024 : 0;
        const uint32_t offset = 54 + palette;
        std::vector<uint8_t> file = { 'B', 'M' };
        vtfPut32(file, offset + static_cast<uint32_t>(data.size()));
        vtfPut32(file, 0);
        vtfPut32(file, offset);
        vtfPut32(file, 40);
        vtfPut32(file, static_cast<uint32_t>(w));
        vtfPut32(file, static_cast<uint32_t>(h));
        vtfPut16(file, 1);
        vtfPut16(file, static_cast<uint32_t>(bits));
        vtfPut32(file, 0);
        vtfPut32(file, static_cast<uint32_t>(data.size()));
        vtfPut32(file, 2835);
        vtfPut32(file, 2835);
        vtfPut32(file, bits == 8 ? 256 : 0);
        vtfPut32(file, 0);
        for (uint32_t i = 0; i < palette / 4; ++i)
            vtfPut32(file, i * 0x010101u);
        file.insert(file.end(), data.begin(), data.end());
        input = vtfScratch(".bmp");
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        program = "/usr/bin/JxrEncApp";
        arguments = { "-i", input.string(), "-o", output.string(), "-c",
            format == 0x08       ? "2"
                : format == 0x0C ? "0"
                                 : "22",
            "-q", std::to_string(options.quantizer) };
        if (!options.tileRows.empty()) {
            arguments.push_back("-H");
            for (int rows : options.tileRows)
                arguments.push_back(std::to_string(rows));
        }
    }
    std::string errors;
    std::string printed;
    const int status = runProgram(program, arguments, errors, &printed);
    std::vector<uint8_t> bytes = status == 0 ? vtfReadFile(output) : std::vector<uint8_t> {};
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return bytes;
}

} // namespace tapestry::testing
