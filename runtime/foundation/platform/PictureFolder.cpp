#include "runtime/foundation/platform/PictureFolder.h"

#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {

namespace {

constexpr int32_t kDiskFull = 1;
constexpr int32_t kOtherFailure = 2;

// Makes the folder and its parents (owner only); false when it is not a folder then.
bool makeFolder(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int32_t failureOf(int error) { return error == ENOSPC || error == EDQUOT ? kDiskFull : kOtherFailure; }

} // namespace

std::string pictureFolder() { return dataRoot() + "/Documents/CameraRoll"; }

std::string writeNewPictureFile(
    const char* prefix, const char* extension, const std::vector<uint8_t>& bytes, int32_t* failure)
{
    auto fail = [failure](int32_t kind) {
        if (failure)
            *failure = kind;
        return std::string();
    };
    const std::string folder = pictureFolder();
    if (!makeFolder(folder))
        return fail(kOtherFailure);
    for (int32_t number = 1; number <= 99999; ++number) {
        char name[64];
        std::snprintf(name, sizeof(name), "/%s_%04d.%s", prefix, number, extension);
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(failureOf(errno));
        }
        size_t written = 0;
        int error = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            written += size_t(n);
        }
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (written != bytes.size() || error != 0) {
            ::unlink(path.c_str());
            return fail(failureOf(error));
        }
        return path;
    }
    return fail(kOtherFailure);
}

} // namespace tapestry
