/*
 * Connects older-model scripts with the script of the page that hosts the player.
 * externalInterfaceClassRoutine turns an object in the first argument into a string where the
 * method reads text, then switches on the method index. Evaluations and calls go through askHost,
 * which decides whether the host may be reached, while addCallback stores functions in the
 * registry that the player's classic state owns. That registry also remembers whether the support
 * script was handed over. The container is looked up anew on use and may be null.
 */
#include "runtime/api/natives/ClassicExternalInterface.h"

#include "runtime/api/natives/ExternalInterfaceClass.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ExternalInterfaceGlobalData.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/LegacyXmlText.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"

#include <optional>
#include <string>

namespace tapestry {

namespace {

// The indices come from the script side. The routine's conversion test uses the range kAddCallback
// to kJsQuote, so a method whose first argument is text has to lie inside it.
enum Method : int32_t {
    kInitJS = 0,
    kObjectID = 1,
    kAddCallback = 2,
    kEvalJS = 3,
    kCallOut = 4,
    kEscapeXML = 5,
    kUnescapeXML = 6,
    kJsQuote = 7,
    kActiveX = 8,
    kAvailable = 100,
};

// The text passes as a C string, so it ends at the first zero character.
void setResultText(NativeCallInfo* info, const std::string& text)
{
    info->result.setStringFromChars(*info->player, text.c_str(), info->player->contentVersion());
}

// Null when the call has no movie or the movie has lost its display node; askHost then evaluates
// without marking a player.
CorePlayer* corePlayerOf(const NativeCallInfo* info)
{
    auto* node = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    return node ? node->player() : nullptr;
}

// The host's answer to an evaluation or a call: none for an empty text, a caller that may not script
// the host, or no container; the player is inside a host evaluation while one runs.
std::optional<std::string> askHost(NativeCallInfo* info, const std::string& text, bool evaluation)
{
    ExternalContainer* container = externalContainer();
    if (text.empty() || !info->player->hostAccessAllowed() || !container)
        return std::nullopt;
    if (!evaluation)
        return container->callOut(text);
    CorePlayer* player = corePlayerOf(info);
    // Evaluations can nest when the host calls back into the player. Restoring the earlier value
    // instead of false keeps the flag set until the outermost evaluation has returned.
    bool outer = player && player->inExternalEvaluation();
    if (player)
        player->setInExternalEvaluation(true);
    std::optional<std::string> answer = container->evaluate(text);
    if (player)
        player->setInExternalEvaluation(outer);
    return answer;
}

bool addCallback(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (!player.hostAccessAllowed() || info->argc < 2 || !objectOf(info->args[1]))
        return false;
    ExternalInterfaceCallback record;
    record.name = scriptAtomToText(player, info->args[0]);
    if (record.name.empty())
        return false;
    record.securityContext = player.currentSecurityContext();
    record.function = objectOf(info->args[1]);
    record.movie = info->movie;
    // Copied because the record, name included, is moved into the registry before the announcement
    // needs it.
    const std::string name = record.name;
    bool registered = player.classic().externalInterface.registerCallback(
        std::move(record), [](SecurityContext* caller, SecurityContext* owner) {
            return !caller || !owner || caller->canAccess(owner, true);
        });
    // The host hears of a name only once the registry has accepted it. Without a container the
    // callback is still registered and the script still gets true.
    if (registered && externalContainer())
        externalContainer()->announceCallback(name);
    return registered;
}

} // namespace

void externalInterfaceClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    // Done once, ahead of the switch, so that the cases below read a string and need not convert
    // an object themselves.
    if (method >= kAddCallback && method <= kJsQuote && info->argc >= 1 && objectOf(info->args[0]))
        coerceScriptAtomToString(player, info->args[0]);
    switch (method) {
    case kInitJS: {
        ExternalInterfaceGlobalData& registry = player.classic().externalInterface;
        // The host's answer is dropped; the flag keeps later calls from handing the script over
        // again.
        if (!registry.scriptInjected) {
            askHost(info, externalMarshallingScript(), true);
            registry.scriptInjected = true;
        }
        break;
    }
    case kObjectID:
        info->result.assignNull();
        break;
    case kAddCallback:
        info->result.setBoolean(addCallback(info));
        break;
    case kEvalJS:
    case kCallOut: {
        // Without an argument the result stays untouched, whereas a host that gives no answer
        // produces null.
        if (info->argc < 1)
            break;
        std::optional<std::string> answer = askHost(info, scriptAtomToText(player, info->args[0]), method == kEvalJS);
        if (answer)
            setResultText(info, *answer);
        else
            info->result.assignNull();
        break;
    }
    case kEscapeXML:
    case kUnescapeXML:
    case kJsQuote: {
        std::string text = info->argc >= 1 ? scriptAtomToText(player, info->args[0]) : std::string();
        setResultText(info,
            method == kEscapeXML         ? escapeXmlUtf8(text)
                : method == kUnescapeXML ? unescapeXmlUtf8(text)
                                         : quoteForHostScript(text));
        break;
    }
    case kActiveX:
        info->result.setBoolean(externalContainer() && externalContainer()->activeX());
        break;
    case kAvailable:
        info->result.setBoolean(externalContainer() != nullptr);
        break;
    default:
        break;
    }
}

} // namespace tapestry
