// A cross-domain policy file and the site's meta-policy. Input: one control byte, then the text. The
// control byte picks the file's URL (the site's root file or one in a folder, over http, https or
// ftp), whether a response-header meta-policy (the text's first line) is applied first, and the
// content type. The text is parsed as a policy document; its grants are asked about fixed requesters
// and header names, its folder about fixed targets, and the meta-policy decides whether it counts.
// The helpers that read a grant's parts (header lists, host names) and the folder of a URL read the
// text too. Every input must end in a valid or invalid file, never a crash, a read outside the input
// or a hang.

#include "PolicyFuzzSupport.h"
#include "runtime/net/PolicyFile.h"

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
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const kUrls[] = { "http://a.example/crossdomain.xml", "https://a.example/crossdomain.xml",
        "ftp://a.example/crossdomain.xml", "http://a.example/folder/policy.xml" };
    static const char* const kTypes[] = { "text/x-cross-domain-policy", "text/plain", "application/xml", "" };
    tapestry::fuzz::CheckingPolicyLog log;
    tapestry::PolicyOrigin origin;
    tapestry::PolicyFile file(&origin, kUrls[control & 3], false, &log);
    file.contentType = kTypes[(control >> 2) & 3];
    if (control & 0x10) {
        size_t line = text.find('\n');
        file.applyHeaderMetaPolicy(text.substr(0, line));
        if (line != std::string::npos)
            text.erase(0, line + 1);
    }
    const bool valid = file.parse(text);
    if (!valid) {
        check(file.grantList(tapestry::PolicyFile::kAccessGrants).empty());
        check(file.grantList(tapestry::PolicyFile::kHeaderGrants).empty());
    }
    for (const char* requester : { "b.example", "www.b.example", "10.0.0.1", "*" }) {
        for (bool secure : { false, true }) {
            (void)file.grants(tapestry::PolicyFile::kAccessGrants, requester, secure, {});
            (void)file.grants(tapestry::PolicyFile::kHeaderGrants, requester, secure, { "X-Token", "SOAPAction" });
        }
    }
    for (const char* target :
        { "http://a.example/folder/x.txt", "http://a.example/%2e%2e/x", "https://a.example:443/" })
        (void)file.covers(target);
    if (valid) {
        file.state = tapestry::PolicyFile::kValid;
        if (!file.acceptByMetaPolicy())
            check(file.state == tapestry::PolicyFile::kRejected);
    }
    check(origin.urlPolicy.value >= 0 && origin.urlPolicy.value <= 5);

    std::vector<std::string> patterns;
    if (tapestry::parsePolicyHeaderList(text.substr(0, 256), patterns))
        check(!patterns.empty());
    (void)tapestry::isPolicyHostName(text.substr(0, 256));
    std::string url = "http://a.example/" + text.substr(0, 512);
    const std::string directory = tapestry::policyDirectoryOf(url);
    check(!directory.empty() && directory.back() == '/');
    (void)tapestry::policyLocationFor(url, 0);
    (void)tapestry::policyOriginKey(url);
    return 0;
}
