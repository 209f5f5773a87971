#pragma once

#include "runtime/net/UrlResolution.h"
#include "runtime/player/SecurityOrigin.h"

#include <cstdint>

namespace tapestry {

class ScriptPlayer;
class SecurityContextTable;

// The security identity of content the player runs (a loaded movie, an imported or dynamic child,
// a request made for it): its URL, the content version, its primary origin and, for content of
// version 6 and older, the secondary origin that governs it, and the decision whether code of one
// context may reach objects of another.
class SecurityContext {
public:
    // Registers the context in the table (when given). The content version stays 0 when the primary
    // origin is application content and the version is 6 or less.
    SecurityContext(SecurityContextTable* table, ScriptPlayer* movie, const char* url, int32_t contentVersion,
        bool usesBytecodeVm, bool provisional, SecurityOrigin* primary, SecurityOrigin* secondary);
    // Leaves the table's list (and its current-context slots).
    ~SecurityContext();
    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;

    ScriptPlayer* getScriptPlayer() const { return m_movie; }
    void setScriptPlayer(ScriptPlayer* movie) { m_movie = movie; }
    const UrlResolution& url() const { return m_url; }
    const LumenString* getUrlRef() const { return &m_url.urlString(); }
    int32_t contentVersion() const { return m_contentVersion; }
    void setContentVersion(int32_t version) { m_contentVersion = version; }
    bool usesBytecodeVm() const { return m_usesBytecodeVm; }
    SecurityContextTable* table() const { return m_table; }
    void detachFromTable() { m_table = nullptr; }

    // The governing URL: the parent links of child contexts are followed, then an import context
    // answers its import URL, any other its own URL.
    const UrlResolution& getFinalUrlResolution() const;
    const char* getFinalUrl() const { return getFinalUrlResolution().url(); }

    // The primary origin when it is application content or the version is 7 or more, else the
    // secondary one.
    SecurityOrigin* governingOrigin() const;
    int32_t getSandboxType() const;
    // Null above kind 5 or without an origin.
    const char* getSandboxTypeName() const;
    // 1 the secondary origin, 2 the primary one, anything else the governing one.
    SecurityOrigin* getOrigin(int32_t which) const;
    void setOrigins(SecurityOrigin* primary, SecurityOrigin* secondary)
    {
        m_primary = primary;
        m_secondary = secondary;
    }
    bool isApplicationContent() const;
    const SandboxDelegate* getAccessDelegate() const;

    // Whether code of this context may reach objects of the target: the target's access override
    // answers first (1 allowed, any other value refused); then the governing origins decide
    // (SecurityOrigin::canAccess) with the target's own allow list and its origin's, except that an
    // open target is reached by everyone but non-application code reaching application content.
    bool canAccess(const SecurityContext* target, bool report) const;
    // The access class of this context's code reading the target's content: 2 without a target;
    // the target's override when it has one; for a target that is not open, 1 when canAccess (with
    // reports) allows, else 2; for an open target, 5 when this context is local-with-network and the
    // target is not remote, else the player's URL-access decision for the target's URL (1 allowed,
    // 3 a policy file would be needed, 4 denied; 2 without a player).
    int32_t classifyAccess(const SecurityContext* target) const;

    // The access override: 0 none, 1 always allowed, any other value always refused (and the class
    // classifyAccess answers).
    int32_t accessOverride() const { return m_accessOverride; }
    void setAccessOverride(int32_t accessOverride) { m_accessOverride = accessOverride; }
    // An open context may be reached by any other; reading its content is the URL's decision.
    bool isOpen() const { return m_open; }
    void setOpen(bool open) { m_open = open; }
    // Older-model content that changes shared state: 1 when neither context uses the bytecode VM and
    // both are of version 8 or below, else the full check with reporting.
    static bool mayChangeGlobalState(const SecurityContext* accessor, const SecurityContext* target);

    // The exactSettings choice: the context's own for version 8 and later, the governing origin's
    // below. Changes are refused once it is locked (the first settings-domain lookup locks it).
    bool getExactSettings() const;
    // The domain of a URL as code of this context sees it: the exact host when asked for it; else the
    // super-domain for application content; else as the exactSettings choice says.
    bool getDomain(const UrlResolution& url, std::string& out, bool exact) const
    {
        return url.getDomain(out, exact || (!isApplicationContent() && getExactSettings()));
    }
    bool setExactSettings(bool exact);
    bool isExactSettingsLocked() const;
    void lockExactSettings();

    AllowList& allowList() { return m_allowList; }
    const AllowList& allowList() const { return m_allowList; }

    // Marks set by the table.
    bool isSynthetic() const { return m_synthetic; }
    void setSynthetic(bool synthetic) { m_synthetic = synthetic; }
    bool isProvisional() const { return m_provisional; }
    void setProvisional(bool provisional) { m_provisional = provisional; }
    void setUsesBytecodeVm(bool uses) { m_usesBytecodeVm = uses; }
    bool isClone() const { return m_cloneSource != nullptr; }
    const SecurityContext* cloneSource() const { return m_cloneSource; }
    void setCloneSource(const SecurityContext* source) { m_cloneSource = source; }
    bool isImport() const { return m_import; }
    void setImport(const char* importUrl);
    const SecurityContext* parent() const { return m_parent; }
    void setParent(const SecurityContext* parent) { m_parent = parent; }
    const void* applicationDomain() const { return m_applicationDomain; }
    void setApplicationDomain(const void* domain) { m_applicationDomain = domain; }

    // Level isolation: the older model's code of the context may not name levels in paths.
    bool isolatesLevels() const { return m_isolatesLevels; }
    void setIsolatesLevels(bool isolates) { m_isolatesLevels = isolates; }
    // The trust mark: the table gives it to contexts it classifies local-trusted.
    bool isTrusted() const { return m_trusted; }
    void setTrusted(bool trusted) { m_trusted = trusted; }
    // Loaded content answers for the trust between it and its loader only with one of its two
    // grants: the trust mark or the bytecode-VM mark it was made with.
    bool hasGrant() const { return m_trusted || m_usesBytecodeVm; }

private:
    UrlResolution m_url;
    UrlResolution m_importUrl;
    int32_t m_contentVersion = 0;
    bool m_usesBytecodeVm;
    bool m_provisional;
    bool m_synthetic = false;
    bool m_isolatesLevels = false;
    bool m_import = false;
    bool m_exactSettings = false;
    bool m_exactSettingsLocked = false;
    bool m_open = false;
    bool m_trusted = false;
    int32_t m_accessOverride = 0;
    const SecurityContext* m_parent = nullptr;
    const SecurityContext* m_cloneSource = nullptr;
    SecurityOrigin* m_primary;
    SecurityOrigin* m_secondary;
    SecurityContextTable* m_table;
    ScriptPlayer* m_movie;
    const void* m_applicationDomain = nullptr;
    AllowList m_allowList;
};

} // namespace tapestry
