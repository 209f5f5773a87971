#include "runtime/foundation/platform/RandomBytes.h"

#include <cerrno>
#include <sys/random.h>

namespace tapestry {

bool fillPseudoRandomBytes(void* buffer, size_t length)
{
    if (!buffer && length)
        return false;
    auto* cursor = static_cast<unsigned char*>(buffer);
    while (length) {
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

} // namespace tapestry
