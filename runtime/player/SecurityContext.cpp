/*
 * Answers what identity a piece of content has and what it may reach. The sandbox type, the
 * delegate, the exactSettings choice and the access decisions start from governingOrigin, which
 * picks one of two origins by content version, so changing the version or the origins can change
 * them all. canAccess gives a yes or no between two contexts, and classifyAccess builds on it to
 * give a numbered class for reading content. Origins are plain pointers that several contexts can
 * share, so a setting stored on an origin through one context is seen by the others it governs.
 */
#include "runtime/player/SecurityContext.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContextTable.h"

namespace tapestry {

namespace {

// Parent chains are built by the table and end; the walk is bounded in case one loops.
constexpr int32_t kMaxChainLength = 256;

} // namespace

SecurityContext::SecurityContext(SecurityContextTable* table, ScriptPlayer* movie, const char* url,
    int32_t contentVersion, bool usesBytecodeVm, bool provisional, SecurityOrigin* primary, SecurityOrigin* secondary)
    : m_usesBytecodeVm(usesBytecodeVm)
    , m_provisional(provisional)
    , m_primary(primary)
    , m_secondary(secondary)
    , m_table(table)
    , m_movie(movie)
{
    m_url.set(url);
    // The version left at 0 does not hand such content to its secondary origin, because
    // governingOrigin tests isApplication before the version.
    if (!(primary && primary->isApplication && contentVersion <= 6))
        m_contentVersion = contentVersion;
    m_exactSettings = primary && primary->exactMatch;
    if (m_table)
        m_table->add(this);
}

SecurityContext::~SecurityContext()
{
    // The table pointer is null once the table has been destroyed, so a context that outlives it
    // does not touch the old list.
    if (m_table)
        m_table->remove(this);
}

void SecurityContext::setImport(const char* importUrl)
{
    m_import = true;
    m_importUrl.set(importUrl);
}

const UrlResolution& SecurityContext::getFinalUrlResolution() const
{
    const SecurityContext* context = this;
    for (int32_t steps = 0; context->m_parent && steps < kMaxChainLength; ++steps)
        context = context->m_parent;
    return context->m_import ? context->m_importUrl : context->m_url;
}

SecurityOrigin* SecurityContext::governingOrigin() const
{
    // Version 6 content with an ordinary primary origin is governed by the secondary one, version
    // 7 by the primary. The result can be null, so callers test it.
    bool own = (m_primary && m_primary->isApplication) || m_contentVersion >= 7;
    return own ? m_primary : m_secondary;
}

int32_t SecurityContext::getSandboxType() const
{
    const SecurityOrigin* origin = governingOrigin();
    if (!origin)
        return kSandboxRemote;
    // An origin marked as the application's is of the application sandbox, whatever kind it was
    // made with (the table's application context has an origin of kind 0).
    return origin->isApplication ? kSandboxApplication : origin->kind;
}

const char* SecurityContext::getSandboxTypeName() const
{
    // Without an origin the name is null, although getSandboxType answers remote in that case.
    return governingOrigin() ? sandboxKindName(getSandboxType()) : nullptr;
}

SecurityOrigin* SecurityContext::getOrigin(int32_t which) const
{
    if (which == 1)
        return m_secondary;
    if (which == 2)
        return m_primary;
    return governingOrigin();
}

bool SecurityContext::isApplicationContent() const { return m_primary && m_primary->isApplication; }

const SandboxDelegate* SecurityContext::getAccessDelegate() const
{
    const SecurityOrigin* origin = governingOrigin();
    return origin ? origin->delegate : nullptr;
}

bool SecurityContext::canAccess(const SecurityContext* target, bool report) const
{
    if (target == this)
        return true;
    if (!target)
        return false;
    // Tested before any origin is looked at, so an override of 1 lets in even a context without an
    // origin. The identity test comes earlier still, so an override cannot shut a context out of
    // itself.
    if (target->m_accessOverride != 0)
        return target->m_accessOverride == 1;
    const SecurityOrigin* mine = governingOrigin();
    const SecurityOrigin* theirs = target->governingOrigin();
    if (!mine)
        return false;
    if (target->m_open && theirs && (mine->isApplication || !theirs->isApplication))
        return true;
    // The first list holds for the target alone, the second for whatever shares its governing
    // origin.
    std::vector<const AllowList*> lists { &target->m_allowList };
    if (theirs)
        lists.push_back(&theirs->allowList);
    return mine->canAccess(theirs, lists, report);
}

int32_t SecurityContext::classifyAccess(const SecurityContext* target) const
{
    if (!target)
        return 2;
    if (target->m_accessOverride != 0)
        return target->m_accessOverride;
    if (!target->m_open)
        return canAccess(target, true) ? 1 : 2;
    if (getSandboxType() == kSandboxLocalWithNetwork && target->getSandboxType() != kSandboxRemote)
        return 5;
    CorePlayer* player = m_table ? m_table->player() : nullptr;
    if (!player)
        return 2;
    const char* url = target->m_url.url();
    return player->checkLoadAllowedNow(const_cast<SecurityContext*>(this), url ? url : "");
}

bool SecurityContext::mayChangeGlobalState(const SecurityContext* accessor, const SecurityContext* target)
{
    // Two version 8 contexts without the bytecode VM pass with no origin check; versions 8 and 9
    // go on to canAccess, where a null target is refused.
    if (accessor && target && !accessor->m_usesBytecodeVm && !target->m_usesBytecodeVm
        && accessor->m_contentVersion <= 8 && target->m_contentVersion <= 8)
        return true;
    return accessor && accessor->canAccess(target, true);
}

bool SecurityContext::getExactSettings() const
{
    // The limit here is 8, not the 7 of governingOrigin: version 7 content is governed by its
    // primary origin but still keeps this choice on that origin.
    if (m_contentVersion >= 8)
        return m_exactSettings;
    const SecurityOrigin* origin = governingOrigin();
    return origin ? origin->exactSettings : m_exactSettings;
}

bool SecurityContext::setExactSettings(bool exact)
{
    // Once locked, even setting the value it already has returns false.
    if (isExactSettingsLocked())
        return false;
    SecurityOrigin* origin = governingOrigin();
    if (m_contentVersion >= 8 || !origin)
        m_exactSettings = exact;
    else
        origin->exactSettings = exact;
    return true;
}

bool SecurityContext::isExactSettingsLocked() const
{
    const SecurityOrigin* origin = governingOrigin();
    if (m_contentVersion >= 8 || !origin)
        return m_exactSettingsLocked;
    return origin->exactSettingsLocked;
}

void SecurityContext::lockExactSettings()
{
    SecurityOrigin* origin = governingOrigin();
    // This condition has to stay the same as in setExactSettings and isExactSettingsLocked;
    // otherwise the lock would land where the other two do not look.
    if (m_contentVersion >= 8 || !origin)
        m_exactSettingsLocked = true;
    else
        origin->exactSettingsLocked = true;
}

} // namespace tapestry
