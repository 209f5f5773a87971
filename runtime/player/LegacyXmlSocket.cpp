// The older model's XMLSocket: connect with its policy check and deadline, send, close, and the
// transport's reports turned into the object's "onConnect", "onData" and "onClose".

#include "runtime/player/LegacyXmlSocket.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/containers/XmlSocketFraming.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"

#include <algorithm>

namespace tapestry {

namespace {

// The natives' method indexes.
constexpr int32_t kConnect = 0;
constexpr int32_t kSend = 1;
constexpr int32_t kClose = 2;
// Where a transport's address came from: given by the caller, the site's known policy server, the
// policy connection.
constexpr int32_t kGivenAddress = 1;
constexpr int32_t kSiteAddress = 2;
constexpr int32_t kPolicyAddress = 3;
// From this content version messages are Unicode (or code-page) text.
constexpr int32_t kUnicodeVersion = 6;

// The object's own security context wins, and the player's current one is the fallback. The result
// can be null, so callers test it before use.
SecurityContext* contextOf(ScriptObject* object)
{
    if (SecurityContext* own = object->getSecurityContext())
        return own;
    return object->player() ? object->player()->currentSecurityContext() : nullptr;
}

void releaseXmlSocket(ScriptObject* object, void* nativeData);

} // namespace

// A check that waits for the policy answer; the object refers to it while its state is 40.
struct LegacyXmlSockets::PendingCheck {
    // Cleared by releaseXmlSocket when the object dies first; onPolicyAnswer then drops the
    // answer.
    ScriptObject* owner = nullptr;
    std::string host;
    int32_t port = 0;
    // Set by checkDeadlines when the deadline passes before the policy answer. The check itself
    // stays in m_checks, because the request's callback still carries its address.
    bool abandoned = false;
};

// A connect's deadline record: the object held through its handle, which the collector scans word
// by word, so the object stays until its connect is answered.
struct LegacyXmlSockets::Timeout {
    ScriptObjectHandle* handle = nullptr;
    // In the player's timer milliseconds: a connect at 5000 with the default time-out gets 25000.
    int32_t deadline = 0;
    // Lets report pass a failure on to the script; until it is set, a failure is just noted.
    bool timedOut = false;
    bool failureSeen = false;
};

// The deadline records, in connect order, with their handles kept for the collector.
class LegacyXmlSockets::Roots final : public tbgc::GCRoot {
public:
    explicit Roots(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const Timeout& record : timeouts)
            gc->markObject(record.handle);
        return false;
    }

    std::vector<Timeout> timeouts;
};

// The connection of one XMLSocket object: its received bytes are cut into messages at zero bytes.
// The message registry deletes it once it is cancelled and idle; the object lets go of it first.
class LegacyXmlSockets::Transport final : public ThreadedSocket {
public:
    Transport(LegacyXmlSockets& sockets, ScriptObject* owner, std::string host, int32_t port)
        : ThreadedSocket(&sockets.m_player, &sockets.m_player.registry())
        , m_sockets(&sockets)
        , m_owner(owner)
        , m_hostName(std::move(host))
        , m_portNumber(port)
    {
        // Registered so that the destructor of LegacyXmlSockets can reach each live transport;
        // ~Transport takes itself out again.
        sockets.m_transports.insert(this);
    }
    // Destroyed while attached (the player shuts down): the object forgets it.
    ~Transport() override;

    ScriptObject* owner() const { return m_owner; }
    const std::string& hostName() const { return m_hostName; }
    int32_t portNumber() const { return m_portNumber; }
    // Nothing reaches the object from now on; the connection closes.
    void release()
    {
        // The owner is cleared before the socket closes, so a callback that comes out of the
        // closing finds no object to report to.
        m_owner = nullptr;
        socketClose();
        if (!isCancelled())
            cancel();
    }
    // After this the callbacks do nothing and ~Transport no longer calls forgetTransport on
    // sockets that are going away.
    void playerGone() { m_sockets = nullptr; }

    void onConnect(bool failed) override
    {
        if (m_owner && m_sockets)
            m_sockets->onTransportConnect(this, failed);
    }
    void onDataReceived(int32_t kind, const unsigned char* data, int32_t length) override
    {
        if (!m_owner || !m_sockets || kind != 0 || length <= 0 || m_sockets->m_player.isClosing())
            return;
        m_messages.receive(data, static_cast<size_t>(length), [this](std::string_view message) { deliver(message); });
    }
    void onClose() override
    {
        if (m_owner && m_sockets && !m_sockets->m_player.isClosing())
            callClassicHandler(m_owner, "onClose", nullptr);
    }

    // Says how the address in use was found. onTransportConnect reads it to decide whether a
    // failed connection is tried again.
    int32_t addressSource = 0;

private:
    void deliver(std::string_view message)
    {
        // Read afresh for each message: one received block can hold several, and the "onData"
        // handler of the first may call close, which clears m_owner. The rest of the block is then
        // dropped.
        ScriptObject* owner = m_owner;
        if (!owner || !owner->player())
            return;
        ClassicPlayer& classic = *owner->player();
        // Content before version 6 gets the bytes as they came; later content gets text decoded
        // under the player's code-page setting.
        std::string text = classic.contentVersion() >= kUnicodeVersion
            ? decodeXmlSocketMessage(message, m_sockets->m_player.useCodePage)
            : std::string(message);
        ScriptAtom value = stringAtom(classic, text.c_str());
        callClassicHandler(owner, "onData", &value);
    }

    LegacyXmlSockets* m_sockets;
    ScriptObject* m_owner;
    std::string m_hostName;
    int32_t m_portNumber;
    XmlMessageCollector m_messages;
};

namespace {

// The object dies: its pending check or transport no longer refers to it.
void releaseXmlSocket(ScriptObject* object, void* nativeData)
{
    if (!nativeData)
        return;
    // The kind byte tells which type nativeData points to, so the two must change together, as
    // setObjectState makes them do. A mismatch would cast to the wrong type.
    if (object->kind() == LegacyXmlSockets::kCheckPending)
        static_cast<LegacyXmlSockets::PendingCheck*>(nativeData)->owner = nullptr;
    else if (object->kind() == LegacyXmlSockets::kAttached)
        static_cast<LegacyXmlSockets::Transport*>(nativeData)->release();
}

void setObjectState(ScriptObject* object, uint8_t kind, void* nativeData)
{
    // Kind, native data and release hook are set as one step. An object without native data gets
    // no hook, so nothing runs for an idle socket when it dies.
    object->setKind(kind);
    object->setNativeData(nativeData);
    object->setNativeDataRelease(nativeData ? &releaseXmlSocket : nullptr);
}

} // namespace

LegacyXmlSockets::Transport::~Transport()
{
    // The connect thread is stopped first, before the links to the object and the sockets are
    // undone.
    stopConnectThread();
    // The object is reset only while it still points here; by now it may hold other native data,
    // which must stay.
    if (m_owner && m_owner->auxData().nativeData == this)
        setObjectState(m_owner, kIdle, nullptr);
    if (m_sockets)
        m_sockets->forgetTransport(this);
}

LegacyXmlSockets::LegacyXmlSockets(CorePlayer& player)
    : m_player(player)
{
}

LegacyXmlSockets::~LegacyXmlSockets()
{
    // The objects can outlive this class, so they are set to idle and keep no pointer to a check
    // that is about to be freed.
    for (const std::unique_ptr<PendingCheck>& check : m_checks) {
        if (check->owner)
            setObjectState(check->owner, kIdle, nullptr);
    }
    // The loop walks a copy, so an erase from m_transports cannot invalidate its iterator.
    const std::set<Transport*> transports = m_transports;
    for (Transport* transport : transports) {
        // Comes before release, so that closing the connection cannot call back into these
        // half-destroyed sockets.
        transport->playerGone();
        if (ScriptObject* owner = transport->owner()) {
            setObjectState(owner, kIdle, nullptr);
            transport->release();
        }
    }
}

int32_t LegacyXmlSockets::connectTimeout(ClassicPlayer& classic, ScriptObject* object)
{
    ScriptAtom value;
    int32_t timeout = kDefaultTimeoutMs;
    // A missing or undefined member keeps the default. The clamp below applies to whatever was
    // read: 100 becomes 250 and 700000 becomes 600000.
    if (GetMemberByName(classic, object, "timeout", &value) && !value.isUndefined())
        timeout = toInt32(classic, value);
    return std::clamp(timeout, kMinTimeoutMs, kMaxTimeoutMs);
}

void LegacyXmlSockets::routine(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self || !info->player)
        return;
    ClassicPlayer& classic = *info->player;
    switch (info->methodIndex) {
    case kConnect:
        info->result.setBoolean(connect(classic, self, info));
        break;
    case kSend:
        send(classic, self, info);
        break;
    case kClose:
        // Acts on an attached transport only. During a policy check it changes nothing, and in
        // both cases a deadline record that is still open stays.
        detachTransport(self);
        break;
    default:
        break;
    }
}

// The result tells the script whether an attempt was begun, not whether it connected; that comes
// later through "onConnect". A false result adds no deadline record, so no "onConnect" follows
// from that call.
bool LegacyXmlSockets::connect(ClassicPlayer& classic, ScriptObject* self, NativeCallInfo* info)
{
    if (info->argc != 2)
        return false;
    // Read before detachTransport, which sets the kind back to idle.
    const bool hadTransport = self->kind() == kAttached;
    // The old connection goes before the arguments are checked, so a call refused below for its
    // port or host has still closed it.
    detachTransport(self);
    int32_t port = toInt32(classic, info->args[1]);
    if (port > 65535)
        return false;
    std::string host;
    ScriptAtom hostValue = info->args[0].unboxed();
    // Any argument that is not a string leaves the host empty, and the movie's own host is used
    // instead.
    if (hostValue.kind() == ScriptAtom::kString)
        host = takeText(scriptAtomToCString(classic, hostValue));
    SecurityContext* context = contextOf(self);
    if (host.empty() && context) {
        const char* movieHost = context->getFinalUrlResolution().getHost();
        host = movieHost ? movieHost : "";
    }
    // Refuses a second connect while a policy check is pending, also one whose deadline has
    // already passed but whose answer has not come.
    if (!hadTransport && (self->kind() != kIdle || self->auxData().nativeData))
        return false;
    std::string site = "http://" + host;
    if (checkNavigationUrl(site.c_str(), context, m_player, kOperationData, false) != kNavigationAllowed)
        return false;
    // An object has at most one record. A new connect made before the last one was answered keeps
    // the first deadline: begun at 0 with 20000 ms and repeated at 5000, it still ends at 20000.
    // The record must exist before startCheck, since the answer can come inside that call and
    // report does nothing without a record.
    if (!timeoutOf(self)) {
        if (!m_roots)
            m_roots = std::make_unique<Roots>(self->gc());
        Timeout record;
        record.handle = self->getHandle();
        record.deadline = m_player.getTimerMillis() + connectTimeout(classic, self);
        m_roots->timeouts.push_back(record);
    }
    startCheck(self, host, port, 0);
    return true;
}

// Used for a new connect and for the second try of onTransportConnect. The stricter site rule
// applies to application content, to content of version 7 and later and to ports below 1024:
// version 6 content gets the older rule on port 5000 but not on port 80.
void LegacyXmlSockets::startCheck(ScriptObject* self, const std::string& host, int32_t port, int32_t addressSource)
{
    SecurityContext* context = contextOf(self);
    std::string callerUrl = context ? context->getFinalUrl() : "";
    std::string portText = std::to_string(port);
    std::string target = "xmlsocket://" + LoadPermissionRequest::canonicalSocketHost(host) + ":" + portText;
    // Older content above port 1023 may still be let in by the player's older domain rules.
    const bool strict = (context && (context->isApplicationContent() || context->contentVersion() >= 7)) || port < 1024;
    auto check = std::make_unique<PendingCheck>();
    check->owner = self;
    check->host = host;
    check->port = port;
    // The raw address stays valid when the unique_ptr moves into m_checks, because the check
    // itself does not move.
    PendingCheck* pending = check.get();
    if (!LoadPermissionRequest::socketsEnabledTo(&m_player, host)) {
        // Failed at once; the failure is reported at the deadline.
        report(self, false);
        return;
    }
    // The check is stored and the object's state set before the request runs. A request that needs
    // no policy file is decided inside checkLoadAllowed, and onPolicyAnswer must then find both in
    // place.
    m_checks.push_back(std::move(check));
    setObjectState(self, kCheckPending, pending);
    CorePlayer* player = &m_player;
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        &m_player, context,
        [player, pending](LoadPermissionRequest& answered, bool allowed) {
            player->legacyXmlSockets().onPolicyAnswer(pending, answered, allowed);
        },
        callerUrl.c_str(), target.c_str(),
        strict ? LoadPermissionRequest::kSiteExact : LoadPermissionRequest::kSiteExactOrLegacy);
    // Reports name the host as the script gave it, while the check itself uses the canonical form
    // in target.
    request->setReportUrls(callerUrl, host + ":" + portText);
    request->needsData = true;
    request->needsHeaders = false;
    request->addressSource = addressSource;
    // Must be the last use of request, which deletes itself once it is decided.
    request->checkLoadAllowed();
}

void LegacyXmlSockets::onPolicyAnswer(PendingCheck* pending, LoadPermissionRequest& request, bool allowed)
{
    // The pointer is compared and not followed, so an answer for a check that is no longer listed
    // ends here without harm.
    auto found = std::find_if(m_checks.begin(), m_checks.end(),
        [pending](const std::unique_ptr<PendingCheck>& check) { return check.get() == pending; });
    if (found == m_checks.end())
        return;
    std::unique_ptr<PendingCheck> check = std::move(*found);
    m_checks.erase(found);
    ScriptObject* owner = check->owner;
    if (!owner)
        return;
    // Idle again before anything is reported, so that the "onConnect" handler can call connect at
    // once.
    setObjectState(owner, kIdle, nullptr);
    // checkDeadlines has already reported this failure; the late answer just frees the object for
    // a new connect.
    if (check->abandoned)
        return;
    if (!allowed) {
        report(owner, false);
        return;
    }
    // Not owned here: the message registry deletes the transport after it is cancelled, and
    // m_transports merely lists it.
    auto* transport = new Transport(*this, owner, check->host, check->port);
    setObjectState(owner, kAttached, transport);
    bool started;
    // An address that came with the policy answer is used directly; otherwise the connection is
    // made by host name.
    if (isKnownAddress(request.address)) {
        transport->addressSource = request.addressSource;
        SocketAddress address;
        started = LoadPermissionRequest::socketAddressOf(request.address, check->port, address)
            && transport->connectToAddress(address, check->host.c_str(), check->port);
    } else {
        transport->addressSource = kPolicyAddress;
        started = transport->connectToHost(check->host.c_str(), check->port);
    }
    // No report is made here. The deadline record stays, and checkDeadlines sends "onConnect" with
    // false when it runs out.
    if (!started)
        detachTransport(owner);
}

void LegacyXmlSockets::onTransportConnect(Transport* transport, bool failed)
{
    ScriptObject* owner = transport->owner();
    if (!owner)
        return;
    if (failed && transport->addressSource == kSiteAddress) {
        // The site's known address failed: the host is asked for afresh.
        std::string host = transport->hostName();
        int32_t port = transport->portNumber();
        // Host and port were copied out above, since the transport may be deleted once it is
        // released.
        detachTransport(owner);
        // The deadline record is left as it is, so the second try has just the time that remains
        // of the first. It starts with kGivenAddress in place of kSiteAddress, the value that led
        // to this retry.
        startCheck(owner, host, port, kGivenAddress);
        return;
    }
    // After a failure the transport stays attached until the deadline, where checkDeadlines
    // detaches it.
    report(owner, !failed);
}

void LegacyXmlSockets::report(ScriptObject* object, bool success)
{
    if (m_player.isClosing())
        return;
    Timeout* record = timeoutOf(object);
    // Without a record the connect has been answered already, so one record gives at most one
    // "onConnect".
    if (!record)
        return;
    // An early failure waits: a connection refused after 300 ms with the default time-out is
    // reported at about 20000 ms.
    if (!success && !record->timedOut) {
        record->failureSeen = true;
        return;
    }
    // The index is worked out from the record's place in the vector. The erase comes before the
    // handler runs, because the handler may call connect, which adds a new record and can move the
    // others.
    m_roots->timeouts.erase(m_roots->timeouts.begin() + (record - m_roots->timeouts.data()));
    ScriptAtom flag;
    flag.setBoolean(success);
    callClassicHandler(object, "onConnect", &flag);
}

void LegacyXmlSockets::checkDeadlines()
{
    if (!m_roots)
        return;
    const int32_t now = m_player.getTimerMillis();
    std::vector<Timeout>& records = m_roots->timeouts;
    for (size_t i = 0; i < records.size();) {
        ScriptObject* object = records[i].handle ? records[i].handle->resolve(true) : nullptr;
        if (!object) {
            // The next record slides into this place, so the index stays.
            records.erase(records.begin() + static_cast<long>(i));
            continue;
        }
        // With a deadline of 25000, a time of 24990 gives -10 and waits, while 25000 gives 0 and
        // expires.
        if (now - records[i].deadline < 0) {
            ++i;
            continue;
        }
        // Must be set before report, which would otherwise keep the record as an early failure;
        // the index does not advance on this path.
        records[i].timedOut = true;
        records[i].failureSeen = true;
        if (object->kind() == kCheckPending) {
            // The request cannot be taken back here, so its check is marked. The object stays in
            // the pending state until the answer arrives.
            if (auto* pending = static_cast<PendingCheck*>(object->auxData().nativeData))
                pending->abandoned = true;
        } else {
            // Does nothing for an object that is already idle, for example after close or a
            // connection that could not be started.
            detachTransport(object);
        }
        // Removes the record (the handler may add others at the end).
        report(object, false);
    }
}

// The pointer leads into the vector and is good only until a record is added or erased.
LegacyXmlSockets::Timeout* LegacyXmlSockets::timeoutOf(ScriptObject* object)
{
    if (!m_roots)
        return nullptr;
    for (Timeout& record : m_roots->timeouts) {
        if (record.handle && record.handle->resolve(true) == object)
            return &record;
    }
    return nullptr;
}

void LegacyXmlSockets::detachTransport(ScriptObject* object)
{
    if (object->kind() != kAttached)
        return;
    // Fetched before the state is reset, which clears the native data.
    auto* transport = static_cast<Transport*>(object->auxData().nativeData);
    setObjectState(object, kIdle, nullptr);
    if (transport)
        transport->release();
}

void LegacyXmlSockets::send(ClassicPlayer& classic, ScriptObject* self, NativeCallInfo* info)
{
    if (self->kind() != kAttached)
        return;
    auto* transport = static_cast<Transport*>(self->auxData().nativeData);
    // Values sent on a cancelled or closed connection are dropped without a sign to the script.
    if (!transport || transport->isCancelled() || transport->state() == NetworkSocket::Closed)
        return;
    // With the code-page setting, later content sends its texts in the system code page.
    const bool toCodePage = classic.contentVersion() >= kUnicodeVersion && m_player.useCodePage;
    // The values are written back to back with nothing between them, and one zero byte ends them
    // all: sending "a" and "b" gives the single message "ab", three bytes in total. A call without
    // values sends an empty message.
    for (int32_t i = 0; i < info->argc; ++i) {
        std::string text = takeText(scriptAtomToCString(classic, info->args[i]));
        if (toCodePage)
            text = takeText(utf8ToSystemText(text.c_str(), false));
        transport->writeBytes(text.data(), static_cast<uint32_t>(text.size()));
    }
    const uint8_t zero = 0;
    transport->writeBytes(&zero, 1);
    transport->flush();
}

} // namespace tapestry
