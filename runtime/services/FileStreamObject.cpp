#include "runtime/services/FileStreamObject.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/FileObject.h"

namespace tapestry {

FileStreamObject::FileStreamObject() = default;

FileStreamObject::~FileStreamObject() = default;

int32_t FileStreamObject::openForRead(const FileObject& file, PlatformFileSystem& files)
{
    close();
    LumenFileString path(file.nativePath());
    if (files.isDirectory(path))
        return kFileErrorNotPermitted;
    m_file.reset(files.openForRead(path));
    if (!m_file)
        return files.lastError() ? files.lastError() : kFileErrorNotFound;
    return 0;
}

int64_t FileStreamObject::bytesAvailable()
{
    int64_t position = 0, size = 0;
    if (!m_file || !m_file->getPosition(&position) || !m_file->getSize(&size))
        return 0;
    return size > position ? size - position : 0;
}

int32_t FileStreamObject::readBytes(void* buffer, int32_t count)
{
    if (!m_file || count < 0)
        return -1;
    int64_t got = 0;
    if (!m_file->read(buffer, count, &got))
        return -1;
    return static_cast<int32_t>(got);
}

void FileStreamObject::close() { m_file.reset(); }

} // namespace tapestry
