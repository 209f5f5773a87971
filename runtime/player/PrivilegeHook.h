#pragma once

namespace tapestry {

class SecurityContext;

// Decides which privileges ("file", "httpAll", "window" ...) code of a security context holds. The
// shell may install its own on the player's core; this one holds the phone's rule: runtime code holds
// every privilege, application-sandbox code the file privileges but "fileWriteResource", "httpAll",
// "html", "window" and "screen", and other code (or code without a context) none. The hook of a
// worker player carries the worker's domain flag: with it, the application object's own code (its
// context) also holds every privilege the rule does not give it.
class PrivilegeHook {
public:
    PrivilegeHook() = default;
    PrivilegeHook(bool workerDomainFlag, const SecurityContext* applicationContext)
        : m_workerDomainFlag(workerDomainFlag)
        , m_applicationContext(applicationContext)
    {
    }
    virtual ~PrivilegeHook() = default;
    virtual bool allows(const char* privilege, const SecurityContext* context) const;

private:
    bool m_workerDomainFlag = false;
    const SecurityContext* m_applicationContext = nullptr;
};

} // namespace tapestry
