/*
 * Carries one player load from its transfer to the receiver that takes the bytes and the listener
 * that is told of progress and outcome. URL changes and redirects are checked against the load's
 * security mode, some by asking the host for a permission. While the permission for the URL itself
 * is pending, bytes and the end of the load are held, and permissionAnswer replays or drops them.
 * Completion, failure and a silent stop all finish in end(), after which later callbacks have no
 * effect on the receiver.
 */
#include "runtime/net/PlayerLoadStream.h"

#include "runtime/platform/TelemetrySpan.h"
#include "runtime/platform/TelemetrySpanWithInt.h"

#include "runtime/net/UrlResolution.h"

#include <cctype>

namespace tapestry {

// Several flags may be set at once and the first match wins, so the order of the tests is part of
// the result: 0x408 gives kTargetClip, not kRootMovie. 0x1000 counts only together with 0x100.
PlayerLoadReceiverKind playerLoadReceiverKind(uint32_t flags)
{
    if (flags & 0x400)
        return PlayerLoadReceiverKind::kTargetClip;
    if (flags & 0x8)
        return PlayerLoadReceiverKind::kRootMovie;
    if (flags & 0x4000)
        return PlayerLoadReceiverKind::kTargetValue;
    if (flags & 0x2000)
        return PlayerLoadReceiverKind::kFlaggedZero;
    if (flags & 0x4)
        return PlayerLoadReceiverKind::kFlaggedOne;
    if (flags & 0x80)
        return PlayerLoadReceiverKind::kPlainMovie;
    if (flags & 0x20)
        return PlayerLoadReceiverKind::kSelfParented;
    if (flags & 0x100)
        return flags & 0x1000 ? PlayerLoadReceiverKind::kLevelSound : PlayerLoadReceiverKind::kLevel;
    return PlayerLoadReceiverKind::kLevelOrPath;
}

PlayerLoadStreamClient::PlayerLoadStreamClient(
    std::unique_ptr<PlayerLoadReceiver> receiver, std::unique_ptr<PlayerLoadListener> listener, std::string requestUrl)
    : m_receiver(std::move(receiver))
    , m_listener(std::move(listener))
    , m_url(std::move(requestUrl))
{
}

PlayerLoadStreamClient::~PlayerLoadStreamClient()
{
    // Dropping the client early stops its transfer without telling the listener.
    if (!m_ended && m_transfer && !m_transfer->isCancelled())
        m_transfer->cancel();
}

PlayerLoadHost& PlayerLoadStreamClient::host() const
{
    // Without a host the calls go to one shared default object, so the callers need no null test.
    static PlayerLoadHost inert;
    return m_host ? *m_host : inert;
}

bool PlayerLoadStreamClient::isLocalRequest() const
{
    return UrlResolution(m_url.c_str()).kind() == UrlResolution::kLocalFile;
}

bool PlayerLoadStreamClient::isDeliverable(uint32_t loadFlags, bool hasReceiver, bool targetIsLevelZero)
{
    // The same bits that playerLoadReceiverKind tests on their own; a new kind flag has to be
    // added in both places.
    constexpr uint32_t kKindBits = 0x4 | 0x8 | 0x20 | 0x80 | 0x100 | 0x400 | 0x2000 | 0x4000;
    return !hasReceiver && !(loadFlags & kKindBits) && targetIsLevelZero;
}

int32_t PlayerLoadStreamClient::status() const { return m_transfer ? m_transfer->status() : m_status; }

bool PlayerLoadStreamClient::opened() { return !m_ended && m_receiver->opened(); }

void PlayerLoadStreamClient::responseHeaders(const HttpHeaders& headers, int32_t status)
{
    // Kept even after the end, since status() falls back on it when there is no transfer.
    m_status = status;
    if (!m_ended)
        m_receiver->setResponseHeaders(headers);
}

void PlayerLoadStreamClient::expectedLength(int32_t length)
{
    if (m_ended)
        return;
    m_receiver->expectLength(length);
    if (m_loadFlags & 0x800)
        m_receiver->keepCallerContext();
    int32_t code = status();
    // A status of 0, none known, counts as a good start; a 404 does not. m_started also picks the
    // error name later: "LoadNeverCompleted" once started, "URLNotFound" before.
    if (m_listener && !m_started && (code == 0 || (code >= 200 && code <= 299))) {
        m_started = true;
        m_listener->onLoadStart();
    }
}

bool PlayerLoadStreamClient::urlChanged(const char* url)
{
    if (m_ended)
        return true;
    std::string target = url ? url : "";
    const bool refusesScript
        = m_security == PlayerLoadSecurity::kSandbox || m_security == PlayerLoadSecurity::kCrossDomainNoScript;
    // The script test looks at the URL as it was given, before a reported or resolved URL takes
    // its place.
    if (refusesScript && host().isScriptUrl(target)) {
        failed();
        return false;
    }
    if (!m_reportedUrl.empty()) {
        target = m_reportedUrl;
    } else {
        target = changedStreamUrl(m_url, target.c_str());
    }
    if (hasParentTraversal(target.c_str(), true)) {
        host().reportParentTraversal(target);
        failed();
        return false;
    }
    // Set before the checks below, because isLocalRequest() judges m_url.
    m_url = target;
    m_receiver->setRequestUrl(m_url);
    if (m_security == PlayerLoadSecurity::kNone)
        return true;
    const bool local = isLocalRequest();
    if (local && host().localContentRestricted()) {
        // The load stops without a report; it is over for the player too.
        end();
        return false;
    }
    switch (m_security) {
    case PlayerLoadSecurity::kCrossDomain:
    case PlayerLoadSecurity::kCrossDomainNoScript:
        // The load goes on while the permission is pending; a denial cancels it.
        m_permissionPending = true;
        host().requestPermission(m_url, {});
        return true;
    case PlayerLoadSecurity::kSandbox:
    case PlayerLoadSecurity::kSandboxOnly:
        if (local && !host().sandboxPermitsLocal(m_url)) {
            host().reportSecurityViolation(51, m_url);
            failed();
            return false;
        }
        if (!local && host().isSettingsManagerUrl(m_url)) {
            failed();
            return false;
        }
        host().grantLoadingDomain(
            m_transfer && !m_transfer->finalUrl().empty() ? m_transfer->finalUrl() : m_url, m_url);
        return true;
    case PlayerLoadSecurity::kNone:
        break;
    }
    return true;
}

PlayerLoadStreamClient::RedirectAnswer PlayerLoadStreamClient::redirectPermission(
    const std::string& newUrl, const std::string& finalUrl, const std::vector<std::string>& headerNames)
{
    if (m_ended)
        return RedirectAnswer::kFailed;
    // A redirect within the same host goes on without asking. To another host it needs a security
    // mode and at least one header name to ask about; otherwise the load fails.
    if (std::string(UrlResolution(newUrl.c_str()).host()) == UrlResolution(finalUrl.c_str()).host()) {
        m_url = newUrl;
        m_receiver->setRequestUrl(m_url);
        return RedirectAnswer::kContinue;
    }
    if (m_security != PlayerLoadSecurity::kNone && !headerNames.empty()) {
        // A waiting redirect is told from a waiting URL by this text being non-empty, which also
        // means that holdsDelivery() is false and a failure takes effect at once.
        m_pendingRedirect = newUrl;
        m_permissionPending = true;
        host().requestPermission(newUrl, headerNames);
        return RedirectAnswer::kPending;
    }
    failed();
    return RedirectAnswer::kFailed;
}

TelemetrySink* PlayerLoadStreamClient::telemetry() const
{
    ASyncPlayer* player = m_transfer ? m_transfer->player() : nullptr;
    return player ? player->telemetrySink() : nullptr;
}

bool PlayerLoadStreamClient::redirectNeedsPermission(
    const std::string& url, const std::vector<std::string>& headerNames)
{
    URLStreamTransfer* transfer = m_transfer;
    std::string finalUrl = transfer && !transfer->finalUrl().empty() ? transfer->finalUrl() : m_url;
    // While the answer is pending the transfer is not continued here; permissionAnswer does that
    // once the permission is given.
    if (redirectPermission(url, finalUrl, headerNames) == RedirectAnswer::kContinue && transfer)
        transfer->continueAfterUrlCheck(true);
    // A refusal already failed the load.
    return true;
}

void PlayerLoadStreamClient::permissionAnswer(bool allowed, const std::string& requestText)
{
    if (m_ended || !m_permissionPending)
        return;
    // The pending state is cleared before anything is replayed, otherwise data(), complete() and
    // failed() would hold their input again. The held bytes move to a local because end() clears
    // m_held.
    m_permissionPending = false;
    std::string redirect = std::move(m_pendingRedirect);
    m_pendingRedirect.clear();
    std::vector<uint8_t> held;
    held.swap(m_held);
    const HeldEnd heldEnd = m_heldEnd;
    m_heldEnd = HeldEnd::kNone;
    if (allowed) {
        if (redirect.empty()) {
            m_receiver->resume();
            // What arrived meanwhile goes to the receiver now, and the end that waited follows.
            if (!held.empty())
                data(held.data(), static_cast<int32_t>(held.size()));
            if (heldEnd == HeldEnd::kComplete)
                complete();
            else if (heldEnd == HeldEnd::kFailed)
                failed();
            return;
        }
        m_url = redirect;
        m_receiver->setRequestUrl(m_url);
        host().continueRedirect(redirect);
        if (m_transfer)
            m_transfer->continueAfterUrlCheck(true);
        return;
    }
    if (redirect.empty()) {
        // The bytes held never reach the receiver; the load ends as a failure, so that the listener
        // hears of it and nothing of it is delivered later.
        m_receiver->cancelLoad();
        failed();
        return;
    }
    // The refused redirect is reported before the failure ends the load.
    reportData(requestText);
    failed();
}

// Tries the responder first. If it does not take the text, content below version 7 gets nothing;
// newer content gets onData with a null argument, and the responders are told of the refusal only
// when that call finds no taker.
void PlayerLoadStreamClient::reportData(const std::string& text)
{
    PlayerLoadHost& player = host();
    if (player.sendToResponder(text))
        return;
    if (player.contentVersion() < 7)
        return;
    if (player.callLoaderMethod("onData", nullptr)) {
        player.runActions();
        return;
    }
    player.sendProhibitedToResponders();
}

void PlayerLoadStreamClient::sendHttpStatus()
{
    PlayerLoadHost& player = host();
    // The status goes only to content of version 8 and up, for a load that is not local and has no
    // listener. A flag above the low seven bits is needed too: 0x400 passes, 0x24 does not.
    if (m_listener || player.isClosing() || player.contentVersion() < 8 || !(m_loadFlags & ~uint32_t(0x7F))
        || isLocalRequest())
        return;
    const int32_t code = status();
    if (player.callLoaderMethod("onHTTPStatus", &code))
        player.runActions();
}

void PlayerLoadStreamClient::data(const uint8_t* bytes, int32_t length)
{
    if (m_ended || length <= 0)
        return;
    if (holdsDelivery()) {
        // Copied, as the bytes are replayed only after this call has returned.
        m_held.insert(m_held.end(), bytes, bytes + length);
        return;
    }
    // A player that quits takes no more bytes.
    if (host().isClosing())
        return;
    TelemetrySpanWithInt span(telemetry(), ".network.loader.receive", false, m_transfer ? m_transfer->id() : 0);
    m_receiver->append(bytes, length);
    if (m_listener && !m_receiver->isDone()) {
        int32_t loaded = m_receiver->bytesLoaded();
        int32_t total = m_receiver->bytesTotal();
        // A negative count from the receiver is reported as 0.
        m_listener->onLoadProgress(loaded < 0 ? 0 : loaded, total < 0 ? 0 : total);
    }
}

void PlayerLoadStreamClient::complete()
{
    if (m_ended)
        return;
    if (m_receiver->isParsing()) {
        // The receiver is still parsing, so the end is only noted; parsingEnded() calls complete()
        // again.
        m_closeWhenParsed = true;
        return;
    }
    m_closeWhenParsed = false;
    if (holdsDelivery()) {
        m_heldEnd = HeldEnd::kComplete;
        return;
    }
    TelemetrySpan span(telemetry(), ".network.loader.close");
    sendHttpStatus();
    m_receiver->complete();
    int32_t code = status();
    if (m_listener) {
        // hasFailed() is asked after the receiver's complete(), so a failure found while finishing
        // counts too. Of the status codes only 404 makes an error here; a 500 is reported as
        // complete unless the receiver failed.
        if (code == 404 || m_receiver->hasFailed()) {
            m_listener->onLoadError(m_started ? "LoadNeverCompleted" : "URLNotFound", code);
            m_listener.reset();
        } else {
            m_listener->onLoadComplete(code);
            // The record passes to the receiving movie.
            m_completed = true;
            m_listener.reset();
        }
    }
    end();
}

void PlayerLoadStreamClient::parsingEnded()
{
    // Does nothing unless complete() came during the parsing, so the parser may finish before the
    // last bytes are in.
    if (m_closeWhenParsed && !m_receiver->isParsing())
        complete();
}

void PlayerLoadStreamClient::failed()
{
    if (m_ended || m_failing)
        return;
    if (holdsDelivery()) {
        m_heldEnd = HeldEnd::kFailed;
        return;
    }
    // Set before the calls below, which can lead back here before end() has marked the load as
    // over; the listener would then hear of the failure twice.
    m_failing = true;
    sendHttpStatus();
    m_receiver->fail();
    if (m_listener && !m_completed)
        m_listener->onLoadError(m_started ? "LoadNeverCompleted" : "URLNotFound", status());
    m_listener.reset();
    end();
}

// True only while the permission for the URL itself is awaited, not for a redirect.
bool PlayerLoadStreamClient::holdsDelivery() const { return m_permissionPending && m_pendingRedirect.empty(); }

void PlayerLoadStreamClient::end()
{
    // Set before the cancel, so that callbacks it sets off find the load already over.
    m_ended = true;
    m_held.clear();
    if (m_transfer && !m_transfer->isCancelled())
        m_transfer->cancel();
}

} // namespace tapestry
