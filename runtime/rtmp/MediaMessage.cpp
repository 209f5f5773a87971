#include "runtime/rtmp/MediaMessage.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

std::atomic<int64_t> MediaMessage::s_liveBytes { 0 };

namespace {

uint8_t* allocatePayload(uint32_t capacity)
{
    auto* bytes = static_cast<uint8_t*>(std::calloc(size_t(capacity) + 4, 1));
    if (!bytes)
        throw std::bad_alloc();
    return bytes;
}

} // namespace

MediaMessage::MediaMessage(uint32_t length)
    : m_capacity(length)
    , m_data(allocatePayload(length))
{
    write24(m_header + 1, length & 0xFFFFFF);
    s_liveBytes.fetch_add(length, std::memory_order_relaxed);
}

MediaMessage* MediaMessage::create(uint32_t length) { return new MediaMessage(length); }

MediaMessage::~MediaMessage()
{
    s_liveBytes.fetch_sub(m_capacity, std::memory_order_relaxed);
    std::free(m_data);
}

void MediaMessage::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

MediaMessage* MediaMessage::copy(MediaMessage* target) const
{
    if (!target)
        target = new MediaMessage(m_capacity);
    else if (target->m_capacity < m_capacity && !target->grow(m_capacity))
        return nullptr;
    std::memcpy(target->m_data, m_data, m_capacity);
    std::memcpy(target->m_header, m_header, kHeaderSize);
    target->flags = flags;
    target->preSeekTime = preSeekTime;
    return target;
}

bool MediaMessage::grow(uint32_t n)
{
    uint8_t* bytes = static_cast<uint8_t*>(std::calloc(size_t(n) + 4, 1));
    if (!bytes)
        return false;
    std::memcpy(bytes, m_data, m_capacity < n ? m_capacity : n);
    std::free(m_data);
    m_data = bytes;
    s_liveBytes.fetch_add(int64_t(n) - int64_t(m_capacity), std::memory_order_relaxed);
    m_capacity = n;
    return true;
}

bool MediaMessage::setLength(uint32_t n)
{
    if (n > 0xFFFFFF)
        return false;
    if (n > m_capacity && !grow(n))
        return false;
    write24(m_header + 1, n);
    return true;
}

bool MediaMessage::append(const uint8_t* bytes, uint32_t n)
{
    uint32_t old = length();
    if (n > 0xFFFFFF - old)
        return false;
    if (old + n > m_capacity) {
        // Doubling keeps a payload that arrives in many small pieces from being copied each time.
        uint32_t wanted = m_capacity ? m_capacity : 64;
        while (wanted < old + n)
            wanted = wanted > 0x7FFFFFFF ? old + n : wanted * 2;
        if (wanted > 0xFFFFFF)
            wanted = 0xFFFFFF;
        if (!grow(wanted))
            return false;
    }
    write24(m_header + 1, old + n);
    if (n)
        std::memcpy(m_data + old, bytes, n);
    return true;
}

void MediaMessage::setTimestamp(uint32_t time)
{
    write24(m_header + 4, time & 0xFFFFFF);
    m_header[7] = uint8_t(time >> 24);
}

void MediaMessage::setStreamId(uint32_t id) { write24(m_header + 8, id & 0xFFFFFF); }

void MediaMessage::setHeader(const uint8_t* bytes) { std::memcpy(m_header, bytes, kHeaderSize); }

int32_t MediaMessage::kind() const
{
    switch (type()) {
    case 8:
    case 40:
        return 0;
    case 9:
    case 41:
        return 1;
    case 23:
        return 3;
    default:
        return 2;
    }
}

int32_t MediaMessage::codecId() const
{
    if (length() == 0)
        return -1;
    int32_t k = kind();
    if (k == 0)
        return m_data[0] >> 4;
    if (k == 1)
        return m_data[0] & 0x0F;
    return -1;
}

} // namespace tapestry
