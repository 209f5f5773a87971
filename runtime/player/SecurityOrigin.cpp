/*
 * Decides whether content of one origin may reach content of another, and whether a URL belongs to
 * an origin. An origin holds a pointer to the stateless delegate of its sandbox kind, or null for
 * remote ones. canAccess settles identity and application content first, then asks both delegates,
 * and only when they leave the matter open compares URLs and walks the allow lists. Refusals pass
 * through one helper, which reports them to the context table on request.
 */
#include "runtime/player/SecurityOrigin.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/net/UrlHost.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/UrlPolicy.h"

#include <cstring>

namespace tapestry {

namespace {

bool isRuntimeOrApplication(const SecurityOrigin& origin)
{
    return origin.isApplication || origin.kind == kSandboxRuntime || origin.kind == kSandboxApplication;
}

class LocalDelegate final : public SandboxDelegate {
public:
    int32_t checkNavigation() const override { return 0; }
    int32_t checkLoad() const override { return 0; }
    int32_t loadErrorAsLoaded(const SecurityOrigin& self, const SecurityOrigin& loader) const override
    {
        // Only the pairs 1 with 2 and 2 with 1 are mixed. Locally trusted content, kind 3, shares
        // this delegate but gets 0 on either side.
        bool mixed = (self.kind == kSandboxLocalWithFile && loader.kind == kSandboxLocalWithNetwork)
            || (self.kind == kSandboxLocalWithNetwork && loader.kind == kSandboxLocalWithFile);
        return mixed ? 2140 : 0;
    }
    bool sendsRefererHeaders() const override { return false; }
    int32_t grantAsAccessor(const SecurityOrigin&, const SecurityOrigin&) const override { return 0; }
    int32_t grantAsTarget(const SecurityOrigin&, const SecurityOrigin&) const override { return 0; }
    int32_t checkBitmapDraw() const override { return 0; }
    int32_t matchesUrl(const SecurityOrigin&, const UrlResolution&) const override { return 2; }
};

class ApplicationDelegate final : public SandboxDelegate {
public:
    int32_t checkNavigation() const override { return 1; }
    int32_t checkLoad() const override { return 1; }
    int32_t loadErrorAsLoaded(const SecurityOrigin&, const SecurityOrigin& loader) const override
    {
        return isRuntimeOrApplication(loader) ? 0 : 2140;
    }
    bool sendsRefererHeaders() const override { return true; }
    int32_t grantAsAccessor(const SecurityOrigin& accessor, const SecurityOrigin&) const override
    {
        return accessor.isApplication ? 1 : 0;
    }
    int32_t grantAsTarget(const SecurityOrigin& accessor, const SecurityOrigin&) const override
    {
        // canAccess refuses on a target answer of 2 or more, so 5 is a firm no that the accessor's
        // own grant cannot override.
        return isRuntimeOrApplication(accessor) ? 1 : 5;
    }
    int32_t checkBitmapDraw() const override { return 1; }
    int32_t matchesUrl(const SecurityOrigin& origin, const UrlResolution& url) const override
    {
        if (!origin.isApplication)
            return 2;
        return matchPrefixNoCase(url.url(), "app:") ? 1 : 0;
    }
    const char* domain() const override { return "domain"; }
};

// Runtime content is granted access as accessor but refuses as target. Since canAccess looks at
// the target's answer first, two distinct runtime origins cannot reach each other: 5 from the
// target wins over 1 from the accessor.
class RuntimeDelegate final : public SandboxDelegate {
public:
    int32_t checkNavigation() const override { return 1; }
    int32_t checkLoad() const override { return 1; }
    int32_t loadErrorAsLoaded(const SecurityOrigin&, const SecurityOrigin&) const override { return 0; }
    bool sendsRefererHeaders() const override { return true; }
    int32_t grantAsAccessor(const SecurityOrigin&, const SecurityOrigin&) const override { return 1; }
    int32_t grantAsTarget(const SecurityOrigin&, const SecurityOrigin&) const override { return 5; }
    int32_t checkBitmapDraw() const override { return 1; }
    int32_t matchesUrl(const SecurityOrigin&, const UrlResolution&) const override { return 2; }
};

// One instance of each serves all origins through raw pointers, which works because the delegates
// have no state and live as long as the program.
const LocalDelegate s_local;
const ApplicationDelegate s_application;
const RuntimeDelegate s_runtime;

// Report codes of origin-level refusals.
constexpr int32_t kReportNoAccess = 7;
constexpr int32_t kReportNoTarget = 8;
constexpr int32_t kReportApplicationTarget = 9;

// Returns false in every case so that callers can return its result directly. An origin without a
// table refuses silently, and a null target is reported with an empty URL.
bool deny(const SecurityOrigin& accessor, const SecurityOrigin* target, bool report, int32_t code)
{
    if (report && accessor.table)
        accessor.table->reportAccessDenial(code, accessor.url.url(), target ? target->url.url() : "");
    return false;
}

bool isHttps(const UrlResolution& url) { return stripsToHttps(url.url()); }

} // namespace

const char* sandboxKindName(int32_t kind)
{
    // The order must follow the SandboxKind values, which index this array.
    static const char* const kNames[]
        = { "remote", "localWithFile", "localWithNetwork", "localTrusted", "runtime", "application" };
    return kind >= 0 && kind <= 5 ? kNames[kind] : nullptr;
}

const SandboxDelegate* SandboxDelegate::forKind(int32_t kind)
{
    if (kind >= kSandboxLocalWithFile && kind <= kSandboxLocalTrusted)
        return &s_local;
    if (kind == kSandboxRuntime)
        return &s_runtime;
    if (kind == kSandboxApplication)
        return &s_application;
    // Remote origins and unknown kinds get no delegate; canAccess reads that as an answer of 0, no
    // opinion.
    return nullptr;
}

const SandboxDelegate* SandboxDelegate::runtime() { return &s_runtime; }

void SecurityOrigin::makeRuntime()
{
    kind = kSandboxRuntime;
    trusted = true;
    delegate = &s_runtime;
}

bool SecurityOrigin::matchesUrl(const char* other, bool exact) const
{
    UrlResolution parsed;
    parsed.set(other);
    return matchesUrl(parsed, exact);
}

bool SecurityOrigin::matchesUrl(const UrlResolution& other, bool exact) const
{
    const char* prefix = table ? table->applicationUrlPrefix() : nullptr;
    // The whole URL must equal the prefix here: with the prefix "app:/", the URL "app:/a" does not
    // take this branch.
    if (prefix && *prefix && std::strcmp(other.url(), prefix) == 0)
        return isApplication;
    if (isApplication)
        return false;
    if (delegate) {
        int32_t answer = delegate->matchesUrl(*this, other);
        // An answer of 2 falls through to the URL comparison below.
        if (answer == 0 || answer == 1)
            return answer == 1;
    }
    // Local files all count as one place, whatever their paths.
    if (url.kind() == UrlResolution::kLocalFile)
        return other.kind() == UrlResolution::kLocalFile;
    return isSameSiteUrl(other.url(), url.url(), exact);
}

bool SecurityOrigin::canAccess(
    const SecurityOrigin* target, const std::vector<const AllowList*>& lists, bool report) const
{
    if (target == this)
        return true;
    if (!target)
        return deny(*this, target, report, kReportNoTarget);
    if (isApplication)
        return true;
    if (target->isApplication)
        return deny(*this, target, report, kReportApplicationTarget);
    // The order of the next tests matters: a target's refusal comes before the accessor's grant,
    // and a target's grant of 1 counts only while the accessor has no opinion.
    int32_t t = target->delegate ? target->delegate->grantAsTarget(*this, *target) : 0;
    int32_t a = delegate ? delegate->grantAsAccessor(*this, *target) : 0;
    if (t >= 2)
        return deny(*this, target, report, kReportNoAccess);
    if (a == 1 || (a == 0 && t == 1))
        return true;
    if (a != 0)
        return deny(*this, target, report, kReportNoAccess);

    // The scheme is told apart only when this origin matches exactly; otherwise both flags are
    // false and http and https are treated alike.
    bool accessorHttps = exactMatch && isHttps(url);
    bool targetHttps = exactMatch && isHttps(target->url);
    // An https accessor may reach its own host over either scheme. In the other direction, http to
    // https on one host fails the next test too and needs an allow entry.
    if (accessorHttps && matchesUrl(target->url, exactMatch))
        return true;
    if (matchesUrl(target->url, true) && accessorHttps == targetHttps)
        return true;
    for (const AllowList* list : lists) {
        if (!list)
            continue;
        for (const AllowEntry& entry : *list) {
            // For an exact-matching http accessor and an https target, only entries marked
            // insecure count; in the other combinations each entry does.
            bool applies = accessorHttps || !exactMatch || !targetHttps || entry.insecure;
            if (!applies)
                continue;
            if (entry.any)
                return true;
            // Named entries help remote accessors only, while a wildcard serves accessors of other
            // kinds as well.
            if (kind == kSandboxRemote && matchesUrl(entry.url, exactMatch))
                return true;
        }
    }
    return deny(*this, target, report, kReportNoAccess);
}

} // namespace tapestry
