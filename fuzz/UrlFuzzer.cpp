// libFuzzer target: the URL parser, the joining of a reference to a base, ".." removal, the checks of
// a reported URL change, numeric-host normalisation, socket URLs, domains and the ASCII form of host
// names. The input is split at its first NUL into a base and a reference; the reference is also taken
// as UTF-16 code units for the host-name conversion. Nothing may crash, read outside the text or hang.
#include "runtime/net/Idna.h"
#include "runtime/net/IpAddress.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void readRecord(const tapestry::UrlResolution& url)
{
    std::string domain;
    url.getDomain(domain, false);
    url.getDomain(domain, true);
    tapestry::UrlResolution root;
    url.getSiteRoot(root);
    url.isAbsolute();
    (void)url.getHost();
    (void)url.getSite();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t split = text.find('\0');
    std::string base = split == std::string::npos ? std::string() : text.substr(0, split);
    std::string reference = split == std::string::npos ? text : text.substr(split + 1);
    reference = reference.substr(0, reference.find('\0'));

    tapestry::UrlResolution baseUrl(base.c_str());
    readRecord(baseUrl);
    tapestry::UrlResolution joined;
    joined.set(reference.c_str(), &baseUrl, true);
    readRecord(joined);
    tapestry::UrlResolution fromPath;
    fromPath.setFromPath(reference.c_str(), true, true);
    readRecord(fromPath);
    tapestry::combineUrl(base.c_str(), reference.c_str(), baseUrl.isAbsolute());

    // The checks of a URL a stream's provider reports, the base standing for the load's own URL.
    tapestry::UrlResolution::isRefusedUrlChange(reference.c_str(), base.c_str());
    tapestry::UrlResolution::isRefusedUrlChange(reference.c_str(), reference.c_str());
    tapestry::hasParentTraversal(reference.c_str(), true);

    std::string collapsed;
    tapestry::collapseDotSegments(reference.c_str(), collapsed);
    std::string normalized = reference;
    tapestry::normalizeUrlHost(normalized);
    std::string hostOnly = reference;
    tapestry::normalizeHostOnlyUrl(hostOnly);
    tapestry::getUrlDomain(reference.c_str(), false);
    tapestry::normalizeSocketUrl(reference.c_str(), false);
    std::string host;
    int32_t port = 0;
    tapestry::parseSocketUrl(reference.c_str(), "xmlsocket://", host, port);
    tapestry::IpAddress address;
    if (address.parse(reference, reference.size() && reference[0] == '['))
        address.format();

    std::vector<char16_t> units(size / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
        char buffer[1024];
        int32_t bufferSize = sizeof buffer;
        int32_t error = 0;
        tapestry::idnaToAscii(units.data(), static_cast<int32_t>(units.size()), buffer, &bufferSize, &error);
    }
    return 0;
}
