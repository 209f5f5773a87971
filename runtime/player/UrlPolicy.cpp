/*
 * Judges the URLs that content wants to load, send to or navigate to. checkNavigationUrl starts
 * with tests on the context and the raw text, goes on to the resolved URL, then asks the origin's
 * delegate, and last applies the rules of the sandbox kind. The first test that decides ends the
 * check, so their order settles which code and which report a URL gets. navigationErrorId turns
 * the resulting code into a player error.
 */
#include "runtime/player/UrlPolicy.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/net/UrlHost.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace tapestry {

namespace {

// Debugger reasons of the reports.
constexpr int32_t kReasonLocalWithFile = 50;
constexpr int32_t kReasonLocalResource = 51;
constexpr int32_t kReasonScriptUrl = 95;

const char* const kWrapperSchemes[] = { "pcast:", "feed:", "jar:", "mhtml:", "blob:" };

const char* const kLocalWithFileBlockedSchemes[] = { "telnet:", "news:", "gopher:", "imap:", "nntp:", "snews:", "wais:",
    "pop3:", "rtsp:", "rlogin:", "mms:", "view-source:" };

// Must stay in ascending order, because isBlockedPort uses a binary search.
constexpr int32_t kBlockedPorts[] = { 1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 77, 79, 87, 95,
    101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119, 123, 135, 139, 143, 179, 389, 465, 512, 513, 514, 515, 526,
    530, 531, 532, 540, 556, 563, 587, 601, 636, 993, 995, 2049, 4045, 6000 };

const char* stripWrappers(const char* url, bool* blob = nullptr)
{
    bool stripped = true;
    while (stripped) {
        stripped = false;
        for (const char* wrapper : kWrapperSchemes) {
            if (const char* rest = matchPrefixNoCaseSkipSpace(url, wrapper)) {
                // The first letter is enough to tell "blob:" from the other wrappers; another
                // entry starting with 'b' would set the flag too.
                if (blob && wrapper[0] == 'b')
                    *blob = true;
                url = rest;
                stripped = true;
            }
        }
    }
    return url;
}

// Narrower than the scheme syntax of the URL standard: '+' and '.' do not count, so
// checkNavigationUrl treats "a+b:" as unusual.
bool isSchemeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The text begins with the name of a mounted volume (an entry of "/Volumes/").
bool beginsWithMountedVolume(const char* url)
{
    DIR* volumes = opendir("/Volumes/");
    if (!volumes)
        return false;
    bool found = false;
    while (dirent* entry = readdir(volumes)) {
        // Skips "." and ".." along with hidden entries.
        if (entry->d_name[0] == '.')
            continue;
        size_t length = std::strlen(entry->d_name);
        if (std::strncmp(url, entry->d_name, length) == 0) {
            found = true;
            break;
        }
    }
    closedir(volumes);
    return found;
}

// The fragment and query are cut first, so "/a/b.url?x" matches. The length test keeps the
// four-character suffix inside the string.
bool endsWithUrlFile(const char* path)
{
    std::string text = path;
    size_t cut = text.find_first_of("#?");
    if (cut != std::string::npos)
        text.resize(cut);
    return text.size() >= 4 && compareNoCase(text.c_str() + text.size() - 4, ".url") == 0;
}

} // namespace

bool isScriptUrl(const char* url)
{
    if (!url)
        return false;
    url = stripWrappers(url);
    const char* colon = std::strchr(url, ':');
    if (!colon)
        return false;
    std::string scheme;
    // Dropping everything but letters and digits defeats separators put into the name: "java
    // script:x" yields "javascript", whose last six characters match below.
    for (const char* p = url; p < colon; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))
            scheme += *p;
    }
    if (scheme.size() > 5 && compareNoCase(scheme.c_str() + scheme.size() - 6, "script") == 0)
        return true;
    return matchPrefixNoCase(scheme.c_str(), "data") || matchPrefixNoCase(scheme.c_str(), "fscommand");
}

bool isSameWindowTarget(const char* name)
{
    // Null and "" differ: no name at all is not the same window, an empty name is.
    if (!name)
        return false;
    return !*name || std::strcmp(name, "_self") == 0 || std::strcmp(name, "_parent") == 0
        || std::strcmp(name, "_top") == 0;
}

bool isPrintCommand(const char* url)
{
    return url && (matchPrefixNoCaseSkipSpace(url, "Print:") || matchPrefixNoCaseSkipSpace(url, "PrintAsBitmap:"));
}

bool isBlockedPort(int32_t port, bool ftp)
{
    if (ftp && (port == 20 || port == 21))
        return false;
    return std::binary_search(std::begin(kBlockedPorts), std::end(kBlockedPorts), port);
}

bool stripsToHttps(const char* url)
{
    bool blob = false;
    const char* rest = stripWrappers(url ? url : "", &blob);
    // A blob URL can carry its inner URL with the colon escaped. "blob:https%3a//h" is accepted,
    // while "https%3a//h" without the wrapper is not.
    return matchPrefixNoCaseSkipSpace(rest, "https:") || (blob && matchPrefixNoCaseSkipSpace(rest, "https%3a"));
}

bool isSameSite(const char* url, const char* otherUrl, bool exact)
{
    if (!url || !otherUrl)
        return false;
    return compareNoCase(normalizeSocketUrl(url, exact).c_str(), normalizeSocketUrl(otherUrl, exact).c_str()) == 0;
}

bool isSameSiteUrl(const char* url, const char* originUrl, bool exact)
{
    if (!url)
        return false;
    if (isNetworkUrl(url))
        return isSameSite(url, originUrl, exact);
    // A share is recognised only after parsing, so the text test for network URLs comes first and
    // saves that work.
    UrlResolution parsed;
    parsed.set(url);
    return parsed.kind() == UrlResolution::kRemoteShare && isSameSite(url, originUrl, exact);
}

int32_t navigationErrorId(int32_t decision)
{
    switch (decision) {
    case kNavigationDelegate2:
        return kErrorSandboxOperationAccess;
    case kNavigationDelegate3:
        return kErrorSandboxAccessPolicyFlagNotSet;
    case kNavigationDelegate4:
        return kErrorSandboxAccessNoPolicy;
    case kNavigationLocalResource:
        return kErrorLocalResourceAccess;
    case kNavigationLocalWithFile:
        return kErrorLocalContentInternetAccess;
    case kNavigationForbiddenScheme:
        return kErrorForbiddenProtocol;
    case kNavigationNetworkingDisabled:
        return kErrorSandboxNetworkingDisallowed;
    case kNavigationBlockedPort:
        return kErrorPortProtocolRefused;
    case kNavigationScriptUrl:
        return kErrorBrowserScriptingMethod;
    case kNavigationNeedsScriptAccess:
        return kErrorUserInteractionRequired;
    // Both kNavigationAllowed and kNavigationRefused end here, so a result of 0 does not mean that
    // the URL was allowed.
    default:
        return 0;
    }
}

int32_t checkNavigationUrl(
    const char* url, SecurityContext* context, CorePlayer& player, int32_t operation, bool needsScriptAccess)
{
    const SecurityOrigin* origin = context ? context->governingOrigin() : nullptr;
    // Refused without a report, and before the context is used below.
    if (!url || !origin)
        return kNavigationRefused;
    const char* contextUrl = context->url().url();
    auto report = [&](int32_t reason) { player.reportSecurityViolation(url, contextUrl, reason); };
    if (needsScriptAccess && !player.isScriptAccessAllowed(context)) {
        report(0);
        return kNavigationNeedsScriptAccess;
    }
    if (!context->isApplicationContent() && player.networkingMode() == 2) {
        report(0);
        return kNavigationNetworkingDisabled;
    }
    bool unusual = false;
    // Scans the text before the first colon. A delimiter ends the scan, so the colon in "a/b:c" is
    // not taken for a scheme's. The test for the end of the string must come first, because strchr
    // also finds the terminating null.
    for (const char* p = url; *p && !std::strchr(" #/;=?", *p); ++p) {
        if (*p == ':') {
            // A path may begin with a volume name instead of a scheme: with a volume "My_Disk"
            // mounted, "My_Disk:dir" passes although '_' is unusual.
            if (unusual && !beginsWithMountedVolume(url)) {
                report(0);
                return kNavigationForbiddenScheme;
            }
            break;
        }
        unusual = unusual || !isSchemeCharacter(*p);
    }
    int32_t kind = origin->kind;
    if (kind == kSandboxLocalWithFile) {
        for (const char* scheme : kLocalWithFileBlockedSchemes) {
            if (matchPrefixNoCaseSkipSpace(url, scheme)) {
                report(0);
                return kNavigationLocalWithFile;
            }
        }
    }
    // A browser window may be given a script URL, subject to the tests that follow; for other
    // operations it is refused.
    if (isScriptUrl(url) && operation != kOperationNavigate) {
        report(kReasonScriptUrl);
        return kNavigationScriptUrl;
    }
    UrlResolution resolved;
    player.resolveURL(resolved, url, context);
    // A URL that is still relative after resolving has no host, port or file to judge.
    if (!resolved.isAbsolute())
        return kNavigationAllowed;
    bool networkKind = resolved.kind() == UrlResolution::kNetwork || resolved.kind() == UrlResolution::kFtp;
    // Local trusted and application content skip the port table. This denial is returned without a
    // report.
    if (kind != kSandboxLocalTrusted && kind != kSandboxApplication && networkKind
        && isBlockedPort(resolved.port(), resolved.kind() == UrlResolution::kFtp))
        return kNavigationBlockedPort;
    bool localFile = resolved.kind() == UrlResolution::kLocalFile;

    // Shared by the delegate's answer 6 and the localWithFile sandbox. Local files are allowed
    // except ".url" files; everything else is recorded with the security contexts and refused.
    auto localWithFileDecision = [&]() -> int32_t {
        if (localFile) {
            if (!endsWithUrlFile(resolved.path()))
                return kNavigationAllowed;
            report(kReasonLocalWithFile);
            return kNavigationLocalWithFile;
        }
        player.securityContexts().noteLocalViolation(
            context->getFinalUrl(), resolved.getSite(), false, context->contentVersion(), context->contentVersion());
        report(kReasonLocalWithFile);
        return kNavigationLocalWithFile;
    };

    // The delegate comes before the sandbox rules, so it can refuse even local trusted content.
    // Its answers use the numbers of NavigationDecision: 0 leaves the decision to the rules below,
    // 2 to 4 are returned unchanged, and 6 is judged again and may still allow a local file.
    if (const SandboxDelegate* delegate = origin->delegate) {
        int32_t answer = delegate->checkNavigation();
        if (answer == 1)
            return kNavigationAllowed;
        if (answer == 5) {
            report(kReasonLocalResource);
            return kNavigationLocalResource;
        }
        if (answer == 6)
            return localWithFileDecision();
        if (answer != 0) {
            report(0);
            return answer;
        }
    }
    if (kind == kSandboxLocalTrusted)
        return kNavigationAllowed;
    if (kind == kSandboxLocalWithFile)
        return localWithFileDecision();
    // Network URLs pass. A local file may be displayed or played, but not read as data or opened
    // in a window; an operation outside the enum is refused without a report.
    if (kind == kSandboxLocalWithNetwork) {
        if (!localFile || operation == kOperationDisplay || operation == kOperationMedia)
            return kNavigationAllowed;
        if (operation == kOperationData || operation == kOperationNavigate) {
            report(0);
            return kNavigationLocalResource;
        }
        return kNavigationRefused;
    }
    // Whatever sandbox kind is left may open anything but a local file.
    if (!localFile)
        return kNavigationAllowed;
    report(kReasonLocalResource);
    return kNavigationLocalResource;
}

} // namespace tapestry
