#pragma once

#include <atomic>
#include <cstdint>

namespace tapestry {

// One message of a connection or a stream: an 11-byte header laid out like an FLV tag header (type,
// 24-bit big-endian length, 24-bit big-endian timestamp and its extension byte holding bits 24-31,
// 24-bit big-endian stream id), a flags byte and the payload. The payload buffer has 4 zero bytes
// after its capacity, so a payload reads as a NUL-terminated string. Reference counted: the first
// reference is the creator's, the last release deletes it. A process-wide counter holds the sum of
// the capacities of all live messages.
class MediaMessage {
public:
    static constexpr int32_t kHeaderSize = 11;
    // Flags byte: bit 0 a flush mark, bit 1 an end of sequence the buffer added.
    static constexpr uint8_t kFlushMark = 0x01;
    static constexpr uint8_t kAddedEndOfSequence = 0x02;

    // A message whose payload capacity is length; its header is zeroed except the length.
    static MediaMessage* create(uint32_t length);
    // Into target, or into a new message of the same capacity: the header, the flags and the payload.
    virtual MediaMessage* copy(MediaMessage* target = nullptr) const;
    virtual ~MediaMessage();
    MediaMessage(const MediaMessage&) = delete;
    MediaMessage& operator=(const MediaMessage&) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release();

    uint8_t type() const { return m_header[0]; }
    void setType(uint8_t type) { m_header[0] = type; }
    uint32_t length() const { return read24(m_header + 1); }
    // Stores n as the length, growing the payload first when n exceeds the capacity.
    bool setLength(uint32_t n);
    // setLength (length + n) and copies the bytes at the old end.
    bool append(const uint8_t* bytes, uint32_t n);
    // Allocates exactly n + 4 bytes, keeping min(capacity, n) payload bytes.
    bool grow(uint32_t n);
    uint32_t timestamp() const { return read24(m_header + 4) | (uint32_t(m_header[7]) << 24); }
    void setTimestamp(uint32_t time);
    uint32_t streamId() const { return read24(m_header + 8); }
    void setStreamId(uint32_t id);
    const uint8_t* header() const { return m_header; }
    // Replaces the whole header (type, length, timestamp, stream id); the payload is not resized.
    void setHeader(const uint8_t* bytes);

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    uint32_t capacity() const { return m_capacity; }
    uint8_t flags = 0;

    // 0 audio (8, 40), 1 video (9, 41), 3 type 23, 2 the others.
    int32_t kind() const;
    // Audio: the sound format (high nibble of the first byte); video: the codec id (low nibble); else
    // -1 (also for an empty payload).
    int32_t codecId() const;

    // The timestamp a copy had before an in-buffer seek re-timed it, -1 otherwise.
    int32_t preSeekTime = -1;
    // Links of the list a message is in (one at a time).
    MediaMessage* next = nullptr;
    MediaMessage* prev = nullptr;
    // Free for the owner's use; -1 at construction.
    int32_t ids[2] = { -1, -1 };

    static int64_t liveBytes() { return s_liveBytes.load(std::memory_order_relaxed); }

protected:
    explicit MediaMessage(uint32_t length);

private:
    static uint32_t read24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
    static void write24(uint8_t* p, uint32_t v)
    {
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
    }

    uint8_t m_header[kHeaderSize] {};
    uint32_t m_capacity = 0;
    uint8_t* m_data = nullptr;
    std::atomic<int32_t> m_refCount { 1 };
    static std::atomic<int64_t> s_liveBytes;
};

} // namespace tapestry
