#include "runtime/foundation/platform/FileBackedStream.h"

#include "runtime/foundation/platform/NetStreamTempFile.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <algorithm>

namespace tapestry {

FileBackedStream::FileBackedStream(int32_t fileKind)
    : m_file(new NetStreamTempFile(fileKind))
{
    m_file->open();
}

FileBackedStream::~FileBackedStream() { delete m_file; }

bool FileBackedStream::write(const void* data, uint32_t length)
{
    if (!length)
        return true;
    int64_t position;
    if (!m_file->seek(m_writePos, kSeekFromStart, &position))
        return false;
    bool complete = m_file->write(data, length);
    // Only what the file took is in the stream.
    int64_t end = m_writePos;
    if (m_file->seek(0, kSeekFromCurrent, &end))
        m_writePos = std::max(m_writePos, end);
    return complete;
}

void FileBackedStream::read(void* buffer, uint32_t length, bool peek)
{
    if (!length)
        return;
    int64_t position;
    if (!m_file->seek(m_readPos, kSeekFromStart, &position))
        return;
    int64_t wanted = std::min<int64_t>(length, m_writePos - m_readPos);
    int64_t count = 0;
    if (wanted > 0 && m_file->read(buffer, wanted, &count) && !peek)
        m_readPos += count;
}

bool FileBackedStream::skip(uint32_t n)
{
    m_readPos = std::min(m_readPos + n, m_writePos);
    return true;
}

void FileBackedStream::reset()
{
    m_readPos = 0;
    m_writePos = 0;
    m_file->reopen();
}

void FileBackedStream::setReadPosition(int64_t position)
{
    if (position >= 0 && position <= m_writePos)
        m_readPos = position;
}

} // namespace tapestry
