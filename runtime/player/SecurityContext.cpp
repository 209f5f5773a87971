#include "runtime/player/SecurityContext.h"

#include "runtime/net/SecurityOrigin.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/telemetry/PlayerDebugger.h"

namespace tapestry {

namespace {

bool isApplicationOrigin(const SecurityOrigin* origin) { return origin && origin->isApplication; }

// Redirect chains are built by the loaders and end; the walk is bounded in case one loops.
constexpr int32_t kMaxChainLength = 256;

} // namespace

SecurityContext::SecurityContext(SecurityContextTable* table, ScriptPlayer* movie, const char* url,
    int32_t contentVersion, uint8_t scriptKind, bool sameOriginRestriction, const SecurityOrigin* primary,
    const SecurityOrigin* secondary)
    : m_sameOriginRestriction(sameOriginRestriction)
    , m_scriptKind(scriptKind)
    , m_primary(primary)
    , m_secondary(secondary)
    , m_table(table)
    , m_movie(movie)
{
    m_sourceUrl.setUrl(url);
    if (!(isApplicationOrigin(primary) && contentVersion <= 6)) {
        m_contentVersion = contentVersion;
        m_newRules = contentVersion > 7;
    }
    if (m_table)
        m_table->add(this);
}

SecurityContext::~SecurityContext()
{
    if (m_table)
        m_table->remove(this);
}

void SecurityContext::setRedirect(const char* url)
{
    m_redirectedUrl.setUrl(url);
    m_useRedirect = url != nullptr;
}

const SecurityContext* SecurityContext::chainEnd() const
{
    const SecurityContext* context = this;
    for (int32_t steps = 0; context->m_chained && context->m_next && steps < kMaxChainLength; ++steps)
        context = context->m_next;
    return context;
}

const UrlResolution& SecurityContext::getFinalUrlResolution() const
{
    const SecurityContext* last = chainEnd();
    return last->m_useRedirect ? last->m_redirectedUrl : last->m_sourceUrl;
}

const UrlResolution& SecurityContext::getSourceUrlAtEnd() const { return chainEnd()->m_sourceUrl; }

bool SecurityContext::usesOwnOrigin() const { return isApplicationOrigin(m_primary) || m_contentVersion > 6; }

const SecurityOrigin* SecurityContext::effectiveOrigin() const { return usesOwnOrigin() ? m_primary : m_secondary; }

int32_t SecurityContext::getSandboxType() const
{
    const SecurityOrigin* origin = effectiveOrigin();
    return origin ? origin->kind : 0;
}

const SecurityOrigin* SecurityContext::getOrigin(int32_t which) const
{
    if (which == 1)
        return m_secondary;
    if (which == 2)
        return m_primary;
    return effectiveOrigin();
}

bool SecurityContext::isApplicationContent() const { return isApplicationOrigin(m_primary); }

bool SecurityContext::denyAndReport(
    const SecurityContext* target, bool report, int32_t code, bool withMessage, bool targetFirst) const
{
    if (!report || !m_table)
        return false;
    const SecurityContext* first = targetFirst ? target : this;
    const SecurityContext* second = targetFirst ? this : target;
    PlayerDebugger* debugger = m_table->debugger();
    if (debugger && debugger->isEnabled() && debugger->isConnected()) {
        debugger->sendNotice(PlayerDebugger::kSecurityViolationNotice);
        debugger->sendSecurityViolation(code, first->m_sourceUrl.url(), second->m_sourceUrl.url());
    }
    if (withMessage) {
        const SecurityOrigin* origin = second->effectiveOrigin();
        bool originUrl = origin && origin->hasUrl();
        const char* secondUrl = originUrl ? origin->url.url() : second->getSourceUrlAtEnd().url();
        m_table->violationMessage(
            first->getFinalUrl(), secondUrl, originUrl, first->m_contentVersion, second->m_contentVersion);
    }
    return false;
}

bool SecurityContext::canAccess(const SecurityContext* target, bool report) const
{
    if (target == this)
        return true;
    if (!target)
        return false;
    if (target->m_accessOverride != kNoOverride)
        return target->m_accessOverride == kAllowed;

    bool oldRules = !isApplicationOrigin(m_primary) && !isApplicationOrigin(target->m_primary) && m_contentVersion <= 6
        && target->m_contentVersion <= 6;
    const SecurityOrigin* mine = oldRules ? m_secondary : m_primary;
    const SecurityOrigin* theirs = oldRules ? target->m_secondary : target->m_primary;
    if (!mine || !theirs)
        return false;

    if (mine == theirs) {
        if (mine->kind == 1 && m_sameOriginRestriction && !m_restrictionLifted)
            return denyAndReport(target, report, kCrossOrigin, true, false);
        return true;
    }
    if (isApplicationOrigin(m_primary))
        return true;
    if (isApplicationOrigin(target->m_primary))
        return denyAndReport(target, report, kApplicationContent, false, false);
    if (target->m_open)
        return true;

    auto domainCheck = [&] {
        std::vector<const SecurityOrigin*> permissionLists;
        if (target->m_contentVersion <= 7)
            permissionLists.push_back(theirs);
        return m_table && m_table->domainCheck(mine, theirs, target->m_granted, permissionLists, report) != 0;
    };

    int32_t kind = mine->kind;
    int32_t targetKind = theirs->kind;
    if (kind == 3 && targetKind == 5)
        return m_crossKindAllowance ? true : denyAndReport(target, report, kCrossOrigin, false, false);
    if (kind == 3)
        return true;
    if (kind == 1 && targetKind == 0)
        return denyAndReport(target, report, kCrossOrigin, true, false);
    if ((kind == 2 && targetKind == 1) || (kind == 1 && targetKind == 2))
        return denyAndReport(target, report, kCrossOrigin, false, false);
    if (kind == 0 && targetKind == 1) {
        // Local content never reaches network content, even where the domains would agree; only
        // that case is worth a report.
        if (domainCheck())
            return denyAndReport(target, report, kCrossOrigin, true, true);
        return false;
    }
    return domainCheck();
}

int32_t SecurityContext::classifyAccess(const SecurityContext* target) const
{
    if (!target)
        return kRefused;
    if (target->m_accessOverride != kNoOverride)
        return target->m_accessOverride;
    if (!target->m_open)
        return canAccess(target, true) ? kAllowed : kRefused;
    const SecurityOrigin* mine = effectiveOrigin();
    const SecurityOrigin* theirs = target->effectiveOrigin();
    if (mine && mine->kind == 2 && theirs && theirs->kind != 0)
        return kOpenTargetFromKind2;
    return m_table ? m_table->urlAccessDecision(this, target->m_sourceUrl) : kRefused;
}

} // namespace tapestry
