/*
 * Feeds bytes to an OpenSSL digest context piece by piece; one failure flag, set by a refused step
 * and by finish itself, makes later updates do nothing and later finishes fail.
 */
#include "runtime/net/Sha256.h"

#include <openssl/evp.h>

namespace tapestry {

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    m_failed = !m_context || !EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* bytes, size_t length)
{
    // An empty piece returns before the null check, so update(nullptr, 0) keeps the digest usable,
    // while null with a length fails it.
    if (m_failed || !length)
        return;
    m_failed = !bytes || !EVP_DigestUpdate(m_context.get(), bytes, length);
}

bool Sha256::finish(Sha256Digest& out)
{
    out.fill(0);
    unsigned int written = 0;
    if (m_failed || !EVP_DigestFinal_ex(m_context.get(), out.data(), &written) || written != out.size()) {
        out.fill(0);
        m_failed = true;
        return false;
    }
    m_failed = true; // the context is spent
    return true;
}

} // namespace tapestry
