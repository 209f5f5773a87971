/*
 * Applies a script's domain grants and policy-file requests to the table's second current context.
 * A policy URL goes through a navigation check before the player's manager gets it, unless it is a
 * socket URL. Domain names become allow entries, stored on the context or its origins by content
 * version.
 */
#include "runtime/player/SecurityNatives.h"

#include "runtime/net/UrlHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"

namespace tapestry {

bool SecurityNatives::run(CorePlayer& player, int32_t operation, const std::vector<std::string>& arguments)
{
    SecurityContext* context = player.securityContexts().second();
    if (!context)
        return false;
    if (operation == kLoadPolicyFile) {
        if (arguments.empty() || arguments[0].empty())
            return false;
        std::string url = arguments[0];
        normalizeUrlHost(url);
        // A socket location is declared for its host; a URL location only when the caller could load
        // from it.
        if (isSocketUrl(url.c_str())
            || checkNavigationUrl(url.c_str(), context, player, kOperationData, false) == kNavigationAllowed)
            player.policyFiles().loadPolicyFile(url.c_str());
        // True means the request was well formed; it is also returned when the navigation check
        // refused the URL and nothing was queued.
        return true;
    }
    if (operation != kAllowDomain && operation != kAllowInsecureDomain)
        return false;
    bool insecure
        = operation == kAllowInsecureDomain || (context->contentVersion() <= 6 && !context->isApplicationContent());
    for (const std::string& argument : arguments) {
        AllowEntry entry;
        entry.insecure = insecure;
        // A wildcard entry goes on the context for every content version and keeps its URL unset.
        if (argument == "*") {
            entry.any = true;
            context->allowList().push_back(entry);
            continue;
        }
        std::string host = argument;
        normalizeHostOnlyUrl(host);
        entry.url.set(host.c_str());
        if (context->contentVersion() >= 8) {
            context->allowList().push_back(entry);
            continue;
        }
        SecurityOrigin* primary = context->getOrigin(2);
        SecurityOrigin* secondary = context->getOrigin(1);
        if (primary)
            primary->allowList.push_back(entry);
        // Both lookups can give the same origin, and the comparison keeps the entry from being
        // added twice.
        if (secondary && secondary != primary)
            secondary->allowList.push_back(entry);
    }
    return !arguments.empty();
}

} // namespace tapestry
