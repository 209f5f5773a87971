/*
 * Keeps movie bytes under a plain, non-atomic reference count; they go to sysFree only while the
 * buffer owns them.
 */
#include "runtime/movie/MovieDataBuffer.h"

#include "runtime/foundation/memory/SysAlloc.h"

namespace tapestry {

MovieDataBuffer* MovieDataBuffer::create(const uint8_t* data, int32_t length, bool ownsData)
{
    if (length < 0)
        return nullptr;
    return new MovieDataBuffer(data, length, ownsData);
}

MovieDataBuffer::~MovieDataBuffer()
{
    if (m_ownsData)
        tbgc::sysFree(const_cast<uint8_t*>(m_data));
}

void MovieDataBuffer::replaceData(const uint8_t* data)
{
    // Passing the current pointer again frees nothing, so m_data stays valid.
    if (m_ownsData && data != m_data)
        tbgc::sysFree(const_cast<uint8_t*>(m_data));
    m_data = data;
}

uint8_t* MovieDataBuffer::takeData(MovieDataBuffer*& slot)
{
    MovieDataBuffer* buffer = slot;
    if (!buffer || buffer->m_refCount != 1 || !buffer->m_ownsData)
        return nullptr;
    auto* data = const_cast<uint8_t*>(buffer->m_data);
    // Ownership is cleared before the delete, or the destructor would free the bytes being
    // returned.
    buffer->m_ownsData = false;
    delete buffer;
    slot = nullptr;
    return data;
}

void MovieDataBuffer::release()
{
    if (--m_refCount <= 0)
        delete this;
}

} // namespace tapestry
