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

void MovieDataBuffer::release()
{
    if (--m_refCount <= 0)
        delete this;
}

} // namespace tapestry
