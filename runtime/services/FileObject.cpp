#include "runtime/services/FileObject.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

namespace tapestry {

std::string FileObject::url(PlatformFileSystem& files) const
{
    LumenFileString url;
    return files.pathToFileUrl(LumenFileString(m_nativePath), &url) ? url.text() : std::string();
}

bool FileObject::exists(PlatformFileSystem& files) const { return files.exists(LumenFileString(m_nativePath)); }

bool FileObject::isDirectory(PlatformFileSystem& files) const
{
    return files.isDirectory(LumenFileString(m_nativePath));
}

} // namespace tapestry
