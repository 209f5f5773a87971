#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class NetStreamTempFile;
class PlatformFile;
class PlatformFileSystem;

// A random-access byte container shared by one writer (appending downloaded bytes) and one reader
// (the source thread). The reader works between lock(kReader) and unlock(kReader, keep): the lock
// restores the reader's saved position, and an unlock with keep saves the new one, so that a read
// that failed half-way is repeated from the same place. The writer locks with kWriter, seeks to the
// end and writes; it never moves the reader. The lock is recursive.
class ByteStore {
public:
    enum Mode : int32_t { kWriter = 0, kReader = 1 };
    enum Whence : int32_t { kFromCurrent = 0, kFromStart = 1, kFromEnd = 2 };

    ByteStore() = default;
    virtual ~ByteStore() = default;
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    void lock(int32_t mode);
    // With kReader and keep, the current position becomes the reader's saved position.
    void unlock(int32_t mode, bool keep = true);

    virtual bool open() = 0;
    virtual bool seek(int64_t offset, int32_t whence, int64_t* position) = 0;
    virtual bool read(void* destination, int64_t length, int64_t* count) = 0;
    virtual bool write(const void* bytes, int64_t length) = 0;
    virtual bool tell(int64_t* position) = 0;
    virtual bool size(int64_t* length) = 0;
    virtual bool isOpen() = 0;

    bool seekOnly(int64_t offset, int32_t whence)
    {
        int64_t ignored = 0;
        return seek(offset, whence, &ignored);
    }
    // -1 until the reader first locked the store.
    int64_t readerPosition() const { return m_readerPosition; }

protected:
    TMutex m_lock;

private:
    int64_t m_readerPosition = -1;
    // Reader levels of the recursive lock: only the outermost restores and saves the position.
    int32_t m_readerDepth = 0;
};

// Downloaded bytes in 256 KB chunks that never move once written (at most 16384 chunks, 4 GB).
class MemoryByteStore final : public ByteStore {
public:
    static constexpr int64_t kChunkSize = 262144;
    static constexpr int32_t kMaxChunks = 16384;

    MemoryByteStore();
    ~MemoryByteStore() override;

    bool open() override;
    bool seek(int64_t offset, int32_t whence, int64_t* position) override;
    bool read(void* destination, int64_t length, int64_t* count) override;
    bool write(const void* bytes, int64_t length) override;
    bool tell(int64_t* position) override;
    bool size(int64_t* length) override;
    bool isOpen() override { return m_open; }

    int32_t chunkCount() const;

private:
    uint8_t** m_chunks;
    int64_t m_size = 0;
    int64_t m_position = 0;
    bool m_open = false;
};

// Downloaded bytes in a fresh temporary file, removed when the store closes it.
class TempFileByteStore final : public ByteStore {
public:
    // What the runtime's temporary file is for.
    static constexpr int32_t kMediaSourceFile = 3;

    TempFileByteStore();
    ~TempFileByteStore() override;

    bool open() override;
    // Drops the current file and opens a new one.
    bool reopen();
    bool seek(int64_t offset, int32_t whence, int64_t* position) override;
    bool read(void* destination, int64_t length, int64_t* count) override;
    bool write(const void* bytes, int64_t length) override;
    bool tell(int64_t* position) override;
    bool size(int64_t* length) override;
    bool isOpen() override;

private:
    // The foundation's temporary file, which its file-backed streams use too.
    std::unique_ptr<NetStreamTempFile> m_file;
};

// A local file, read-only.
class FileByteStore final : public ByteStore {
public:
    explicit FileByteStore(std::string path);
    ~FileByteStore() override;

    bool open() override;
    bool seek(int64_t offset, int32_t whence, int64_t* position) override;
    bool read(void* destination, int64_t length, int64_t* count) override;
    // Always false.
    bool write(const void* bytes, int64_t length) override;
    bool tell(int64_t* position) override;
    bool size(int64_t* length) override;
    bool isOpen() override { return m_file != nullptr; }

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    PlatformFileSystem* m_fileSystem;
    PlatformFile* m_file = nullptr;
};

} // namespace tapestry
