#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/net/CrossDomainCache.h"

namespace tapestry {

namespace {

constexpr int32_t kTrimCache = 206;
constexpr int32_t kCacheSize = 207;
constexpr int32_t kApplicationUrlCheck = 101;
constexpr int32_t kPlatformText = 0;
// The player's message of a script refused the platform.
constexpr int32_t kPlatformRefusedMessage = 101;

// The platform's text hook: it answers its argument and does nothing else on this platform.
const char* platformTextHook(const char* text) { return text; }

} // namespace

void policyCacheClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if ((info->methodIndex != kTrimCache && info->methodIndex != kCacheSize) || !player.applicationContentRunning())
        return;
    CrossDomainCache* cache = player.crossDomainCache();
    if (!cache)
        return;
    if (info->methodIndex == kTrimCache)
        cache->trimToLimit();
    else
        info->result.setNumber(player, static_cast<double>(cache->usedSize()));
}

void applicationUrlClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->methodIndex != kApplicationUrlCheck || !player.applicationContentRunning())
        return;
    info->result.setBoolean(player.applicationUrlResolves());
}

void platformTextClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->methodIndex != kPlatformText || info->argc != 1)
        return;
    coerceScriptAtomToString(player, info->args[0]);
    if (!player.mayReachPlatform(info->movie)) {
        player.policyLogWarning(kPlatformRefusedMessage);
        return;
    }
    char* utf8 = scriptAtomToCString(player, info->args[0]);
    (void)platformTextHook(utf8);
    tbgc::sysFree(utf8);
}

} // namespace tapestry
