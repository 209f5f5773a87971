/*
 * Runs registered components in turn and decides whether clients may load URLs. serviceAll calls
 * each component with the list unlocked, and m_current with m_currentThread tells remove which one
 * is running and where. NetContext answers a load request at once when it can, otherwise queues it
 * in m_fresh; service puts the question to the player, and requests without an immediate answer
 * wait in m_active. Policy responses wait in their own list until ready, then go to the player's
 * policy file manager.
 */
#include "runtime/net/MediaComponents.h"

#include "runtime/net/HttpHeaders.h"
#include "runtime/net/PolicyFileManager.h"

#include <algorithm>
#include <mutex>

namespace tapestry {

void MediaComponentManager::add(MediaComponent* component)
{
    if (!component)
        return;
    std::lock_guard<TMutex> held(m_lock);
    m_components.push_back(component);
}

void MediaComponentManager::remove(MediaComponent* component)
{
    // Waits while another thread is inside this component's service(). A component that removes
    // itself from its own service() passes straight through, since waiting there would never end.
    // The loop exits with the lock held, which the erase below relies on.
    for (;;) {
        m_lock.lock();
        if (m_current != component || m_currentThread == std::this_thread::get_id())
            break;
        // Unlocked while yielding, because serviceAll must retake the lock before it can clear
        // m_current.
        m_lock.unlock();
        std::this_thread::yield();
    }
    // add does not look for duplicates, so a component added twice is serviced twice in a pass;
    // this erases both entries.
    m_components.erase(std::remove(m_components.begin(), m_components.end(), component), m_components.end());
    m_lock.unlock();
}

bool MediaComponentManager::serviceAll()
{
    bool pending = false;
    std::lock_guard<TMutex> held(m_lock);
    // Goes by index and reads the size afresh each time: the list may grow or shrink while the
    // lock is released, which would invalidate an iterator.
    for (size_t i = 0; i < m_components.size(); ++i) {
        MediaComponent* component = m_components[i];
        m_current = component;
        m_currentThread = std::this_thread::get_id();
        m_lock.unlock();
        bool answer = component->service();
        m_lock.lock();
        m_current = nullptr;
        m_currentThread = std::thread::id();
        // The component has already been called, so an earlier true cannot short-circuit a later
        // service().
        pending = answer || pending;
    }
    return pending;
}

void MediaComponentManager::pauseAll()
{
    std::lock_guard<TMutex> held(m_lock);
    // Unlike in serviceAll, the lock stays held during the callbacks.
    for (MediaComponent* component : m_components)
        component->onPause();
}

void MediaComponentManager::resumeAll()
{
    std::lock_guard<TMutex> held(m_lock);
    for (MediaComponent* component : m_components)
        component->onResume();
}

size_t MediaComponentManager::count()
{
    std::lock_guard<TMutex> held(m_lock);
    return m_components.size();
}

// A permission check of one client; the client is released when the last holder lets go.
struct NetContext::Request {
    ~Request()
    {
        if (client)
            client->release();
    }
    std::string url;
    LoadPermissionClient* client = nullptr;
    NetContext* owner = nullptr;
};

NetContext::~NetContext()
{
    // A request can outlive the context while a permission callback holds it; a null owner keeps
    // that callback off the destroyed context.
    for (auto& request : m_active)
        request->owner = nullptr;
    for (auto& request : m_fresh)
        request->owner = nullptr;
}

void NetContext::requestLoad(const std::string& url, LoadPermissionClient* client)
{
    if (!client)
        return;
    if (!player || player->shuttingDown()) {
        client->result(0);
        return;
    }
    bool readyResponse = std::any_of(
        m_responses.begin(), m_responses.end(), [](const std::unique_ptr<PolicyResponse>& r) { return r->ready; });
    if (player->globallyTrusted() || readyResponse) {
        client->result(1);
        return;
    }
    if (!securityContext) {
        client->result(0);
        return;
    }
    auto request = std::make_shared<Request>();
    request->url = url;
    request->client = client;
    request->owner = this;
    m_fresh.push_back(std::move(request));
}

void NetContext::removeFirst(RequestList& list, LoadPermissionClient* client)
{
    // Takes out one request at most; a second one for the same client in this list stays.
    auto found = std::find_if(list.begin(), list.end(),
        [client](const std::shared_ptr<Request>& request) { return request->client == client; });
    if (found != list.end())
        list.erase(found);
}

void NetContext::cancelClient(LoadPermissionClient* client)
{
    // The lists may hold the last references: keep the requests until both are searched.
    RequestList kept(m_active.begin(), m_active.end());
    kept.insert(kept.end(), m_fresh.begin(), m_fresh.end());
    removeFirst(m_active, client);
    removeFirst(m_fresh, client);
}

void NetContext::addResponse(std::unique_ptr<PolicyResponse> response)
{
    if (response)
        m_responses.push_back(std::move(response));
}

bool NetContext::service()
{
    // Takes the newest request first: A then B queued means B is checked first. Requests queued by
    // a client during its result are handled in this same loop.
    while (!m_fresh.empty()) {
        std::shared_ptr<Request> request = m_fresh.back();
        m_fresh.pop_back();
        // Reset for each request. The callback sets it, so if it is still false after
        // checkLoadAllowed returns, the answer is yet to come and the request must be kept in
        // m_active.
        m_checkDone = false;
        if (player) {
            // The callback holds the request weakly, so a request dropped by cancelClient gets no
            // late answer.
            std::weak_ptr<Request> weak = request;
            player->checkLoadAllowed(request->url, securityContext, [weak](bool allowed) {
                std::shared_ptr<Request> held = weak.lock();
                if (!held)
                    return;
                NetContext* owner = held->owner;
                if (owner)
                    owner->m_checkDone = true;
                if (held->client)
                    held->client->result(allowed ? 1 : 0);
                if (owner)
                    owner->cancelClient(held->client);
            });
        }
        if (!m_checkDone)
            m_active.push_back(std::move(request));
    }
    auto ready = std::find_if(
        m_responses.begin(), m_responses.end(), [](const std::unique_ptr<PolicyResponse>& r) { return r->ready; });
    // Delivers one ready response per call; others wait for the next. It leaves the list before
    // delivery and is dropped when there is no policy file manager.
    if (ready != m_responses.end()) {
        std::unique_ptr<PolicyResponse> response = std::move(*ready);
        m_responses.erase(ready);
        if (player && player->policyFileManager())
            deliverPolicyResponse(*response, *player->policyFileManager());
    }
    return false;
}

void deliverPolicyResponse(const PolicyResponse& response, PolicyFileManager& manager)
{
    if (!response.hasBody)
        return;
    HttpHeaders headers;
    // The type is wrapped as a one-field header block ended by a blank line; without a type the
    // headers stay as constructed.
    if (!response.contentType.empty())
        headers.init(("Content-Type: " + response.contentType + "\r\n\r\n").c_str(), HttpHeaders::kLines);
    // Redirect statuses count as success: 302 passes if response.ok is set, 404 does not. A failed
    // response with a body is still handed over, with ok false.
    bool ok = response.ok && response.httpStatus >= 200 && response.httpStatus <= 399;
    manager.takePolicyFile(response.finalUrl.c_str(), response.url.c_str(), ok, response.body.c_str(), headers);
}

} // namespace tapestry
