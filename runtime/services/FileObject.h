#pragma once

#include <string>

namespace tapestry {

class PlatformFileSystem;

// The native side of the script API's File: a path on this device, made from a native path.
class FileObject {
public:
    explicit FileObject(std::string nativePath)
        : m_nativePath(std::move(nativePath))
    {
    }

    const std::string& nativePath() const { return m_nativePath; }
    // The path's "file:" URL.
    std::string url(PlatformFileSystem& files) const;
    bool exists(PlatformFileSystem& files) const;
    bool isDirectory(PlatformFileSystem& files) const;

private:
    std::string m_nativePath;
};

} // namespace tapestry
