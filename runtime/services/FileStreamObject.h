#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class FileObject;
class PlatformFile;
class PlatformFileSystem;

// The native side of the script API's FileStream, opened for reading: bytes from the file's position.
class FileStreamObject {
public:
    FileStreamObject();
    ~FileStreamObject();
    FileStreamObject(const FileStreamObject&) = delete;
    FileStreamObject& operator=(const FileStreamObject&) = delete;

    // Opens the file for reading (a stream already open is closed first). 0, or the file error id
    // (3003 for a missing file, 3006 for a folder...).
    int32_t openForRead(const FileObject& file, PlatformFileSystem& files);
    bool isOpen() const { return m_file != nullptr; }
    // The bytes between the position and the end; 0 when closed.
    int64_t bytesAvailable();
    // Reads up to count bytes; the count read, or -1 when the stream is not open or the read failed.
    int32_t readBytes(void* buffer, int32_t count);
    void close();

private:
    std::unique_ptr<PlatformFile> m_file;
};

} // namespace tapestry
