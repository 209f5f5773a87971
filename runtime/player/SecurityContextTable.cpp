#include "runtime/player/SecurityContextTable.h"

#include "runtime/net/SecurityOrigin.h"
#include "runtime/player/SecurityContext.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// A granted entry is a URL ("http://host/...") or a bare domain pattern.
LumenString grantedPattern(const UrlResolution& entry)
{
    if (std::strstr(entry.url(), "://"))
        return entry.host();
    return LumenString(entry.url());
}

const char* text(const LumenString& string) { return string.length() ? string.buffer() : ""; }

} // namespace

void SecurityContextTable::remove(SecurityContext* context)
{
    m_contexts.erase(std::remove(m_contexts.begin(), m_contexts.end(), context), m_contexts.end());
    if (m_current == context)
        m_current = nullptr;
}

int32_t SecurityContextTable::domainCheck(const SecurityOrigin* requester, const SecurityOrigin* target,
    const std::vector<UrlResolution>& granted, const std::vector<const SecurityOrigin*>& permissionLists, bool)
{
    if (!requester || !target)
        return 0;
    LumenString host = requester->url.host();
    if (!host.length())
        return 0;
    LumenString targetHost = target->url.host();
    if (targetHost.equals(host))
        return 1;
    for (const UrlResolution& entry : granted) {
        if (domainPatternMatches(text(grantedPattern(entry)), text(host)))
            return 1;
    }
    for (const SecurityOrigin* origin : permissionLists) {
        for (const LumenString& pattern : origin->permissions) {
            if (domainPatternMatches(text(pattern), text(host)))
                return 1;
        }
    }
    return 0;
}

int32_t SecurityContextTable::urlAccessDecision(const SecurityContext* context, const UrlResolution& url)
{
    const SecurityOrigin* origin = context ? context->effectiveOrigin() : nullptr;
    if (!origin)
        return SecurityContext::kRefused;
    LumenString mine = origin->url.host();
    LumenString theirs = url.host();
    return mine.length() && mine.equals(theirs) ? SecurityContext::kAllowed : SecurityContext::kRefused;
}

void SecurityContextTable::violationMessage(const char*, const char*, bool, int32_t, int32_t) { }

} // namespace tapestry
