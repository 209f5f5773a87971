// The reply of a socket policy server. Input: one control byte, then the reply's bytes. The control
// byte picks the policy location (the master port over "xmlsocket://" or "tlssocket://", or a high
// port) and the size of the chunks the reply arrives in. The chunks go through the reply's bounds and
// its early test; a complete reply is parsed as a socket policy file, whose grants are asked about
// fixed requesters and ports. The markup tokenizer also reads the bytes on its own, as 8-bit text and as
// 16-bit units, and the port-list reader takes the text. Every input must end in an answer, never a crash, a read
// outside the input or a hang.

#include "PolicyFuzzSupport.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/net/XmlTokenizer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using tapestry::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    static const char* const kLocations[] = { "xmlsocket://a.example:843", "tlssocket://a.example:843",
        "xmlsocket://a.example:8080", "xmlsocket://127.0.0.1:1024" };
    static const size_t kChunks[] = { 1, 7, 512, 65536 };
    const size_t chunk = kChunks[(control >> 2) & 3];

    tapestry::SocketPolicyReply reply;
    tapestry::SocketPolicyReply::Step step = tapestry::SocketPolicyReply::kMore;
    for (size_t at = 0; at < length && step == tapestry::SocketPolicyReply::kMore; at += chunk)
        step = reply.append(bytes + at, std::min(chunk, length - at));
    check(reply.text().size() < tapestry::SocketPolicyReply::kMaxBytes);
    if (step == tapestry::SocketPolicyReply::kMore || step == tapestry::SocketPolicyReply::kComplete) {
        tapestry::fuzz::CheckingPolicyLog log;
        tapestry::PolicyOrigin origin;
        tapestry::PolicyFile file(&origin, kLocations[control & 3], false, &log);
        check(file.isSocket());
        file.serverAddress.parse((control & 0x10) ? "127.0.0.1" : "192.0.2.1", false);
        const bool valid = file.parse(reply.text());
        if (!valid)
            check(file.grantList(tapestry::PolicyFile::kAccessGrants).empty());
        for (const tapestry::PolicyGrant& grant : file.grantList(tapestry::PolicyFile::kAccessGrants)) {
            check(!grant.ports.empty());
            for (const tapestry::PortRange& range : grant.ports)
                check(range.any || (range.low >= 1 && range.low <= range.high && range.high <= 65535));
        }
        for (int32_t port : { 80, 843, 1023, 1024, 5000, 65535 }) {
            const bool granted = file.grants(tapestry::PolicyFile::kAccessGrants, "b.example", true, {}, port);
            if (port < 1024 && file.port() >= 1024)
                check(!granted);
        }
    }

    // The tokenizer alone, at both attribute rules.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    for (int32_t version : { 6, 7 }) {
        tapestry::XmlTokenizer tokenizer;
        tokenizer.setInput(text, version, (control & 0x20) != 0, true);
        tapestry::XmlToken token;
        int32_t status;
        size_t tokens = 0;
        while ((status = tokenizer.read(token)) == tapestry::kXmlToken)
            check(++tokens <= length);
        check(status >= tapestry::kXmlBadValue && status <= tapestry::kXmlEnd);
    }
    // The 16-bit reading of the same bytes, two to a unit.
    std::u16string units(length / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    for (int32_t version : { 6, 7 }) {
        tapestry::XmlTokenizer16 tokenizer;
        tokenizer.setInput(units.data(), units.size(), version, (control & 0x80) != 0, true);
        tapestry::XmlToken16 token;
        int32_t status;
        size_t tokens = 0;
        while ((status = tokenizer.read(token)) == tapestry::kXmlToken) {
            check(++tokens <= units.size());
            check(token.offset + token.length <= units.size());
        }
        check(status >= tapestry::kXmlBadValue && status <= tapestry::kXmlEnd);
    }
    std::vector<tapestry::PortRange> ranges;
    (void)tapestry::parsePolicyPortList(text.substr(0, 256), (control & 0x40) ? 843 : 8080, ranges);
    return 0;
}
