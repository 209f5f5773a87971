/*
 * Carries the encoder's output into a stdio file, remembering any failed write or seek so that
 * finish can report it, with writeFile running the whole sequence from open through
 * PngWriter::encode to finish.
 */
#include "runtime/render/codecs/PngFileStream.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/SRECT.h"

#include <cerrno>
#include <cstring>

namespace tapestry {

PngFileStream::~PngFileStream()
{
    if (m_file)
        std::fclose(m_file);
}

bool PngFileStream::open(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "wb");
    m_failed = m_file == nullptr;
    return m_file != nullptr;
}

int32_t PngFileStream::write(const void* bytes, uint32_t count)
{
    // After one failure nothing more is written, so a later success cannot hide it.
    if (!m_file || m_failed)
        return 0;
    if (count && std::fwrite(bytes, 1, count, m_file) != count)
        m_failed = true;
    return m_failed ? 0 : 1;
}

uint64_t PngFileStream::tell()
{
    // A missing file and ftell's error value -1 both come out as 0, since the result is unsigned.
    long position = m_file ? std::ftell(m_file) : -1;
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

void PngFileStream::seek(uint64_t position)
{
    if (m_file && std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0)
        m_failed = true;
}

int32_t PngFileStream::finish()
{
    if (!m_file)
        return 0;
    // Closing flushes what stdio still buffers, so a write error may show up only here.
    bool closed = std::fclose(m_file) == 0;
    // Cleared even when closing failed, or the destructor would close the handle twice.
    m_file = nullptr;
    return closed && !m_failed ? 1 : 0;
}

bool PngFileStream::writeFile(PixelBuffer& pixels, const std::string& path, std::string& reason)
{
    PngFileStream stream;
    if (!stream.open(path)) {
        reason = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    SRECT all = { 0, pixels.width(), 0, pixels.height() };
    if (PngWriter::encode(&pixels, &all, &stream, true) != 1) {
        reason = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace tapestry
