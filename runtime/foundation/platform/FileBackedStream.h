#pragma once

#include "runtime/foundation/containers/ByteStream.h"

#include <cstdint>

namespace tapestry {

class NetStreamTempFile;

// A byte stream kept in a temporary file, with 64-bit positions; for downloads too large for memory.
class FileBackedStream final : public ByteStream {
public:
    explicit FileBackedStream(int32_t fileKind);
    ~FileBackedStream() override;
    FileBackedStream(const FileBackedStream&) = delete;
    FileBackedStream& operator=(const FileBackedStream&) = delete;

    // The write position advances by what the file took; false when it took less than given.
    bool write(const void* data, uint32_t length) override;
    // Not beyond the write position.
    bool skip(uint32_t n) override;
    bool isEmpty() override { return m_readPos == m_writePos; }
    uint32_t bytesAvailable() override { return static_cast<uint32_t>(m_writePos - m_readPos); }
    // Kept, not enforced.
    void setLimit(int64_t limit) override { m_limit = limit == 0 ? -1 : limit; }
    int64_t writePosition() override { return m_writePos; }
    void read(void* buffer, uint32_t length, bool peek) override;
    // Positions 0 and a fresh file.
    void reset() override;
    // Accepted only up to the write position.
    void setReadPosition(int64_t position) override;
    int64_t readPosition() override { return m_readPos; }

    int64_t limit() const { return m_limit; }

private:
    int64_t m_readPos = 0;
    int64_t m_writePos = 0;
    int64_t m_limit = -1;
    NetStreamTempFile* m_file;
};

} // namespace tapestry
