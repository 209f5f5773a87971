/*
 * Hashes an ABC block in one OpenSSL call and sets the digest behind a zero prefix.
 */
#include "tools/abc/ReferenceStub.h"

#include "tools/abc/AbcFormat.h"

#include <algorithm>
#include <openssl/evp.h>

namespace tapestry::abc {

Sha1Digest sha1Digest(std::span<const uint8_t> bytes)
{
    Sha1Digest digest {};
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) || length != digest.size())
        throw AbcWriteError("SHA-1 digest failed");
    return digest;
}

ReferenceStub referenceStub(std::span<const uint8_t> abc)
{
    ReferenceStub stub {};
    Sha1Digest digest = sha1Digest(abc);
    // Bytes 0 to 3 keep the zeros of the initialiser; the 20 digest bytes fill 4 to 23 exactly.
    std::copy(digest.begin(), digest.end(), stub.begin() + 4);
    return stub;
}

} // namespace tapestry::abc
