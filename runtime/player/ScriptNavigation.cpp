/*
 * Decides whether script may open a URL in a window and, if so, hands a URLRequest to the player.
 * navigateToUrl checks the URL policy, then the scheme, then script or window access, and the
 * first check that fails ends the call with a filled NavigationRefusal. A request that passes is
 * submitted at once or, when its headers or multipart body need the target site's consent, parked
 * with a LoadPermissionRequest whose callback submits it. An empty refusal can therefore also mean
 * that the decision is still pending.
 */
#include "runtime/player/ScriptNavigation.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/net/URLStream.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/MultipartCheck.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/vm/core/ClassManifest.h"

#include <cstring>
#include <memory>

namespace tapestry {

namespace {

// The value of the "Content-Type" header line, or empty.
std::string navigationContentType(const std::string& headers)
{
    const char* found = findSubstringNoCase(headers.c_str(), "Content-Type:");
    if (!found)
        return std::string();
    std::string value = found + std::strlen("Content-Type:");
    // When nothing but blanks follows the name, find_first_not_of gives npos and the erase empties
    // the string. "Content-Type: text/plain\r\nX-A: 1" ends up as "text/plain".
    value.erase(0, value.find_first_not_of(" \t"));
    return value.substr(0, value.find_first_of("\r\n"));
}

NavigationRefusal refused(uint32_t errorClass, int32_t id, std::vector<std::string> texts)
{
    NavigationRefusal refusal;
    refusal.errorClass = errorClass;
    refusal.errorId = id;
    refusal.texts = std::move(texts);
    return refusal;
}

void awaitNavigationPermission(CorePlayer& player, SecurityContext* caller, std::unique_ptr<URLRequest> tracker,
    std::vector<std::string> headerNames, bool multipart)
{
    // The request owns the navigation until it is decided; a player closing first drops both.
    auto held = std::make_shared<std::unique_ptr<URLRequest>>(std::move(tracker));
    const std::string url = (*held)->url;
    const char* callerUrl = caller ? caller->getFinalUrl() : "";
    LoadPermissionRequest* check = LoadPermissionRequest::create(
        &player, caller,
        [held](LoadPermissionRequest& decided, bool allowed) {
            // Copies of this callback share one holder, and release() empties it, so a repeated
            // call would submit nothing. After a denial the request is freed with the last copy.
            if (allowed && *held)
                decided.player()->submitUrlRequest(held->release());
        },
        callerUrl, url.c_str(), LoadPermissionRequest::siteRuleFor(caller));
    check->needsData = multipart;
    // Tested before the next line moves the names away.
    check->needsHeaders = !headerNames.empty();
    check->headerNames = std::move(headerNames);
    check->checkLoadAllowed();
}

} // namespace

NavigationRefusal navigateToUrl(CorePlayer& player, SecurityContext* caller, const ScriptNavigation& request)
{
    const std::string type = navigationContentType(request.headers);
    const bool multipart = request.post && !request.body.empty()
        && multipartBodyNeedsPermission(type.c_str(), request.body.data(), request.body.size());
    int32_t decision = checkNavigationUrl(request.url.c_str(), caller, player, kOperationNavigate, multipart);
    // Content that may navigate at all opens only the schemes of its sandbox kind, most of them only
    // for the user.
    const bool userInitiated = request.userInitiated || player.inUserGesture();
    // Asked only once the policy has allowed the URL, so that an earlier deny code is kept and not
    // replaced by this one.
    if (decision == kNavigationAllowed && !player.isSchemeAllowedForKind(request.url.c_str(), caller, userInitiated))
        decision = kNavigationDelegate2;
    if (decision != kNavigationAllowed) {
        NavigationRefusal refusal;
        refusal.denyCode = decision;
        return refusal;
    }
    const std::string window = request.hasWindow ? request.window : "_blank";
    const std::string callerUrl = caller ? caller->getFinalUrl() : "";
    std::string container;
    // The container serves only as text in the refusals below; a nonzero result leaves no name to
    // show.
    if (player.getSandboxOverride(container) != 0)
        container = "<unknown>";
    const char* scriptAccess = "";
    if (matchPrefixNoCaseSkipSpace(request.url.c_str(), "asfunction:"))
        return refused(mvmplus::kClassSecurityError, kErrorAsfunctionNetworking, { request.url });
    // A script URL is tested for script access alone, whatever window it names; the window test in
    // the other branch covers the remaining URLs.
    if (isScriptUrl(request.url.c_str())) {
        if (!player.checkCrossSandboxAccess(caller, true))
            return refused(mvmplus::kClassSecurityError, kErrorSandboxScriptingUrl,
                { callerUrl, container, scriptAccess, request.url });
    } else if (isSameWindowTarget(window.c_str()) && !player.checkCrossSandboxAccess(caller, false)) {
        return refused(mvmplus::kClassSecurityError, kErrorSandboxNavigateWindow,
            { callerUrl, window, container, scriptAccess, request.url });
    }
    // From here to the hand-over nothing may return early, because the raw pointer has no owner
    // until awaitNavigationPermission or the player's queue takes it.
    auto* tracker = new URLRequest;
    tracker->url = request.url;
    tracker->data = request.body;
    tracker->hasTarget = true;
    tracker->target = window;
    // The body decides the method, so a post with an empty body goes out as GET.
    tracker->flags = request.body.empty() ? URLRequest::kGet : URLRequest::kPost;
    tracker->headers = request.headers;
    tracker->context = caller;
    tracker->userInitiated = userInitiated;
    tracker->scriptAccessAllowed = player.isScriptAccessAllowed(caller);
    // Headers beyond the content type, or a form post that needs the target's permission, wait for
    // the target site's policy; the navigation is queued once it allows them, dropped otherwise.
    std::vector<std::string> headerNames = customHeaderNames(request.headers);
    if (!headerNames.empty() || multipart) {
        awaitNavigationPermission(
            player, caller, std::unique_ptr<URLRequest>(tracker), std::move(headerNames), multipart);
        return NavigationRefusal();
    }
    // The queue deletes a request it refuses.
    if (!player.submitUrlRequest(tracker))
        return refused(mvmplus::kClassIOError, kErrorNavigateToUrlFailed, { request.url });
    return NavigationRefusal();
}

} // namespace tapestry
