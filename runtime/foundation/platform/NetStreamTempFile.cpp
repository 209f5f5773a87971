/*
 * Puts a lock around one temporary file so that several threads can use it. Each file operation
 * holds m_lock from start to end and reports failure while no file is open, so open has to succeed
 * first.
 */
#include "runtime/foundation/platform/NetStreamTempFile.h"

#include "runtime/foundation/platform/PlatformFileSystem.h"

namespace tapestry {

NetStreamTempFile::NetStreamTempFile(int32_t kind)
    : m_kind(kind)
    , m_fileSystem(new PlatformFileSystem(0))
{
}

NetStreamTempFile::~NetStreamTempFile()
{
    // The file is deleted before the file system that opened it.
    delete m_file;
    delete m_fileSystem;
}

bool NetStreamTempFile::open()
{
    CriticalSectionGuard guard(&m_lock);
    // A repeated call keeps the current file and its contents and reports success again.
    if (!m_file)
        m_file = m_fileSystem->openTempFile();
    return m_file;
}

bool NetStreamTempFile::seek(int64_t position, int32_t origin, int64_t* newPosition)
{
    CriticalSectionGuard guard(&m_lock);
    return m_file && m_file->seek(position, origin, newPosition);
}

bool NetStreamTempFile::read(void* buffer, int64_t length, int64_t* count)
{
    CriticalSectionGuard guard(&m_lock);
    *count = 0;
    return m_file && m_file->read(buffer, length, count);
}

bool NetStreamTempFile::write(const void* data, int64_t length)
{
    CriticalSectionGuard guard(&m_lock);
    return m_file && m_file->write(data, length);
}

void NetStreamTempFile::reopen()
{
    CriticalSectionGuard guard(&m_lock);
    if (!m_file)
        return;
    delete m_file;
    // If no new file comes back, m_file is null and the object counts as closed; open can then try
    // again.
    m_file = m_fileSystem->openTempFile();
}

bool NetStreamTempFile::tell(int64_t* position)
{
    CriticalSectionGuard guard(&m_lock);
    *position = -1;
    return m_file && m_file->getPosition(position);
}

bool NetStreamTempFile::size(int64_t* length)
{
    CriticalSectionGuard guard(&m_lock);
    *length = 0;
    return m_file && m_file->getSize(length);
}

bool NetStreamTempFile::isOpen()
{
    CriticalSectionGuard guard(&m_lock);
    return m_file != nullptr;
}

} // namespace tapestry
