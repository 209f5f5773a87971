// The natives of the small system classes: Accessibility, the authoring tool's CustomActions and
// XMLUI, and FSCommand, which queues a command for the host through the player's URL requests.

#include "generated/api/ApiLibrary/Accessibility.h"
#include "generated/api/ApiLibrary/CustomActions.h"
#include "generated/api/ApiLibrary/FSCommand.h"
#include "generated/api/ApiLibrary/XMLUI.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/SystemClass.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassManifest.h"

#include <string>

namespace tapestry {

namespace {

PlayerToplevel* smallToplevel(mvmplus::BaseObject* self) { return static_cast<PlayerToplevel*>(self->toplevel()); }

// Null when the core is not a player's core or has no player; callers have to test for it.
CorePlayer* smallPlayer(mvmplus::BaseObject* self)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(self->core());
    return core ? core->player() : nullptr;
}

// The toplevel's check works on atoms, so a null pointer is turned into the null object atom
// first. The name goes into the error text.
void checkNonNull(mvmplus::BaseObject* self, mvmplus::String* value, const char* name)
{
    smallToplevel(self)->checkNullArgument(value ? mvmplus::stringAtom(value) : mvmplus::nullObjectAtom, name);
}

// Being noreturn, it lets natives with a result type end in this call without a return statement.
[[noreturn]] void refuse(mvmplus::BaseObject* self, int32_t id)
{
    smallToplevel(self)->throwPlayerError(mvmplus::kClassIllegalOperationError, id, {});
}

// The commands the host takes from any content.
bool isUncheckedCommand(const std::string& command)
{
    // Whole names are compared with case respected: "quit" matches, while "Quit" or "quit " goes
    // on to the access check.
    for (const char* name : { "allowscale", "exec", "quit", "fullscreen", "trapAllKeys" }) {
        if (command == name)
            return true;
    }
    return false;
}

// Gives the mode's name for the error text of a refused command: 3 gives "sameDomain", and a
// number outside 0 to 5 gives an empty text instead of reading past the table.
const char* scriptAccessModeName(int32_t mode)
{
    static const char* const kNames[] = { "", "always", "never", "sameDomain", "all", "internal" };
    return mode >= 0 && mode < 6 ? kNames[mode] : "";
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

bool Accessibility_static_active_get(tapestry::AccessibilityClass*) { return false; }

// Refuses whatever it is given, so the arguments stay unnamed.
void Accessibility_static_sendEvent(
    tapestry::AccessibilityClass* self, tapestry::DisplayObject*, uint32_t, uint32_t, bool)
{
    tapestry::refuse(self, tapestry::kErrorFeatureUnavailable);
}

// A background worker's player has no accessibility to update; the main one refuses.
void Accessibility_static_updateProperties(tapestry::AccessibilityClass* self)
{
    tapestry::CorePlayer* player = tapestry::smallPlayer(self);
    // A missing player is refused like the main one.
    if (player && !player->isPrimary())
        return;
    tapestry::refuse(self, tapestry::kErrorFeatureUnavailable);
}

void CustomActions_static_installActions(tapestry::CustomActionsClass* self, String* name, String* data)
{
    // The null checks come first, so a null argument is reported as such and not as the
    // authoring-tool error. The other CustomActions methods with arguments keep this order.
    tapestry::checkNonNull(self, name, "name");
    tapestry::checkNonNull(self, data, "data");
    tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature);
}

void CustomActions_static_uninstallActions(tapestry::CustomActionsClass* self, String* name)
{
    tapestry::checkNonNull(self, name, "name");
    tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature);
}

ArrayObject* CustomActions_static_actionsList_get(tapestry::CustomActionsClass* self)
{
    tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature);
}

String* CustomActions_static_getActions(tapestry::CustomActionsClass* self, String* name)
{
    tapestry::checkNonNull(self, name, "name");
    tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature);
}

// Unlike CustomActions, the XMLUI natives do not check their arguments: null gets the same refusal
// as any other value.
String* XMLUI_static_getProperty(tapestry::XMLUIClass* self, String*)
{
    tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature);
}

void XMLUI_static_setProperty(tapestry::XMLUIClass* self, String*, String*)
{
    tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature);
}

void XMLUI_static_accept(tapestry::XMLUIClass* self) { tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature); }

void XMLUI_static_cancel(tapestry::XMLUIClass* self) { tapestry::refuse(self, tapestry::kErrorAuthoringOnlyFeature); }

// A request "FSCommand:<command>" with the arguments as its target, for the host; commands outside
// the host's fixed set need the caller to be allowed to script the page (SecurityError 2149).
void FSCommand_static__fscommand(tapestry::FSCommandClass* self, String* command, String* args)
{
    tapestry::checkNonNull(self, command, "command");
    tapestry::CorePlayer* player = tapestry::smallPlayer(self);
    // Without a player there is no host to tell, and the call ends quietly.
    if (!player)
        return;
    // The same context decides access, names the caller in the error and travels with the request.
    tapestry::SecurityContext* context = player->securityContexts().current();
    std::string name = ::mvmplus::utf8Text(command);
    // The list is tried first, so "quit" goes through without the access check, while a name
    // outside the list needs it to succeed.
    if (!tapestry::isUncheckedCommand(name) && !player->checkCrossSandboxAccess(context, false)) {
        std::string page;
        // The page is there for the message alone; a failed lookup or an empty result becomes a
        // placeholder.
        if (player->getSandboxOverride(page) != 0 || page.empty())
            page = "<unknown>";
        std::string caller = context && context->url().url() ? context->url().url() : "";
        // The throw ends the call, so a refused command creates no request.
        tapestry::smallToplevel(self)->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxFsCommand,
            { caller.c_str(), page.c_str(), tapestry::scriptAccessModeName(player->scriptAccessMode()) });
    }
    // Handed over by submitUrlRequest below and not used here afterwards.
    auto* request = new tapestry::URLRequest;
    // The command "quit" becomes "FSCommand:quit".
    request->url = "FSCommand:" + name;
    // Null args leave hasTarget as it was, which tells them apart from an empty argument text.
    if (args) {
        request->hasTarget = true;
        request->target = ::mvmplus::utf8Text(args);
    }
    request->context = context;
    // The flag is filled from the script access test, not from any record of a click or key press.
    request->userInitiated = player->isScriptAccessAllowed(context);
    player->submitUrlRequest(request);
}

} // namespace mvmplus::api::native
