#pragma once

namespace tapestry {

class SecurityContext;

// Decides which privileges ("file", "httpAll", "window" ...) code of a security context holds. The
// shell may install its own on the player's core; this one holds the phone's rule: runtime code holds
// every privilege, application-sandbox code the file privileges but "fileWriteResource", "httpAll",
// "html", "window" and "screen", and other code (or code without a context) none.
class PrivilegeHook {
public:
    virtual ~PrivilegeHook() = default;
    virtual bool allows(const char* privilege, const SecurityContext* context) const;
};

} // namespace tapestry
