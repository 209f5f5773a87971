/*
 * Fills caller buffers from the kernel's getrandom, and wraps that loop in an object whose fill
 * reports a result code instead of a bool.
 */
#include "runtime/foundation/platform/RandomBytes.h"

#include <cerrno>
#include <new>
#include <sys/random.h>

namespace tapestry {

bool fillPseudoRandomBytes(void* buffer, size_t length)
{
    if (!buffer && length)
        return false;
    auto* cursor = static_cast<unsigned char*>(buffer);
    while (length) {
        // One call may deliver fewer bytes than asked, so cursor and length advance by what came.
        ssize_t got = getrandom(cursor, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        cursor += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::unique_ptr<SecureRandomSource> SecureRandomSource::obtain()
{
    return std::unique_ptr<SecureRandomSource>(new (std::nothrow) SecureRandomSource());
}

SecureRandomSource::FillResult SecureRandomSource::fill(void* buffer, size_t count)
{
    // Unlike the free function, this refuses a null buffer even for a count of 0.
    if (!buffer)
        return kNoBuffer;
    return fillPseudoRandomBytes(buffer, count) ? kFilled : kGeneratorFailed;
}

} // namespace tapestry
