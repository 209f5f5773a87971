#include "runtime/player/ScriptNavigation.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MultipartCheck.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/vm/core/ClassManifest.h"

#include <cstring>

namespace tapestry {

namespace {

// The value of the "Content-Type" header line, or empty.
std::string navigationContentType(const std::string& headers)
{
    const char* found = findSubstringNoCase(headers.c_str(), "Content-Type:");
    if (!found)
        return std::string();
    std::string value = found + std::strlen("Content-Type:");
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

} // namespace

NavigationRefusal navigateToUrl(CorePlayer& player, SecurityContext* caller, const ScriptNavigation& request)
{
    const std::string type = navigationContentType(request.headers);
    const bool multipart = request.post && !request.body.empty()
        && multipartBodyNeedsPermission(type.c_str(), request.body.data(), request.body.size());
    int32_t decision = checkNavigationUrl(request.url.c_str(), caller, player, kOperationNavigate, multipart);
    if (decision != kNavigationAllowed) {
        NavigationRefusal refusal;
        refusal.denyCode = decision;
        return refusal;
    }
    const std::string window = request.hasWindow ? request.window : "_blank";
    const std::string callerUrl = caller ? caller->getFinalUrl() : "";
    std::string container;
    if (player.getSandboxOverride(container) != 0)
        container = "<unknown>";
    const char* scriptAccess = "";
    if (matchPrefixNoCaseSkipSpace(request.url.c_str(), "asfunction:"))
        return refused(mvmplus::kClassSecurityError, kErrorAsfunctionNetworking, { request.url });
    if (isScriptUrl(request.url.c_str())) {
        if (!player.checkCrossSandboxAccess(caller, true))
            return refused(mvmplus::kClassSecurityError, kErrorSandboxScriptingUrl,
                { callerUrl, container, scriptAccess, request.url });
    } else if (isSameWindowTarget(window.c_str()) && !player.checkCrossSandboxAccess(caller, false)) {
        return refused(mvmplus::kClassSecurityError, kErrorSandboxNavigateWindow,
            { callerUrl, window, container, scriptAccess, request.url });
    }
    auto* tracker = new URLRequest;
    tracker->url = request.url;
    tracker->data = request.body;
    tracker->hasTarget = true;
    tracker->target = window;
    tracker->flags = request.body.empty() ? URLRequest::kGet : URLRequest::kPost;
    tracker->headers = request.headers;
    tracker->context = caller;
    tracker->userInitiated = request.userInitiated;
    tracker->scriptAccessAllowed = player.isScriptAccessAllowed(caller);
    // The queue deletes a request it refuses.
    if (!player.submitUrlRequest(tracker))
        return refused(mvmplus::kClassIOError, kErrorNavigateToUrlFailed, { request.url });
    return NavigationRefusal();
}

} // namespace tapestry
