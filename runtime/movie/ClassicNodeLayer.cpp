#include "runtime/movie/ClassicNodeLayer.h"

#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

ClassicNodeLayer& ClassicNodeLayer::shared()
{
    static ClassicNodeLayer layer;
    return layer;
}

SecurityContext* ClassicNodeLayer::clipSecurityContext(const void* displayObject)
{
    const auto* node = static_cast<const SObject*>(displayObject);
    return ClipProperties::securityContextOf(node->player(), node);
}

int32_t ClassicNodeLayer::clipContentVersion(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    if (node->movie())
        return node->getVersion();
    return node->player() ? node->player()->getContentVersion() : 0;
}

int32_t ClassicNodeLayer::clipCharacterType(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    return node->character() ? node->kind() : -1;
}

void ClassicNodeLayer::storeClipEventMask(void* displayObject, uint32_t mask)
{
    if (ScriptThread* timeline = static_cast<SObject*>(displayObject)->thread())
        timeline->setCachedEventMask(mask);
}

bool ClassicNodeLayer::setMovieSorting(void* displayObject, bool sorting)
{
    ScriptPlayer* movie = static_cast<SObject*>(displayObject)->movie();
    if (!movie)
        return false;
    bool was = movie->isSorting();
    movie->setSorting(sorting);
    return was;
}

const char* ClassicNodeLayer::clipLinkageName(void* displayObject)
{
    const SCharacter* character = static_cast<SObject*>(displayObject)->character();
    return character ? character->exportName : nullptr;
}

bool ClassicNodeLayer::clipHasInstanceName(void* displayObject)
{
    const char* name = static_cast<SObject*>(displayObject)->instanceName();
    return name && *name;
}

} // namespace tapestry
