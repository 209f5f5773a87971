#pragma once

#include "runtime/net/UrlResolution.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class SecurityContextTable;
struct SecurityOrigin;

// Sandbox kinds of security origins.
enum SandboxKind : int32_t {
    kSandboxRemote = 0,
    kSandboxLocalWithFile = 1,
    kSandboxLocalWithNetwork = 2,
    kSandboxLocalTrusted = 3,
    kSandboxRuntime = 4,
    kSandboxApplication = 5,
};
// "remote", "localWithFile", "localWithNetwork", "localTrusted", "runtime", "application"; null above 5.
const char* sandboxKindName(int32_t kind);

// A domain that content allowed (allowDomain, allowInsecureDomain): "*" or a URL.
struct AllowEntry {
    bool any = false;
    UrlResolution url;
    bool insecure = false;
};
using AllowList = std::vector<AllowEntry>;

// The access rules of a sandbox kind. Answers of 0 mean no opinion unless stated.
class SandboxDelegate {
public:
    virtual ~SandboxDelegate() = default;
    virtual int32_t checkNavigation() const = 0;
    virtual int32_t checkLoad() const = 0;
    // The error id when the other content loads this one.
    virtual int32_t loadErrorAsLoaded(const SecurityOrigin& self, const SecurityOrigin& loader) const = 0;
    virtual bool sendsRefererHeaders() const = 0;
    virtual int32_t grantAsAccessor(const SecurityOrigin& accessor, const SecurityOrigin& target) const = 0;
    virtual int32_t grantAsTarget(const SecurityOrigin& accessor, const SecurityOrigin& target) const = 0;
    virtual int32_t checkBitmapDraw() const = 0;
    // 1 matches, 0 does not, 2 no opinion.
    virtual int32_t matchesUrl(const SecurityOrigin& origin, const UrlResolution& url) const = 0;
    // The domain the content of the kind goes by (a local connection's name and sender), or null
    // when the kind has none of its own and its URL decides.
    virtual const char* domain() const { return nullptr; }

    // The stateless delegate of a kind: local for 1 to 3, runtime for 4, application for 5; none for
    // remote origins.
    static const SandboxDelegate* forKind(int32_t kind);
    static const SandboxDelegate* runtime();
};

// What all content from one place shares: the sandbox kind, the URL, the access delegate of the
// kind and the domains content of version 7 and older allowed. Owned by the context table (or by
// whoever made it outside one).
struct SecurityOrigin {
    int32_t kind = kSandboxRemote;
    UrlResolution url;
    // URLs match by exact host (and https is kept apart from http), else by registrable domain.
    bool exactMatch = false;
    // Application content: every access check passes.
    bool isApplication = false;
    bool trusted = false;
    const SandboxDelegate* delegate = nullptr;
    SecurityContextTable* table = nullptr;
    const void* applicationDomain = nullptr;
    AllowList allowList;
    // The legacy domain-matching answer: 0 not asked, 2 denied, 3 allowed (with no prompt to ask,
    // nothing waits in state 1).
    int32_t legacyMatchState = 0;
    bool exactSettings = false;
    bool exactSettingsLocked = false;

    bool hasUrl() const { return !url.isEmpty(); }
    // Whether a URL belongs to this origin (exact: by exact host).
    bool matchesUrl(const UrlResolution& other, bool exact) const;
    bool matchesUrl(const char* other, bool exact) const;
    // Whether content of this origin may access content of the target, given the target's allow
    // lists; refusals are reported (codes 7, 8 and 9) when report is set.
    bool canAccess(const SecurityOrigin* target, const std::vector<const AllowList*>& lists, bool report) const;
    // Kind runtime, trusted, the runtime delegate.
    void makeRuntime();
};

} // namespace tapestry
