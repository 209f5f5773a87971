#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_md_ctx_st;

namespace tapestry {

using Sha256Digest = std::array<uint8_t, 32>;

// The SHA-256 digest (FIPS 180) of bytes fed in pieces (OpenSSL). A digest that cannot be computed
// (the library refused a step) finishes as failed.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* bytes, size_t length);
    // The digest of everything fed; false (out zeroed) when it could not be computed. Once only.
    bool finish(Sha256Digest& out);

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
    bool m_failed = false;
};

} // namespace tapestry
