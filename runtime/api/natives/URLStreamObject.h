#pragma once

#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/URLStreamClientBase.h"
#include "runtime/net/URLStream.h"
#include "runtime/vm/builtins/DataInput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class FileBackedStream;
class ScriptPlayer;
class SecurityContext;
class URLStreamObjectClient;
class URLRequestObject;

// The bytes a URL stream received, as its read side sees them: what has arrived, where reading
// stands, the expected length, and whether delivery is paused (while a redirect's permission is
// asked). It is the stream's reader: the typed reads of a byte stream over the bytes not yet read
// (a read of more than is there raises EOFError 2030 and consumes nothing). Appending never moves the
// read position. A memory reader keeps the bytes in `bytes`; a file-backed one keeps them in a
// temporary file of the runtime (large downloads stay out of memory), removed with the reader.
class URLStreamBuffer final : public mvmplus::DataInput {
public:
    // The kind of a file-backed reader's temporary file.
    static constexpr int32_t kTempFileKind = 2;

    explicit URLStreamBuffer(mvmplus::Toplevel* toplevel = nullptr, bool fileBacked = false);
    ~URLStreamBuffer() override;
    mvmplus::Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t bytesAvailable() const override { return static_cast<uint32_t>(available()); }
    void read(void* destination, uint32_t count) override;

    std::vector<uint8_t> bytes;
    size_t position = 0;
    int32_t expectedLength = 0;
    bool paused = false;

    size_t available() const;
    // False when a file-backed reader's file did not take all the bytes.
    bool append(const uint8_t* data, int32_t length);
    bool isFileBacked() const { return m_file != nullptr; }
    // The next count bytes (at most what is available) without consuming them, then consuming them.
    const uint8_t* peek(uint32_t count);
    void consume(uint32_t count);

private:
    mvmplus::Toplevel* m_toplevel;
    std::unique_ptr<FileBackedStream> m_file;
    std::vector<uint8_t> m_peeked;
};

// The class objects of lumen.net::URLStream and lumen.net::URLLoader.
class URLStreamClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class URLLoaderClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native object of lumen.net::URLLoader: a dispatcher holding the class's five fields (the data,
// its format, the stream and the two counters); its behaviour is the class's scripted half.
class URLLoaderObject final : public EventDispatcherObject {
public:
    URLLoaderObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~URLLoaderObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::URLLoaderInstanceSlots m_slots {};
};

// The native object of lumen.net::URLStream: the buffer and the client of a running load, the
// progress counters and the saved HTTP status, and the events the client's callbacks turn into
// ("open", "progress", "httpStatus", "complete", "ioError", "securityError"). No event is sent once
// the player that made the object is gone.
class URLStreamObject : public EventDispatcherObject {
public:
    URLStreamObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~URLStreamObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static URLStreamObject* fromAtom(mvmplus::Atom atom);

    // Starts a load of the request through a new client (the running one is closed first), with
    // requestObject kept for the load's life; false when the transfer could not start.
    // A reported URL means the request reads a cached copy of that network URL: the load is known by it
    // and needs no permission.
    bool open(const URLStreamRequest& request, mvmplus::BaseObject* requestObject, SecurityContext* caller,
        const std::string& reportedUrl = {});
    // The stream finished: "httpStatus" and "complete" now, or once the buffer is resumed.
    void notifyComplete();
    // The buffer's pause ends: "progress" when it holds data, and the pending completion.
    void resume();
    // "httpStatus" from the live stream, else from the saved status; nothing without either.
    void dispatchHttpStatus();
    // The status with the response headers through the scripted dispatchHttpStatusEvent, when the
    // stream has a positive status.
    void reportResponseStatus();
    // Whether the request of the running load holds full HTTP access.
    bool hasPrivilegedRequest() const;
    // Cancels and drops the client, destroys the buffer, lets go of the request.
    void closeClient();
    // The load native: ends a running load, checks the request and the caller's right to the URL,
    // then opens the stream (in the player's queue unless the request is synchronous).
    void load(URLRequestObject* request);
    // The reader, or IOError 2029 without a load.
    URLStreamBuffer& reader();

    URLStreamBuffer* buffer() const { return m_buffer.get(); }
    URLStreamObjectClient* client() const { return m_client; }
    bool isPlayerAlive() const { return !m_playerAlive.expired(); }
    // Keeps the status and URLs of the client's stream for a later "httpStatus".
    void saveStatus();

    // 0 big-endian, 1 little-endian.
    uint32_t endian = 0;
    uint32_t objectEncoding = 3;
    uint32_t bytesLoaded = 0;
    uint32_t bytesTotal = 0;
    bool completePending = false;
    // Set by the read side to keep "complete" from being sent.
    bool suppressComplete = false;
    // -1 until a status is known.
    int32_t httpStatus = -1;
    // How many readObject calls are decoding (close is refused meanwhile).
    int32_t readObjectDepth = 0;
    // The reader of the next load is file-backed (script only reads it: nothing sets it yet).
    bool diskCacheEnabled = false;
    // A stream that only sends its request (sendToURL): it reads and drops the response, reports
    // nothing, and needs a permission only for custom headers.
    bool sendOnly = false;
    std::string requestURL;
    std::string responseURL;
    // The most bytes a load's body may hold (0: no limit), for the loads opened after it is set
    // (native code only: the course player's file loads). A larger body ends the load as "ioError".
    uint64_t bodyLimit = 0;
    // How the last load failed, kept once it has: whether its body passed the limit, and the reason
    // in words for a trace (empty when the transfer gave none).
    bool bodyLimitExceeded = false;
    std::string failureReason;

private:
    friend class URLStreamObjectClient;
    void sendProgress();

    std::unique_ptr<URLStreamBuffer> m_buffer;
    URLStreamObjectClient* m_client = nullptr;
    tbgc::GCMember<mvmplus::BaseObject> m_requestObject;
    std::weak_ptr<const void> m_playerAlive;
};

// The client of a URL stream object's transfer (the stream client of a script URLStream): keeps the URLStream object
// alive while the load runs (a collector root holding a counted reference) and turns the transfer's reports into the
// object's state and events. Each report does nothing once the client is cancelled; a report that comes while another
// one runs is ignored where the load would be ended twice (complete, failed), and nothing follows the end of a load.
class URLStreamObjectClient final : public URLStreamClientBase {
public:
    URLStreamObjectClient(URLStreamObject* object, SecurityContext* caller);
    ~URLStreamObjectClient() override;
    bool gcTrace(tbgc::GC* gc) override;

    // The request check, then the transfer; false when it could not start.
    bool start(const URLStreamRequest& request);
    // The stream's turn: with a caller, the transfer opens once the caller may read the URL (and send
    // the request's custom headers there); a refusal is "httpStatus" and "securityError" (2170 when
    // only the headers were refused, else 2048) and ends the load.
    bool startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request) override;
    // A redirect to another host with custom headers follows once they may go there; a refusal is
    // reported as for the first URL.
    bool redirectNeedsPermission(const std::string& url, const std::vector<std::string>& headerNames) override;
    // Whether a permission answer is awaited (the buffer's events are held meanwhile after a redirect).
    bool isPermissionPending() const { return m_permissionPending; }
    // A URL that every redirect of this load goes to instead of the one the server names.
    void setRedirectOverride(std::string url) { m_redirectOverride = std::move(url); }
    // The load reads a cached copy of this network URL.
    void setCachedFrom(const std::string& url)
    {
        setReportedUrl(url);
        m_fromCache = true;
    }
    // The header lines of the last response.
    const std::string& responseHeaderText() const { return m_responseHeaderText; }

    // ---- the transfer's reports ----
    bool opened() override;
    void responseHeaders(const HttpHeaders& headers, int32_t status) override;
    void expectedLength(int32_t length) override;
    // A redirect: the load goes on with the new URL as it is given (never with the first URL's query,
    // which may hold tokens meant for the first host), unless the path check refuses it. A local read
    // reports its own URL as it starts: refused only when it climbs out of its folder. A cached
    // library's read is checked under its network URL.
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;
    // A request header that may not be sent: "httpStatus", then SecurityErrorEvent 2170 naming the
    // URL and the header; the client lets go of the object.
    void refuseHeader(const char* name);

    // ---- the registry's view (the transfer's stream client) ----
    ScriptPlayer* movie() override { return nullptr; }
    bool isComplete() override { return !m_transfer; }
    // Lets go of the object, cancels the transfer and deletes the client (when the report that is
    // running returns, if one is).
    void cancel() override;

    // The URL a redirect leads to: the override when one is set, else the URL composed from the
    // stream's current one (changedStreamUrl).
    std::string redirectTarget(const char* url, const std::string& override) const;

private:
    void releaseObject();
    void reportFailure();
    // Asks whether the caller may read the URL (and send the custom headers); the answer comes through
    // permissionAnswered, at once or later.
    // What a permission is asked for: the first URL, a URL the load changed to, a held redirect.
    enum class Purpose { kOpen, kUrlChange, kRedirect };
    void askPermission(const std::string& url, Purpose purpose);
    void permissionAnswered(bool allowed, const std::string& url, Purpose purpose);
    // The refusal: "httpStatus", then "securityError", and the load ends.
    void refuse(const std::string& url);
    bool fromCache() const { return m_fromCache; }

    URLStreamObject* m_object;
    SecurityContext* m_caller;
    std::string m_redirectOverride;
    std::string m_responseHeaderText;
    // The load completed or failed: later reports of it are ignored.
    bool m_finished = false;
    // The request waiting for its permission before it opens.
    URLStreamRequest m_pendingRequest;
    std::vector<std::string> m_customHeaders;
    // The URL last permitted (a response from it needs no new question).
    std::string m_permittedUrl;
    bool m_permissionPending = false;
    // The permission is being asked now (an answer within the question is not a late one).
    bool m_askingNow = false;
    bool m_pausedBeforeAsk = false;
    bool m_openFailed = false;
    bool m_fromCache = false;
    // Whether this client still exists, for answers that come after it is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tapestry
