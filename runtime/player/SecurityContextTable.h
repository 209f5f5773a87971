#pragma once

#include "runtime/player/SecurityOrigin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class CTGlobals;
class PlayerDebugger;
class ScriptPlayer;
class SecurityContext;

// The player's table of security contexts and origins: it makes, finds and reuses them by URL,
// classifies URLs into sandbox kinds, keeps the current and second current context of running code
// and the player's security flags, and raises the local-security notice once.
class SecurityContextTable {
public:
    // Where a context or origin lookup may make new ones.
    struct Request {
        int32_t version = 0;
        bool usesBytecodeVm = false;
        int32_t requestedKind = 0;
        ScriptPlayer* movie = nullptr;
        bool matchDomain = false;
        const void* applicationDomain = nullptr;
        bool skipLookup = false;
        // A movie whose isolation flag is set gets an origin of its own.
        bool isolated = false;
    };

    explicit SecurityContextTable(PlayerDebugger* debugger = nullptr);
    // Every context loses its table; the contexts and origins the table made are destroyed.
    virtual ~SecurityContextTable();
    SecurityContextTable(const SecurityContextTable&) = delete;
    SecurityContextTable& operator=(const SecurityContextTable&) = delete;

    void setPlayer(CorePlayer* player) { m_player = player; }
    CorePlayer* player() const { return m_player; }
    // The globals: the player's, or those given (tables without a player).
    CTGlobals* globals() const;
    void setGlobals(CTGlobals* globals) { m_globals = globals; }
    PlayerDebugger* debugger() const;

    // The application URL prefix: URLs starting with it are the application's own content.
    const char* applicationUrlPrefix() const { return m_applicationUrlPrefix.c_str(); }
    void setApplicationUrlPrefix(const char* prefix) { m_applicationUrlPrefix = prefix ? prefix : ""; }

    // ---- the context list and the current contexts ----
    void add(SecurityContext* context) { m_contexts.push_back(context); }
    // Unlinks the context, and clears the current slots when they held it.
    void remove(SecurityContext* context);
    const std::vector<SecurityContext*>& contexts() const { return m_contexts; }
    SecurityContext* current() const { return m_current; }
    void setCurrent(SecurityContext* context) { m_current = context; }
    SecurityContext* second() const { return m_second; }
    void setSecond(SecurityContext* context) { m_second = context; }
    // The context of the movie whose object had the keyboard focus at the last key-down or key-up
    // (null once that context is gone), and whether any key event recorded one yet.
    void recordKeyFocus(SecurityContext* context)
    {
        m_keyFocus = context;
        m_keyFocusRecorded = true;
    }
    SecurityContext* keyFocus() const { return m_keyFocus; }
    bool keyFocusRecorded() const { return m_keyFocusRecorded; }

    // ---- finding and making ----
    SecurityContext* getApplicationContext();
    // The application context for URLs that start with the application prefix, else
    // findOrCreateContext.
    SecurityContext* findOrCreate(const char* url, const Request& request);
    // Looks up without creating, else makes a synthetic context of the given version (5 for 0).
    SecurityContext* getContextForUrl(const char* url, int32_t defaultVersion);
    // Version 5, requested kind 1; the first does not adopt provisional contexts.
    SecurityContext* lookupForUrl(const char* url);
    SecurityContext* lookupOrAdoptForUrl(const char* url);
    SecurityContext* findOrCreateContext(const char* url, const Request& request, bool noAdopt);
    // The context of the URL in the sandbox kind given, whatever the URL would classify as: the
    // application context for kind 5; else the first context of the URL (not a clone) in that kind,
    // or a new one of the version whose origins have the kind (a background worker's movie runs in
    // the sandbox its parent passes on, not in the one its URL names).
    SecurityContext* findOrCreateForSandbox(const char* url, int32_t version, int32_t kind, ScriptPlayer* movie);
    SecurityOrigin* findOrCreateOrigin(const UrlResolution& url, int32_t kind, bool exactMatch, const Request& request);
    // The child of an import: the parent's site root, "[[IMPORT]]/", the import URL after its own.
    SecurityContext* importContext(SecurityContext* parent, const char* importUrl, bool synthetic, ScriptPlayer* movie);
    // parent URL + "/[[DYNAMIC]]/" + the next counter value.
    SecurityContext* dynamicContext(SecurityContext* parent, bool synthetic, bool usesBytecodeVm, ScriptPlayer* movie);
    SecurityContext* cloneContext(SecurityContext* source);
    // The origin (kind remote, exact) of a policy-file URL; null for kinds other than network and ftp.
    SecurityOrigin* originForPolicyUrl(const char* url);
    const std::vector<std::unique_ptr<SecurityOrigin>>& origins() const { return m_origins; }

    // The sandbox kind of content from the URL (locks the globals' local-security flags).
    int32_t classifyUrl(const UrlResolution& url, int32_t version, int32_t requestedKind);
    bool isLocalTrusted(const UrlResolution& url);
    // The player's preload flag: preloaded movies count as trusted.
    void setPreloading(bool preloading) { m_preloading = preloading; }

    // ---- reports and the local-security notice ----
    // While the security-report flag is set and a debugger is connected: notice 2, then the code
    // with the two URLs.
    void reportAccessDenial(int32_t code, const char* url, const char* otherUrl);
    // The local-security notice, at most once per table (player).
    void noteLocalViolation(
        const char* governingUrl, const char* other, bool otherIsUrl, int32_t version, int32_t otherVersion);
    int32_t localNoticeState() const { return m_noticeState; }
    // Remembers the path of the refused content with the time, and opens the settings site's
    // local-security page in a new window.
    void openLocalSecuritySettings(const char* path);
    // The page of the settings site that holds the local-security choices.
    static constexpr const char* kLocalSecurityPage = "/settings/localsecurity/";
    bool securityReportFlag = false;
    bool localNoticeFlag = false;

private:
    SecurityContext* makeContext(const char* url, int32_t version, bool usesBytecodeVm, bool provisional,
        SecurityOrigin* primary, SecurityOrigin* secondary, ScriptPlayer* movie);
    void replaceOrigins(SecurityContext* context, int32_t kind, const Request& request);
    bool startsWithApplicationPrefix(const char* url) const;
    SecurityContext* lookup(const char* url, bool noAdopt);

    CorePlayer* m_player = nullptr;
    CTGlobals* m_globals = nullptr;
    PlayerDebugger* m_debugger;
    std::string m_applicationUrlPrefix = "app:/";
    SecurityContext* m_current = nullptr;
    SecurityContext* m_second = nullptr;
    SecurityContext* m_keyFocus = nullptr;
    bool m_keyFocusRecorded = false;
    SecurityContext* m_applicationContext = nullptr;
    std::vector<SecurityContext*> m_contexts;
    std::vector<std::unique_ptr<SecurityContext>> m_ownedContexts;
    std::vector<std::unique_ptr<SecurityOrigin>> m_origins;
    int32_t m_noticeState = 0;
    int32_t m_dynamicCounter = 1;
    bool m_preloading = false;
};

// Sets the player's current and second contexts for the duration (nothing for a null context, a
// synthetic one while a context is current, or the current one itself).
class SecurityContextScope {
public:
    SecurityContextScope(SecurityContextTable& table, SecurityContext* context);
    ~SecurityContextScope();
    SecurityContextScope(const SecurityContextScope&) = delete;
    SecurityContextScope& operator=(const SecurityContextScope&) = delete;

private:
    SecurityContextTable& m_table;
    bool m_active = false;
    SecurityContext* m_savedCurrent = nullptr;
    SecurityContext* m_savedSecond = nullptr;
};

// The application context for the duration.
class ApplicationScope {
public:
    explicit ApplicationScope(SecurityContextTable& table)
        : m_scope(table, table.getApplicationContext())
    {
    }

private:
    SecurityContextScope m_scope;
};

// Sets one of the table's flags for the duration.
class SecurityFlagScope {
public:
    SecurityFlagScope(bool& flag, bool value)
        : m_flag(flag)
        , m_saved(flag)
    {
        flag = value;
    }
    ~SecurityFlagScope() { m_flag = m_saved; }
    SecurityFlagScope(const SecurityFlagScope&) = delete;
    SecurityFlagScope& operator=(const SecurityFlagScope&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

class SecurityReportScope : public SecurityFlagScope {
public:
    SecurityReportScope(SecurityContextTable& table, bool value)
        : SecurityFlagScope(table.securityReportFlag, value)
    {
    }
};

class LocalNoticeScope : public SecurityFlagScope {
public:
    LocalNoticeScope(SecurityContextTable& table, bool value)
        : SecurityFlagScope(table.localNoticeFlag, value)
    {
    }
};

// No current context for the duration.
class NullSecurityContextScope {
public:
    explicit NullSecurityContextScope(SecurityContextTable& table)
        : m_table(table)
        , m_saved(table.current())
    {
        table.setCurrent(nullptr);
    }
    ~NullSecurityContextScope() { m_table.setCurrent(m_saved); }
    NullSecurityContextScope(const NullSecurityContextScope&) = delete;
    NullSecurityContextScope& operator=(const NullSecurityContextScope&) = delete;

private:
    SecurityContextTable& m_table;
    SecurityContext* m_saved;
};

} // namespace tapestry
