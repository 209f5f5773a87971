#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class HttpHeaders;

// A load permission that needs cross-domain policy files (the player's LoadPermissionRequest).
class PolicyPermission {
public:
    virtual ~PolicyPermission() = default;
    virtual bool isSynchronous() const = 0;
    // A synchronous check that would have to wait stores 3 here.
    virtual void setSyncResult(int32_t result) = 0;
    // No policy grants the request: the legacy domain match decides, and finishes it.
    virtual void decideWithoutPolicy() = 0;
};

// The player's policy-file manager: receives loaded policy files and decides the permissions that
// need them. No policy file is loaded or read yet, so none grants anything: a synchronous check
// answers 3 (it would have to wait), any other goes to the legacy domain match.
class PolicyFileManager {
public:
    static constexpr int32_t kWouldWait = 3;

    virtual ~PolicyFileManager() = default;
    // A finished policy-file load: the final and the requested URL, whether it succeeded, the text
    // (NUL-terminated, empty on failure) and the response headers.
    virtual void takePolicyFile(const char* /*finalUrl*/, const char* /*requestedUrl*/, bool /*success*/,
        const char* /*text*/, const HttpHeaders& /*headers*/)
    {
    }
    // Finishes the request exactly once (through the legacy domain match), or stores 3 for a
    // synchronous one.
    void checkRequest(PolicyPermission& request);
    // Queues the loading of a policy file for later checks.
    void loadPolicyFile(const char* url) { m_queued.emplace_back(url ? url : ""); }
    const std::vector<std::string>& queuedPolicyFiles() const { return m_queued; }

private:
    std::vector<std::string> m_queued;
};

} // namespace tapestry
