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

    // Whether code of this context may reach objects of the target: the governing origins decide
    // (SecurityOrigin::canAccess) with the target's own allow list and its origin's.
    bool canAccess(const SecurityContext* target, bool report) const;
    // Older-model content that changes shared state: 1 when neither context uses the bytecode VM and
    // both are of version 8 or below, else the full check with reporting.
    static bool mayChangeGlobalState(const SecurityContext* accessor, const SecurityContext* target);

    // The exactSettings choice: the context's own for version 8 and later, the governing origin's
    // below. Changes are refused once it is locked (the first settings-domain lookup locks it).
    bool getExactSettings() const;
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

private:
    UrlResolution m_url;
    UrlResolution m_importUrl;
    int32_t m_contentVersion = 0;
    bool m_usesBytecodeVm;
    bool m_provisional;
    bool m_synthetic = false;
    bool m_import = false;
    bool m_exactSettings = false;
    bool m_exactSettingsLocked = false;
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
