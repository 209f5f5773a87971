#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class LoadPermissionRequest;
class ScriptObject;
struct NativeCallInfo;

// The older model's XMLSocket (class 400) on the player's sockets: methods 0 connect (host, port),
// 1 send (values...) and 2 close on the this object, which becomes the socket. Its kind byte is the
// connection state (0 idle, 40 socket policy check pending, 1 transport attached) and its native
// data the pending check or the transport. Every connection asks the socket policy first; a
// connect's outcome reaches "onConnect" (true at once, false only at the connect's deadline, checked
// on every frame tick), each zero-terminated message "onData" and the peer's close "onClose".
class LegacyXmlSockets {
public:
    static constexpr int32_t kDefaultTimeoutMs = 20000;
    static constexpr int32_t kMinTimeoutMs = 250;
    static constexpr int32_t kMaxTimeoutMs = 600000;
    // The kind bytes of an XMLSocket object.
    static constexpr uint8_t kIdle = 0;
    static constexpr uint8_t kAttached = 1;
    static constexpr uint8_t kCheckPending = 40;

    explicit LegacyXmlSockets(CorePlayer& player);
    ~LegacyXmlSockets();
    LegacyXmlSockets(const LegacyXmlSockets&) = delete;
    LegacyXmlSockets& operator=(const LegacyXmlSockets&) = delete;

    void routine(NativeCallInfo* info);
    // Reports "onConnect"(false) for the connects whose deadline has passed (ending their policy
    // check or transport) and forgets the records of objects that are gone.
    void checkDeadlines();

    // The connect time-out of an object: its "timeout" member as an integer (default 20,000 ms)
    // clamped to 250 .. 600,000 ms.
    static int32_t connectTimeout(ClassicPlayer& classic, ScriptObject* object);

    class Transport;
    struct PendingCheck;

private:
    struct Timeout;
    class Roots;
    friend class Transport;

    bool connect(ClassicPlayer& classic, ScriptObject* self, NativeCallInfo* info);
    void send(ClassicPlayer& classic, ScriptObject* self, NativeCallInfo* info);
    // Steps from the policy check on: the check is made and run (or failed for a host the
    // administrator's settings exclude).
    void startCheck(ScriptObject* self, const std::string& host, int32_t port, int32_t addressSource);
    void onPolicyAnswer(PendingCheck* check, LoadPermissionRequest& request, bool allowed);
    void onTransportConnect(Transport* transport, bool failed);
    // A success is reported at once; a failure only once the deadline has passed.
    void report(ScriptObject* object, bool success);
    Timeout* timeoutOf(ScriptObject* object);
    // The object's transport closed (without a peer-close report) and let go; its state 0.
    void detachTransport(ScriptObject* object);
    void forgetTransport(Transport* transport) { m_transports.erase(transport); }

    CorePlayer& m_player;
    std::unique_ptr<Roots> m_roots;
    std::vector<std::unique_ptr<PendingCheck>> m_checks;
    std::set<Transport*> m_transports;
};

} // namespace tapestry
