#pragma once

#include "runtime/telemetry/Amf3.h"

#include <functional>

namespace tapestry {

// The telemetry input: a ring of received bytes read as AMF3, with a commit point that a short
// read rolls back to. The ring doubles when one value fills it, up to a limit.
class Amf3RingReader : public Amf3Reader {
public:
    Amf3RingReader(
        std::shared_ptr<AmfContext> context, size_t capacity, size_t maximumCapacity, std::function<void()> pump);

    bool readBytes(uint8_t* destination, size_t length) override;
    size_t available() const override { return m_available; }

    // Stores what fits; the count stored.
    size_t append(const uint8_t* bytes, size_t length);
    // Stores everything, pumping the requests out when the ring fills; what still does not fit
    // makes the input unusable and is dropped.
    void appendAll(const uint8_t* bytes, size_t length);
    // Twice the capacity (false at the limit), the available bytes moved to its start.
    bool grow();

    void commit();
    void rollback();

    size_t capacity() const { return m_capacity; }
    bool usable() const { return !m_unusable; }
    void setUnusable() { m_unusable = true; }
    bool full() const { return m_available == m_capacity; }
    size_t maximumCapacity() const { return m_maximumCapacity; }

private:
    size_t m_capacity;
    size_t m_maximumCapacity;
    size_t m_readPosition = 0;
    size_t m_writePosition = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_available = 0;
    std::function<void()> m_pump;
    size_t m_savedReadPosition = 0;
    size_t m_savedAvailable = 0;
    bool m_unusable = false;
};

} // namespace tapestry
