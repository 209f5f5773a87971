#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>

namespace tapestry {

class PlatformFile;
class PlatformFileSystem;

// The temporary file behind a file-backed stream and a media source's temporary-file store: a fresh
// file of the runtime's temporary directory, removed when it is closed.
class NetStreamTempFile {
public:
    // The kind tells what the file is for; it does not change how it works.
    explicit NetStreamTempFile(int32_t kind);
    virtual ~NetStreamTempFile();
    NetStreamTempFile(const NetStreamTempFile&) = delete;
    NetStreamTempFile& operator=(const NetStreamTempFile&) = delete;

    // Creates the temporary file (once).
    bool open();
    // Origin 1 is the start of the file. True on success.
    bool seek(int64_t position, int32_t origin, int64_t* newPosition);
    bool read(void* buffer, int64_t length, int64_t* count);
    // True when every byte was written.
    bool write(const void* data, int64_t length);
    // Drops the current file and opens a fresh one; nothing when no file is open.
    void reopen();
    // The file position and length; -1 and 0 (and false) without a file.
    bool tell(int64_t* position);
    bool size(int64_t* length);
    bool isOpen();

    int32_t kind() const { return m_kind; }

private:
    int32_t m_kind;
    PlatformFileSystem* m_fileSystem;
    PlatformFile* m_file = nullptr;
    TMutex m_lock;
};

} // namespace tapestry
