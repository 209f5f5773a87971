#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

class PlayerDebugger;
class SecurityContext;
class UrlResolution;
struct SecurityOrigin;

// The player's table of security contexts: the list of live contexts and the current one, the
// domain check between two origins, the player's URL-access decision and the violation reports
// (to the debugger and the message builder).
class SecurityContextTable {
public:
    explicit SecurityContextTable(PlayerDebugger* debugger = nullptr)
        : m_debugger(debugger)
    {
    }
    virtual ~SecurityContextTable() = default;

    void add(SecurityContext* context) { m_contexts.push_back(context); }
    // Unlinks the context, and clears the current slot when it held it.
    void remove(SecurityContext* context);
    const std::vector<SecurityContext*>& contexts() const { return m_contexts; }
    SecurityContext* current() const { return m_current; }
    void setCurrent(SecurityContext* context) { m_current = context; }

    PlayerDebugger* debugger() const { return m_debugger; }

    // 1 when content of the target origin may be reached from the requesting origin: both hosts
    // are the same, or one of the granted URLs' hosts, or of the permission lists' patterns, admits
    // the requester's host.
    virtual int32_t domainCheck(const SecurityOrigin* requester, const SecurityOrigin* target,
        const std::vector<UrlResolution>& granted, const std::vector<const SecurityOrigin*>& permissionLists,
        bool report);
    // The player's decision whether the context may access the URL: 1 when the URL's host is that of
    // the context's effective origin, else 2.
    virtual int32_t urlAccessDecision(const SecurityContext* context, const UrlResolution& url);
    // Builds the violation message of a refused access (the two URLs, whether the second is an
    // origin's URL, both content versions). The table keeps no message; the player's console does.
    virtual void violationMessage(const char* firstUrl, const char* secondUrl, bool secondIsOriginUrl,
        int32_t firstVersion, int32_t secondVersion);

private:
    PlayerDebugger* m_debugger;
    SecurityContext* m_current = nullptr;
    std::vector<SecurityContext*> m_contexts;
};

} // namespace tapestry
