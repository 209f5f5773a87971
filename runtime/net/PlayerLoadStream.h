#pragma once

#include "runtime/net/URLStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// The kinds of receiver a player load's flags ask for, tested in this order: 0x400, 0x8 (the root
// movie), 0x4000, 0x2000 and 0x4, 0x80, 0x20, 0x100 (a level; with 0x1000 a sound of the older
// model). None of these bits: a target given by level number or target path.
enum class PlayerLoadReceiverKind {
    kTargetClip, // 0x400: keeps the target value and a counted handle to the clip
    kRootMovie, // 0x8
    kTargetValue, // 0x4000
    kFlaggedZero, // 0x2000
    kFlaggedOne, // 0x4
    kPlainMovie, // 0x80
    kSelfParented, // 0x20
    kLevel, // 0x100
    kLevelSound, // 0x100 with 0x1000
    kLevelOrPath, // none of the bits
};
PlayerLoadReceiverKind playerLoadReceiverKind(uint32_t loadFlags);

// What receives a player load's bytes (the receiving movie of the player's loading code).
class PlayerLoadReceiver {
public:
    virtual ~PlayerLoadReceiver() = default;
    // The transfer starts: false stops it (the player's decision for its loading code).
    virtual bool opened() { return true; }
    virtual void expectLength(int32_t length) = 0;
    virtual void append(const uint8_t* bytes, int32_t length) = 0;
    // Whether it is done (nothing more is reported to the listener's progress).
    virtual bool isDone() const = 0;
    // Still parsing: the close waits until the receiver tells the client (parsingEnded).
    virtual bool isParsing() const { return false; }
    // Load flag 0x800: the receiver keeps the caller's security context (told with the length).
    virtual void keepCallerContext() { }
    virtual void complete() = 0;
    virtual void fail() = 0;
    // Whether the load failed on the receiver's side (an unreadable movie).
    virtual bool hasFailed() const { return false; }
    // The bytes loaded and expected as the listener sees them (-1: unknown).
    virtual int32_t bytesLoaded() const = 0;
    virtual int32_t bytesTotal() const = 0;
    // The URL the receiver is known by after a redirect.
    virtual void setRequestUrl(const std::string&) { }
    // The receiving movie keeps a copy of the response's header lines.
    virtual void setResponseHeaders(const HttpHeaders&) { }
    // A load held for a permission goes on, or is cancelled when the permission is denied.
    virtual void resume() { }
    virtual void cancelLoad() { }
};

// The security object of a player load: the kind of check its redirects and URL changes get.
enum class PlayerLoadSecurity : int32_t {
    kNone = 0,
    kCrossDomain = 1, // a cross-domain permission for each new URL
    kSandbox = 2, // the sandbox rules, and no script-scheme URL
    kSandboxOnly = 3, // the sandbox rules
    kCrossDomainNoScript = 4, // a cross-domain permission, and no script-scheme URL
};

// What a player load asks of the player and of the older scripting model beyond its receiver. Each
// operation does nothing and answers "no" until the player supplies the real one.
class PlayerLoadHost {
public:
    virtual ~PlayerLoadHost() = default;
    // The player is closing or shutting down.
    virtual bool isClosing() const { return false; }
    // The content version of the load's security context.
    virtual int32_t contentVersion() const { return ASyncPlayer::kLatestContentVersion; }
    // Calls the method by name on the receiving movie's loader object of the variables or XML kinds,
    // with the status as a number when given (else undefined); false when there is no such object.
    virtual bool callLoaderMethod(const char* /*name*/, const int32_t* /*status*/) { return false; }
    // Hands the text to the receiving movie's network responder; false when it has none.
    virtual bool sendToResponder(const std::string& /*text*/) { return false; }
    // Tells each pending responder of a remoting connection target the status ("error",
    // "NetConnection.Call.Prohibited"); false when the target is no such connection.
    virtual bool sendProhibitedToResponders() { return false; }
    // Runs the queued actions of the older model (after a call that ran script).
    virtual void runActions() { }
    // The URL matches the player's script-scheme rule.
    virtual bool isScriptUrl(const std::string& /*url*/) { return false; }
    // A parent reference in a redirect, for an attached debugger.
    virtual void reportParentTraversal(const std::string& /*url*/) { }
    // Local content is restricted for the load's security context.
    virtual bool localContentRestricted() { return false; }
    // The sandbox of the load's security context permits reading the local file.
    virtual bool sandboxPermitsLocal(const std::string& /*url*/) { return false; }
    // A security violation with its reason (51: a local file outside the sandbox).
    virtual void reportSecurityViolation(int32_t /*reason*/, const std::string& /*url*/) { }
    // The URL is the settings manager's (its host, a path below its path) and the security
    // context's own URL has another host.
    virtual bool isSettingsManagerUrl(const std::string& /*url*/) { return false; }
    // Gives the receiver the loading domain and the player's same-domain decision for its URLs.
    virtual void grantLoadingDomain(const std::string& /*finalUrl*/, const std::string& /*requestUrl*/) { }
    // Queues a cross-domain permission request for the URL (with the custom header names of a
    // redirect); the answer comes through PlayerLoadStreamClient::permissionAnswer.
    virtual void requestPermission(const std::string& /*url*/, const std::vector<std::string>& /*headerNames*/) { }
    // The provider continues at the new URL of a redirect that was held.
    virtual void continueRedirect(const std::string& /*url*/) { }
};

// The older model's loader-listener record of one load: the listener's methods by name.
class PlayerLoadListener {
public:
    virtual ~PlayerLoadListener() = default;
    virtual void onLoadStart() = 0;
    virtual void onLoadProgress(int32_t loaded, int32_t total) = 0;
    virtual void onLoadComplete(int32_t status) = 0;
    virtual void onLoadError(const char* errorName, int32_t status) = 0;
};

// The client of a load the player starts itself (movies, variables, XML and sounds of the older
// model): it hands the provider's reports to the receiver and keeps the listener record informed.
// "onLoadStart" comes with the expected length when the status is 0 or 2xx; "onLoadProgress" with
// each block while the receiver is not done (-1 counts as 0); the end is "onLoadComplete", or
// "onLoadError" for a 404 or a receiver that failed: "LoadNeverCompleted" once started, else
// "URLNotFound". A record already completed is deleted instead of hearing an error. A redirect to a
// URL that climbs out of its folder fails the load. While the cross-domain permission of a new URL is
// pending, the transfer goes on but its bytes and its end are held: they reach the receiver once the
// permission is granted; a denial cancels the receiver's load and fails the load, the held bytes
// unread.
class PlayerLoadStreamClient final : public URLStreamCallback {
public:
    PlayerLoadStreamClient(std::unique_ptr<PlayerLoadReceiver> receiver, std::unique_ptr<PlayerLoadListener> listener,
        std::string requestUrl);
    // A client that goes before its load ended cancels the load's provider.
    ~PlayerLoadStreamClient() override;

    // The player's side of the load, its flags and its security object (set by the owner before the
    // transfer opens; without a host every question is answered "no").
    void setHost(PlayerLoadHost* host) { m_host = host; }
    void setLoadFlags(uint32_t flags) { m_loadFlags = flags; }
    void setSecurity(PlayerLoadSecurity security) { m_security = security; }
    // The URL the load is reported under (a cached library's network URL); it is the one checked.
    void setReportedUrl(std::string url) { m_reportedUrl = std::move(url); }

    // The provider whose status the client reads (set by the owner once it made it).
    void setTransfer(URLStreamTransfer* transfer) { m_transfer = transfer; }
    // Only before a receiver exists, with no load-kind bit, for level 0 (a load that replaces it).
    static bool isDeliverable(uint32_t loadFlags, bool hasReceiver, bool targetIsLevelZero);

    // The receiver decides whether the transfer goes on.
    bool opened() override;
    void responseHeaders(const HttpHeaders& headers, int32_t status) override;
    void expectedLength(int32_t length) override;
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;
    // The receiver finished parsing: a close that waited for it runs now.
    void parsingEnded();

    // A text for the older model's data callback: the receiver's network responder, else from content
    // version 7 "onData" with undefined on a variables or XML loader, or the prohibited status to a
    // remoting connection's responders.
    void reportData(const std::string& text);

    // A redirect with custom headers: same host, the load goes on at the new URL at once; another
    // host with a security object, a permission for the header names is asked first; otherwise
    // the load fails.
    enum class RedirectAnswer { kContinue, kPending, kFailed };
    RedirectAnswer redirectPermission(
        const std::string& newUrl, const std::string& finalUrl, const std::vector<std::string>& headerNames);
    // The provider's question for such a redirect, answered through its continueAfterUrlCheck.
    bool redirectNeedsPermission(const std::string& url, const std::vector<std::string>& headerNames) override;
    // The answer to a permission request: allowed, a held redirect continues at its URL and a held
    // receiver resumes (the bytes and the end held meanwhile follow); denied, a held redirect stops
    // the provider, reports the request's text and fails, and otherwise the receiver's load is
    // cancelled and the load fails.
    void permissionAnswer(bool allowed, const std::string& requestText = std::string());
    bool isPermissionPending() const { return m_permissionPending; }

    bool hasEnded() const { return m_ended; }
    // The provider was cancelled before the load ended: nothing more is reported.
    bool wasCancelled() const { return !m_ended && m_transfer && m_transfer->isCancelled(); }
    // The URL the receiver now has.
    const std::string& url() const { return m_url; }
    PlayerLoadReceiver* receiver() const { return m_receiver.get(); }
    // Whether the record still exists (it passes on with "onLoadComplete").
    bool hasListener() const { return m_listener != nullptr; }

private:
    int32_t status() const;
    void end();
    // "onHTTPStatus" on the receiver's loader object, for the loads that get it.
    void sendHttpStatus();
    // A URL's permission is pending: bytes and the end wait (a held redirect has no bytes yet).
    bool holdsDelivery() const;
    bool isLocalRequest() const;
    PlayerLoadHost& host() const;
    // The telemetry sink of the provider's player, or null.
    TelemetrySink* telemetry() const;

    std::unique_ptr<PlayerLoadReceiver> m_receiver;
    std::unique_ptr<PlayerLoadListener> m_listener;
    std::string m_url;
    std::string m_requestUrl;
    std::string m_reportedUrl;
    std::string m_pendingRedirect;
    enum class HeldEnd { kNone, kComplete, kFailed };
    std::vector<uint8_t> m_held;
    HeldEnd m_heldEnd = HeldEnd::kNone;
    URLStreamTransfer* m_transfer = nullptr;
    PlayerLoadHost* m_host = nullptr;
    uint32_t m_loadFlags = 0;
    PlayerLoadSecurity m_security = PlayerLoadSecurity::kNone;
    int32_t m_status = 0;
    bool m_permissionPending = false;
    bool m_started = false;
    bool m_completed = false;
    bool m_ended = false;
    bool m_failing = false;
    // The transfer completed while the receiver was parsing.
    bool m_closeWhenParsed = false;
};

} // namespace tapestry
