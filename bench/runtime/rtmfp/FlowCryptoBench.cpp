// A session's per-packet crypto on 1,200-byte packets: AES-128-CBC encryption and HMAC-SHA-256 of
// the packet through the flow library's classes, beside the same work on OpenSSL's EVP and MAC
// interfaces called directly (the key set up once, as a session keeps it).
#include "runtime/rtmfp/FlowCrypto.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// Each pair of benchmarks does one job on the same packet and key, once through the flow library
// and once through OpenSSL. The key is set before the timed loop, so an iteration pays only for
// restarting the cipher or the MAC and for processing one packet. The packet length has to stay a
// multiple of 16, because the CBC runs encrypt whole blocks without padding: 1,200 bytes are 75
// blocks.
constexpr int kPacket = 1200;

// Since 31 is odd, the pattern takes every byte value once before it repeats after 256 bytes.
std::vector<uint8_t> packet()
{
    std::vector<uint8_t> bytes(kPacket);
    for (int i = 0; i < kPacket; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

// The HMAC runs use all 32 bytes; AES-128 in OpenSSL reads the first 16.
const uint8_t kKey[32] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 30, 31, 32 };

void cbcFlowLibrary(benchmark::State& state)
{
    auto in = packet();
    std::vector<uint8_t> out(kPacket);
    tapestry::AesCipher cipher;
    cipher.setKey(kKey, 0, false);
    for (auto _ : state) {
        uint8_t iv[16] = {};
        cipher.cbcEncrypt(iv, in.data(), kPacket / 16, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kPacket);
}

void cbcOpenSsl(benchmark::State& state)
{
    auto in = packet();
    std::vector<uint8_t> out(kPacket);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey, nullptr);
    // With padding off and whole blocks, EVP_EncryptUpdate puts out all 1,200 bytes and no final
    // call is needed.
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        uint8_t iv[16] = {};
        int written = 0;
        // The context carries the chaining value on from the last packet, so the IV is set again;
        // the null cipher and key keep the key schedule.
        EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(context, out.data(), &written, in.data(), kPacket);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * kPacket);
}

void hmacFlowLibrary(benchmark::State& state)
{
    auto in = packet();
    uint8_t mac[32];
    tapestry::HmacSha256 hmac;
    hmac.setKey(kKey, sizeof(kKey));
    for (auto _ : state) {
        // Starts a new message under the key set above, as the null-key EVP_MAC_init does in
        // hmacOpenSsl.
        hmac.reset();
        hmac.update(in.data(), kPacket);
        hmac.finish(mac);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(state.iterations() * kPacket);
}

void hmacOpenSsl(benchmark::State& state)
{
    auto in = packet();
    uint8_t mac[32];
    EVP_MAC* algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(algorithm);
    char digest[] = "SHA256";
    // A length of 0 makes OpenSSL measure the digest name itself.
    OSSL_PARAM params[]
        = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end() };
    EVP_MAC_init(context, kKey, sizeof(kKey), params);
    for (auto _ : state) {
        size_t length = 0;
        EVP_MAC_init(context, nullptr, 0, nullptr); // the same key, a new message
        EVP_MAC_update(context, in.data(), kPacket);
        EVP_MAC_final(context, mac, &length, sizeof(mac));
        benchmark::DoNotOptimize(mac);
    }
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(algorithm);
    state.SetBytesProcessed(state.iterations() * kPacket);
}

} // namespace

BENCHMARK(cbcFlowLibrary);
BENCHMARK(cbcOpenSsl);
BENCHMARK(hmacFlowLibrary);
BENCHMARK(hmacOpenSsl);
