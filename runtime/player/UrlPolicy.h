#pragma once

#include <cstdint>

namespace tapestry {

class CorePlayer;
class SecurityContext;

// Deny codes of checkNavigationUrl (1 is allowed).
enum NavigationDecision : int32_t {
    kNavigationRefused = 0, // no URL, no origin, or a local file refused without an error
    kNavigationAllowed = 1,
    kNavigationDelegate2 = 2,
    kNavigationDelegate3 = 3,
    kNavigationDelegate4 = 4,
    kNavigationLocalResource = 5,
    kNavigationLocalWithFile = 6, // a blocked scheme, a network URL from localWithFile content, a .url file
    kNavigationForbiddenScheme = 7,
    kNavigationNetworkingDisabled = 8,
    kNavigationBlockedPort = 9,
    kNavigationScriptUrl = 10,
    kNavigationNeedsScriptAccess = 11,
};

// Operation kinds of checkNavigationUrl.
enum NavigationOperation : int32_t {
    kOperationData = 1, // URL streams, sends, net connections and streams, downloads
    kOperationDisplay = 2, // movie and image loads
    kOperationMedia = 3, // sounds
    kOperationNavigate = 5, // a browser window
};

// Classifies a URL that content of the context asks to open against its sandbox.
int32_t checkNavigationUrl(
    const char* url, SecurityContext* context, CorePlayer& player, int32_t operation, bool needsScriptAccess);
// The player error id a deny code raises (0 for none).
int32_t navigationErrorId(int32_t decision);

// The letter of the host-page decision table: 'Y' allowed, 'D' and 'd' denied with a local-security
// notice, 'N' and 'X' denied.
char hostPageDecision(int32_t accessorKind, int32_t pageKind, bool always);

// The wrapper schemes stripped, the scheme (letters and digits kept) ends in "script" after more than
// five characters, or begins with "data" or "fscommand".
bool isScriptUrl(const char* url);
// "", "_self", "_parent" and "_top" (exact): a navigation of the window that shows the content.
bool isSameWindowTarget(const char* name);
// "Print:" or "PrintAsBitmap:" (any case, after leading white space).
bool isPrintCommand(const char* url);
// Ports refused for http and ftp URLs (20 and 21 allowed for ftp).
bool isBlockedPort(int32_t port, bool ftp);
// After the wrapper schemes, "https:" (or "https%3a" after a "blob:").
bool stripsToHttps(const char* url);

// The site keys of both URLs are equal, without regard to ASCII case.
bool isSameSite(const char* url, const char* otherUrl, bool exact);
// isSameSite for a network URL or a remote share; else false.
bool isSameSiteUrl(const char* url, const char* originUrl, bool exact);

} // namespace tapestry
