/*
 * Decides whether a host falls under a permission pattern, trying the bare wildcard, then the
 * subdomain wildcard, then a whole-name comparison.
 */
#include "runtime/net/SecurityOrigin.h"

#include <strings.h>

#include <cstring>

namespace tapestry {

bool domainPatternMatches(const char* pattern, const char* host)
{
    if (!pattern || !host || !*host)
        return false;
    if (std::strcmp(pattern, "*") == 0)
        return true;
    if (pattern[0] == '*' && pattern[1] == '.') {
        const char* suffix = pattern + 1; // ".example.org"
        size_t hostLength = std::strlen(host);
        size_t suffixLength = std::strlen(suffix);
        if (strcasecmp(host, suffix + 1) == 0)
            return true;
        // The suffix keeps its leading dot, so "*.example.org" admits "a.example.org" but not
        // "badexample.org".
        return hostLength > suffixLength && strcasecmp(host + hostLength - suffixLength, suffix) == 0;
    }
    return strcasecmp(pattern, host) == 0;
}

} // namespace tapestry
