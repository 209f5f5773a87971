/*
 * Computes a SHA-1 digest in one call to OpenSSL's EVP interface.
 */
#include "runtime/net/Sha1.h"

#include <openssl/evp.h>

#include <cstring>

namespace tapestry {

bool computeSha1(const void* bytes, size_t length, uint8_t out[20])
{
    unsigned int written = 0;
    // Null with length 0 hashes as empty input; null with another length fails.
    if ((!bytes && length) || !EVP_Digest(bytes ? bytes : "", length, out, &written, EVP_sha1(), nullptr)
        || written != 20) {
        std::memset(out, 0, 20);
        return false;
    }
    return true;
}

} // namespace tapestry
