#include "runtime/api/natives/ShapeObject.h"

#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/player/PlayerMvmCore.h"

namespace tapestry {

ShapeObject::ShapeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
    if (node())
        return;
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

} // namespace tapestry
