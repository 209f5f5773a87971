#pragma once

#include "runtime/net/UrlResolution.h"

#include <cstdint>
#include <vector>

namespace tapestry {

// A security origin (sandbox): its kind (0 to 5, compared by number), whether it is application
// content, its URL and the domains it grants access to. Contexts compare origins by identity first.
struct SecurityOrigin {
    int32_t kind = 0;
    bool isApplication = false;
    UrlResolution url;
    // Domains permitted to reach content of this origin ("*", "*.example.org" or a host).
    std::vector<LumenString> permissions;

    bool hasUrl() const { return !url.isEmpty(); }
};

// Whether a domain pattern ("*", "*.suffix" or a host, without regard to ASCII case) admits a host.
bool domainPatternMatches(const char* pattern, const char* host);

} // namespace tapestry
