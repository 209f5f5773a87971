#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {

class PolicyFileManager;

// A native media or network helper that needs regular attention without a thread of its own: the
// player's network phase services it once per tick and passes on the player's pause and resume.
class MediaComponent {
public:
    virtual ~MediaComponent() = default;
    // True when work is pending.
    virtual bool service() = 0;
    virtual void onPause() = 0;
    virtual void onResume() = 0;
};

// The player's registered components. Components are serviced outside the lock, so they may add
// or remove components meanwhile; removing a component that another thread is servicing waits
// until that service has returned.
class MediaComponentManager {
public:
    void add(MediaComponent* component);
    // Called by a component's destructor.
    void remove(MediaComponent* component);
    // Services every component (the count is read again each round); true when any had work.
    bool serviceAll();
    void pauseAll();
    void resumeAll();
    size_t count();

private:
    std::vector<MediaComponent*> m_components;
    MediaComponent* m_current = nullptr;
    std::thread::id m_currentThread;
    TMutex m_lock;
};

// What asks the network context for a load permission: told 1 (allowed) or 0 once, then released.
class LoadPermissionClient {
public:
    virtual ~LoadPermissionClient() = default;
    virtual void release() = 0;
    virtual void result(int32_t allowed) = 0;
};

// A finished policy-file response waiting for the player's policy-file manager.
struct PolicyResponse {
    bool ready = false;
    bool ok = false;
    bool hasBody = false;
    std::string body;
    std::string url;
    std::string finalUrl;
    std::string contentType;
    int32_t httpStatus = 0;
};

// What the network context asks of its player: whether it closes, the runtime's global trust, the
// load permission check of a URL (answered through done, at once or later), and the policy-file
// manager that takes the responses.
class NetContextPlayer {
public:
    virtual ~NetContextPlayer() = default;
    virtual bool shuttingDown() = 0;
    virtual bool globallyTrusted() = 0;
    virtual void checkLoadAllowed(const std::string& url, void* securityContext, std::function<void(bool)> done) = 0;
    virtual PolicyFileManager* policyFileManager() = 0;
};

// The player's network context: load permission checks for native clients, and finished policy
// responses handed to the policy-file manager, both in the network phase. Until it has a player,
// every client is told 0.
class NetContext final : public MediaComponent {
public:
    NetContext() = default;
    ~NetContext() override;
    NetContext(const NetContext&) = delete;
    NetContext& operator=(const NetContext&) = delete;

    void requestLoad(const std::string& url, LoadPermissionClient* client);
    // Forgets the first active and the first fresh request of the client.
    void cancelClient(LoadPermissionClient* client);
    // Queues a policy response for the next service pass.
    void addResponse(std::unique_ptr<PolicyResponse> response);
    bool service() override;
    void onPause() override { }
    void onResume() override { }

    NetContextPlayer* player = nullptr;
    void* securityContext = nullptr;

private:
    struct Request;
    using RequestList = std::vector<std::shared_ptr<Request>>;
    void removeFirst(RequestList& list, LoadPermissionClient* client);

    std::vector<std::unique_ptr<PolicyResponse>> m_responses;
    RequestList m_active;
    RequestList m_fresh;
    bool m_checkDone = false;
};

// Hands a response with a body to the manager: ok when the response succeeded with a status from
// 200 to 399, its content type as the headers.
void deliverPolicyResponse(const PolicyResponse& response, PolicyFileManager& manager);

} // namespace tapestry
