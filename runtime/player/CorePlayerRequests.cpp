// The older model's URL requests: the queue run once per frame, "asfunction:" links, denials reported
// to script, navigation into levels, clips and windows, the loads behind them, the resolvers, the
// preload list and the play-timer request.
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/net/URLStream.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/LegacyVariableLoads.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/LoadStreamHost.h"
#include "runtime/player/MultipartCheck.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/RuntimeSettings.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/TraceLog.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/player/UrlVariables.h"

#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/player/PlayerPlatformHooks.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace tapestry {

namespace {

// Measured on the URL as the caller gave it, before it is resolved: 4094 bytes still pass, 4095
// are refused.
constexpr size_t kMaxLoadUrlBytes = 4094;
constexpr const char* kAsFunction = "asfunction:";

// The inert host of a player whose older model has not attached its own.
LegacyRequestHost& inertHost()
{
    // One object serves all players that have no host of their own, so it must not hold state that
    // belongs to one player.
    static LegacyRequestHost host;
    return host;
}

// The value of the request's "Content-Type" header line, or empty.
std::string contentTypeOf(const std::string& headers)
{
    size_t start = 0;
    while (start < headers.size()) {
        // Lines end at either character, so a CR LF pair yields an empty line in between, which
        // has no colon and is skipped. "Accept: a", CR LF, "Content-Type: text/plain" returns
        // "text/plain".
        size_t end = headers.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        std::string line = headers.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && compareNoCase(line.substr(0, colon).c_str(), "Content-Type") == 0) {
            size_t value = line.find_first_not_of(" \t", colon + 1);
            // The first matching line decides. A header without a value gives the same empty
            // result as no header.
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        start = end + 1;
    }
    return std::string();
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    // The length is tested first, so a text shorter than the prefix is rejected without comparing.
    return text.size() >= length && compareNoCaseN(text.c_str(), prefix, static_cast<int32_t>(length)) == 0;
}

} // namespace

void CorePlayer::notifyClickTag(const char* text)
{
    // The list is copied because a handler may add or remove listeners while the loop runs.
    std::vector<EventListener*> listeners = m_eventListeners;
    for (EventListener* listener : listeners)
        listener->onClickTag(*this, text ? text : "");
}

void CorePlayer::resolveURLAgainstBase(UrlResolution& out, const char* url, SecurityContext* context)
{
    // Without a base URL the text is taken as it stands.
    if (!m_baseUrl.empty()) {
        resolveURL(out, url, context);
        return;
    }
    out.set(url);
}

// Runs each queued request to one end: unloaded, discarded, called as a function, started, handed
// to a permission request or refused. With flush set, or when the player is quitting, the requests
// are discarded and only their loaders and variable loads are cleaned up.
void CorePlayer::processUrlRequests(bool flush)
{
    LegacyRequestHost& host = m_legacyHost ? *m_legacyHost : inertHost();
    const bool discard = flush || checkQuitRequest();
    URLRequest* next = m_urlRequests.head;
    // The whole list is detached before the first request runs. A request queued by a callback
    // therefore lands in a new list and waits for the next run, so the loop cannot feed itself.
    m_urlRequests.head = m_urlRequests.tail = nullptr;
    m_urlRequests.current = next;
    while (URLRequest* current = next) {
        // Read before the request gets its owner: the request may be freed or handed on before the
        // loop comes round again.
        next = current->next;
        std::unique_ptr<URLRequest> request(current);
        request->next = nullptr;
        // m_urlRequests.current names the request being worked on, so each path that leaves an
        // iteration has to call this first.
        auto advance = [&] { m_urlRequests.current = next; };
        // An empty URL into a level or a clip that opens no window unloads it (a MovieClipLoader's
        // unload); it loads nothing, so it needs no permission.
        if (!discard && request->url.empty() && request->hasTarget && !request->targetObject
            && (request->flags & (URLRequest::kTargetName | URLRequest::kTargetLoad))) {
            unloadTarget(*request);
            advance();
            continue;
        }
        if (discard || request->url.empty()) {
            // The loader is released without an error being sent, since a discarded request did
            // not fail.
            if (request->loader)
                host.releaseLoader(*request);
            endVariableRequest(*request);
            advance();
            continue;
        }
        if (request->url.compare(0, std::strlen(kAsFunction), kAsFunction) == 0) {
            // Links of text fields only: a script cannot call functions through a URL.
            if (request->userInitiated && !(request->context && request->context->isImport())) {
                std::string call = request->url.substr(std::strlen(kAsFunction));
                // Only the first comma splits: "asfunction:show,a,b" calls "show" with "a,b".
                // "asfunction:show," passes an empty argument, while "asfunction:show" passes
                // none, which is why the host gets a pointer that may be null.
                size_t comma = call.find(',');
                std::string argument;
                bool hasArgument = comma != std::string::npos;
                if (hasArgument) {
                    argument = call.substr(comma + 1);
                    call.resize(comma);
                }
                if (host.callAsFunction(*request, call, hasArgument ? &argument : nullptr))
                    host.runActions();
            }
            advance();
            continue;
        }

        // The security context that governs the target.
        SecurityContext* targetContext = nullptr;
        // Kept apart from the pointer because a target can be found and still have a null context.
        bool haveTargetContext = false;
        if (request->hasTarget) {
            if (request->targetObject) {
                targetContext = requestObjectContext(host, *request);
                haveTargetContext = true;
            } else if (host.targetContext(*request, targetContext)) {
                haveTargetContext = true;
                SecurityContext* origin = request->originContext;
                bool crossSite
                    = targetContext && origin && !isSameSite(targetContext->getFinalUrl(), origin->getFinalUrl(), true);
                // A target that is application content or on another site does not lend its
                // context to the load: the requester's context takes its place. The exception is a
                // cloned requester with the same URL as the target, which keeps the target's
                // context.
                if (targetContext && (targetContext->isApplicationContent() || crossSite)) {
                    SecurityContext* requester = origin ? origin : request->context;
                    if (!(requester && requester->isClone()
                            && std::strcmp(requester->url().url(), targetContext->url().url()) == 0))
                        targetContext = requester;
                }
            }
        } else if (!request->targetObject) {
            // A send whose answer goes nowhere (no window, no object) still goes out, under the
            // requester's own context; anything else without a target has nothing to do.
            if (!(request->flags & URLRequest::kTargetName)
                || !(request->flags & (URLRequest::kGet | URLRequest::kPost))) {
                advance();
                continue;
            }
        } else {
            targetContext = requestObjectContext(host, *request);
            haveTargetContext = true;
        }

        UrlResolution resolved;
        // Content before version 6, or a player without a base URL, has the URL checked exactly as
        // written.
        if (getContentVersion() >= 6 && !m_baseUrl.empty())
            resolveURL(resolved, request->url.c_str(), request->context);
        else
            resolved.set(request->url.c_str());
        // Level names are case-sensitive from version 7 on, so "_Level3" can name level 3 for
        // version 6 content but not for version 7. A negative result means that the target names
        // no level.
        const bool namesLevel
            = request->hasTarget && parseLevelNumber(request->target.c_str(), false, getContentVersion() >= 7) >= 0;
        // The check depends on where the answer goes. Opening a window is navigation; loading into
        // an object, a level or a flagged target is data or display, depending on the data flags.
        int32_t operation = kOperationNavigate;
        if (request->targetObject || namesLevel
            || (request->flags & (URLRequest::kTargetLoad | URLRequest::kTargetName)))
            operation = (request->flags & URLRequest::kDataKinds) ? kOperationData : kOperationDisplay;

        // A request without a context is refused outright, because there is nobody to check the
        // URL against.
        bool allowed = request->context
            && checkNavigationUrl(resolved.url(), request->context, *this, operation, false) == kNavigationAllowed;
        // A body is looked at only when the headers name a content type. If it then needs
        // permission that the request does not carry, the violation is reported and the request
        // takes the refusal path below.
        if (allowed && !request->data.empty()) {
            std::string type = contentTypeOf(request->headers);
            if (!type.empty() && multipartBodyNeedsPermission(type.c_str(), request->data.data(), request->data.size())
                && !request->scriptAccessAllowed) {
                reportSecurityViolation(resolved.url(), request->context->getFinalUrl(), 0);
                allowed = false;
            }
        }
        if (allowed) {
            SecurityContext* loadContext = haveTargetContext && targetContext ? targetContext : request->context;
            if ((request->flags & URLRequest::kDataLoad) && haveTargetContext && targetContext) {
                // The permission request owns the request until its answer arrives.
                std::shared_ptr<URLRequest> owned(request.release());
                int32_t siteRule = LoadPermissionRequest::siteRuleFor(targetContext);
                LoadPermissionRequest* permission = LoadPermissionRequest::create(
                    this, targetContext,
                    [owned, &host](LoadPermissionRequest& decided, bool yes) {
                        CorePlayer* player = decided.player();
                        if (yes)
                            player->handleNavigationRequest(*owned, owned->flags);
                        else if (!player->sendRequestDenied(host, *owned) && owned->loader)
                            host.sendLoadError(*owned);
                        player->endVariableRequest(*owned);
                    },
                    targetContext->getFinalUrl(), resolved.url(), siteRule);
                permission->checkLoadAllowed();
            } else {
                // The other loads start at once, under the target's context where one governs and
                // otherwise under the requester's.
                request->context = loadContext;
                handleNavigationRequest(*request, request->flags);
                endVariableRequest(*request);
            }
            advance();
            continue;
        }
        // The refusal goes first to whoever expects the data. Only if neither the variable loads
        // nor the host takes it does the request's loader get a load error.
        if (!sendRequestDenied(host, *request) && request->loader) {
            host.sendLoadError(*request);
            host.releaseLoader(*request);
        }
        endVariableRequest(*request);
        advance();
    }
    m_urlRequests.current = nullptr;
}

SecurityContext* CorePlayer::requestObjectContext(LegacyRequestHost& host, const URLRequest& request)
{
    // targetObject is an untyped pointer. The cast to ScriptObject is valid only after the
    // variable loads have recognised it as one of their targets; other objects are left to the
    // host.
    if (m_variableLoads && m_variableLoads->isTarget(request.targetObject))
        return static_cast<const ScriptObject*>(request.targetObject)->getSecurityContext();
    return host.objectContext(request);
}

bool CorePlayer::sendRequestDenied(LegacyRequestHost& host, const URLRequest& request)
{
    // The host is asked only when the variable loads did not take the refusal, so it is not
    // delivered twice.
    return (m_variableLoads && m_variableLoads->refuse(request)) || host.sendDeniedData(request);
}

void CorePlayer::endVariableRequest(const URLRequest& request)
{
    if (m_variableLoads)
        m_variableLoads->drop(request);
}

LegacyVariableLoads& CorePlayer::legacyVariableLoads()
{
    // Made on first use. The other methods test m_variableLoads and do not call this, so a player
    // that loads no variables never creates it.
    if (!m_variableLoads)
        m_variableLoads = std::make_unique<LegacyVariableLoads>(*this);
    return *m_variableLoads;
}

// Sends a request to its destination: into a level, clip or object through startLegacyLoad, or to
// a browser window through the platform. False means that nothing was started, whether the request
// was empty, refused or only a command.
bool CorePlayer::handleNavigationRequest(URLRequest& request, uint32_t flags)
{
    if (!request.context || request.url.empty())
        return false;
    const char* url = request.url.c_str();
    // With local reading switched off, the URL is resolved first, because a relative one shows
    // only then that it leads to a local file. Application content is exempt.
    if (m_globals && m_globals->settings().localFileReadDisable && !request.context->isApplicationContent()) {
        UrlResolution resolved;
        resolveURL(resolved, url, request.context);
        if (resolved.kind() == UrlResolution::kLocalFile)
            return false;
    }
    // These URLs are commands, not addresses, so neither a load nor a window starts for them.
    if (isPrintCommand(url) || startsWithNoCase(request.url, "FSCommand:"))
        return false;
    const bool caseSensitive = getContentVersion() >= 7;
    // Stays -1 when there is no target, so later tests need only look at the sign.
    const int32_t level = request.hasTarget ? parseLevelNumber(request.target.c_str(), false, caseSensitive) : -1;
    // The target is a window name only when it is a name that names no level and no object.
    const bool targetIsName = !request.targetObject && level < 0 && request.hasTarget;
    // The context the request came from is judged when it is known, since request.context may have
    // been replaced by the target's before this call.
    SecurityContext* requester = request.originContext ? request.originContext : request.context;
    if (isScriptUrl(url) && !checkCrossSandboxAccess(requester, true)) {
        reportNavigationDenial(kSecurityMessageScriptUrl, { scriptAccessModeName(), request.url });
        return false;
    }
    if (targetIsName && isSameWindowTarget(request.target.c_str()) && !checkCrossSandboxAccess(requester, false)) {
        reportNavigationDenial(kSecurityMessageWindow, { request.target, scriptAccessModeName(), request.url });
        return false;
    }
    // A request that opens no browser window (a MovieClipLoader's) loads into its target, whatever
    // the target names.
    if ((flags & (URLRequest::kTargetLoad | URLRequest::kTargetName)) || !targetIsName) {
        LegacyLoad load;
        load.url = request.url;
        load.level = level;
        // A target is either a level or a path, never both, so the path is filled only when no
        // level was recognised.
        if (level < 0 && request.hasTarget)
            load.targetPath = request.target;
        load.targetObject = request.targetObject;
        load.data = request.data;
        load.headers = request.headers;
        load.flags = flags;
        load.context = request.context;
        // Points into the request, so it is good only as long as the request lives.
        load.loadRecord = &request.loader;
        return startLegacyLoad(load);
    }
    UrlResolution resolved;
    resolveURLAgainstBase(resolved, url, request.context);
    // A window opens only on a scheme the content's sandbox kind may navigate to.
    if (request.context && !isSchemeAllowedForKind(resolved.url(), request.context, request.userInitiated)) {
        reportSecurityViolation(resolved.url(), request.context->getFinalUrl(), 0);
        return false;
    }
    // An address that resolved to nothing opens no window.
    if (!*resolved.url())
        return false;
    // Only a network or local URL opens a window; this runtime never hands one to a shell.
    NavigationRequest navigation;
    navigation.url = resolved.url();
    navigation.variables = request.data;
    navigation.target = request.target;
    return m_platform.openNavigationRequest(navigation);
}

void CorePlayer::unloadTarget(const URLRequest& request)
{
    LegacyLoad load;
    // The load's URL stays empty on purpose: for a level, that is what makes startLegacyLoad
    // unload instead of load. A target that names no level is passed on as a clip path.
    load.level = parseLevelNumber(request.target.c_str(), false, getContentVersion() >= 7);
    if (load.level < 0)
        load.targetPath = request.target;
    load.flags = request.flags;
    load.context = request.context;
    startLegacyLoad(load);
}

int32_t CorePlayer::loadIntoNewLevel(const char* url, SecurityContext* context)
{
    // The number is used up even if the load fails, and the result is not passed on, so a returned
    // level does not prove that anything loads. With m_nextLevel at 5, the target is "_level5", 5
    // is returned and the next call gets 6.
    int32_t level = m_nextLevel++;
    URLRequest request;
    request.url = url ? url : "";
    request.hasTarget = true;
    request.target = "_level" + std::to_string(level);
    request.context = context;
    handleNavigationRequest(request, kLayerLoad);
    return level;
}

// Makes an empty library movie, registers its receiver under a level number and starts a layer
// load for that level; openLoadStream then finds the receiver by the number. Returns -1 when the
// library cannot be made, and otherwise the level, even if the load did not start.
int32_t CorePlayer::loadMovieForImport(const char* url, const char* baseUrl, SecurityContext* context)
{
    if (!m_libraryMaker || !context || !url || !*url)
        return -1;
    UrlResolution resolved;
    if (baseUrl && *baseUrl) {
        UrlResolution base(baseUrl);
        resolved.set(url, &base);
    } else {
        resolveURL(resolved, url, context);
    }
    // Only read here; loadIntoNewLevel below takes the same number and advances it. Nothing in
    // between, makeLibraryMovie included, may take a level, or the receiver would wait under the
    // wrong number.
    const int32_t level = m_nextLevel;
    std::unique_ptr<PlayerLoadReceiver> receiver;
    std::unique_ptr<PlayerMovie> library
        = m_libraryMaker->makeLibraryMovie(*this, level, resolved.url(), context, receiver);
    if (!library || !receiver)
        return -1;
    m_levelMovies.push_back(std::move(library));
    m_libraryReceivers.emplace_back(level, std::move(receiver));
    loadIntoNewLevel(resolved.url(), context);
    // A load that did not start takes its receiver with it: the library fails, and its importers
    // resolve without it.
    std::erase_if(m_libraryReceivers, [level](const auto& entry) { return entry.first == level; });
    return level;
}

bool CorePlayer::startLegacyLoad(LegacyLoad& load) { return startLegacyLoad(load, nullptr); }

// Checks a load and completes it in place, with the resolved URL and the content version, before
// it is opened. The caller's object is changed even when the result is false.
bool CorePlayer::startLegacyLoad(LegacyLoad& load, std::unique_ptr<PlayerLoadReceiver> receiver)
{
    LegacyRequestHost& host = m_legacyHost ? *m_legacyHost : inertHost();
    // For flag values up to 64, the root level is not replaced while the host is inside an
    // external call.
    if (load.flags <= 64 && load.level == 0 && host.inExternalCall())
        return false;
    if (load.url.size() > kMaxLoadUrlBytes)
        return false;
    // A data load leaves the target's content in place; other loads replace it. With an empty URL
    // this decides whether the level is unloaded.
    const bool keep = load.flags & URLRequest::kDataLoad;
    if (load.level < 0 && !load.targetPath.empty()) {
        if (!host.resolveTargetPath(load.targetPath, keep))
            return false;
        if (getContentVersion() >= 6 && load.url.empty())
            return false;
    }
    if (load.level >= 0 && load.url.empty()) {
        if (!keep)
            unloadLevel(load.level, load.context);
        // False here means only that no stream was opened: the unload, if there was one, has been
        // done.
        return false;
    }
    UrlResolution resolved;
    resolveURL(resolved, load.url.c_str(), load.context);
    load.url = resolved.url();
    if (m_globals && m_globals->settings().localFileReadDisable && resolved.kind() == UrlResolution::kLocalFile
        && !(load.context && load.context->isApplicationContent()))
        return false;
    // The version of the content that asked decides, not the player's, unless there is no context.
    load.contentVersion = load.context ? load.context->contentVersion() : getContentVersion();
    return openLoadStream(load, std::move(receiver));
}

// Frees the streams that have ended and returns how many are left. An ended stream is kept until
// the next call, so it is not destroyed from within its own callbacks.
size_t CorePlayer::liveLoadStreams()
{
    std::erase_if(
        m_loadStreams, [](const std::unique_ptr<LoadStreamHost>& each) { return each->client()->hasEnded(); });
    return m_loadStreams.size();
}

// Looks for a receiver in a fixed order: the one passed in, a waiting library, the variable loads,
// then the host. If none is found, the host opens the stream by itself.
bool CorePlayer::openLoadStream(const LegacyLoad& load, std::unique_ptr<PlayerLoadReceiver> receiver)
{
    LegacyRequestHost& host = m_legacyHost ? *m_legacyHost : inertHost();
    // A library's layer load fills the library movie made for it.
    if (!receiver && (load.flags & kLayerLoad) && load.level >= 0) {
        for (auto it = m_libraryReceivers.begin(); it != m_libraryReceivers.end(); ++it) {
            if (it->first != load.level)
                continue;
            // Moved out before the erase, which destroys the entry. The return right after it
            // means that the invalid iterator is not used again.
            std::unique_ptr<PlayerLoadReceiver> library = std::move(it->second);
            m_libraryReceivers.erase(it);
            return openLoadStreamInto(load, std::move(library)) != nullptr;
        }
    }
    if (!receiver && m_variableLoads)
        receiver = m_variableLoads->makeReceiver(load);
    if (!receiver)
        receiver = host.makeLoadReceiver(load);
    if (!receiver)
        return host.openLoadStream(load);
    return openLoadStreamInto(load, std::move(receiver)) != nullptr;
}

// The order matters: the root URL is set and converted first, then the stage is fitted, then the
// preloaded movies run, and only then does the root stream open. The returned client belongs to
// m_loadStreams and may be freed by a sweep once it has ended.
PlayerLoadStreamClient* CorePlayer::loadRootMovie(
    const std::string& url, std::unique_ptr<PlayerLoadReceiver> receiver, SecurityContext* context)
{
    if (!receiver || url.empty())
        return nullptr;
    m_rootUrl.set(url.c_str());
    if (m_telemetry && m_telemetry->enabled) {
        TelemetrySpanWithData event(m_telemetry, ".network.loadmovie", false, url.c_str());
    }
    // Content from version 6 on names its root in UTF-8: a root URL written in the system's legacy
    // code page is converted. Text that already is UTF-8 stays as it is (converting it again would
    // garble every non-ASCII character).
    const int32_t versionBefore = getContentVersion();
    if (versionBefore >= 6)
        convertLegacyRootUrl(false);
    // The stage fits the view before the preloaded movies and the root movie play in it.
    if (!isClosing() && m_stage)
        m_stage->resizeToView(0);
    // The developer's preloaded movies run before the root movie loads.
    preloadMovies();
    LegacyLoad load;
    // Taken from m_rootUrl and not from the argument, so the load uses the converted text.
    load.url = m_rootUrl.url() ? m_rootUrl.url() : url;
    load.level = 0;
    load.flags = kRootMovieLoad;
    load.context = context;
    load.contentVersion = context ? context->contentVersion() : getContentVersion();
    PlayerLoadStreamClient* started = openLoadStreamInto(load, std::move(receiver));
    // A content version that crossed 6 while the load started converts the root URL's texts again.
    const int32_t versionAfter = getContentVersion();
    // Only crossing the boundary counts: 5 to 9 converts from the system encoding, 9 to 5 converts
    // back, and 6 to 9 changes nothing.
    if (started && (versionBefore >= 6) != (versionAfter >= 6)) {
        if (versionAfter >= 6)
            convertLegacyRootUrl(true);
        else
            m_rootUrl.convertToSystemEncoding(true);
    }
    return started;
}

PlayerLoadStreamClient* CorePlayer::loadSideFile(
    const std::string& url, std::unique_ptr<PlayerLoadReceiver> receiver, SecurityContext* context)
{
    if (!receiver || url.empty() || isClosing())
        return nullptr;
    LegacyLoad load;
    load.url = url;
    // The load belongs to no level. It also skips startLegacyLoad, so the URL is used as passed
    // and must already be resolved.
    load.level = -1;
    load.context = context;
    load.contentVersion = context ? context->contentVersion() : getContentVersion();
    return openLoadStreamInto(load, std::move(receiver));
}

void CorePlayer::convertLegacyRootUrl(bool record)
{
    const char* text = m_rootUrl.url();
    // Plain ASCII is well-formed UTF-8 and is left alone. A lone byte E9, as a legacy code page
    // may write an accented letter, is malformed and triggers the conversion.
    if (text && !isWellFormedUtf8(text))
        m_rootUrl.convertFromSystemEncoding(record);
}

// Builds client, stream host and transfer, and adopts them only once the open has been queued. On
// failure it returns null, and the client and stream host are destroyed with the receiver.
PlayerLoadStreamClient* CorePlayer::openLoadStreamInto(
    const LegacyLoad& load, std::unique_ptr<PlayerLoadReceiver> receiver)
{
    LegacyRequestHost& host = m_legacyHost ? *m_legacyHost : inertHost();
    // Called for its clean-up, not its count: ended streams go before a new one is added.
    liveLoadStreams();
    auto client = std::make_unique<PlayerLoadStreamClient>(std::move(receiver), host.makeLoadListener(load), load.url);
    // The player answers the load's cross-domain permissions from its policy files; a load into an
    // object of the older model asks that object the rest.
    PlayerLoadHost* olderModel = m_variableLoads ? m_variableLoads->loadHost(load) : nullptr;
    auto streamHost
        = std::make_unique<LoadStreamHost>(this, load.context, olderModel ? olderModel : host.loadHost(load));
    client->setLoadFlags(load.flags);
    client->setSecurity(host.loadSecurity(load));
    URLStreamTransfer* transfer = createURLStreamTransfer(this, client.get());
    if (!transfer)
        return nullptr;
    client->setTransfer(transfer);
    URLStreamRequest request;
    request.url = load.url;
    // Only a POST carries load.data as its body; for other loads the data is not sent from here.
    if (load.flags & URLRequest::kPost) {
        request.method = "POST";
        request.body = load.data;
    }
    request.headers = load.headers;
    request.userAgent = LegacyLoad::kUserAgent;
    request.callerVersion = load.contentVersion;
    if (!transfer->queueOpen(request)) {
        // The client lets go of the transfer before it is cancelled, because the client is
        // destroyed on return and must not keep a pointer to it.
        client->setTransfer(nullptr);
        transfer->cancel();
        return nullptr;
    }
    // Taken before the move, which leaves the unique pointer empty. The stream host owns the
    // client from then on, and the caller gets a pointer it must not delete.
    PlayerLoadStreamClient* started = client.get();
    streamHost->adopt(std::move(client));
    m_loadStreams.push_back(std::move(streamHost));
    return started;
}

bool CorePlayer::startTimer(int32_t intervalMs)
{
    // An interval of 0 or less, as a missing frame rate may produce, becomes 1 ms.
    if (intervalMs < 1)
        intervalMs = 1;
    m_timerIntervalMs = intervalMs;
    m_lateTicks = 0;
    m_timerStartMs[0] = m_timerStartMs[1] = 0;
    // If a request is already running, the platform is not asked again: the new interval is stored
    // and the clocks restart, but no second request is counted.
    bool running = m_playTimerRequests > 0;
    if (!running && m_platform.startPlayTimer(intervalMs, 400)) {
        ++m_playTimerRequests;
        running = true;
    }
    // Read after the platform call, so the time spent starting the timer does not count as
    // elapsed.
    m_timerStartMs[0] = m_timerStartMs[1] = getTimerMillis();
    return running;
}

// Returns whether a preload was already running on entry, not whether anything was loaded. The
// list is used once per player, and without globals it stays unused for a later call.
bool CorePlayer::preloadMovies()
{
    const bool wasPreloading = m_preloading;
    if (wasPreloading || !m_globals)
        return wasPreloading;
    if (m_preloadListTaken)
        return wasPreloading;
    m_preloadListTaken = true;
    // A copy, so the loop does not depend on the settings staying unchanged while the host starts
    // loads.
    const std::vector<std::string> paths = m_globals->settings().preloadList;
    m_preloading = true;
    LegacyRequestHost& host = m_legacyHost ? *m_legacyHost : inertHost();
    for (const std::string& path : paths) {
        UrlResolution url;
        url.setFromPath(path.c_str(), true, false);
        // The preload flag itself makes every local path trusted: the check runs without it.
        m_securityContexts.setPreloading(false);
        bool trusted = url.kind() == UrlResolution::kLocalFile && m_securityContexts.isLocalTrusted(url);
        if (!trusted) {
            traceOutputPrintf(*m_globals, "PreloadSwf paths must be local trusted: %s\n", path.c_str());
            continue;
        }
        // The file is opened without its query, so "a.swf?x=1" reads "a.swf", while the load's URL
        // keeps the query. Without a "?", find returns npos and the whole path is taken.
        std::string fileName = path.substr(0, path.find('?'));
        std::ifstream file(fileName, std::ios::binary);
        if (!file.is_open()) {
            traceOutputPrintf(*m_globals, "PreloadSwf paths did not exist: %s\n", fileName.c_str());
            continue;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // On only while the host takes the movie; the next pass switches it off again before its
        // trust check.
        m_securityContexts.setPreloading(true);
        LegacyLoad load;
        load.url = url.url();
        load.level = -1;
        load.flags = URLRequest::kDataLoad;
        // The bytes travel with the load, so the host gets the whole movie here and no stream is
        // opened by the player.
        load.data.assign(bytes.begin(), bytes.end());
        load.contentVersion = getContentVersion();
        host.openLoadStream(load);
    }
    // Switched off again for the case where the last path was loaded, so the flag does not outlast
    // the preload.
    m_securityContexts.setPreloading(false);
    m_preloading = false;
    return wasPreloading;
}

// Compares two URLs after decoding their escapes, dropping one final slash and resolving them, so
// "dir/a%20b/" and "dir/a b" count as the same. A null URL equals an empty one.
bool CorePlayer::urlsDiffer(const char* a, const char* b)
{
    auto normalize = [](const char* url) {
        std::string text = url ? url : "";
        std::string decoded;
        UrlDecodeRules rules;
        rules.contentVersion = 10;
        rules.keepNulEscape = true;
        // Each call appends to decoded and returns where to go on reading; the loop ends only
        // because that position moves forward.
        for (const char *p = text.data(), *end = p + text.size(); p < end;)
            p = convertTextForContentVersion(p, end, decoded, rules);
        if (!decoded.empty() && decoded.back() == '/')
            decoded.pop_back();
        return std::string(UrlResolution(decoded.c_str()).url());
    };
    return normalize(a) != normalize(b);
}

} // namespace tapestry
