#include "runtime/api/natives/ShapeObject.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"

namespace tapestry {

ShapeObject::ShapeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
    if (node()) {
        refuseRawBitmapNode();
        return;
    }
    // Made by script: a node of the running code's movie's shared empty shape; failing that (no
    // movie runs), a node of its own with an empty shape character that the node frees.
    if (ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()))) {
        if (SObject* placed = host->newShapeNode()) {
            setSObject(placed);
            return;
        }
    }
    createNodeWithEmptyCharacter(SCharacter::kShape);
}

void ShapeObject::refuseRawBitmapNode()
{
    SCharacter* character = node()->character();
    if (!character || character->type != SCharacter::kBitmap || !character->rawBitmapMark)
        return;
    character->rawBitmapMark = false;
    abortWithInvalidMovieData();
}

} // namespace tapestry
