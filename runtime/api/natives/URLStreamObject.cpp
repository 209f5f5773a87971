#include "runtime/api/natives/URLStreamObject.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <cctype>
#include <cstring>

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
        m_client = nullptr;
        client->cancel();
    }
    m_buffer.reset();
}

bool URLStreamObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_requestObject.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

URLStreamObject* URLStreamObject::fromAtom(mvmplus::Atom atom)
{
    return dynamic_cast<URLStreamObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

bool URLStreamObject::open(const URLStreamRequest& request, mvmplus::BaseObject* requestObject, SecurityContext* caller)
{
    closeClient();
    m_buffer = std::make_unique<URLStreamBuffer>();
    m_requestObject = requestObject;
    bytesLoaded = 0;
    bytesTotal = 0;
    completePending = false;
    httpStatus = -1;
    requestURL.clear();
    responseURL.clear();
    m_client = new URLStreamObjectClient(this, caller);
    if (m_client->start(request))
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
    dispatchHttpStatus();
    dispatchSimpleEvent(interned(this, "complete"), false, false);
}

void URLStreamObject::resume()
{
    if (!m_buffer)
        return;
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
    httpStatus = m_client->status();
    requestURL = m_client->requestUrl();
    responseURL = m_client->url();
}

void URLStreamObject::dispatchHttpStatus()
{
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
    mvmplus::Toplevel* toplevel = this->toplevel();
    bool redirected = requestURL.substr(0, requestURL.find('?')) != responseURL.substr(0, responseURL.find('?'));
    mvmplus::Atom argv[5] = { toAtom(), mvmplus::uintAtom(core(), static_cast<uint32_t>(httpStatus)),
        redirected ? mvmplus::trueAtom : mvmplus::falseAtom, mvmplus::stringAtom(stringOf(this, responseURL)),
        mvmplus::stringAtom(core()->internConstantString("")) };
    mvmplus::ExceptionFrame frame(core());
    try {
        toplevel->callObjectAtom(toplevel->getPublicProperty(toAtom(), "dispatchHttpStatusEvent"), 4, argv);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
}

void URLStreamObject::closeClient()
{
    if (URLStreamObjectClient* client = m_client) {
        m_client = nullptr;
        client->cancel();
    }
    m_buffer.reset();
    m_requestObject = nullptr;
}

// ---- the client ----

URLStreamObjectClient::URLStreamObjectClient(URLStreamObject* object, SecurityContext* caller)
    : URLStreamClientBase(tbgc::GCObject::gcOf(object))
    , m_object(object)
    , m_caller(caller)
{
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
    return startTransfer(PlayerMvmCore::corePlayerFromObject(m_object), request);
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
    return !isCancelled();
}

void URLStreamObjectClient::responseHeaders(const HttpHeaders&, int32_t status)
{
    if (!isCancelled())
        m_status = status;
}

void URLStreamObjectClient::expectedLength(int32_t length)
{
    if (isCancelled())
        return;
    ReportScope scope(this);
    URLStreamObject* object = m_object;
    // A length that is not given (-1) counts as 0.
    int32_t total = length < 0 ? 0 : length;
    if (URLStreamBuffer* buffer = object->buffer())
        buffer->expectedLength = total;
    object->bytesTotal = static_cast<uint32_t>(total);
    URLStreamBuffer* buffer = object->buffer();
    if (buffer && !buffer->paused && !buffer->bytes.empty() && object->isPlayerAlive())
        object->sendProgress();
}

std::string URLStreamObjectClient::redirectTarget(const char* url, const std::string& override)
{
    if (!override.empty())
        return override;
    std::string target = url ? url : "";
    size_t start = 0;
    while (start < target.size() && std::isspace(static_cast<unsigned char>(target[start])))
        ++start;
    static constexpr char kMhtml[] = "mhtml:";
    if (target.compare(start, sizeof(kMhtml) - 1, kMhtml) == 0) {
        size_t begin = start + sizeof(kMhtml) - 1;
        size_t bang = target.find('!', begin);
        return target.substr(begin, bang == std::string::npos ? std::string::npos : bang - begin);
    }
    return target;
}

bool URLStreamObjectClient::urlChanged(const char* url)
{
    if (isCancelled())
        return false;
    ReportScope scope(this);
    std::string target = redirectTarget(url, m_redirectOverride);
    if (UrlResolution::isRefusedRedirect(target.c_str())) {
        if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_object))
            player->reportSecurityViolation(m_caller ? m_caller->url().url() : "", target.c_str(), 0);
        reportFailure();
        return false;
    }
    m_url = target;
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
    buffer->append(bytes, length);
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
    releaseTransfer();
    if (!object->isPlayerAlive())
        return;
    object->dispatchHttpStatus();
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

} // namespace tapestry
