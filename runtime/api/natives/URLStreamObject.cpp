/*
 * Carries a script's URL stream from its request object to the events and typed reads the script
 * sees. load checks the target and fills a wire request, open makes a fresh buffer and client, and
 * the client asks permission where one is needed before the transfer opens. Arriving bytes go
 * through the client into the buffer, from which the read natives take them, while the client's
 * reports become events on the stream object. Object and client point at each other, and the
 * client's pointer is a counted reference. Listeners may close the load in the middle of a report,
 * so state is read again after events. A paused buffer still takes bytes but holds progress and
 * completion back until resume.
 */
#include "runtime/api/natives/URLStreamObject.h"

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/URLStream.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/FileBackedStream.h"
#include "runtime/net/CrossDomainCache.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

mvmplus::String* interned(mvmplus::BaseObject* object, const char* text)
{
    return object->core()->internConstantString(text);
}

mvmplus::String* stringOf(mvmplus::BaseObject* object, const std::string& text)
{
    return object->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// The "file:" URL of an absolute path, every byte but letters, digits and "/-._~" escaped.
std::string fileUrlOf(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

} // namespace

// ---- URLLoader's object ----

URLLoaderObject::URLLoaderObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_slots.data = mvmplus::nullObjectAtom;
}

URLLoaderObject::~URLLoaderObject()
{
    tbgc::gcReleaseSlot(&m_slots.stream);
    tbgc::gcReleaseSlot(&m_slots.dataFormat);
    mvmplus::atomReleaseSlot(&m_slots.data);
}

bool URLLoaderObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The fields are marked on the first call alone; a later cursor belongs to the base class,
    // which gets it unchanged.
    if (cursor == 0) {
        gc->markAtom(m_slots.data);
        gc->markObject(m_slots.dataFormat);
        gc->markObject(m_slots.stream);
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

// ---- the stream object ----

URLStreamObject::URLStreamObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this))
        m_playerAlive = player->liveness();
}

URLStreamObject::~URLStreamObject()
{
    // A load keeps its object alive: a client is left only when the collector destroys every object.
    if (URLStreamObjectClient* client = m_client) {
        // Cleared before the cancel, so that the client neither saves its status into an object
        // that is being destroyed nor writes to its m_client.
        m_client = nullptr;
        client->cancel();
    }
    m_buffer.reset();
}

bool URLStreamObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The request has to live as long as the load: notifyComplete writes the final URL into it,
    // and hasPrivilegedRequest reads its privilege while responses arrive.
    if (cursor == 0)
        gc->markObject(m_requestObject.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

URLStreamObject* URLStreamObject::fromAtom(mvmplus::Atom atom)
{
    // Gives null for an atom that holds no object as well as for an object of another class.
    return dynamic_cast<URLStreamObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

// Replaces whatever load runs with a new one. True means the load is under way, has already ended
// within the call, or stays quiet because the player is closing. False leaves no client, buffer or
// request behind, and load turns it into an IOError.
bool URLStreamObject::open(const URLStreamRequest& request, mvmplus::BaseObject* requestObject, SecurityContext* caller,
    const std::string& reportedUrl)
{
    closeClient();
    m_buffer = std::make_unique<URLStreamBuffer>(toplevel(), diskCacheEnabled);
    m_buffer->setEndian(endian);
    m_buffer->setObjectEncoding(objectEncoding);
    m_requestObject = requestObject;
    bytesLoaded = 0;
    bytesTotal = 0;
    completePending = false;
    // Marks that no status has been saved for this load yet; dispatchHttpStatus sends nothing
    // while this stands and there is no client.
    httpStatus = -1;
    requestURL.clear();
    responseURL.clear();
    bodyLimitExceeded = false;
    failureReason.clear();
    // The client is stored and given its limit before start, because the transfer can report, and
    // even finish, within that call. The buffer made above has to exist by then for the same
    // reason.
    m_client = new URLStreamObjectClient(this, caller);
    m_client->setBodyLimit(bodyLimit);
    if (!reportedUrl.empty())
        m_client->setCachedFrom(reportedUrl);
    if (m_client->start(request))
        return true;
    // A closing player takes no new load: its transfer is already released, and the load stays quiet.
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this); player && player->isClosing())
        return true;
    closeClient();
    return false;
}

void URLStreamObject::sendProgress()
{
    dispatchProgressEvent(interned(this, "progress"), false, false, bytesLoaded, bytesTotal);
}

void URLStreamObject::notifyComplete()
{
    if (!isPlayerAlive())
        return;
    // Set first, so that both early returns below leave the completion owed. resume calls this
    // method again while the flag stands.
    completePending = true;
    if (m_buffer && m_buffer->paused) {
        // Paused: the completion waits for the resume; the status is kept meanwhile.
        if (m_client)
            saveStatus();
        return;
    }
    if (suppressComplete)
        return;
    completePending = false;
    // The request learns where its load ended (useRedirectedURL reads it) before the events.
    if (m_client)
        saveStatus();
    if (auto* request = dynamic_cast<URLRequestObject*>(m_requestObject.get()))
        request->m_responseUrl = responseURL;
    dispatchHttpStatus();
    dispatchSimpleEvent(interned(this, "complete"), false, false);
}

void URLStreamObject::resume()
{
    if (!m_buffer)
        return;
    // The flag has to fall first, since notifyComplete returns early on a paused buffer.
    // Everything that arrived during the pause is announced by one progress event, and a
    // completion that was held back follows it.
    m_buffer->paused = false;
    if (isPlayerAlive() && m_buffer->available() > 0)
        sendProgress();
    if (completePending)
        notifyComplete();
}

void URLStreamObject::saveStatus()
{
    if (!m_client)
        return;
    // Copies the values into the object, where they outlast the client; dispatchHttpStatus falls
    // back on them once the client is gone.
    httpStatus = m_client->status();
    requestURL = m_client->requestUrl();
    responseURL = m_client->url();
}

void URLStreamObject::dispatchHttpStatus()
{
    // Without a client the saved values are sent, and -1 means there are none. A saved 0 still
    // goes out.
    if (!isPlayerAlive() || (!m_client && httpStatus == -1))
        return;
    if (m_client)
        saveStatus();
    dispatchHTTPStatusEvent(
        interned(this, "httpStatus"), false, false, httpStatus, requestURL.c_str(), responseURL.c_str());
}

void URLStreamObject::reportResponseStatus()
{
    if (!isPlayerAlive() || !m_client || m_client->status() <= 0)
        return;
    saveStatus();
    // The query is left out of the comparison: "/a?x=1" ending at "/a?x=2" is no redirect, while
    // "/a" ending at "/b" is. A URL without "?" is compared whole, since find then returns npos.
    bool redirected = requestURL.substr(0, requestURL.find('?')) != responseURL.substr(0, responseURL.find('?'));
    dispatchHttpResponseStatus(
        static_cast<uint32_t>(httpStatus), redirected, responseURL, m_client->responseHeaderText());
}

bool URLStreamObject::hasPrivilegedRequest() const
{
    auto* request = dynamic_cast<URLRequestObject*>(m_requestObject.get());
    return request && request->m_privileged;
}

void URLStreamObject::closeClient()
{
    if (URLStreamObjectClient* client = m_client) {
        // Cleared before the cancel, which may drop references and lead back here: a nested call
        // then finds no client to cancel. It also keeps cancel from saving the status, so the
        // object holds on to what it had.
        m_client = nullptr;
        client->cancel();
    }
    // Without the buffer, reader raises the "not open" IOError, so unread bytes are lost to the
    // script from here on.
    m_buffer.reset();
    m_requestObject = nullptr;
}

// ---- the client ----

URLStreamObjectClient::URLStreamObjectClient(URLStreamObject* object, SecurityContext* caller)
    : URLStreamClientBase(tbgc::GCObject::gcOf(object))
    , m_object(object)
    , m_caller(caller)
{
    // Keeps the stream object alive for as long as the load runs, even when the script has dropped
    // it. The matching decrement is in releaseObject, which clears m_object first and so gives the
    // reference back once, although both cancel and the destructor call it.
    m_object->incrementRef();
}

URLStreamObjectClient::~URLStreamObjectClient()
{
    releaseTransfer();
    releaseObject();
}

bool URLStreamObjectClient::gcTrace(tbgc::GC* gc)
{
    if (m_object)
        gc->markObject(m_object);
    return true;
}

bool URLStreamObjectClient::start(const URLStreamRequest& request)
{
    // A synchronous request's refusal may end the load within this call.
    LifeScope scope(this);
    return startTransfer(PlayerMvmCore::corePlayerFromObject(m_object), request);
}

// Opens directly when there is no caller to check, when the bytes come from the cache, or when a
// send-only load has no custom headers. Otherwise the open waits for the permission answer. A
// question still unanswered counts as started, and so does a refusal within the call, which
// reports itself; false stands for a cancelled client or an open that failed.
bool URLStreamObjectClient::startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request)
{
    if (isCancelled())
        return false;
    if (!m_caller || m_fromCache)
        return transfer.open(request);
    // A copy, because the answer may come after the caller's request is gone; permissionAnswered
    // opens the transfer with it.
    m_pendingRequest = request;
    m_customHeaders = customHeaderNames(request.headers);
    if (m_object->sendOnly && m_customHeaders.empty())
        return transfer.open(request);
    bool started;
    {
        LifeScope scope(this);
        m_openFailed = false;
        askPermission(request.url, Purpose::kOpen);
        // Read inside the scope: a refusal may have cancelled the client, and closing the scope
        // may then delete it, so nothing but the local is used afterwards.
        started = !m_openFailed;
    }
    return started;
}

// True means a question was asked, and its answer may already have come by the time this returns.
// A yes goes on through continueAfterUrlCheck, while a no ends the load in refuse.
bool URLStreamObjectClient::redirectNeedsPermission(const std::string& url, const std::vector<std::string>& headerNames)
{
    if (isCancelled() || !m_caller)
        return false;
    ReportScope scope(this);
    m_customHeaders = headerNames;
    askPermission(url, Purpose::kRedirect);
    return true;
}

void URLStreamObjectClient::askPermission(const std::string& url, Purpose purpose)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_object);
    if (!player || !m_caller) {
        permissionAnswered(false, url, purpose);
        return;
    }
    m_permissionPending = true;
    // Lets permissionAnswered tell an answer that comes within this call from a later one. Within
    // the call the caller still sees the result itself; later, the failure or the resume has to be
    // reported from there.
    m_askingNow = true;
    // The answer may come after the client was deleted. m_alive goes away with the client, so the
    // callback tests this weak pointer before it touches any member, and so does the end of this
    // method.
    std::weak_ptr<int> alive = m_alive;
    const char* callerUrl = m_caller->getFinalUrl();
    int32_t siteRule = LoadPermissionRequest::siteRuleFor(m_caller);
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        player, m_caller,
        [this, alive, url, purpose](LoadPermissionRequest&, bool allowed) {
            if (!alive.expired())
                permissionAnswered(allowed, url, purpose);
        },
        callerUrl ? callerUrl : "", url.c_str(), siteRule);
    // Filled in before checkLoadAllowed, which may answer and run the callback at once. A
    // send-only load reads nothing back and so asks about its custom headers alone.
    request->needsData = !m_object->sendOnly;
    request->needsHeaders = !m_customHeaders.empty();
    request->headerNames = m_customHeaders;
    request->checkLoadAllowed();
    // The answer may have come within the check (the client may then be on its way out).
    if (!alive.expired())
        m_askingNow = false;
}

void URLStreamObjectClient::permissionAnswered(bool allowed, const std::string& url, Purpose purpose)
{
    m_permissionPending = false;
    if (isCancelled())
        return;
    // A step and not a report: open may bring a transfer to its end within this call, and with a
    // ReportScope here complete would see itself as nested and drop that completion.
    LifeScope scope(this);
    if (!allowed) {
        refuse(url);
        return;
    }
    // Remembered so that urlChanged does not ask a second time when the transfer then reports this
    // same URL.
    m_permittedUrl = url;
    if (purpose == Purpose::kRedirect) {
        if (m_transfer)
            m_transfer->continueAfterUrlCheck(true);
        return;
    }
    if (purpose == Purpose::kOpen) {
        if (m_transfer && !m_transfer->open(m_pendingRequest)) {
            m_openFailed = true;
            // Answered later, nobody hears of the failure to open but the load itself.
            if (!m_askingNow)
                reportFailure();
        }
        return;
    }
    // What is left is a URL change, for which urlChanged paused the buffer. Answered within the
    // ask, the earlier state is put back, so a stream that was paused before stays paused.
    // Answered later, resume also sends the progress and the completion held back meanwhile.
    URLStreamBuffer* buffer = m_object->buffer();
    if (!buffer)
        return;
    if (m_askingNow)
        buffer->paused = m_pausedBeforeAsk;
    else
        m_object->resume();
}

void URLStreamObjectClient::refuse(const std::string& url)
{
    URLStreamObject* object = m_object;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(object);
    if (!object || !player)
        return;
    // Set before any event, so that a completion or failure the transfer still reports for this
    // load is ignored.
    m_finished = true;
    // Listeners may close the load, and closeClient below makes the client drop its reference.
    // This one keeps the object valid to the end of the method.
    object->incrementRef();
    if (!object->sendOnly)
        object->dispatchHttpStatus();
    if (!isCancelled() && object->isPlayerAlive() && !object->sendOnly) {
        // Custom headers refused where the data alone would be let through: 2170.
        bool headersOnly = false;
        if (!m_customHeaders.empty()) {
            int32_t result = 0;
            const char* callerUrl = m_caller->getFinalUrl();
            // Asks once more for the data alone, with no callback: makeSynchronous has the answer
            // put into result. A 1 there means that the headers were the only obstacle. On
            // kWouldWait the request is still undecided, and deleting it falls to this code.
            LoadPermissionRequest* dataOnly = LoadPermissionRequest::create(
                player, m_caller, nullptr, callerUrl ? callerUrl : "", url.c_str(), LoadPermissionRequest::kSiteExact);
            dataOnly->quiet = true;
            dataOnly->makeSynchronous(&result);
            dataOnly->checkLoadAllowed();
            if (result == PolicyFileManager::kWouldWait)
                delete dataOnly;
            headersOnly = result == 1;
        }
        const char* callerUrl = m_caller->url().url();
        object->dispatchSecurityErrorEvent(headersOnly ? kErrorSandboxHttpHeaders : kErrorSandboxLoadData,
            stringOf(object, callerUrl ? callerUrl : ""), stringOf(object, url));
    }
    // A listener may have closed this load already or started another on the same object, whose
    // client must not be closed here.
    if (object->m_client == this)
        object->closeClient();
    object->decrementRef();
}

void URLStreamObjectClient::releaseObject()
{
    URLStreamObject* object = m_object;
    m_object = nullptr;
    if (!object)
        return;
    if (object->m_client == this)
        object->m_client = nullptr;
    tbgc::GC* gc = tbgc::GCObject::gcOf(object);
    // While the collector destroys every object, the object may be gone already.
    if (!gc->isDestroyingAllObjects())
        object->decrementRef();
}

void URLStreamObjectClient::cancel()
{
    if (beginCancel())
        return;
    // The status is saved while the client still has its object and transfer; the two calls below
    // cut both links. closeClient has already cleared m_client when it cancels, so this applies to
    // a cancel that comes from elsewhere. endCancel stays last because it may delete the client.
    if (m_object && m_object->m_client == this)
        m_object->saveStatus();
    releaseObject();
    endCancel();
}

bool URLStreamObjectClient::opened()
{
    if (isCancelled())
        return false;
    ReportScope scope(this);
    if (m_object->isPlayerAlive())
        m_object->dispatchSimpleEvent(interned(m_object, "open"), false, false);
    // Read again after the dispatch, since a listener of "open" may have closed the load.
    return !isCancelled();
}

void URLStreamObjectClient::responseHeaders(const HttpHeaders& headers, int32_t status)
{
    if (isCancelled())
        return;
    m_status = status;
    m_responseHeaderText = headers.text();
}

void URLStreamObjectClient::expectedLength(int32_t length)
{
    if (isCancelled())
        return;
    ReportScope scope(this);
    URLStreamObject* object = m_object;
    // An announced length over the limit ends the load here, before the body has to arrive.
    if (passesBodyLimit(length, true)) {
        reportFailure();
        return;
    }
    // A length that is not given (-1) counts as 0.
    int32_t total = length < 0 ? 0 : length;
    if (URLStreamBuffer* buffer = object->buffer())
        buffer->expectedLength = total;
    object->bytesTotal = static_cast<uint32_t>(total);
    URLStreamBuffer* buffer = object->buffer();
    // The total may become known after the first bytes, and then a progress event passes it on.
    // With nothing loaded yet, the first data report carries it.
    if (buffer && !buffer->paused && object->bytesLoaded > 0 && object->isPlayerAlive())
        object->sendProgress();
}

std::string URLStreamObjectClient::redirectTarget(const char* url, const std::string& override) const
{
    if (!override.empty())
        return override;
    return changedStreamUrl(m_url, url);
}

bool URLStreamObjectClient::urlChanged(const char* url)
{
    if (isCancelled())
        return false;
    ReportScope scope(this);
    // A cached library's read is known by its network URL.
    std::string target = fromCache() ? requestUrl() : redirectTarget(url, m_redirectOverride);
    // The target is judged against the URL first asked for and not against the previous hop, so
    // each step of a redirect chain is compared with the same start.
    if (UrlResolution::isRefusedUrlChange(target.c_str(), requestUrl().c_str())) {
        if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_object))
            player->reportSecurityViolation(m_caller ? m_caller->url().url() : "", target.c_str(), 0);
        reportFailure();
        return false;
    }
    // Stored once the change has passed the check above, so the "ioError" of a refused change
    // names the URL the load had before it.
    m_url = target;
    // A new URL needs the caller's permission too: until it is answered the buffer's events are held
    // (the bytes still arrive).
    if (m_caller && !m_fromCache && !m_object->sendOnly && target != m_permittedUrl) {
        if (URLStreamBuffer* buffer = m_object->buffer()) {
            // Saved and paused before the question, because an answer within the call puts the
            // saved value back.
            m_pausedBeforeAsk = buffer->paused;
            buffer->paused = true;
        }
        askPermission(target, Purpose::kUrlChange);
        if (isCancelled())
            return false;
    }
    // A privileged load hears of every response with a status at once ("httpResponseStatus").
    if (m_object->hasPrivilegedRequest() && status() > 0)
        m_object->reportResponseStatus();
    return !isCancelled();
}

void URLStreamObjectClient::data(const uint8_t* bytes, int32_t length)
{
    if (isCancelled() || length <= 0)
        return;
    ReportScope scope(this);
    URLStreamObject* object = m_object;
    URLStreamBuffer* buffer = object->buffer();
    if (!buffer)
        return;
    // Counted before the bytes are stored, so the piece that passes the limit does not reach the
    // buffer.
    if (passesBodyLimit(length, false)) {
        reportFailure();
        return;
    }
    if (!buffer->append(bytes, length)) {
        // The file-backed reader's file did not take them: the load ends as a stream error.
        failed();
        return;
    }
    // Counts what has arrived and is not lowered by reading. After 10 bytes of which the script
    // read 4, this is still 10 while the buffer has 6 available.
    object->bytesLoaded += static_cast<uint32_t>(length);
    if (!buffer->paused && object->isPlayerAlive())
        object->sendProgress();
}

void URLStreamObjectClient::complete()
{
    if (isCancelled() || m_finished)
        return;
    ReportScope scope(this);
    if (scope.nested())
        return;
    // Set before the events, so that a second completion or a failure coming out of them does
    // nothing. If a listener closes the load, the scope keeps the client until this method
    // returns, and releaseTransfer then finds no transfer.
    m_finished = true;
    m_object->notifyComplete();
    releaseTransfer();
}

void URLStreamObjectClient::failed()
{
    if (isCancelled() || m_finished)
        return;
    ReportScope scope(this);
    if (!scope.nested())
        reportFailure();
}

// "httpStatus", then "ioError" 2032 naming the URL; nothing while the player closes.
void URLStreamObjectClient::reportFailure()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_object);
    if (!player || player->isClosing())
        return;
    m_finished = true;
    URLStreamObject* object = m_object;
    std::string url = m_url;
    // Letting go of the transfer first stores its final status and reason in the client. The limit
    // flag and reason are then copied to the object ahead of the early return, so a send-only load
    // keeps them although it sends no events.
    releaseTransfer();
    object->bodyLimitExceeded = bodyLimitExceeded();
    object->failureReason = failureReason();
    if (!object->isPlayerAlive() || object->sendOnly)
        return;
    object->dispatchHttpStatus();
    // A listener of "httpStatus" may have closed the load, and then no "ioError" follows. The
    // callers hold a scope, without which the client could be deleted before this check. Unless a
    // listener closes the stream, the buffer stays, and bytes that arrived before the failure can
    // still be read.
    if (!isCancelled()) {
        object->dispatchIOErrorEvent(
            interned(object, "ioError"), false, false, kErrorStreamError, stringOf(object, url));
    }
}

void URLStreamObjectClient::refuseHeader(const char* name)
{
    if (isCancelled())
        return;
    ReportScope scope(this);
    URLStreamObject* object = m_object;
    // closeClient below makes the client drop its reference to the object, so the method holds one
    // of its own until the end.
    object->incrementRef();
    object->dispatchHttpStatus();
    if (object->isPlayerAlive()) {
        object->dispatchSecurityErrorEvent(
            kErrorSandboxHttpHeaders, stringOf(object, m_url), stringOf(object, name ? name : ""));
    }
    // The client lets go of the object: the load ends here.
    if (object->m_client == this)
        object->closeClient();
    object->decrementRef();
}

// ---- the load and the reader ----

URLStreamBuffer::URLStreamBuffer(mvmplus::Toplevel* toplevel, bool fileBacked)
    : m_toplevel(toplevel)
{
    if (fileBacked)
        m_file = std::make_unique<FileBackedStream>(kTempFileKind);
}

URLStreamBuffer::~URLStreamBuffer() = default;

// Counts the unread bytes. In memory, reading moves position forward and leaves the vector as it
// is, so the difference is what remains.
size_t URLStreamBuffer::available() const { return m_file ? m_file->bytesAvailable() : bytes.size() - position; }

bool URLStreamBuffer::append(const uint8_t* data, int32_t length)
{
    if (length <= 0)
        return true;
    if (m_file)
        return m_file->write(data, static_cast<uint32_t>(length));
    bytes.insert(bytes.end(), data, data + length);
    return true;
}

void URLStreamBuffer::read(void* destination, uint32_t count)
{
    // A read is all or nothing: when fewer bytes are there it raises before any is taken, so the
    // script can try again once more have arrived.
    if (count > available())
        mvmplus::throwEndOfFile(*this);
    // Returns before the copy, because the data pointer of an empty vector may be null, which
    // memcpy does not allow even for zero bytes.
    if (!count)
        return;
    if (m_file) {
        m_file->read(destination, count, false);
        return;
    }
    std::memcpy(destination, bytes.data() + position, count);
    position += count;
}

// Shows the next bytes without moving on; the caller checks the count beforehand and calls consume
// afterwards. The pointer goes into bytes itself, or into a copy in m_peeked for a file-backed
// reader, so it must not be kept past the next append or peek.
const uint8_t* URLStreamBuffer::peek(uint32_t count)
{
    if (!m_file)
        return bytes.data() + position;
    m_peeked.resize(count);
    if (count)
        m_file->read(m_peeked.data(), count, true);
    return m_peeked.data();
}

// Moves on without a check of its own: a count beyond available would push position past the end
// and make the subtraction in available wrap round.
void URLStreamBuffer::consume(uint32_t count)
{
    if (m_file)
        m_file->skip(count);
    else
        position += count;
}

URLStreamBuffer& URLStreamObject::reader()
{
    // The buffer exists from open until closeClient, so reading goes on working after the load has
    // completed.
    if (!m_buffer)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassIOError, kErrorUrlStreamNotOpen, {});
    return *m_buffer;
}

void URLStreamObject::load(URLRequestObject* request)
{
    // A running load ends without a word.
    closeClient();
    // The previous load is already gone at this point, so a raise below, even for a null request,
    // leaves the stream closed.
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (!request)
        top->throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorNullParameter, { "request" });
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    // The context of the running code comes first, and the player's current one stands in when
    // there is none. The permission checks, the referer and the sandbox type below all rest on
    // this caller.
    SecurityContext* caller = runningContextOf(this);
    if (!caller && player)
        caller = player->securityContexts().current();
    if (!caller || !player)
        top->throwPlayerError(mvmplus::kClassError, kErrorNoSecurityContext, {});

    UrlResolution resolved;
    request->resolveRequestUrl(resolved);
    std::string url = resolved.url() ? resolved.url() : "";
    int32_t decision = checkNavigationUrl(url.c_str(), caller, *player, kOperationData, request->isCheckedFormPost());
    if (decision != kNavigationAllowed) {
        top->throwSecurityError(decision, "URLStream.load", caller->url().url() ? caller->url().url() : "", url);
        // A refusal without an error of its own still ends here.
        return;
    }

    // Everything that may raise comes before the load exists.
    URLStreamRequest wire;
    wire.url = url;
    bool contentTypeGiven = false;
    // Called for the flag and for the errors it raises; the text that goes out comes from
    // headerText, which writes the content type as a header line.
    request->buildHeaderText(&contentTypeGiven);
    wire.headers = request->headerText();
    wire.contentTypeGiven = contentTypeGiven;
    // A request without a method goes out as a GET. The comparison below ignores case, so "get"
    // sends no body either.
    wire.method = request->m_method ? mvmplus::utf8Text(request->m_method) : "GET";
    // A GET sends no body; a body copied from bytes is binary (and makes the method POST).
    if (strcasecmp(wire.method.c_str(), "GET") != 0 && request->body(wire.body))
        wire.bodyIsBinary = mvmplus::atomIsObject(request->m_data)
            && dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(request->m_data)) != nullptr;
    if (request->m_userAgent)
        wire.userAgent = mvmplus::utf8Text(request->m_userAgent);
    wire.manageCookies = request->m_manageCookies;
    wire.followRedirects = request->m_followRedirects;
    wire.useCache = request->m_useCache;
    wire.cacheResponse = request->m_cacheResponse;
    wire.authenticate = request->m_authenticate;
    wire.idleTimeoutMs = request->m_idleTimeout;
    wire.synchronous = request->m_synchronous;
    if (!request->getOwnCredentials(wire.user, wire.password))
        request->getStoredCredentials(resolved, wire.user, wire.password);
    std::string page = caller->url().url() ? caller->url().url() : "";
    // The caller's access delegate decides whether a script's own Referer is sent.
    const SandboxDelegate* delegate = caller->getAccessDelegate();
    wire.referer = requestReferer(wire.headers, delegate && delegate->sendsRefererHeaders(), url, page);
    // Application content is trusted with its custom headers across hosts.
    wire.trustedCaller = caller->getSandboxType() == 5;
    wire.callerVersion = caller->contentVersion();
    // Read once for this request: a listener added after load does not change the flag.
    wire.wantsResponseStatus = willTrigger(interned(this, "httpResponseStatus"));

    // A signed library already in the player's cache is read from there: no request goes out, and
    // the load is reported under its network URL.
    std::string reported;
    if (request->m_digest) {
        UrlResolution network(url.c_str());
        std::string authority = network.authority() ? network.authority() : "";
        Result<LumenFileString> found = player->assetCache().findComponent(*request->m_digest, authority);
        if (found.ok()) {
            // The URL check, the credentials and the referer above were all worked out for the
            // network URL. Only the place the bytes are read from changes here.
            reported = url;
            wire.url = fileUrlOf(found.value().text());
        }
    }
    if (!open(wire, request, caller, reported))
        top->throwPlayerError(mvmplus::kClassIOError, kErrorUrlStreamNotOpen, {});
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::URLStreamObject;

namespace {

tapestry::URLStreamBuffer& readerOf(URLStreamObject* self) { return self->reader(); }

[[noreturn]] void throwArgument(URLStreamObject* self, int32_t id, const char* name)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, id, { name });
}

} // namespace

void URLStream_load(URLStreamObject* self, tapestry::URLRequestObject* request) { self->load(request); }

void URLStream_readBytes(URLStreamObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    // The reader is fetched before the argument is checked, so a stream that is not open raises
    // its IOError even when bytes is null.
    tapestry::URLStreamBuffer& reader = readerOf(self);
    if (!bytes)
        throwArgument(self, kErrorNullParameter, "bytes");
    reader.readByteArray(bytes->buffer(), offset, length);
}

bool URLStream_readBoolean(URLStreamObject* self) { return readerOf(self).readBoolean(); }
// The cast to a signed type brings the sign back: the byte 0xFF reads as -1 here and as 255 in
// readUnsignedByte. The short works alike, 0xFFFE being -2 or 65534.
int32_t URLStream_readByte(URLStreamObject* self) { return static_cast<int8_t>(readerOf(self).readU8()); }
uint32_t URLStream_readUnsignedByte(URLStreamObject* self) { return readerOf(self).readU8(); }
int32_t URLStream_readShort(URLStreamObject* self) { return static_cast<int16_t>(readerOf(self).readU16()); }
uint32_t URLStream_readUnsignedShort(URLStreamObject* self) { return readerOf(self).readU16(); }
uint32_t URLStream_readUnsignedInt(URLStreamObject* self) { return readerOf(self).readU32(); }
int32_t URLStream_readInt(URLStreamObject* self) { return static_cast<int32_t>(readerOf(self).readU32()); }

double URLStream_readFloat(URLStreamObject* self)
{
    uint32_t bits = readerOf(self).readFloatBits();
    float value;
    // Copies the bit pattern where a cast would convert the number: the bits 0x3F800000 give 1.0.
    // The result then widens to double without loss.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double URLStream_readDouble(URLStreamObject* self) { return readerOf(self).readDouble(); }

String* URLStream_readMultiByte(URLStreamObject* self, uint32_t length, String* charSet)
{
    tapestry::URLStreamBuffer& reader = readerOf(self);
    if (!charSet)
        throwArgument(self, kErrorNullParameter, "charSet");
    reader.checkAvailable(length);
    Toplevel* toplevel = self->toplevel();
    uint32_t codePage = toplevel->codePageOfCharSet(charSet);
    // The code page has a say in how much of length is taken, so this one count is used for
    // peeking, decoding and consuming. Consuming comes last, so a decoder that raises leaves the
    // bytes unread.
    uint32_t consumed = Toplevel::multiByteReadLength(codePage, length);
    String* text = toplevel->readMultiByte(reader.peek(consumed), consumed, codePage);
    reader.consume(consumed);
    return text;
}

String* URLStream_readUTF(URLStreamObject* self) { return readerOf(self).readUTF(); }
String* URLStream_readUTFBytes(URLStreamObject* self, uint32_t length) { return readerOf(self).readUTFBytes(length); }

bool URLStream_connected_get(URLStreamObject* self)
{
    // A file-backed reader whose transfer was cancelled (its client let go of the object) is no
    // longer connected.
    tapestry::URLStreamBuffer* reader = self->buffer();
    if (!reader)
        return false;
    tapestry::URLStreamObjectClient* client = self->client();
    // An in-memory reader counts as connected for as long as the buffer exists, also after the
    // load has completed.
    return !reader->isFileBacked() || (client && !client->isCancelled());
}
uint32_t URLStream_bytesAvailable_get(URLStreamObject* self) { return readerOf(self).bytesAvailable(); }

void URLStream_close(URLStreamObject* self)
{
    // readObject holds a reference to the buffer while it decodes, and closeClient would destroy
    // the buffer under it. The close is refused with the same error as on a stream that is not
    // open.
    if (!self->buffer() || self->readObjectDepth > 0)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassIOError, tapestry::kErrorUrlStreamNotOpen, {});
    self->closeClient();
}

Atom URLStream_readObject(URLStreamObject* self)
{
    tapestry::URLStreamBuffer& reader = readerOf(self);
    // Counted while it decodes, also when the decoding raises.
    struct Running {
        URLStreamObject* stream;
        ~Running() { --stream->readObjectDepth; }
    } running { self };
    // A count and not a flag, so that with nested calls close stays refused until the outermost
    // one has returned.
    ++self->readObjectDepth;
    return self->toplevel()->readObject(reader.objectEncoding(), static_cast<DataInput*>(&reader));
}

uint32_t URLStream_objectEncoding_get(URLStreamObject* self) { return self->objectEncoding; }

void URLStream_objectEncoding_set(URLStreamObject* self, uint32_t version)
{
    if (version != 0 && version != 3)
        throwArgument(self, kErrorParameterNotAccepted, "objectEncoding");
    // Kept on the object, from which open sets up each new buffer, and passed on to a buffer that
    // already exists, so the change holds from the next readObject.
    self->objectEncoding = version;
    if (tapestry::URLStreamBuffer* reader = self->buffer())
        reader->setObjectEncoding(version);
}

String* URLStream_endian_get(URLStreamObject* self)
{
    return self->core()->internConstantString(self->endian == DataIOBase::kLittleEndian ? "littleEndian" : "bigEndian");
}

void URLStream_endian_set(URLStreamObject* self, String* type)
{
    if (!type)
        throwArgument(self, kErrorNullParameter, "String");
    uint32_t endian;
    if (type->equalsLatin1("bigEndian"))
        endian = DataIOBase::kBigEndian;
    else if (type->equalsLatin1("littleEndian"))
        endian = DataIOBase::kLittleEndian;
    else
        throwArgument(self, kErrorParameterNotAccepted, "type");
    // The order applies to reads from now on, including bytes that arrived earlier: the two bytes
    // 00 01 read as 1 in big-endian and as 256 in little-endian order.
    self->endian = endian;
    if (tapestry::URLStreamBuffer* reader = self->buffer())
        reader->setEndian(endian);
}

bool URLStream_diskCacheEnabled_get(URLStreamObject* self) { return self->diskCacheEnabled; }
double URLStream_position_get(URLStreamObject*) { return 0; }
void URLStream_position_set(URLStreamObject*, double) { }
double URLStream_length_get(URLStreamObject*) { return 0; }
void URLStream_stop(URLStreamObject*) { }

} // namespace mvmplus::api::native
