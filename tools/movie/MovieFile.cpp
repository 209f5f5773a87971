/*
 * Wraps a tag list into a complete movie file and can write it to disk. Serializing builds the
 * body, measures it, writes the plain 8-byte header and then appends the body as is or through one
 * of the two compressors. Refused sizes and failed compressions or writes surface as
 * MovieWriteError.
 */
#include "tools/movie/MovieFile.h"

#include "tools/movie/TagBody.h"

#include <fstream>
#include <lzma.h>
#include <zlib.h>

namespace tapestry::moviefile {

MovieFile::MovieFile(uint8_t version, const SRECT& frameSize, double frameRate)
    : m_version(version)
    , m_frameSize(frameSize)
    , m_frameRate(frameRate)
{
}

std::vector<uint8_t> MovieFile::body() const
{
    TagBody head;
    head.rect(m_frameSize);
    head.fixed8(m_frameRate);
    // A negative value means no count was set, so a count of 0 can still be forced. Otherwise the
    // tag list is asked at this moment, so the tags have to be complete before serializing.
    head.u16(static_cast<uint16_t>(m_frameCount >= 0 ? m_frameCount : m_tags.frameCount()));
    std::vector<uint8_t> bytes = head.take();
    bytes.insert(bytes.end(), m_tags.bytes().begin(), m_tags.bytes().end());
    return bytes;
}

namespace {

void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> MovieFile::serialize(Compression compression) const
{
    std::vector<uint8_t> rest = body();
    uint64_t fileLength = rest.size() + 8;
    if (fileLength > UINT32_MAX)
        throw MovieWriteError("movie longer than 4 GB");
    std::vector<uint8_t> out;
    out.push_back(compression == Compression::None ? 'F' : compression == Compression::Zlib ? 'C' : 'Z');
    out.push_back('W');
    out.push_back('S');
    out.push_back(m_version);
    appendU32(out, static_cast<uint32_t>(fileLength));
    if (compression == Compression::None) {
        out.insert(out.end(), rest.begin(), rest.end());
    } else if (compression == Compression::Zlib) {
        std::vector<uint8_t> packed = zlibCompress(rest);
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        std::vector<uint8_t> packed = lzmaCompress(rest);
        // The length covers the LZMA data without the 5 property bytes ahead of it: 105 packed
        // bytes are stored as 100.
        appendU32(out, static_cast<uint32_t>(packed.size() - 5));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data)
{
    // compressBound is the worst case; compress2 replaces size with the bytes really used, and the
    // buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw MovieWriteError("zlib compression failed");
    out.resize(size);
    return out;
}

std::vector<uint8_t> lzmaCompress(const std::vector<uint8_t>& data)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6))
        throw MovieWriteError("LZMA preset failed");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        throw MovieWriteError("LZMA encoder failed to start");
    std::vector<uint8_t> out(data.size() + data.size() / 2 + 1024);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result;
    do {
        result = lzma_code(&stream, LZMA_FINISH);
        // LZMA_OK means the encoder is not finished. Resizing may move the buffer, so next_out is
        // set again from the new start plus the bytes already used.
        if (result == LZMA_OK && stream.avail_out == 0) {
            size_t used = out.size();
            out.resize(out.size() * 2);
            stream.next_out = out.data() + used;
            stream.avail_out = out.size() - used;
        }
    } while (result == LZMA_OK);
    size_t produced = stream.total_out;
    // Freed before the check, so the encoder's memory is released on failure too.
    lzma_end(&stream);
    if (result != LZMA_STREAM_END || produced < 13)
        throw MovieWriteError("LZMA compression failed");
    // The stand-alone form is 5 property bytes, an 8-byte size (unknown: the data ends with the end
    // mark) and the data; movie files keep the properties and the data.
    out.erase(out.begin() + 5, out.begin() + 13);
    // Drops the unused tail of the buffer as well: 1000 bytes produced leave 992 after the erased
    // 8.
    out.resize(produced - 8);
    return out;
}

void writeMovieFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A stream keeps its error state, so one test after close catches a failed open, write or
    // final flush.
    if (!out)
        throw MovieWriteError("cannot write " + path);
}

} // namespace tapestry::moviefile
