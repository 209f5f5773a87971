// The player's URL policy entries, cross-sandbox decisions and settings store.
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/CrossDomainCache.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/player/UrlPathTable.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// URLs this long or longer are never queued.
constexpr size_t kMaxRequestUrlBytes = 8192;

// Script-access modes; 0 (unset) counts as same-domain.
constexpr int32_t kScriptAccessAlways = 1;
constexpr int32_t kScriptAccessNever = 2;
constexpr int32_t kScriptAccessSameDomain = 3;

void replaceQueued(URLRequestQueue& queue, URLRequest* previous, URLRequest* old, URLRequest* replacement)
{
    replacement->next = old->next;
    if (previous)
        previous->next = replacement;
    else
        queue.head = replacement;
    if (queue.tail == old)
        queue.tail = replacement;
    if (queue.current == old)
        queue.current = replacement;
    delete old;
}

} // namespace

char hostPageDecision(int32_t accessorKind, int32_t pageKind, bool always)
{
    // Indexed row x 6 + column x 2 + always; rows by accessor kind {localWithFile 0, localWithNetwork
    // 1, remote 2}, columns by page kind {localWithFile 0, localTrusted 1, remote 2}.
    static constexpr char kDecisions[] = "DDNYDDNNNYNYNdNYXX";
    static constexpr int32_t kRows[] = { 2, 0, 1 };
    if (accessorKind < kSandboxRemote || accessorKind > kSandboxLocalWithNetwork)
        return 'N';
    int32_t column = pageKind == kSandboxLocalWithFile ? 0
        : pageKind == kSandboxLocalTrusted             ? 1
        : pageKind == kSandboxRemote                   ? 2
                                                       : -1;
    if (column < 0)
        return 'N';
    return kDecisions[kRows[accessorKind] * 6 + column * 2 + (always ? 1 : 0)];
}

void CorePlayer::resolveURL(UrlResolution& out, const char* url, SecurityContext* context)
{
    if (context) {
        out.set(url, &context->getFinalUrlResolution(), true);
        return;
    }
    // The base-URL string, where "." stands for the content URL; the content URL without one.
    UrlResolution base;
    base.set(m_baseUrl.empty() || m_baseUrl == "." ? m_movieUrl.c_str() : m_baseUrl.c_str());
    out.set(url, &base, true);
}

bool CorePlayer::isMakerDomainContent() const
{
    std::string domain = m_globals ? m_globals->settings().trustedDiagnosticsDomain : std::string();
    const char* url = m_rootMovie ? m_rootMovie->url() : nullptr;
    while (!domain.empty() && domain.front() == '.')
        domain.erase(0, 1);
    if (domain.empty() || !url)
        return false;
    UrlResolution parsed(url);
    // Only http and https content has a host to match: a file URL (or any other kind) never does.
    if (parsed.kind() != UrlResolution::kNetwork || !parsed.host())
        return false;
    std::string host = parsed.host();
    for (char& c : host)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : domain)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (host == domain)
        return true;
    // A host under the domain: "a.example.com" for "example.com", never "badexample.com".
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0
        && host[host.size() - domain.size() - 1] == '.';
}

bool CorePlayer::isScriptAccessAllowed(SecurityContext* context)
{
    const SecurityOrigin* origin = context ? context->governingOrigin() : nullptr;
    return origin && (origin->kind == kSandboxApplication || origin->trusted);
}

bool CorePlayer::mappedLocalUrl(const std::string& url, std::string& fileUrl)
{
    UrlResolution mapped;
    if (!m_urlPaths || !m_urlPaths->lookup(url.c_str(), mapped) || !mapped.url())
        return false;
    fileUrl = mapped.url();
    return true;
}

bool CorePlayer::isSchemeAllowedForKind(const char* url, SecurityContext* context, bool userAction)
{
    struct KindSchemes {
        int32_t kind;
        // Without a user action / on one; "*" is any URL, no entry denies.
        std::vector<const char*> plain;
        std::vector<const char*> userAction;
    };
    static const KindSchemes kSchemes[] = {
        { kSandboxRemote, {}, { "http:/", "https:/", "mailto:" } },
        { kSandboxLocalWithFile, {}, { "file:/", "mailto:" } },
        { kSandboxLocalWithNetwork, {}, { "http:/", "https:/", "file:", "mailto:" } },
        { kSandboxLocalTrusted, {}, { "http:/", "https:/", "file:/", "mailto:" } },
        { kSandboxRuntime, { "*" }, { "*" } },
        { kSandboxApplication, { "*" }, { "*" } },
    };
    if (!url || !context)
        return false;
    const int32_t kind = context->getSandboxType();
    UrlResolution resolved;
    resolveURL(resolved, url, context);
    const char* absolute = resolved.url() ? resolved.url() : url;
    for (const KindSchemes& entry : kSchemes) {
        if (entry.kind != kind)
            continue;
        for (const char* prefix : userAction ? entry.userAction : entry.plain) {
            if (std::strcmp(prefix, "*") == 0 || matchPrefixNoCase(absolute, prefix))
                return true;
        }
        return false;
    }
    return false;
}

bool CorePlayer::checkCrossSandboxAccess(SecurityContext* context, bool scriptOnly)
{
    if (!context)
        return false;
    if (context->isApplicationContent())
        return true;
    int32_t mode = scriptAccessMode() ? scriptAccessMode() : kScriptAccessSameDomain;
    if (networkingMode() != 0 || mode == kScriptAccessNever)
        return false;
    int32_t kind = context->getSandboxType();
    if (kind == kSandboxLocalTrusted)
        return true;
    std::string pageUrl;
    int32_t status = getSandboxOverride(pageUrl);
    if (status == 1) {
        if (scriptOnly || kind != kSandboxLocalWithFile)
            return true;
        m_securityContexts.noteLocalViolation(
            context->getFinalUrl(), "<unknown>", true, context->contentVersion(), context->contentVersion());
        return false;
    }
    if (status != 0)
        return false;
    SecurityContext* page = m_securityContexts.lookupForUrl(pageUrl.c_str());
    if (!page)
        return false;
    const char* contentUrl = context->getFinalUrl();
    const char* pageFinal = page->getFinalUrl();
    if (std::strcmp(contentUrl, pageFinal) == 0)
        return scriptOnly || (kind != kSandboxLocalWithFile && kind != kSandboxLocalWithNetwork);
    int32_t pageKind = page->getSandboxType();
    if (kind == kSandboxRemote && pageKind == kSandboxRemote) {
        if (mode == kScriptAccessAlways)
            return true;
        if (!isNetworkUrl(contentUrl) || !isNetworkUrl(pageFinal))
            return false;
        if (stripsToHttps(pageFinal) && !stripsToHttps(contentUrl))
            return false;
        return isSameSite(contentUrl, pageFinal, true);
    }
    if (scriptOnly)
        return mode == kScriptAccessAlways || (mode == kScriptAccessSameDomain && kind == pageKind);
    char letter = hostPageDecision(kind, pageKind, mode == kScriptAccessAlways);
    if (letter == 'D') {
        std::string other = pageKind == kSandboxRemote ? page->getFinalUrlResolution().getSite() : pageFinal;
        m_securityContexts.noteLocalViolation(
            contentUrl, other.c_str(), pageKind != kSandboxRemote, context->contentVersion(), page->contentVersion());
    } else if (letter == 'd') {
        m_securityContexts.noteLocalViolation(pageFinal, context->getFinalUrlResolution().getSite(), false,
            page->contentVersion(), context->contentVersion());
    }
    return letter == 'Y';
}

int32_t CorePlayer::submitUrlRequest(URLRequest* request)
{
    if (!request)
        return 0;
    if (request->url.size() >= kMaxRequestUrlBytes) {
        delete request;
        return 0;
    }
    SecurityContext* context = request->context;
    bool restricted = m_globals && !(context && (context->isApplicationContent() || isScriptAccessAllowed(context)))
        && m_globals->settings().localFileReadDisable;
    if (restricted) {
        UrlResolution resolved;
        resolveURL(resolved, request->url.c_str(), context);
        if (resolved.kind() == UrlResolution::kLocalFile) {
            delete request;
            return 0;
        }
    }
    int32_t version = getContentVersion();
    request->next = nullptr;
    bool byObject = request->targetObject && (version > 7 || (request->flags & URLRequest::kMergedKinds));
    bool byName = !byObject && request->hasTarget && !request->contextBound && !request->targetResolves
        && (version > 8 || (request->flags & URLRequest::kTargetName));
    if (byObject || byName) {
        URLRequest* previous = nullptr;
        for (URLRequest* queued = m_urlRequests.head; queued; previous = queued, queued = queued->next) {
            bool same = byObject ? queued->targetObject == request->targetObject
                                 : queued->hasTarget && queued->target == request->target;
            if (same) {
                endVariableRequest(*queued);
                replaceQueued(m_urlRequests, previous, queued, request);
                return 1;
            }
        }
    }
    if (m_urlRequests.tail)
        m_urlRequests.tail->next = request;
    else
        m_urlRequests.head = request;
    m_urlRequests.tail = request;
    return 1;
}

void CorePlayer::submitUrlRequestAfterPolicyCheck(std::unique_ptr<URLRequest> request)
{
    SecurityContext* context = request ? request->context : nullptr;
    if (!context) {
        submitUrlRequest(request.release());
        return;
    }
    UrlResolution resolved;
    resolveURL(resolved, request->url.c_str(), context);
    const std::string url = resolved.url() ? resolved.url() : request->url;
    auto held = std::make_shared<std::unique_ptr<URLRequest>>(std::move(request));
    LoadPermissionRequest* check = LoadPermissionRequest::create(
        this, context,
        [held](LoadPermissionRequest& decided, bool) {
            if (*held)
                decided.player()->submitUrlRequest(held->release());
        },
        context->getFinalUrl(), url.c_str(), LoadPermissionRequest::siteRuleFor(context));
    if (check)
        check->checkLoadAllowed();
    else if (*held)
        submitUrlRequest(held->release());
}

int32_t CorePlayer::checkLoadAllowedNow(SecurityContext* context, const char* url)
{
    int32_t result = 0;
    const char* contextUrl = context ? context->getFinalUrl() : "";
    LoadPermissionRequest* request
        = LoadPermissionRequest::create(this, context, nullptr, contextUrl, url, LoadPermissionRequest::kSiteExact);
    request->makeSynchronous(&result);
    request->checkLoadAllowed();
    // A finished request deleted itself; one that would wait is left to this caller.
    if (result == PolicyFileManager::kWouldWait)
        delete request;
    return result;
}

bool CorePlayer::isDataInaccessible(
    SecurityContext* loader, SecurityContext* content, const char* url, bool checkPolicyFile)
{
    if (!loader || !content || loader == content || loader->classifyAccess(content) == 1)
        return false;
    return !checkPolicyFile || checkLoadAllowedNow(loader, url) != 1;
}

void CorePlayer::reportSecurityViolation(const char* url, const char* otherUrl, int32_t reason)
{
    m_securityContexts.reportAccessDenial(3, url, otherUrl);
    PlayerDebugger* debugger = m_securityContexts.debugger();
    if (reason && m_securityContexts.securityReportFlag && debugger && debugger->isConnected())
        debugger->sendSecurityViolation(reason, url ? url : "", otherUrl ? otherUrl : "");
}

void CorePlayer::reportNavigationDenial(int32_t message, const std::vector<std::string>& arguments)
{
    PlayerDebugger* debugger = m_securityContexts.debugger();
    if (!m_securityContexts.securityReportFlag || !debugger || !debugger->isConnected())
        return;
    debugger->sendNotice(PlayerDebugger::kSecurityViolationNotice);
    debugger->traceFormatted(message, arguments);
}

const char* CorePlayer::scriptAccessModeName() const
{
    static const char* const names[] = { "", "always", "never", "sameDomain" };
    int32_t mode = scriptAccessMode();
    return mode >= 0 && mode < 4 ? names[mode] : "";
}

SettingsManager& CorePlayer::settingsManager()
{
    if (!m_settingsManager)
        m_settingsManager = std::make_unique<SettingsManager>(this);
    return *m_settingsManager;
}

CrossDomainCache& CorePlayer::assetCache()
{
    if (!m_assetCache) {
        LumenFileString root;
        if (!PlatformFileSystem().cacheDirectory(&root))
            root = LumenFileString();
        m_assetCache = std::make_unique<CrossDomainCache>(root, "AssetCache", [this] {
            CacheSizeSettings sizes;
            if (m_globals) {
                sizes.localContentRestricted = m_globals->isLocalContentRestricted();
                if (m_globals->settings().assetCacheSizeSet)
                    sizes.assetCacheSizeMegabytes = m_globals->settings().assetCacheSize;
            }
            sizes.secureCrossDomainCacheSizeKilobytes = settingsManager().getInt("secureCrossDomainCacheSize");
            return sizes;
        });
    }
    return *m_assetCache;
}

} // namespace tapestry
