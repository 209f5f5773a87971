#pragma once

#include "runtime/player/LocalConnectionService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class LocalConnectionMailbox;
class ScriptObject;
class SecurityContext;
struct ScriptObjectHandle;

// The native data of an older-model LocalConnection object.
struct LocalConnectionData {
    class LocalConnections* owner = nullptr;
    bool perUser = false;
    bool used = false;
    bool connected = false;
};

// One mailbox's side of the player's local connections (the shared one or the user's own): the
// listeners of its objects (newest first) and the queue of their outgoing messages. The mailbox is
// made on first need.
class LocalConnectionManager {
public:
    static constexpr size_t kMaxMessage = 40960;
    static constexpr char kProtocolVersion = '3';

    LocalConnectionManager(CorePlayer& player, ClassicPlayer& classic, bool perUser);
    // Unlistens every listener.
    ~LocalConnectionManager();
    LocalConnectionManager(const LocalConnectionManager&) = delete;
    LocalConnectionManager& operator=(const LocalConnectionManager&) = delete;

    bool connect(ScriptObject* self, const std::string& fullName);
    bool close(ScriptObject* self);
    // The protocol version of the name's listener under the sandbox type (0: none).
    int32_t listenerVersion(const std::string& name, int32_t sandboxType);
    // Queues the encoded message (false over 40,960 bytes).
    bool queue(ScriptObject* sender, std::vector<uint8_t> bytes, int32_t version);
    void tick();
    bool idle() const;

    // The mailbox's kind of a sandbox type: kind 1 (local with file) is kept apart.
    static int32_t mailboxKind(int32_t sandboxType);

    struct Listener;
    struct Outgoing;
    class Roots;

private:
    LocalConnectionMailbox* mailbox();
    bool listen(const std::string& name, int32_t sandboxType);
    void deliver(const Listener& listener, const std::vector<uint8_t>& message);
    void reportStatus(const Outgoing& message, bool ok);

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    bool m_perUser;
    std::unique_ptr<LocalConnectionMailbox> m_mailbox;
    std::unique_ptr<Roots> m_roots;
};

// Class 2204 over the player's two managers: methods 0 connect, 1 send, 2 close, 3 domain, 4 and 5
// isPerUser (getter, setter), 6 the constructor.
class LocalConnections final : public LocalConnectionService {
public:
    LocalConnections(CorePlayer& player, ClassicPlayer& classic);
    ~LocalConnections() override;
    static std::unique_ptr<LocalConnectionService> make(CorePlayer& player);

    void routine(NativeCallInfo* info) override;
    void tick() override;

    LocalConnectionManager& manager(bool perUser);
    // The domain of a context: "localhost" for local content, else its URL's host; the inexact form
    // drops the first label of a host with two dots or more (addresses stay whole).
    static std::string contextDomain(const SecurityContext* context, bool exact);
    void forget(LocalConnectionData* data);

private:
    bool connect(ScriptObject* self, LocalConnectionData* data, NativeCallInfo* info);
    bool send(ScriptObject* self, LocalConnectionData* data, NativeCallInfo* info);

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    std::unique_ptr<LocalConnectionManager> m_shared;
    std::unique_ptr<LocalConnectionManager> m_perUser;
    std::vector<LocalConnectionData*> m_objects;
};

} // namespace tapestry
