/*
 * Keeps a sequence of bytes behind one set of seek, read and write calls, held in memory chunks,
 * in a temporary file or in a file opened for reading. A store has a single position that these
 * calls share. The lock and unlock pair saves and restores the reader's place in it, so that a
 * reader resumes where it stopped although a writer has moved the position since. The data calls
 * take no lock themselves, so callers that share a store bracket them with that pair.
 */
#include "runtime/netstream/ByteStore.h"

#include "runtime/foundation/platform/NetStreamTempFile.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

// Only the outermost reader lock touches the position; a nested one keeps what the outer has
// reached. If a reader stopped at 5000 and a writer then moved to 90000, the next reader lock
// seeks back to 5000. A writer gets no position restored and must seek for itself.
void ByteStore::lock(int32_t mode)
{
    m_lock.lock();
    if (mode != kReader || m_readerDepth++ > 0)
        return;
    if (m_readerPosition < 0) {
        int64_t position = 0;
        if (tell(&position))
            m_readerPosition = position;
    } else {
        seekOnly(m_readerPosition, kFromStart);
    }
}

// The position is recorded before the lock is released, while nobody else can move it. With keep
// false the reader's progress is dropped, and its next lock returns to the place recorded earlier.
void ByteStore::unlock(int32_t mode, bool keep)
{
    if (mode == kReader && m_readerDepth > 0 && --m_readerDepth == 0 && keep) {
        int64_t position = 0;
        if (tell(&position))
            m_readerPosition = position;
    }
    m_lock.unlock();
}

// The zeroed table marks chunks not yet allocated. They fill from the front without gaps, since
// seek stops at the end of the data, so the destructor and chunkCount may stop at the first null.
MemoryByteStore::MemoryByteStore()
    : m_chunks(static_cast<uint8_t**>(std::calloc(kMaxChunks, sizeof(uint8_t*))))
{
}

MemoryByteStore::~MemoryByteStore()
{
    if (!m_chunks)
        return;
    for (int32_t i = 0; i < kMaxChunks && m_chunks[i]; ++i)
        std::free(m_chunks[i]);
    std::free(m_chunks);
}

int32_t MemoryByteStore::chunkCount() const
{
    int32_t n = 0;
    while (m_chunks && n < kMaxChunks && m_chunks[n])
        ++n;
    return n;
}

bool MemoryByteStore::open()
{
    m_open = m_chunks != nullptr;
    return m_open;
}

// With 100 bytes stored, 150 from the start lands on 100 and succeeds, while -150 from the end
// fails and leaves the position alone.
bool MemoryByteStore::seek(int64_t offset, int32_t whence, int64_t* position)
{
    int64_t target = m_position;
    if (whence == kFromCurrent)
        target = m_position + offset;
    else if (whence == kFromStart)
        target = offset;
    else if (whence == kFromEnd)
        target = m_size + offset;
    // A negative target is refused like the file kinds do; past the end stops at the end.
    if (target < 0) {
        *position = m_position;
        return false;
    }
    m_position = std::min(target, m_size);
    *position = m_position;
    return true;
}

bool MemoryByteStore::read(void* destination, int64_t length, int64_t* count)
{
    *count = 0;
    if (length <= 0)
        return length == 0;
    if (m_position < 0 || !m_chunks)
        return false;
    // A read at the end of the data copies nothing and still succeeds, with a count of 0.
    int64_t n = std::min(length, m_size - m_position);
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t done = 0;
    while (done < n) {
        int64_t at = m_position + done;
        int64_t index = at / kChunkSize;
        int64_t offset = at % kChunkSize;
        int64_t piece = std::min(n - done, kChunkSize - offset);
        std::memcpy(out + done, m_chunks[index] + offset, size_t(piece));
        done += piece;
    }
    m_position += n;
    *count = n;
    return n <= int64_t(UINT32_MAX);
}

bool MemoryByteStore::write(const void* bytes, int64_t length)
{
    if (length < 0 || !m_chunks || m_position < 0)
        return false;
    if (length == 0)
        return true;
    int64_t end = m_position + length;
    if (end > kChunkSize * kMaxChunks)
        return false;
    // Allocate every chunk the write touches first, so that a failed allocation writes nothing.
    for (int64_t index = m_position / kChunkSize; index <= (end - 1) / kChunkSize; ++index) {
        // Chunks obtained before a failure stay in the table for a later write; position and size
        // have not changed yet.
        if (!m_chunks[index]) {
            m_chunks[index] = static_cast<uint8_t*>(std::malloc(size_t(kChunkSize)));
            if (!m_chunks[index])
                return false;
        }
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    int64_t done = 0;
    while (done < length) {
        int64_t at = m_position + done;
        int64_t offset = at % kChunkSize;
        int64_t piece = std::min(length - done, kChunkSize - offset);
        std::memcpy(m_chunks[at / kChunkSize] + offset, in + done, size_t(piece));
        done += piece;
    }
    m_position = end;
    // Overwriting bytes in the middle does not shorten the store.
    m_size = std::max(m_size, end);
    return true;
}

bool MemoryByteStore::tell(int64_t* position)
{
    *position = m_position;
    return m_position >= 0;
}

bool MemoryByteStore::size(int64_t* length)
{
    *length = m_size;
    return m_size >= 0;
}

TempFileByteStore::TempFileByteStore()
    : m_file(std::make_unique<NetStreamTempFile>(kMediaSourceFile))
{
}

TempFileByteStore::~TempFileByteStore()
{
    CriticalSectionGuard guard(&m_lock);
    m_file.reset();
}

bool TempFileByteStore::open()
{
    CriticalSectionGuard guard(&m_lock);
    return m_file->open();
}

// The result is the file's state afterwards, whichever of the two calls was made.
bool TempFileByteStore::reopen()
{
    CriticalSectionGuard guard(&m_lock);
    if (m_file->isOpen())
        m_file->reopen();
    else
        m_file->open();
    return m_file->isOpen();
}

bool TempFileByteStore::seek(int64_t offset, int32_t whence, int64_t* position)
{
    // A position of -1 tells the caller that the file is closed, as opposed to a refused seek on
    // an open one.
    if (!m_file->seek(offset, whence, position)) {
        if (!m_file->isOpen())
            *position = -1;
        return false;
    }
    return true;
}

bool TempFileByteStore::read(void* destination, int64_t length, int64_t* count)
{
    return m_file->read(destination, length, count);
}

bool TempFileByteStore::write(const void* bytes, int64_t length) { return m_file->write(bytes, length); }

bool TempFileByteStore::tell(int64_t* position) { return m_file->tell(position); }

bool TempFileByteStore::size(int64_t* length) { return m_file->size(length); }

bool TempFileByteStore::isOpen() { return m_file->isOpen(); }

FileByteStore::FileByteStore(std::string path)
    : m_path(std::move(path))
    , m_fileSystem(new PlatformFileSystem(0))
{
}

FileByteStore::~FileByteStore()
{
    {
        // The file goes before the file system that opened it, and under the lock.
        CriticalSectionGuard guard(&m_lock);
        delete m_file;
        m_file = nullptr;
    }
    delete m_fileSystem;
}

bool FileByteStore::open()
{
    CriticalSectionGuard guard(&m_lock);
    // A repeated open keeps the existing file and its position.
    if (!m_file)
        m_file = m_fileSystem->openFile(LumenFileString(m_path), kFileOpenRead);
    return m_file != nullptr;
}

bool FileByteStore::seek(int64_t offset, int32_t whence, int64_t* position)
{
    if (!m_file) {
        *position = -1;
        return false;
    }
    return m_file->seek(offset, whence, position);
}

bool FileByteStore::read(void* destination, int64_t length, int64_t* count)
{
    *count = 0;
    return m_file && m_file->read(destination, length, count);
}

// This kind is read-only, so every write is refused.
bool FileByteStore::write(const void*, int64_t) { return false; }

bool FileByteStore::tell(int64_t* position)
{
    if (!m_file) {
        *position = -1;
        return false;
    }
    return m_file->getPosition(position);
}

bool FileByteStore::size(int64_t* length)
{
    *length = 0;
    return m_file && m_file->getSize(length);
}

} // namespace tapestry
