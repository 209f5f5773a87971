/*
 * Checks the AES, SHA-256, HMAC and random number classes against published vectors, the openssl
 * program and plain 64-bit arithmetic. Byte strings are written as hex text and results are turned
 * back into hex, so a failure prints readable values. Beside the right answers, the tests fix the
 * state rules: which calls are refused, whether a refusal leaves the object usable, and what a
 * reset or a copy carries over.
 */
#include "runtime/rtmfp/FlowCrypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// Reads two digits at a time; a last unpaired digit is dropped, and text that is not hex makes
// std::stoul throw.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes lower-case digits, since the results are compared as text with lower-case expected
// strings.
std::string toHex(const uint8_t* bytes, size_t n)
{
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Takes the characters without a terminating zero, which would otherwise become part of the hashed
// message.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// FIPS-197 Appendices B and C: each key size one way and back.
TEST(AesCipherTest, BlocksMatchThePublishedExamples)
{
    struct Case {
        const char* key;
        // Code 0 goes with a 16-byte key, 1 with 24 bytes and 2 with 32. setKey gets no length, so
        // the code alone tells it how many bytes to read.
        uint32_t sizeCode;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        { "2b7e151628aed2a6abf7158809cf4f3c", 0, "3243f6a8885a308d313198a2e0370734",
            "3925841d02dc09fbdc118597196a0b32" },
        { "000102030405060708090a0b0c0d0e0f", 0, "00112233445566778899aabbccddeeff",
            "69c4e0d86a7b0430d8cdb78070b4c55a" },
        { "000102030405060708090a0b0c0d0e0f1011121314151617", 1, "00112233445566778899aabbccddeeff",
            "dda97ca4864cdfe06eaf70a0ec0d7191" },
        { "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 2, "00112233445566778899aabbccddeeff",
            "8ea2b7ca516745bfeafc49904b496089" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto key = fromHex(c.key);
        auto plain = fromHex(c.plain);
        // The last argument of setKey fixes the direction, so going both ways takes two objects.
        AesCipher encryptor, decryptor;
        ASSERT_TRUE(encryptor.setKey(key.data(), c.sizeCode, false));
        ASSERT_TRUE(decryptor.setKey(key.data(), c.sizeCode, true));
        EXPECT_FALSE(encryptor.isDecryptor());
        EXPECT_TRUE(decryptor.isDecryptor());
        uint8_t block[16];
        ASSERT_TRUE(encryptor.encryptBlock(plain.data(), block));
        EXPECT_EQ(toHex(block, 16), c.cipher);
        // In place.
        ASSERT_TRUE(decryptor.decryptBlock(block, block));
        EXPECT_EQ(toHex(block, 16), c.plain);
    }
}

TEST(AesCipherTest, RefusesBadKeysAndTheWrongDirection)
{
    uint8_t key[32] = {};
    uint8_t block[16] = {};
    AesCipher cipher;
    EXPECT_FALSE(cipher.encryptBlock(block, block)); // no key yet
    EXPECT_FALSE(cipher.setKey(key, 3, false));
    EXPECT_FALSE(cipher.setKey(nullptr, 0, false));
    EXPECT_FALSE(cipher.hasKey());
    ASSERT_TRUE(cipher.setKey(key, 0, true));
    // A key set for decryption refuses both single-block and CBC encryption.
    EXPECT_FALSE(cipher.encryptBlock(block, block));
    uint8_t iv[16] = {};
    EXPECT_FALSE(cipher.cbcEncrypt(iv, block, 1, block));
    EXPECT_FALSE(cipher.decryptBlock(nullptr, block));
    // A refused new key keeps the old one.
    EXPECT_FALSE(cipher.setKey(key, 7, false));
    EXPECT_TRUE(cipher.hasKey());
    // The old direction is kept along with the old key: the refused call asked for encryption, yet
    // decryption still works.
    EXPECT_TRUE(cipher.decryptBlock(block, block));
}

// NIST SP 800-38A F.2.1, and the chain carried across calls in the IV buffer.
TEST(AesCipherTest, CbcChainsAcrossCalls)
{
    auto key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    auto plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const std::string expected = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2";
    AesCipher encryptor, decryptor;
    ASSERT_TRUE(encryptor.setKey(key.data(), 0, false));
    ASSERT_TRUE(decryptor.setKey(key.data(), 0, true));

    uint8_t iv[16];
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<uint8_t>(i);
    uint8_t whole[32];
    ASSERT_TRUE(encryptor.cbcEncrypt(iv, plain.data(), 2, whole));
    EXPECT_EQ(toHex(whole, 32), expected);
    // cbcEncrypt leaves the last ciphertext block in iv, here the second 16 bytes of the output,
    // ready to chain into the next call.
    EXPECT_EQ(toHex(iv, 16), expected.substr(32));

    // The previous call overwrote iv, so the starting value must be restored before the same
    // message is encrypted again.
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<uint8_t>(i);
    uint8_t pieces[32];
    ASSERT_TRUE(encryptor.cbcEncrypt(iv, plain.data(), 1, pieces));
    // Passing iv on untouched is what joins the two calls. With the starting value restored in
    // between, the second block would differ from the expected text.
    ASSERT_TRUE(encryptor.cbcEncrypt(iv, plain.data() + 16, 1, pieces + 16));
    EXPECT_EQ(toHex(pieces, 32), expected);
    uint8_t unchanged[16];
    std::copy(iv, iv + 16, unchanged);
    // Zero blocks counts as success and must leave the chain value as it was.
    EXPECT_TRUE(encryptor.cbcEncrypt(iv, plain.data(), 0, pieces));
    EXPECT_EQ(toHex(iv, 16), toHex(unchanged, 16));

    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<uint8_t>(i);
    uint8_t back[32];
    // Decryption chains on the ciphertext, so iv must again end as the last ciphertext block and
    // not as plaintext.
    ASSERT_TRUE(decryptor.cbcDecrypt(iv, whole, 1, back));
    ASSERT_TRUE(decryptor.cbcDecrypt(iv, whole + 16, 1, back + 16));
    EXPECT_EQ(toHex(back, 32), toHex(plain.data(), 32));
    EXPECT_EQ(toHex(iv, 16), expected.substr(32));
}

TEST(Sha256ContextTest, DigestsAndTheFinishedAndFailedRules)
{
    uint8_t digest[32];
    auto abc = bytesOf("abc");
    ASSERT_TRUE(sha256Digest(abc.data(), 3, digest));
    EXPECT_EQ(toHex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A null pointer is accepted when the length is 0 and gives the digest of the empty message;
    // with a length of 1 it is refused.
    ASSERT_TRUE(sha256Digest(nullptr, 0, digest));
    EXPECT_EQ(toHex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_FALSE(sha256Digest(nullptr, 1, digest));

    Sha256Context context;
    EXPECT_TRUE(context.update("a", 1));
    EXPECT_TRUE(context.update(nullptr, 0));
    // This refusal does not spoil the context: the next update succeeds and the digest is still
    // that of "abc".
    EXPECT_FALSE(context.update(nullptr, 2));
    EXPECT_TRUE(context.update("bc", 2));
    Sha256Context copy;
    // The copy is taken before finish, so it holds the absorbed bytes and can be finished on its
    // own to the same digest.
    ASSERT_TRUE(copy.copyFrom(&context));
    ASSERT_TRUE(context.finish(digest));
    EXPECT_EQ(digest[0], 0xba);
    uint8_t again[32] = {};
    ASSERT_TRUE(context.finish(again)); // every call writes the digest
    EXPECT_EQ(toHex(again, 32), toHex(digest, 32));
    ASSERT_TRUE(copy.finish(again));
    EXPECT_EQ(toHex(again, 32), toHex(digest, 32));

    // Adding data after finish puts the context into a failed state. From then on update and
    // finish are refused, and so is copying from it, until reset clears the state.
    EXPECT_FALSE(context.update("d", 1));
    EXPECT_TRUE(context.isFailed());
    EXPECT_FALSE(context.finish(digest));
    EXPECT_FALSE(context.update("d", 1));
    EXPECT_FALSE(copy.copyFrom(&context));
    EXPECT_FALSE(copy.copyFrom(nullptr));
    ASSERT_TRUE(context.reset());
    EXPECT_TRUE(context.update("abc", 3));
    EXPECT_TRUE(context.finish(digest));
    EXPECT_EQ(digest[31], 0xad);
}

// Against the openssl program on bytes fed in uneven pieces.
TEST(Sha256ContextTest, MatchesTheOpensslProgram)
{
    // The fixed seed gives the same 5000 bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(217);
    std::vector<uint8_t> data(5000);
    for (auto& b : data)
        b = static_cast<uint8_t>(random());
    // mkstemp replaces the X characters in place, so the path must be a writable array.
    char path[] = "/tmp/flowsha256XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    std::string command = std::string("openssl dgst -sha256 -r ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    bool read = fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    // The file is removed before the skip below, so a machine without the program is not left with
    // it.
    unlink(path);
    // popen starts a shell, which can succeed even when the program is missing. The missing output
    // line is what shows that.
    if (!read)
        GTEST_SKIP() << "the openssl program is not available";

    Sha256Context context;
    size_t at = 0;
    // The pieces are 1, 4, 13, 40, 121, 364, 1093 and 3280 bytes, then the remaining 84. They
    // start and end inside 64-byte blocks, which exercises the buffering of partial blocks.
    for (size_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
        size_t n = std::min(piece, data.size() - at);
        ASSERT_TRUE(context.update(data.data() + at, static_cast<uint32_t>(n)));
        at += n;
    }
    uint8_t digest[32];
    ASSERT_TRUE(context.finish(digest));
    // With -r the line begins with the digest, 64 hex digits, followed by the file name.
    EXPECT_EQ(std::string(line).substr(0, 64), toHex(digest, 32));
}

// RFC 4231 test cases 1 to 7 (case 5 compares the truncated 128 bits).
TEST(HmacSha256Test, MatchesRfc4231)
{
    struct Case {
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        const char* mac;
    };
    const std::vector<Case> cases = {
        { std::vector<uint8_t>(20, 0x0b), bytesOf("Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        { fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
            "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b" },
        { std::vector<uint8_t>(20, 0x0c), bytesOf("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b" },
        { std::vector<uint8_t>(131, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
        { std::vector<uint8_t>(131, 0xaa),
            bytesOf("This is a test using a larger than block-size key and a larger than block-size data. The key "
                    "needs to be hashed before being used by the HMAC algorithm."),
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2" },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Case& c = cases[i];
        std::string expected = c.mac;
        uint8_t mac[32];
        ASSERT_TRUE(hmacSha256Digest(c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(),
            static_cast<uint32_t>(c.data.size()), mac));
        // Only as many digits as the case lists are compared: 64 in general, 32 for the truncated
        // one.
        EXPECT_EQ(toHex(mac, 32).substr(0, expected.size()), expected);

        // The keyed object gives the same for each message after a reset.
        HmacSha256 hmac;
        ASSERT_TRUE(hmac.setKey(c.key.data(), static_cast<uint32_t>(c.key.size())));
        for (int round = 0; round < 2; ++round) {
            // Splitting after 5 bytes suits each case, since the shortest message, "Hi There", has
            // 8.
            ASSERT_TRUE(hmac.update(c.data.data(), 5));
            ASSERT_TRUE(hmac.update(c.data.data() + 5, static_cast<uint32_t>(c.data.size() - 5)));
            ASSERT_TRUE(hmac.finish(mac));
            EXPECT_EQ(toHex(mac, 32).substr(0, expected.size()), expected);
            // reset keeps the key, so the second round runs without another setKey.
            ASSERT_TRUE(hmac.reset());
        }
    }
    HmacSha256 hmac;
    EXPECT_FALSE(hmac.setKey(nullptr, 4));
    // An empty key is valid, and its pointer may then be null.
    EXPECT_TRUE(hmac.setKey(nullptr, 0));
}

TEST(RandomSourceTest, ReadsTheDeviceOrFallsBack)
{
    RandomSource system;
    EXPECT_TRUE(system.isOpen());
    // Expects one of the default devices to open, so this part depends on the machine running it.
    EXPECT_FALSE(system.usesFallback());
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_TRUE(system.fill(a, sizeof(a)));
    ASSERT_TRUE(system.fill(b, sizeof(b)));
    EXPECT_NE(toHex(a, 64), toHex(b, 64));

    // The second path is tried when the first does not open, and that still counts as a real
    // device.
    RandomSource second("/nonexistent/urandom", "/dev/urandom");
    EXPECT_FALSE(second.usesFallback());
    EXPECT_TRUE(second.fill(a, 16));

    // Neither device opens: the generator still answers.
    RandomSource fallback("/nonexistent/urandom", "/nonexistent/random");
    EXPECT_TRUE(fallback.usesFallback());
    EXPECT_TRUE(fallback.isOpen());
    ASSERT_TRUE(fallback.fill(a, sizeof(a)));
    ASSERT_TRUE(fallback.fill(b, sizeof(b)));
    // Two fills in a row must differ, so the generator's state has to advance between calls.
    EXPECT_NE(toHex(a, 64), toHex(b, 64));

    // A device that ends gives a short read, which fails.
    SystemRandomReader empty("/dev/null", nullptr);
    EXPECT_TRUE(empty.isOpen());
    EXPECT_FALSE(empty.fill(a, 8));
    EXPECT_TRUE(empty.fill(a, 0));
}

TEST(ParkMillerGeneratorTest, MinimalStandardSequence)
{
    ParkMillerGenerator generator(1);
    EXPECT_EQ(generator.next(), 16807);
    // 16807 squared is 282475249, still below the modulus 2^31 - 1, so no reduction has taken
    // place yet.
    EXPECT_EQ(generator.next(), 16807 * 16807);
    // The ten-thousandth value from seed 1 is the published check value of the minimal standard.
    generator.setSeed(1);
    int32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = generator.next();
    EXPECT_EQ(value, 1043618065);
    // Against 64-bit arithmetic from a large state.
    generator.setSeed(0x7FFFFFFE);
    int64_t state = 0x7FFFFFFE;
    for (int i = 0; i < 1000; ++i) {
        // The product stays below 2^46, so it cannot overflow 64 bits.
        state = state * 16807 % 0x7FFFFFFF;
        ASSERT_EQ(generator.next(), state);
    }
}

} // namespace
} // namespace tapestry
