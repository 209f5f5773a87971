// The older model's LocalConnection (class 2204): names registered in the local-connection mailbox,
// messages encoded as AMF0 values, queued and offered one per tick, delivered to the listener's
// object under the receiver's permission rules, and the sender told through "onStatus".

#include "runtime/api/natives/LocalConnectionManager.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/net/LocalConnectionStore.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/rtmp/Amf0Codec.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace tapestry {

namespace {

// Stamped on the script object by the constructor branch of routine and tested by dataOf, so the
// other methods do nothing on an object that was not built here.
constexpr uint8_t kLocalConnectionKind = 46;
constexpr int32_t kNetworkingNone = 2;
constexpr int32_t kPerUserLockedWarning = 102;
// The AMF0 type markers, the first byte of an encoded value. MessageReader looks at them before it
// reads, and parseHeader tells the header formats apart by them.
constexpr uint8_t kAmfNumber = 0;
constexpr uint8_t kAmfBoolean = 1;
constexpr uint8_t kAmfString = 2;
constexpr uint8_t kAmfLongString = 12;

// The values routine receives as methodIndex. kCtor is handled before the switch because the
// object has no LocalConnectionData until that branch has run.
enum Method : int32_t { kConnect = 0, kSend = 1, kClose = 2, kDomain = 3, kGetPerUser = 4, kSetPerUser = 5, kCtor = 6 };

// Method names that send refuses in any letter case, so a message cannot call the receiver's own
// connection methods, its permission handlers or its status handler.
const char* const kReservedMethods[]
    = { "connect", "send", "close", "domain", "allowDomain", "allowInsecureDomain", "onStatus" };

bool equalsIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The object's own context wins over the one that is running. The result may be null: callers then
// take the sandbox as remote, and contextDomain answers "localhost".
SecurityContext* contextOf(ClassicPlayer& classic, ScriptObject* object)
{
    if (SecurityContext* own = object ? object->getSecurityContext() : nullptr)
        return own;
    return classic.currentSecurityContext();
}

std::string textOf(ClassicPlayer& classic, ScriptAtom value) { return takeText(scriptAtomToCString(classic, value)); }

// A host without its first label when it has two dots or more besides trailing ones; addresses and
// scoped names stay whole.
std::string inexactHost(const std::string& host)
{
    std::string trimmed = host;
    while (!trimmed.empty() && trimmed.back() == '.')
        trimmed.pop_back();
    if (host.find('%') != std::string::npos || host.find(':') != std::string::npos || host.empty() || host[0] == '[')
        return host;
    bool address = std::all_of(
        trimmed.begin(), trimmed.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
    if (address || std::count(trimmed.begin(), trimmed.end(), '.') < 2)
        return host;
    // One label goes, however many there are: "a.b.example.com" gives "b.example.com", and
    // "example.com" with its single dot was already returned above.
    return host.substr(host.find('.') + 1);
}

void writeString(mvmplus::ByteBuffer& out, const std::string& text)
{
    // A short AMF0 string has a 16-bit length, so 65535 bytes is the most it can hold; 65536 bytes
    // take the long form. The same marker then tells writeString which length to write.
    bool longString = text.size() > 0xFFFF;
    out.writeU8(longString ? kAmfLongString : kAmfString);
    out.writeString(text.c_str(), longString ? kAmfLongString : kAmfString);
}

void writeBoolean(mvmplus::ByteBuffer& out, bool value)
{
    out.writeU8(kAmfBoolean);
    out.writeU8(value ? 1 : 0);
}

void writeNumber(mvmplus::ByteBuffer& out, double value)
{
    out.writeU8(kAmfNumber);
    out.writeDouble(value);
}

// The parsed header of a received message.
struct MessageHeader {
    std::string target;
    std::string domain;
    bool exact = false;
    bool secure = false;
    // Set by parseHeader from the values it meets: 6 is target, domain and method; 7 adds the two
    // booleans; 8 adds sandbox type and content version; 9 adds one more number. In formats 6 and
    // 7 the sandbox and version below keep their defaults.
    int32_t format = 6;
    int32_t sandboxType = kSandboxRemote;
    int32_t contentVersion = 0;
    std::string method;
};

// Reads the values of a message one at a time.
class MessageReader {
public:
    MessageReader(ClassicPlayer& classic, const std::vector<uint8_t>& bytes)
        : m_classic(classic)
        , m_codec(classic.collector(), classic, false, bytes.data(), static_cast<uint32_t>(bytes.size()))
        , m_length(static_cast<uint32_t>(bytes.size()))
    {
    }
    bool atEnd() const { return m_codec.position() >= m_length; }
    // The marker of the next value, without reading it.
    int32_t nextMarker() const { return atEnd() ? -1 : m_codec.input()[m_codec.position()]; }
    // The codec was made over the received bytes, so writeValue fills the atom here, where in send
    // the same call encodes one. False means the end was reached or the buffer reports an error.
    bool read(ScriptAtom* value)
    {
        if (atEnd())
            return false;
        m_codec.writeValue(value, false);
        return !m_codec.buffer().error();
    }
    // The marker is checked before anything is consumed, so a value of another type is left in
    // place. The boolean and number readers work the same way.
    bool readString(std::string* text)
    {
        int32_t marker = nextMarker();
        ScriptAtom value;
        if ((marker != kAmfString && marker != kAmfLongString) || !read(&value))
            return false;
        *text = textOf(m_classic, value);
        return true;
    }
    bool readBoolean(bool* flag)
    {
        ScriptAtom value;
        if (nextMarker() != kAmfBoolean || !read(&value))
            return false;
        *flag = scriptAtomToBoolean(m_classic, value);
        return true;
    }
    bool readNumber(double* number)
    {
        ScriptAtom value;
        if (nextMarker() != kAmfNumber || !read(&value))
            return false;
        *number = scriptAtomToNumber(m_classic, value);
        return true;
    }

private:
    ClassicPlayer& m_classic;
    mvmplus::Amf0Codec m_codec;
    uint32_t m_length;
};

// There is no version field: the type of the next value shows which format was sent. The order
// read here must match the order in which send writes, or the method name would be taken from the
// wrong value.
bool parseHeader(MessageReader& reader, MessageHeader& header)
{
    if (!reader.readString(&header.target) || !reader.readString(&header.domain))
        return false;
    // A third string can only be the method name, since formats from 7 on have a boolean in this
    // place.
    if (reader.nextMarker() == kAmfString || reader.nextMarker() == kAmfLongString) {
        header.format = 6;
        return reader.readString(&header.method);
    }
    if (!reader.readBoolean(&header.exact) || !reader.readBoolean(&header.secure))
        return false;
    if (reader.nextMarker() == kAmfString || reader.nextMarker() == kAmfLongString) {
        header.format = 7;
        return reader.readString(&header.method);
    }
    header.format = 8;
    double sandbox = 0;
    double version = 0;
    if (!reader.readNumber(&sandbox) || !reader.readNumber(&version))
        return false;
    // A domain that starts with "app#" decides the sandbox type by itself, and the number that was
    // sent is then ignored.
    header.sandboxType = startsWith(header.domain, "app#") ? kSandboxApplication : static_cast<int32_t>(sandbox);
    header.contentVersion = static_cast<int32_t>(version);
    // The path is read just to step past it, so that the method name comes next; nothing uses its
    // text.
    std::string fileUrl;
    if (header.sandboxType == kSandboxLocalWithFile && !reader.readString(&fileUrl))
        return false;
    double extra = 0;
    // The additional number of format 9 is likewise skipped, and its value is not used.
    if (reader.nextMarker() == kAmfNumber) {
        header.format = 9;
        reader.readNumber(&extra);
    }
    return reader.readString(&header.method);
}

// Calls the object's method with the arguments on the value stack; the result, or undefined.
ScriptAtom callMethod(ClassicPlayer& classic, ScriptObject* object, const char* name, int32_t argc)
{
    // The called script may drop the last reference to the object, so one is held until the result
    // has been taken off the stack.
    object->incrementRef();
    callFunctionAndRunActions(classic, object, nullptr, classic.classic().intern(name), argc, false, nullptr);
    ScriptAtom result = classic.classic().stack.pop();
    object->decrementRef();
    return result;
}

// A missing member and a member that is not a function both give false, and permitted then falls
// back on its built-in rules.
bool hasFunction(ClassicPlayer& classic, ScriptObject* object, const char* name)
{
    ScriptAtom value;
    ScriptObject* function = GetMemberByName(classic, object, name, &value) ? objectOf(value) : nullptr;
    return function && function->isFunction();
}

LocalConnectionData* dataOf(ScriptObject* self)
{
    if (!self || self->kind() != kLocalConnectionKind)
        return nullptr;
    return static_cast<LocalConnectionData*>(self->auxData().nativeData);
}

// Runs when the script object lets go of its native data. The name is given up first, while the
// data still tells which manager holds it, then the pointer leaves the owner's list, and the data
// is deleted last.
void releaseLocalConnection(ScriptObject* object, void* nativeData)
{
    auto* data = static_cast<LocalConnectionData*>(nativeData);
    if (!data)
        return;
    // The owner is null once LocalConnections has been destroyed; then there is no manager left to
    // tell and just the data is freed.
    if (data->owner && data->connected)
        data->owner->manager(data->perUser).close(object);
    if (data->owner)
        data->owner->forget(data);
    delete data;
}

} // namespace

struct LocalConnectionManager::Listener {
    ScriptObjectHandle* handle = nullptr;
    std::string name;
    // Kept from the time of connect, so that the name is removed under the same mailbox kind it
    // was added under.
    int32_t sandboxType = 0;
    ScriptObject* object() const { return handle ? handle->resolve(true) : nullptr; }
};

struct LocalConnectionManager::Outgoing {
    ScriptObjectHandle* sender = nullptr;
    // The listener version that send found for the target. It chose the header format, and it goes
    // to the mailbox together with the bytes.
    int32_t version = 0;
    int32_t senderVersion = 0;
    int32_t senderSandbox = 0;
    std::vector<uint8_t> bytes;
};

// The listeners and the queue, with the handles kept for the collector.
class LocalConnectionManager::Roots final : public tbgc::GCRoot {
public:
    explicit Roots(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        // The handles are marked here, not the objects directly, so tick and deliver still check
        // that a handle resolves before they use its object.
        for (const Listener& listener : listeners)
            gc->markObject(listener.handle);
        for (const Outgoing& message : outgoing)
            gc->markObject(message.sender);
        return false;
    }
    std::vector<Listener> listeners;
    std::vector<Outgoing> outgoing;
};

LocalConnectionManager::LocalConnectionManager(CorePlayer& player, ClassicPlayer& classic, bool perUser)
    : m_player(player)
    , m_classic(classic)
    , m_perUser(perUser)
    , m_roots(std::make_unique<Roots>(classic.collector()))
{
}

LocalConnectionManager::~LocalConnectionManager()
{
    // A manager that never opened its mailbox has no names in it. Otherwise the names are removed
    // under the lock, each with the kind that listen gave it.
    if (m_mailbox && m_mailbox->lock() > 0) {
        for (const Listener& listener : m_roots->listeners)
            m_mailbox->removeName(listener.name.c_str(), mailboxKind(listener.sandboxType));
        m_mailbox->unlock();
    }
}

// With no listener there is nobody to receive for, and with no queued message nothing to send, so
// tick can return before it touches the mailbox.
bool LocalConnectionManager::idle() const { return m_roots->listeners.empty() && m_roots->outgoing.empty(); }

// The two restricted local sandboxes keep a kind of their own; the others share kind 0. Adding,
// removing, looking up and posting must all go through this mapping to agree on a name.
int32_t LocalConnectionManager::mailboxKind(int32_t sandboxType)
{
    return sandboxType == kSandboxLocalWithFile || sandboxType == kSandboxLocalWithNetwork ? sandboxType : 0;
}

// Made on first use. Callers must expect null, which is the answer while the mailbox has no block.
LocalConnectionMailbox* LocalConnectionManager::mailbox()
{
    if (!m_mailbox)
        m_mailbox = std::make_unique<LocalConnectionMailbox>(m_perUser);
    return m_mailbox->block() ? m_mailbox.get() : nullptr;
}

// Uses m_mailbox unchecked: connect must have called mailbox() and taken the lock before.
bool LocalConnectionManager::listen(const std::string& name, int32_t sandboxType)
{
    int32_t kind = mailboxKind(sandboxType);
    return m_mailbox->addName(name.c_str(), kind, kind, kProtocolVersion);
}

bool LocalConnectionManager::connect(ScriptObject* self, const std::string& fullName)
{
    // An object listens under one name at a time in this manager; a second connect fails until
    // close has removed the first.
    for (const Listener& listener : m_roots->listeners) {
        if (listener.object() == self)
            return false;
    }
    LocalConnectionMailbox* box = mailbox();
    if (!box || box->lock() <= 0)
        return false;
    SecurityContext* context = contextOf(m_classic, self);
    int32_t sandboxType = context ? context->getSandboxType() : kSandboxRemote;
    // A name may still be held by a connection that nothing refers to any more, which its release
    // gives up: the counts that dropped to zero are reaped and the name tried again, then, last,
    // after a full collection (and another soon after).
    bool listening = listen(fullName, sandboxType);
    tbgc::GC* gc = m_classic.collector();
    if (!listening && gc) {
        // Releases that run here or in collect() below can reach close() on this manager and
        // change the listener list, so no iterator or reference into it may be held across these
        // calls.
        gc->reapZeroCounts();
        listening = listen(fullName, sandboxType);
    }
    if (!listening && gc) {
        gc->collect();
        gc->requestFullCollection();
        listening = listen(fullName, sandboxType);
    }
    // Unlocked before the result is looked at, so that the failing path gives the lock back too.
    box->unlock();
    if (!listening)
        return false;
    // The newest listener goes to the front, and tick searches from there.
    m_roots->listeners.insert(m_roots->listeners.begin(), Listener { self->getHandle(), fullName, sandboxType });
    return true;
}

bool LocalConnectionManager::close(ScriptObject* self)
{
    auto& listeners = m_roots->listeners;
    // Compares the handle's raw pointer without resolving it; this also runs from
    // releaseLocalConnection, while the object is being released.
    auto found = std::find_if(listeners.begin(), listeners.end(),
        [self](const Listener& listener) { return listener.handle->object == self; });
    if (found == listeners.end())
        return false;
    // Copied because erase destroys the entry, and its name and sandbox type are still needed for
    // the mailbox. The local entry is gone even when the mailbox then answers false.
    Listener listener = *found;
    listeners.erase(found);
    LocalConnectionMailbox* box = mailbox();
    return box && box->removeName(listener.name.c_str(), mailboxKind(listener.sandboxType));
}

int32_t LocalConnectionManager::listenerVersion(const std::string& name, int32_t sandboxType)
{
    LocalConnectionMailbox* box = mailbox();
    return box ? box->getVersion(name.c_str(), mailboxKind(sandboxType)) : 0;
}

// True means the message is queued, not that it arrived; the outcome comes later through
// reportStatus. A message of exactly kMaxMessage bytes is still taken.
bool LocalConnectionManager::queue(ScriptObject* sender, std::vector<uint8_t> bytes, int32_t version)
{
    if (bytes.size() > kMaxMessage)
        return false;
    SecurityContext* context = contextOf(m_classic, sender);
    Outgoing message;
    message.sender = sender->getHandle();
    message.version = version;
    // Version and sandbox are recorded as they are now, because tick may post the message many
    // ticks later.
    message.senderVersion = context ? context->contentVersion() : m_classic.contentVersion();
    message.senderSandbox = context ? context->getSandboxType() : kSandboxRemote;
    message.bytes = std::move(bytes);
    m_roots->outgoing.push_back(std::move(message));
    return true;
}

// One tick takes at most one message out of the mailbox and offers at most one from the queue.
// Incoming goes first, so the slot it frees can serve the outgoing one.
void LocalConnectionManager::tick()
{
    if (idle())
        return;
    LocalConnectionMailbox* box = mailbox();
    if (!box || box->lock() <= 0)
        return;
    auto& listeners = m_roots->listeners;
    // Listeners whose object is gone are dropped before the target is matched, so a message is not
    // given to a dead connection and its name becomes free again.
    for (auto it = listeners.begin(); it != listeners.end();) {
        if (it->object()) {
            ++it;
            continue;
        }
        box->removeName(it->name.c_str(), mailboxKind(it->sandboxType));
        it = listeners.erase(it);
    }
    box->expireMessage();
    std::vector<uint8_t> received;
    Listener receiver;
    char target[1024];
    if (box->readTargetName(target, sizeof target)) {
        for (const Listener& listener : listeners) {
            const uint8_t* bytes;
            size_t length;
            if (!equalsIgnoringCase(listener.name, target) || !box->peekMessage(&bytes, &length))
                continue;
            // The bytes belong to the mailbox, so they are copied, cut to kMaxMessage, before
            // clearMessage gives up the slot. The listener is copied too, since script run by
            // deliver may connect or close and change the list.
            received.assign(bytes, bytes + std::min(length, kMaxMessage));
            box->clearMessage();
            receiver = listener;
            break;
        }
    }
    // Delivery waits until the lock is released, so the receiver's script does not run while the
    // mailbox is held.
    box->unlock();
    if (!received.empty())
        deliver(receiver, received);

    if (m_roots->outgoing.empty())
        return;
    const Outgoing& next = m_roots->outgoing.front();
    int32_t answer = box->postMessage(
        next.bytes.data(), next.bytes.size(), next.senderVersion, next.version, mailboxKind(next.senderSandbox));
    // Zero leaves the message at the front to be offered again on the next tick; those behind it
    // wait, which keeps the sending order.
    if (answer == 0)
        return;
    Outgoing sent = std::move(m_roots->outgoing.front());
    m_roots->outgoing.erase(m_roots->outgoing.begin());
    // Kept reachable while its status runs.
    m_roots->outgoing.emplace_back().sender = sent.sender;
    reportStatus(sent, answer == 1);
    m_roots->outgoing.pop_back();
}

namespace {

// A delivery refused between local content that reads files and content of the network: the two
// sides as the security context table reports them (the side that reads files governs).
struct RefusedGrant {
    // Set for the file-reading against remote case alone; after any other refusal deliver records
    // nothing.
    bool used = false;
    std::string governing;
    std::string other;
    // True when the other side is the receiver, known by its full URL; a sender is known by the
    // domain in its header.
    bool otherIsUrl = false;
    int32_t governingVersion = 0;
    int32_t otherVersion = 0;
};

// Whether the receiver takes a message from the sender's domain; a refusal between local content
// that reads files and remote content fills the grant record.
bool permitted(ClassicPlayer& classic, ScriptObject* target, const MessageHeader& header, SecurityContext* receiver,
    RefusedGrant& grant)
{
    std::string domain = header.domain;
    const bool receiverExact = receiver && receiver->getExactSettings();
    const std::string receiverUrl = receiver ? receiver->getFinalUrl() : "";
    const int32_t receiverSandbox = receiver ? receiver->getSandboxType() : kSandboxRemote;
    const int32_t receiverVersion = receiver ? receiver->contentVersion() : classic.contentVersion();
    const bool oldFormat = header.format <= 7;
    bool inexact = false;
    bool insecure = false;
    const char* call = "allowDomain";
    if (!header.exact && !receiverExact) {
        if (header.format >= 7 && domain != "localhost")
            domain = inexactHost(domain);
        inexact = true;
    } else if (!startsWith(receiverUrl, "https:")) {
        // Exact matching applies from here on. An https receiver additionally marks a sender that
        // is not https as insecure, except "localhost" when the receiver's content version is 7 or
        // lower.
        inexact = false;
    } else if (!header.secure && (receiverVersion > 7 || domain != "localhost")) {
        insecure = true;
        call = receiverExact ? "allowInsecureDomain" : "allowDomain";
    }

    // A handler on the receiver replaces the domain rules below. Its refusal is final, but from
    // format 8 on its consent is still subject to the sandbox pairs.
    if (hasFunction(classic, target, call)) {
        pushArgument(classic, stringAtom(classic, domain.c_str()));
        bool granted = scriptAtomToBoolean(classic, callMethod(classic, target, call, 1));
        if (!granted || header.format < 8)
            return granted;
        int32_t sender = header.sandboxType;
        // Order does not matter: the pair matches whichever of the two sides is the sender.
        auto pair = [&](int32_t a, int32_t b) {
            return (sender == a && receiverSandbox == b) || (sender == b && receiverSandbox == a);
        };
        if (pair(kSandboxLocalWithFile, kSandboxLocalWithNetwork))
            return false;
        if (pair(kSandboxLocalWithFile, kSandboxRemote)) {
            grant.used = true;
            if (receiverSandbox == kSandboxLocalWithFile) {
                grant.governing = receiverUrl;
                grant.other = header.domain;
                grant.governingVersion = receiverVersion;
                grant.otherVersion = header.contentVersion;
            } else {
                grant.governing = header.domain;
                grant.other = receiverUrl;
                grant.otherIsUrl = true;
                grant.governingVersion = header.contentVersion;
                grant.otherVersion = receiverVersion;
            }
            return false;
        }
        return true;
    }
    // Reached when the receiver defines no handler: an insecure sender is refused, unless it is
    // "localhost" in a format that has no sandbox type.
    if (insecure && !(oldFormat && domain == "localhost"))
        return false;
    if (oldFormat && domain == "localhost")
        return true;
    int32_t sender = oldFormat ? kSandboxRemote : header.sandboxType;
    // Format 6 carries a shortened domain, which cannot prove an exact match.
    if (header.format == 6 && !inexact)
        return false;
    if (!oldFormat && sender == kSandboxLocalTrusted)
        return true;
    // Different sandboxes do not talk without a handler. Two of the same local kind need no
    // further test, while remote content goes on to the domain comparison.
    if (sender != receiverSandbox)
        return false;
    if (sender != kSandboxRemote)
        return true;
    return equalsIgnoringCase(domain, LocalConnections::contextDomain(receiver, !inexact));
}

} // namespace

void LocalConnectionManager::deliver(const Listener& listener, const std::vector<uint8_t>& message)
{
    ScriptObject* target = listener.object();
    if (!target)
        return;
    SecurityContext* receiver = contextOf(m_classic, target);
    // The receiver's permission handler and method both run under the receiver's context, not
    // under whichever was current at the tick.
    ClassicPlayer::ContextScope scope(m_classic, receiver);
    MessageReader reader(m_classic, message);
    MessageHeader header;
    if (!parseHeader(reader, header))
        return;
    RefusedGrant grant;
    // The message has already been cleared from the mailbox, so a refusal drops it, and no answer
    // goes back to the sender.
    if (!permitted(m_classic, target, header, receiver, grant)) {
        if (grant.used)
            m_player.securityContexts().noteLocalViolation(grant.governing.c_str(), grant.other.c_str(),
                grant.otherIsUrl, grant.governingVersion, grant.otherVersion);
        return;
    }
    // The permission handler is script and may have let the object go, so the handle is resolved
    // again.
    target = listener.object();
    if (!target)
        return;
    int32_t argc = 0;
    ScriptAtom value;
    while (!reader.atEnd() && reader.read(&value)) {
        pushArgument(m_classic, value);
        ++argc;
    }
    callMethod(m_classic, target, header.method.c_str(), argc);
}

// The level tells how the mailbox answered the post, "status" for 1 and "error" for other answers;
// it says nothing about whether the receiver permitted the call. A sender that is gone is not
// told.
void LocalConnectionManager::reportStatus(const Outgoing& message, bool ok)
{
    ScriptObject* sender = message.sender ? message.sender->resolve(true) : nullptr;
    if (!sender)
        return;
    ClassicPlayer::ContextScope scope(m_classic, contextOf(m_classic, sender));
    ScriptObject* info = ScriptObject::newScriptObject(m_classic, 0);
    SetMemberByName(info, "level", stringAtom(m_classic, ok ? "status" : "error"), 0);
    ScriptAtom argument = objectAtom(info);
    callClassicHandler(sender, "onStatus", &argument);
}

LocalConnections::LocalConnections(CorePlayer& player, ClassicPlayer& classic)
    : m_player(player)
    , m_classic(classic)
{
}

LocalConnections::~LocalConnections()
{
    // Script objects can outlive this service. Clearing their owner makes their later release skip
    // the managers and the list.
    for (LocalConnectionData* data : m_objects)
        data->owner = nullptr;
}

std::unique_ptr<LocalConnectionService> LocalConnections::make(CorePlayer& player)
{
    ClassicPlayer* classic = player.classicPlayer();
    if (!classic)
        return nullptr;
    return std::make_unique<LocalConnections>(player, *classic);
}

// Each manager has its own listeners, queue and mailbox, so a shared connection and a per-user one
// do not meet. They are made on first use, which is why tick tests both pointers.
LocalConnectionManager& LocalConnections::manager(bool perUser)
{
    std::unique_ptr<LocalConnectionManager>& made = perUser ? m_perUser : m_shared;
    if (!made)
        made = std::make_unique<LocalConnectionManager>(m_player, m_classic, perUser);
    return *made;
}

void LocalConnections::forget(LocalConnectionData* data)
{
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), data), m_objects.end());
}

void LocalConnections::tick()
{
    if (m_shared) {
        TelemetrySpan span(m_player.telemetry(), ".network.localconnection.idle");
        m_shared->tick();
    }
    if (m_perUser)
        m_perUser->tick();
}

// The exact flag matters just for a host taken from the URL; a delegate's domain and "localhost"
// are returned whole.
std::string LocalConnections::contextDomain(const SecurityContext* context, bool exact)
{
    if (!context)
        return "localhost";
    // The context's access delegate speaks for the content of its kind (the application's).
    if (const SandboxDelegate* delegate = context->getAccessDelegate()) {
        if (const char* own = delegate->domain())
            return own;
    }
    int32_t sandbox = context->getSandboxType();
    // A range test: it relies on the local sandbox constants lying next to each other between
    // these two.
    if (sandbox >= kSandboxLocalWithFile && sandbox <= kSandboxLocalTrusted)
        return "localhost";
    const char* host = context->getFinalUrlResolution().getHost();
    std::string domain = host ? host : "";
    if (domain.empty())
        return "localhost";
    return exact ? domain : inexactHost(domain);
}

void LocalConnections::routine(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    if (info->methodIndex == kCtor) {
        if (!info->isConstruct || !self || !isPlainObject(self))
            return;
        // The script object owns the data through the release callback set below; m_objects holds
        // plain pointers, which forget removes before the data is deleted.
        auto* data = new LocalConnectionData;
        data->owner = this;
        m_objects.push_back(data);
        self->setNativeData(data);
        self->setNativeDataRelease(&releaseLocalConnection);
        self->setKind(kLocalConnectionKind);
        return;
    }
    LocalConnectionData* data = dataOf(self);
    if (!data)
        return;
    switch (info->methodIndex) {
    case kConnect:
        info->result.setBoolean(connect(self, data, info));
        break;
    case kSend:
        info->result.setBoolean(send(self, data, info));
        break;
    case kClose: {
        data->used = true;
        bool closed = manager(data->perUser).close(self);
        // Stays set when the close did not succeed, so the object's release tries once more.
        data->connected = data->connected && !closed;
        info->result.setBoolean(closed);
        break;
    }
    case kDomain: {
        SecurityContext* context = contextOf(m_classic, self);
        std::string domain = contextDomain(context, !context || context->getExactSettings());
        info->result.assign(stringAtom(m_classic, domain.c_str()));
        break;
    }
    case kGetPerUser:
        info->result.setBoolean(data->perUser);
        break;
    case kSetPerUser:
        // The flag selects the manager, and close must find the one connect used. From the first
        // connect, send or close on, a change is therefore refused with a warning.
        if (data->used)
            m_classic.policyLogWarning(kPerUserLockedWarning);
        else if (info->argc > 0)
            data->perUser = scriptAtomToBoolean(m_classic, info->args[0]);
        break;
    default:
        break;
    }
}

bool LocalConnections::connect(ScriptObject* self, LocalConnectionData* data, NativeCallInfo* info)
{
    if (m_player.networkingMode() == kNetworkingNone || info->argc < 1 || !isStringValue(info->args[0]))
        return false;
    std::string name = textOf(m_classic, info->args[0]);
    // The colon separates domain and name in the full form, so a listener may not bring its own.
    if (name.empty() || name.find(':') != std::string::npos)
        return false;
    if (name[0] != '_')
        name = contextDomain(contextOf(m_classic, self), false) + ":" + name;
    data->used = true;
    if (!manager(data->perUser).connect(self, name))
        return false;
    data->connected = true;
    return true;
}

bool LocalConnections::send(ScriptObject* self, LocalConnectionData* data, NativeCallInfo* info)
{
    if (m_player.networkingMode() == kNetworkingNone || info->argc < 2 || !isStringValue(info->args[0])
        || !isStringValue(info->args[1]))
        return false;
    std::string name = textOf(m_classic, info->args[0]);
    std::string method = textOf(m_classic, info->args[1]);
    for (const char* reserved : kReservedMethods) {
        if (equalsIgnoringCase(method, reserved))
            return false;
    }
    SecurityContext* context = contextOf(m_classic, self);
    std::string inexact = contextDomain(context, false);
    std::string exact = contextDomain(context, true);
    if (name.empty() || method.empty() || inexact.empty())
        return false;
    // A colon means the caller already named the domain, as in "example.com:chat". Without one the
    // name is looked for in the sender's own shortened domain, matching what connect registers.
    std::string target = name.find(':') != std::string::npos || name[0] == '_' ? name : inexact + ":" + name;
    data->used = true;
    LocalConnectionManager& lane = manager(data->perUser);
    int32_t sandbox = context ? context->getSandboxType() : kSandboxRemote;
    // The listener's version decides how much header is written: below 2 gives format 6, 2 gives
    // 7, 3 gives 8 and anything higher 9. It is 0 when the mailbox cannot be opened.
    int32_t version = lane.listenerVersion(target, sandbox);

    mvmplus::Amf0Codec codec(m_classic.collector(), m_classic, false);
    mvmplus::ByteBuffer& out = codec.buffer();
    writeString(out, target);
    writeString(out, version < 2 ? inexact : exact);
    if (version > 1) {
        writeBoolean(out, context && context->getExactSettings());
        writeBoolean(out, context && startsWith(context->getFinalUrl(), "https:"));
    }
    if (version > 2) {
        writeNumber(out, sandbox);
        writeNumber(out, context ? context->contentVersion() : m_classic.contentVersion());
        if (sandbox == kSandboxLocalWithFile) {
            std::string url = context ? context->getFinalUrl() : "";
            writeString(out, startsWith(url, "file://") ? url.substr(7) : url);
        }
    }
    if (version > 3)
        writeNumber(out, 0);
    writeString(out, method);
    // Written last to first, because deliver pushes the values in the order it reads them: for
    // arguments 1, 2, 3 the message holds 3, 2, 1, and the first argument ends on top of the
    // stack.
    for (int32_t i = info->argc - 1; i >= 2; --i) {
        ScriptAtom argument = info->args[i];
        codec.writeValue(&argument, false);
    }
    codec.closeMessage();
    // A message that could not be encoded completely is not queued; the script gets false and no
    // "onStatus" follows.
    if (out.error())
        return false;
    // Copied out because the buffer belongs to the codec, which ends with this call, while the
    // message waits in the queue.
    std::vector<uint8_t> bytes(out.data(), out.data() + out.length());
    return lane.queue(self, std::move(bytes), version);
}

} // namespace tapestry
