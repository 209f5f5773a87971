#pragma once

#include "runtime/net/UrlResolution.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class ScriptPlayer;
class SecurityContextTable;
struct SecurityOrigin;

// The security identity of content the player runs (a loaded movie, or a request made for it):
// where it came from, the content version that governs it, its origins (sandboxes) and the movie
// that owns it; and the decision whether code of one context may reach objects of another.
class SecurityContext {
public:
    // Access classes of classifyAccess (also the values of an access override).
    enum AccessClass : int32_t {
        kNoOverride = 0,
        kAllowed = 1,
        kRefused = 2,
        kOpenTargetFromKind2 = 5,
    };
    // Codes of the violation reports.
    enum ViolationCode : int32_t {
        kCrossOrigin = 7,
        kApplicationContent = 9,
    };

    // Registers the context in the table (when given). The content version (and the new-rules flag,
    // version above 7) stays 0 when the primary origin is application content and the version is 6
    // or less.
    SecurityContext(SecurityContextTable* table, ScriptPlayer* movie, const char* url, int32_t contentVersion,
        uint8_t scriptKind, bool sameOriginRestriction, const SecurityOrigin* primary, const SecurityOrigin* secondary);
    // Leaves the table's list (and its current-context slot).
    ~SecurityContext();
    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;

    ScriptPlayer* getScriptPlayer() const { return m_movie; }
    const UrlResolution& sourceUrl() const { return m_sourceUrl; }
    const LumenString* getUrlRef() const { return &m_sourceUrl.urlString(); }
    int32_t contentVersion() const { return m_contentVersion; }
    bool usesNewRules() const { return m_newRules; }
    uint8_t scriptKind() const { return m_scriptKind; }
    SecurityContextTable* table() const { return m_table; }

    // The URL at the end of a redirect chain: the last context's redirected URL when it uses it, else
    // its source URL.
    const UrlResolution& getFinalUrlResolution() const;
    const char* getFinalUrl() const { return getFinalUrlResolution().url(); }
    const UrlResolution& getSourceUrlAtEnd() const;

    // The primary origin when it is application content or the version is above 6, else the
    // secondary one.
    const SecurityOrigin* effectiveOrigin() const;
    int32_t getSandboxType() const;
    bool usesOwnOrigin() const;
    // 1 the secondary origin, 2 the primary one, anything else the effective one.
    const SecurityOrigin* getOrigin(int32_t which) const;
    bool isApplicationContent() const;

    // Whether code of this context may reach objects of the target; a refusal with report 1 is sent
    // to the player's debugger and, for the cross-origin refusals that carry one, to the table's
    // message builder.
    bool canAccess(const SecurityContext* target, bool report) const;
    int32_t classifyAccess(const SecurityContext* target) const;

    // Settings made after construction by the loaders and the table.
    void setOpen(bool open) { m_open = open; }
    bool isOpen() const { return m_open; }
    void setRestrictionLifted(bool lifted) { m_restrictionLifted = lifted; }
    void setCrossKindAllowance(bool allowed) { m_crossKindAllowance = allowed; }
    void setAccessOverride(int32_t value) { m_accessOverride = value; }
    int32_t accessOverride() const { return m_accessOverride; }
    void setRedirect(const char* url);
    void setNext(SecurityContext* next)
    {
        m_next = next;
        m_chained = next != nullptr;
    }
    void grant(const char* url) { m_granted.emplace_back(url); }
    const std::vector<UrlResolution>& granted() const { return m_granted; }

private:
    const SecurityContext* chainEnd() const;
    bool denyAndReport(
        const SecurityContext* target, bool report, int32_t code, bool withMessage, bool targetFirst) const;

    UrlResolution m_sourceUrl;
    bool m_open = false;
    bool m_sameOriginRestriction;
    bool m_restrictionLifted = false;
    int32_t m_contentVersion = 0;
    uint8_t m_scriptKind;
    bool m_useRedirect = false;
    bool m_chained = false;
    bool m_crossKindAllowance = false;
    SecurityContext* m_next = nullptr;
    UrlResolution m_redirectedUrl;
    int32_t m_accessOverride = kNoOverride;
    const SecurityOrigin* m_primary;
    const SecurityOrigin* m_secondary;
    SecurityContextTable* m_table;
    ScriptPlayer* m_movie;
    std::vector<UrlResolution> m_granted;
    bool m_newRules = false;
};

} // namespace tapestry
