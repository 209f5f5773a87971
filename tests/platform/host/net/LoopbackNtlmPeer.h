#pragma once

// An NTLM server for the loopback HTTP server's handler. A request without an NTLM Authorization is
// refused with "WWW-Authenticate: NTLM"; a Type 1 message is answered with a Type 2 challenge (eight
// bytes of its own per connection, with target information, so that the client answers with
// NTLMv2) on a connection kept open; a Type 3 message is checked on the connection that carried
// the challenge: the user name (without case) and the domain must be the login's, and the NT
// response's proof must be HMAC-MD5 of the server challenge and the client's blob under the NTLMv2
// hash of the password (HMAC-MD5 of the NT hash, MD4 of the UTF-16LE password, over the upper-case
// user name and the domain). A right answer gets 200 with the body, any other a new refusal.

#include "tests/platform/host/net/LoopbackHttpServer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace tapestry::test {

class LoopbackNtlmPeer {
public:
    LoopbackNtlmPeer(std::string user, std::string domain, std::string password, std::string body)
        : m_user(std::move(user))
        , m_domain(std::move(domain))
        , m_password(std::move(password))
        , m_body(std::move(body))
    {
    }

    // Answers every Type 3 message with a new challenge instead of a verdict (a server that never
    // lets the client in).
    bool keepChallenging = false;

    HttpReply answer(const HttpRequestSeen& request)
    {
        std::vector<uint8_t> message = decodeMessage(request.header("Authorization"));
        uint32_t type = message.size() >= 12 && std::memcmp(message.data(), "NTLMSSP", 8) == 0 ? read32(message, 8) : 0;
        if (type == 1 || (type == 3 && keepChallenging))
            return challenge(request.connection);
        std::lock_guard<std::mutex> hold(m_lock);
        if (type == 3) {
            auto sent = m_challenges.find(request.connection);
            bool accepted = sent != m_challenges.end() && accepts(message, sent->second);
            m_verdicts.push_back(accepted);
            if (accepted)
                return HttpReply::make(200, m_body);
        }
        return HttpReply::make(401, "who?", "WWW-Authenticate: NTLM\r\n");
    }

    // What each Type 3 message came to, in order (true: accepted).
    std::vector<bool> verdicts() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_verdicts;
    }

    // A string as the messages carry it when Unicode is negotiated (the tests' names are ASCII).
    static std::vector<uint8_t> utf16(const std::string& text)
    {
        std::vector<uint8_t> out;
        for (char each : text) {
            out.push_back(static_cast<uint8_t>(each));
            out.push_back(0);
        }
        return out;
    }

private:
    static constexpr uint32_t kUnicode = 0x1;
    static constexpr uint32_t kRequestTarget = 0x4;
    static constexpr uint32_t kNtlm = 0x200;
    static constexpr uint32_t kTargetTypeDomain = 0x10000;
    static constexpr uint32_t kExtendedSecurity = 0x80000;
    static constexpr uint32_t kTargetInfo = 0x800000;

    static uint32_t read16(const std::vector<uint8_t>& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }
    static uint32_t read32(const std::vector<uint8_t>& bytes, size_t at)
    {
        return read16(bytes, at) | read16(bytes, at + 2) << 16;
    }
    static void put16(std::vector<uint8_t>& bytes, uint32_t value)
    {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void put32(std::vector<uint8_t>& bytes, uint32_t value)
    {
        put16(bytes, value & 0xffff);
        put16(bytes, value >> 16);
    }
    // A security buffer's bytes (length at `at`, offset at `at` + 4); empty when outside the message.
    static bool field(const std::vector<uint8_t>& message, size_t at, std::vector<uint8_t>& out)
    {
        if (message.size() < at + 8)
            return false;
        size_t length = read16(message, at);
        size_t offset = read32(message, at + 4);
        if (offset > message.size() || length > message.size() - offset)
            return false;
        out.assign(message.begin() + static_cast<std::ptrdiff_t>(offset),
            message.begin() + static_cast<std::ptrdiff_t>(offset + length));
        return true;
    }

    static std::vector<uint8_t> decodeMessage(const std::string& authorization)
    {
        if (authorization.size() <= 5 || strncasecmp(authorization.c_str(), "NTLM ", 5) != 0)
            return {};
        std::string text = authorization.substr(5);
        std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
        int length = EVP_DecodeBlock(
            out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        if (length < 0)
            return {};
        // The block decoder counts the padding as zero bytes.
        length -= static_cast<int>(std::count(text.end() - std::min<size_t>(text.size(), 2), text.end(), '='));
        out.resize(static_cast<size_t>(length));
        return out;
    }

    HttpReply challenge(int connection)
    {
        std::array<uint8_t, 8> nonce {};
        for (size_t i = 0; i < nonce.size(); ++i)
            nonce[i] = static_cast<uint8_t>(0x5a ^ (connection * 37 + static_cast<int>(i) * 11));
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_challenges[connection] = nonce;
        }
        std::vector<uint8_t> target = utf16(m_domain.empty() ? "COURSE" : m_domain);
        std::vector<uint8_t> info;
        put16(info, 2); // the domain's NetBIOS name
        put16(info, static_cast<uint32_t>(target.size()));
        info.insert(info.end(), target.begin(), target.end());
        put32(info, 0); // the end of the list
        constexpr uint32_t kHead = 48;
        std::vector<uint8_t> message = { 'N', 'T', 'L', 'M', 'S', 'S', 'P', 0 };
        put32(message, 2);
        put16(message, static_cast<uint32_t>(target.size()));
        put16(message, static_cast<uint32_t>(target.size()));
        put32(message, kHead);
        put32(message, kUnicode | kRequestTarget | kNtlm | kTargetTypeDomain | kExtendedSecurity | kTargetInfo);
        message.insert(message.end(), nonce.begin(), nonce.end());
        message.resize(message.size() + 8); // the context
        put16(message, static_cast<uint32_t>(info.size()));
        put16(message, static_cast<uint32_t>(info.size()));
        put32(message, kHead + static_cast<uint32_t>(target.size()));
        message.insert(message.end(), target.begin(), target.end());
        message.insert(message.end(), info.begin(), info.end());
        std::string text(4 * ((message.size() + 2) / 3) + 1, '\0');
        int length = EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(text.data()), message.data(), static_cast<int>(message.size()));
        text.resize(static_cast<size_t>(length));
        HttpReply reply = HttpReply::make(401, "", "WWW-Authenticate: NTLM " + text + "\r\n");
        // The answer is bound to this connection.
        reply.keepAlive = true;
        return reply;
    }

    std::string text(const std::vector<uint8_t>& bytes, bool unicode) const
    {
        std::string out;
        for (size_t i = 0; i < bytes.size(); i += unicode ? 2 : 1)
            out += static_cast<char>(bytes[i]);
        return out;
    }

    bool accepts(const std::vector<uint8_t>& message, const std::array<uint8_t, 8>& nonce) const
    {
        std::vector<uint8_t> nt;
        std::vector<uint8_t> domain;
        std::vector<uint8_t> user;
        if (!field(message, 20, nt) || !field(message, 28, domain) || !field(message, 36, user) || nt.size() <= 16
            || message.size() < 64)
            return false;
        bool unicode = (read32(message, 60) & kUnicode) != 0;
        if (strcasecmp(text(user, unicode).c_str(), m_user.c_str()) != 0 || text(domain, unicode) != m_domain)
            return false;

        std::vector<uint8_t> password = utf16(m_password);
        unsigned char ntHash[MD4_DIGEST_LENGTH];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        MD4(password.data(), password.size(), ntHash);
#pragma GCC diagnostic pop
        std::string upper = m_user;
        for (char& each : upper)
            each = static_cast<char>(std::toupper(static_cast<unsigned char>(each)));
        std::vector<uint8_t> identity = utf16(upper + m_domain);
        unsigned char v2Hash[EVP_MAX_MD_SIZE];
        unsigned int v2Length = 0;
        HMAC(EVP_md5(), ntHash, sizeof(ntHash), identity.data(), identity.size(), v2Hash, &v2Length);

        std::vector<uint8_t> proved(nonce.begin(), nonce.end());
        proved.insert(proved.end(), nt.begin() + 16, nt.end());
        unsigned char proof[EVP_MAX_MD_SIZE];
        unsigned int proofLength = 0;
        HMAC(EVP_md5(), v2Hash, static_cast<int>(v2Length), proved.data(), proved.size(), proof, &proofLength);
        return proofLength == 16 && std::memcmp(proof, nt.data(), 16) == 0;
    }

    std::string m_user;
    std::string m_domain;
    std::string m_password;
    std::string m_body;
    mutable std::mutex m_lock;
    // The challenge sent on each connection, by the server's connection number.
    std::map<int, std::array<uint8_t, 8>> m_challenges;
    std::vector<bool> m_verdicts;
};

} // namespace tapestry::test
