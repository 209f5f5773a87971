/*
 * Finds or makes the security context for a URL and owns the origins that contexts point to. A
 * lookup parses the URL and scans the listed contexts; on a miss, classifyUrl picks a sandbox
 * kind, findOrCreateOrigin supplies one or two origins and makeContext builds and registers the
 * context. Import, dynamic and clone contexts skip classification and take over the origins of
 * their parent or source. Denials are reported to a connected debugger, and a violation by local
 * content can raise a dialog. SecurityContextScope switches the table's current and second
 * contexts for its lifetime and puts the old ones back.
 */
#include "runtime/player/SecurityContextTable.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/NavigationRequest.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// Being below 7, this version gives a context made by a lookup a secondary origin, which governs
// it until real content raises the version.
constexpr int32_t kLookupVersion = 5;

bool isLocalUrl(const UrlResolution& url)
{
    return url.kind() == UrlResolution::kLocalFile || url.kind() == UrlResolution::kAppStorage;
}

// "^([A-Za-z0-9]+:/*)[^/]+/": the length of the site root, or 0 when the URL has none.
size_t siteRootLength(const char* url)
{
    const char* p = url;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))
        ++p;
    if (p == url || *p != ':')
        return 0;
    ++p;
    while (*p == '/')
        ++p;
    const char* host = p;
    while (*p && *p != '/')
        ++p;
    if (p == host || *p != '/')
        return 0;
    return static_cast<size_t>(p + 1 - url);
}

// Letters, digits, '-' and '.' stay; every other byte becomes "%XX".
std::string escapeHost(const char* host)
{
    std::string out;
    for (const char* p = host; *p; ++p) {
        char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (keep) {
            out += c;
        } else {
            out += '%';
            // The cast to unsigned keeps a byte above 0x7F from shifting in sign bits: 0xE9 gives
            // 14 here. The next call passes the whole byte and relies on hexDigitChar to use its
            // low four bits.
            out += hexDigitChar(static_cast<uint8_t>(c) >> 4);
            out += hexDigitChar(static_cast<uint8_t>(c));
        }
    }
    return out;
}

} // namespace

SecurityContextTable::SecurityContextTable(PlayerDebugger* debugger)
    : m_debugger(debugger)
{
}

SecurityContextTable::~SecurityContextTable()
{
    // Detaching comes first because a context's destructor calls remove on its table, which would
    // change the list during teardown. Contexts the table does not own may live on and must not
    // keep the pointer. The owned contexts are then dropped before the origins they point to.
    for (SecurityContext* context : m_contexts)
        context->detachFromTable();
    m_contexts.clear();
    m_current = nullptr;
    m_second = nullptr;
    m_ownedContexts.clear();
    m_origins.clear();
}

CTGlobals* SecurityContextTable::globals() const { return m_player ? m_player->globals() : m_globals; }

PlayerDebugger* SecurityContextTable::debugger() const
{
    if (m_player && m_player->playerDebugger())
        return m_player->playerDebugger();
    return m_debugger;
}

void SecurityContextTable::remove(SecurityContext* context)
{
    // The slots below are plain pointers, so each one naming this context has to be cleared with
    // the list entry. After the application slot is cleared, the next getApplicationContext builds
    // a new context.
    m_contexts.erase(std::remove(m_contexts.begin(), m_contexts.end(), context), m_contexts.end());
    if (m_current == context)
        m_current = nullptr;
    if (m_second == context)
        m_second = nullptr;
    if (m_keyFocus == context)
        m_keyFocus = nullptr;
    if (m_applicationContext == context)
        m_applicationContext = nullptr;
}

SecurityContext* SecurityContextTable::makeContext(const char* url, int32_t version, bool usesBytecodeVm,
    bool provisional, SecurityOrigin* primary, SecurityOrigin* secondary, ScriptPlayer* movie)
{
    // The SecurityContext constructor adds the object to m_contexts itself; this vector only holds
    // its lifetime.
    m_ownedContexts.push_back(
        std::make_unique<SecurityContext>(this, movie, url, version, usesBytecodeVm, provisional, primary, secondary));
    SecurityContext* context = m_ownedContexts.back().get();
    // The mark is a stored copy of the sandbox answer at this moment, which is why replaceOrigins
    // sets it again after swapping origins.
    context->setTrusted(context->getSandboxType() == kSandboxLocalTrusted);
    return context;
}

bool SecurityContextTable::startsWithApplicationPrefix(const char* url) const
{
    const char* prefix = applicationUrlPrefix();
    // An empty prefix has to be ruled out, since a comparison of length 0 would match every URL.
    return url && *prefix && std::strncmp(url, prefix, std::strlen(prefix)) == 0;
}

SecurityContext* SecurityContextTable::getApplicationContext()
{
    if (m_applicationContext)
        return m_applicationContext;
    UrlResolution url;
    url.set(applicationUrlPrefix());
    SecurityOrigin* origin = nullptr;
    // The origin outlives its context, so one left from an earlier application context is used
    // again instead of adding a second.
    for (const auto& candidate : m_origins) {
        if (candidate->isApplication && candidate->kind == kSandboxRemote && candidate->exactMatch
            && std::strcmp(candidate->url.url(), url.url()) == 0)
            origin = candidate.get();
    }
    if (!origin) {
        m_origins.push_back(std::make_unique<SecurityOrigin>());
        origin = m_origins.back().get();
        origin->url.assign(url);
        origin->exactMatch = true;
        origin->exactSettings = true;
        origin->table = this;
    }
    // The origin's kind is not changed to application; this flag carries the meaning. It also
    // keeps findOrCreateOrigin from handing this origin to ordinary content.
    origin->isApplication = true;
    origin->delegate = SandboxDelegate::forKind(kSandboxApplication);
    // With the same origin in both places, the governing origin does not depend on the content
    // version.
    m_applicationContext = makeContext(applicationUrlPrefix(), 7, true, false, origin, origin, nullptr);
    return m_applicationContext;
}

SecurityContext* SecurityContextTable::findOrCreate(const char* url, const Request& request)
{
    // Application URLs leave here before the general lookup, so the request's version, VM and
    // movie have no effect on them.
    if (startsWithApplicationPrefix(url))
        return getApplicationContext();
    return findOrCreateContext(url, request, false);
}

SecurityContext* SecurityContextTable::getContextForUrl(const char* url, int32_t defaultVersion)
{
    if (startsWithApplicationPrefix(url))
        return getApplicationContext();
    // Looking up without creating: no requested kind.
    if (SecurityContext* found = findOrCreateContext(url, Request(), true))
        return found;
    Request request;
    // A version of 0 would forbid creation in findOrCreateContext, so a missing default is
    // replaced.
    request.version = defaultVersion ? defaultVersion : kLookupVersion;
    request.requestedKind = 1;
    SecurityContext* context = findOrCreateContext(url, request, false);
    // The mark makes SecurityContextScope leave a current context in place rather than switch to
    // this one.
    if (context)
        context->setSynthetic(true);
    return context;
}

SecurityContext* SecurityContextTable::lookupForUrl(const char* url) { return lookup(url, true); }

SecurityContext* SecurityContextTable::lookupOrAdoptForUrl(const char* url) { return lookup(url, false); }

SecurityContext* SecurityContextTable::lookup(const char* url, bool noAdopt)
{
    if (startsWithApplicationPrefix(url))
        return getApplicationContext();
    Request request;
    request.version = kLookupVersion;
    request.requestedKind = 1;
    // With noAdopt, a settled context of this URL is returned whatever its version or VM. Without
    // it, a provisional one is taken over, and settled ones go through the version, VM and sandbox
    // checks.
    return findOrCreateContext(url, request, noAdopt);
}

void SecurityContextTable::replaceOrigins(SecurityContext* context, int32_t kind, const Request& request)
{
    UrlResolution url;
    url.assign(context->url());
    SecurityOrigin* primary = findOrCreateOrigin(url, kind, true, request);
    // The context must already have its final version, as that decides whether the secondary
    // origin is replaced. From version 7 on the old one is kept, since it no longer governs.
    SecurityOrigin* secondary
        = context->contentVersion() < 7 ? findOrCreateOrigin(url, kind, false, request) : context->getOrigin(1);
    context->setOrigins(primary, secondary);
    context->setTrusted(context->getSandboxType() == kSandboxLocalTrusted);
}

SecurityContext* SecurityContextTable::findOrCreateContext(const char* url, const Request& request, bool noAdopt)
{
    if (!url)
        return nullptr;
    // Both a version and a requested kind are needed, and the same condition allows a provisional
    // context to be adopted.
    bool mayCreate = request.version != 0 && request.requestedKind != 0;
    UrlResolution parsed;
    parsed.set(url);
    if (!request.skipLookup) {
        for (SecurityContext* context : m_contexts) {
            // Clones share their source's URL and are passed over, so a lookup ends at the source.
            // The URLs are compared in their parsed form on both sides.
            if (context->isClone() || std::strcmp(context->url().url(), parsed.url()) != 0)
                continue;
            if (noAdopt && !context->isProvisional())
                return context;
            if (context->isProvisional() && mayCreate && !noAdopt) {
                // Keeps the rule of the SecurityContext constructor: application content does not
                // take a version below 7.
                if (!(context->isApplicationContent() && request.version < 7))
                    context->setContentVersion(request.version);
                context->setUsesBytecodeVm(request.usesBytecodeVm);
                context->setScriptPlayer(request.movie);
                context->setProvisional(false);
                // Read after the version is set, because the version decides which origin governs.
                const SecurityOrigin* governing = context->governingOrigin();
                if (request.requestedKind == kSandboxLocalWithNetwork && governing
                    && governing->kind == kSandboxLocalWithFile) {
                    replaceOrigins(context, kSandboxLocalWithNetwork, request);
                } else if (request.version >= 9 && governing && governing->kind == kSandboxLocalTrusted) {
                    // An earlier verdict of local-trusted may rest on the legacy setting, which
                    // classifyUrl consults only below version 8. A provisional context trusted
                    // that way at version 5 and adopted by a version 9 request for local-with-file
                    // becomes local-with-file, unless the URL is trusted on other grounds.
                    int32_t kind = classifyUrl(parsed, request.version, request.requestedKind);
                    if (kind != kSandboxLocalTrusted)
                        replaceOrigins(context, kind, request);
                }
                return context;
            }
            if (request.version && context->contentVersion() != request.version) {
                // The version can only rise: a context at 6 goes to 9 for a version 9 request and
                // stays at 6 for a version 5 one. Going from 6 to 7 or more also moves ordinary
                // content from its secondary to its primary origin.
                if (context->contentVersion() < request.version
                    && !(context->isApplicationContent() && request.version < 7))
                    context->setContentVersion(request.version);
                return context;
            }
            // A conflict over the VM ends the whole search and creates nothing, so callers have to
            // expect null even for a request that may create. The conflict between the two local
            // sandboxes below does the same.
            if (mayCreate && context->usesBytecodeVm() != request.usesBytecodeVm)
                return nullptr;
            const SecurityOrigin* governing = context->governingOrigin();
            if (isLocalUrl(parsed) && governing
                && ((request.requestedKind == kSandboxLocalWithFile && governing->kind == kSandboxLocalWithNetwork)
                    || (request.requestedKind == kSandboxLocalWithNetwork && governing->kind == kSandboxLocalWithFile)))
                return nullptr;
            // A different application domain is no conflict: the scan goes on, and one URL can
            // have several contexts, one for each domain.
            if (!request.matchDomain || context->applicationDomain() == request.applicationDomain)
                return context;
        }
    }
    if (!mayCreate)
        return nullptr;
    int32_t kind = classifyUrl(parsed, request.version, request.requestedKind);
    SecurityOrigin* primary = findOrCreateOrigin(parsed, kind, true, request);
    // Content below version 7 is governed by its secondary origin, which is matched without the
    // exact rule; newer content gets none.
    SecurityOrigin* secondary = request.version < 7 ? findOrCreateOrigin(parsed, kind, false, request) : nullptr;
    SecurityContext* context
        = makeContext(url, request.version, request.usesBytecodeVm, false, primary, secondary, request.movie);
    if (request.matchDomain)
        context->setApplicationDomain(request.applicationDomain);
    return context;
}

SecurityContext* SecurityContextTable::findOrCreateForSandbox(
    const char* url, int32_t version, int32_t kind, ScriptPlayer* movie)
{
    if (kind == kSandboxApplication)
        return getApplicationContext();
    if (!url || kind < kSandboxRemote || kind > kSandboxApplication)
        return nullptr;
    UrlResolution parsed;
    parsed.set(url);
    for (SecurityContext* context : m_contexts) {
        // The sandbox is part of the match here and the version is not. The kind comes from the
        // caller and does not pass through classifyUrl.
        if (!context->isClone() && !context->isProvisional() && context->getSandboxType() == kind
            && std::strcmp(context->url().url(), parsed.url()) == 0)
            return context;
    }
    Request request;
    request.version = version;
    request.usesBytecodeVm = true;
    request.requestedKind = kind;
    request.movie = movie;
    SecurityOrigin* primary = findOrCreateOrigin(parsed, kind, true, request);
    SecurityOrigin* secondary = version < 7 ? findOrCreateOrigin(parsed, kind, false, request) : nullptr;
    return makeContext(url, version, true, false, primary, secondary, movie);
}

SecurityOrigin* SecurityContextTable::findOrCreateOrigin(
    const UrlResolution& url, int32_t kind, bool exactMatch, const Request& request)
{
    auto makeOrigin = [&](bool listed) {
        auto origin = std::make_unique<SecurityOrigin>();
        origin->kind = kind;
        origin->url.assign(url);
        origin->exactMatch = exactMatch;
        origin->exactSettings = exactMatch;
        origin->table = this;
        // An unlisted origin gets no delegate, and the search below passes over origins without
        // one unless their kind is remote.
        if (listed) {
            origin->delegate = SandboxDelegate::forKind(kind);
            if (request.matchDomain)
                origin->applicationDomain = request.applicationDomain;
        }
        m_origins.push_back(std::move(origin));
        return m_origins.back().get();
    };
    if (request.isolated)
        return makeOrigin(false);
    // Asking for a domain match without naming a domain means that no existing origin fits, so a
    // new one is made each time.
    bool fresh = request.matchDomain && !request.applicationDomain;
    if (!fresh) {
        bool urlHttps = stripsToHttps(url.url());
        for (const auto& origin : m_origins) {
            if (!origin->delegate && origin->kind != kSandboxRemote)
                continue;
            if (origin->kind != kind || origin->exactMatch != exactMatch || origin->isApplication)
                continue;
            if (!origin->matchesUrl(url, exactMatch))
                continue;
            // An exact origin does not serve both https and other URLs; an origin matched loosely
            // may.
            if (exactMatch && urlHttps != stripsToHttps(origin->url.url()))
                continue;
            if (request.matchDomain && origin->applicationDomain != request.applicationDomain)
                continue;
            return origin.get();
        }
    }
    return makeOrigin(true);
}

SecurityContext* SecurityContextTable::importContext(
    SecurityContext* parent, const char* importUrl, bool synthetic, ScriptPlayer* movie)
{
    if (!parent || !importUrl)
        return nullptr;
    const char* parentUrl = parent->url().url();
    size_t parentRoot = siteRootLength(parentUrl);
    size_t importRoot = siteRootLength(importUrl);
    if (!parentRoot || !importRoot)
        return nullptr;
    std::string url = std::string(parentUrl, parentRoot) + "[[IMPORT]]/" + (importUrl + importRoot);
    for (SecurityContext* context : m_contexts) {
        if (!context->isClone() && std::strcmp(context->url().url(), url.c_str()) == 0)
            return context;
    }
    // getOrigin(2) is the primary origin and getOrigin(1) the secondary, in the order makeContext
    // expects. The child thus has the parent's origins whatever site it came from.
    SecurityContext* child = makeContext(
        url.c_str(), parent->contentVersion(), true, false, parent->getOrigin(2), parent->getOrigin(1), movie);
    // Not linked to the parent: an import child is governed by the URL it was imported from.
    child->setImport(importUrl);
    child->setSynthetic(synthetic);
    return child;
}

SecurityContext* SecurityContextTable::dynamicContext(
    SecurityContext* parent, bool synthetic, bool usesBytecodeVm, ScriptPlayer* movie)
{
    if (!parent)
        return nullptr;
    std::string url = std::string(parent->url().url()) + "/[[DYNAMIC]]/" + std::to_string(m_dynamicCounter++);
    SecurityContext* child = makeContext(url.c_str(), parent->contentVersion(), usesBytecodeVm, false,
        parent->getOrigin(2), parent->getOrigin(1), movie);
    // Through this link getFinalUrl answers with the parent's governing URL instead of the made-up
    // one.
    child->setParent(parent);
    child->setSynthetic(synthetic);
    return child;
}

SecurityContext* SecurityContextTable::cloneContext(SecurityContext* source)
{
    if (!source)
        return nullptr;
    SecurityContext* clone = makeContext(source->url().url(), source->contentVersion(), source->usesBytecodeVm(),
        source->isProvisional(), source->getOrigin(2), source->getOrigin(1), source->getScriptPlayer());
    // Set again because the constructor drops a version of 6 or less for application content, and
    // the clone has to match its source exactly.
    clone->setContentVersion(source->contentVersion());
    clone->setSynthetic(source->isSynthetic());
    clone->setParent(source->parent());
    clone->setCloneSource(source);
    return clone;
}

SecurityOrigin* SecurityContextTable::originForPolicyUrl(const char* url)
{
    UrlResolution parsed;
    parsed.set(url);
    if (parsed.kind() != UrlResolution::kNetwork && parsed.kind() != UrlResolution::kFtp)
        return nullptr;
    return findOrCreateOrigin(parsed, kSandboxRemote, true, Request());
}

int32_t SecurityContextTable::classifyUrl(const UrlResolution& url, int32_t version, int32_t requestedKind)
{
    CTGlobals* globalsNow = globals();
    bool enforcing = true;
    // Without globals, enforcement counts as on. With them, each classification also sets the
    // second and third flags, while only the first is read here.
    if (globalsNow) {
        bool* flags = globalsNow->getLocalSecurityEnforcement();
        flags[1] = true;
        flags[2] = true;
        enforcing = flags[0];
    }
    if (url.kind() == UrlResolution::kAppFolder)
        return kSandboxApplication;
    if (!isLocalUrl(url))
        return kSandboxRemote;
    // Enforcement being off, or a trusted path, outranks the requested kind. App storage URLs
    // depend on enforcement alone and are not checked against the trust paths.
    if (url.kind() == UrlResolution::kLocalFile && (!enforcing || isLocalTrusted(url)))
        return kSandboxLocalTrusted;
    if (url.kind() == UrlResolution::kAppStorage && !enforcing)
        return kSandboxLocalTrusted;
    if (requestedKind == kSandboxLocalWithNetwork)
        return kSandboxLocalWithNetwork;
    if (version >= 8)
        return kSandboxLocalWithFile;
    // Reached only by local content below version 8 that did not ask for network access.
    bool legacyTrusted = globalsNow && globalsNow->settings().localFileLegacyAction == 3;
    return legacyTrusted ? kSandboxLocalTrusted : kSandboxLocalWithFile;
}

bool SecurityContextTable::isLocalTrusted(const UrlResolution& url)
{
    CTGlobals* globalsNow = globals();
    if (globalsNow) {
        // Brings the path to the form used for matching the lists: "disk:dir:a.swf" becomes
        // "/disk/dir/a.swf".
        std::string path = "/";
        path += url.path();
        for (char& c : path) {
            if (c == ':')
                c = '/';
        }
        // The administrator's list counts in any case, the user's only while the settings allow
        // user trust.
        if (matchTrustPathList(path.c_str(), globalsNow->administratorTrustPaths())
            || (globalsNow->settings().allowUserLocalTrust
                && matchTrustPathList(path.c_str(), globalsNow->userTrustPaths())))
            return true;
    }
    // The platform's user-trust query always answers no here.
    return m_preloading;
}

void SecurityContextTable::reportAccessDenial(int32_t code, const char* url, const char* otherUrl)
{
    PlayerDebugger* target = debugger();
    if (!securityReportFlag || !target || !target->isConnected())
        return;
    target->sendNotice(PlayerDebugger::kSecurityViolationNotice);
    target->sendSecurityViolation(code, url ? url : "", otherUrl ? otherUrl : "");
}

void SecurityContextTable::noteLocalViolation(
    const char* governingUrl, const char* other, bool otherIsUrl, int32_t version, int32_t otherVersion)
{
    // The state goes from 0 to 1 while the dialog is up and then to 2, or straight to 2 when the
    // notice is suppressed, so the dialog appears at most once unless the state is set back to 0.
    if (m_noticeState != 0 || !localNoticeFlag)
        return;
    CTGlobals* globalsNow = globals();
    // If both versions are below 8, the legacy setting decides. If either is 8 or more, as with 7
    // and 9, trust settings must exist.
    if (version < 8 && otherVersion < 8) {
        if (globalsNow && globalsNow->settings().localFileLegacyAction == 2) {
            m_noticeState = 2;
            return;
        }
    } else if (!globalsNow || !globalsNow->hasTrustSettings()) {
        return;
    }
    // Returns with the state still 0, so a later violation can raise the notice once a debugger is
    // there.
    if (!m_player || !m_player->hasVmDebugger())
        return;
    if (!m_player->isPrimary()) {
        m_noticeState = 2;
        return;
    }
    // Applies the same conversion as isLocalTrusted, so the path shown and later stored has the
    // form that the trust lists are matched with. A URL that is not a local file comes back
    // unchanged.
    auto localPath = [](const char* url) {
        UrlResolution parsed;
        parsed.set(url);
        if (parsed.kind() != UrlResolution::kLocalFile || parsed.isEmpty())
            return std::string(url ? url : "");
        std::string path = "/";
        path += parsed.path();
        for (char& c : path) {
            if (c == ':')
                c = '/';
        }
        return path;
    };
    std::string path = localPath(governingUrl);
    std::string shown;
    // The placeholder is kept as it is, because escapeHost would turn its angle brackets into
    // percent codes.
    if (other && std::strcmp(other, "<unknown>") == 0)
        shown = other;
    else
        shown = otherIsUrl ? localPath(other) : escapeHost(other ? other : "");
    // Set before the dialog opens, so a violation that occurs while it is up returns at the top
    // instead of opening a second one.
    m_noticeState = 1;
    m_player->beginModalSection();
    int32_t answer = m_player->platform().showLocalSecurityDialog(path.c_str(), shown.c_str(), otherIsUrl);
    m_player->endModalSection();
    if (answer == 2)
        openLocalSecuritySettings(path.c_str());
    m_noticeState = 2;
}

void SecurityContextTable::openLocalSecuritySettings(const char* path)
{
    if (!m_player)
        return;
    SettingsManager& settings = m_player->settingsManager();
    // The path and time go into the settings before the page is requested, as the request below is
    // not given them. A null path is stored as an empty string.
    settings.setString("localSecPath", path ? path : "");
    settings.setNumber("localSecPathTime", currentTimeMs());
    CTGlobals* globalsNow = globals();
    NavigationRequest request;
    request.url = globalsNow ? globalsNow->settings().settingsUrl : std::string();
    request.url += kLocalSecurityPage;
    request.url += "en";
    // The page name ends in "en_author" when trust settings exist and in "en_user" otherwise,
    // including when there are no globals.
    request.url += globalsNow && globalsNow->hasTrustSettings() ? "_author" : "_user";
    request.target = "_blank";
    m_player->platform().openNavigationRequest(request);
}

SecurityContextScope::SecurityContextScope(SecurityContextTable& table, SecurityContext* context)
    : m_table(table)
{
    SecurityContext* current = table.current();
    // In these cases the slots are left alone and m_active stays false, so the destructor restores
    // nothing. A synthetic context is entered only when there is no current one.
    if (!context || (context->isSynthetic() && current) || context == current)
        return;
    SecurityContext* second = context;
    // A clone under the same governing origin as the current context is no real change of
    // identity. Current content of version 7 or more simply stays current; for older content the
    // clone becomes current and the second slot keeps the context it displaced.
    if (context->isClone() && current && current->governingOrigin() == context->governingOrigin()) {
        if (current->contentVersion() > 6)
            return;
        second = current;
    }
    m_savedCurrent = current;
    m_savedSecond = table.second();
    table.setCurrent(context);
    table.setSecond(second);
    m_active = true;
}

SecurityContextScope::~SecurityContextScope()
{
    if (!m_active)
        return;
    // Both slots return to what they held on entry, so nested scopes have to end in reverse order,
    // as local objects do.
    m_table.setCurrent(m_savedCurrent);
    m_table.setSecond(m_savedSecond);
}

} // namespace tapestry
