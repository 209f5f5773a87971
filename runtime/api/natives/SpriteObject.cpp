#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cstring>
#include <unordered_set>

namespace tapestry {

SpriteObject::SpriteObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObjectContainer(vtable, delegate)
{
    // Made by script: a node placed for the sprite character its class is bound to, or for its
    // movie's shared empty sprite; failing that, a node of its own with an empty sprite character
    // that the node frees.
    if (!node()) {
        ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
        PlayerToplevel* toplevel = playerToplevel();
        if (host && toplevel) {
            const mvmplus::Traits* clip = toplevel->apiClass(mvmplus::api::ClassNumber::MovieClip)->ivtable()->traits();
            const mvmplus::Traits* traits = vtable->traits();
            if (SObject* placed = host->newSpriteNode(traits, traits->isSubtypeOf(clip))) {
                setSObject(placed);
                return;
            }
        }
    }
    createNodeWithEmptyCharacter(SCharacter::kSprite);
}

SpriteObject* SpriteObject::fromAtom(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<SpriteObject*>(mvmplus::atomObject(atom)) : nullptr;
}

SObject* SpriteObject::hitAreaNode() const
{
    auto* area = dynamic_cast<DisplayObject*>(hitArea());
    return area ? area->node() : nullptr;
}

bool SpriteObject::getBoolProperty(const char* name, bool defaultValue) const
{
    if (std::strcmp(name, "useHandCursor") == 0)
        return m_useHandCursor;
    return DisplayObjectContainer::getBoolProperty(name, defaultValue);
}

void SpriteObject::constructChildren()
{
    // Every child without a script object gets one, in child order; a named child becomes this
    // sprite's property of its name (the script host sets it).
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    SObject* bound = node();
    if (bound && host) {
        // A constructor may change the child list: the walk goes on from a child still in it and
        // starts again otherwise; a child whose construction failed is not tried twice.
        std::unordered_set<const SObject*> tried;
        for (SObject* child = bound->firstChild(); child;) {
            if (child->getScriptObject() || !tried.insert(child).second) {
                child = child->nextSibling();
                continue;
            }
            host->constructScriptObject(child, false);
            child = child->parent() == bound ? child->nextSibling() : bound->firstChild();
        }
    }
    setFlag(kChildrenConstructed, true);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::SpriteObject;

namespace {

// The display list's one-entry pointer-target cache forgets its answer.
void resetPointerTarget(SpriteObject* self)
{
    if (tapestry::DisplayList* list = self->displayList())
        list->clearHitCache();
}

// The stage host of the sprite's display list: the player's drag is reached through it.
tapestry::StageHost* dragHost(SpriteObject* self)
{
    tapestry::DisplayList* list = self->displayList();
    return list ? list->host() : nullptr;
}

// Starts the player's drag of the sprite, bound to the touch point (-1: the mouse). The bounds
// become whole pixels by truncation.
void startDrag(SpriteObject* self, int32_t touchPoint, bool lockCenter, tapestry::RectangleObject* bounds)
{
    tapestry::SObject* node = self->node();
    tapestry::StageHost* host = dragHost(self);
    if (!node || !host)
        return;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    if (bounds) {
        const auto& r = bounds->m_slots;
        left = doubleToInt32(r.x);
        top = doubleToInt32(r.y);
        right = doubleToInt32(r.x + r.width);
        bottom = doubleToInt32(r.y + r.height);
    }
    host->startDrag(*node, touchPoint, lockCenter, bounds != nullptr, left, top, right, bottom);
}

void stopDrag(SpriteObject* self, int32_t touchPoint)
{
    if (tapestry::StageHost* host = dragHost(self))
        host->stopDrag(touchPoint);
}

} // namespace

bool Sprite_buttonMode_get(SpriteObject* self) { return self->hasFlag(DisplayObject::kButtonMode); }

void Sprite_buttonMode_set(SpriteObject* self, bool value)
{
    if (value == self->hasFlag(DisplayObject::kButtonMode))
        return;
    self->setFlag(DisplayObject::kButtonMode, value);
    resetPointerTarget(self);
}

DisplayObject* Sprite_dropTarget_get(SpriteObject* self)
{
    tapestry::SObject* node = self->node();
    return node ? dynamic_cast<DisplayObject*>(node->dropTarget()) : nullptr;
}

void Sprite_startDrag(SpriteObject* self, bool lockCenter, tapestry::RectangleObject* bounds)
{
    startDrag(self, -1, lockCenter, bounds);
}

void Sprite_stopDrag(SpriteObject* self) { stopDrag(self, -1); }

void Sprite_startTouchDrag(SpriteObject* self, int32_t touchPointID, bool lockCenter, tapestry::RectangleObject* bounds)
{
    // A negative id names no touch point: it would stand for the mouse's drag.
    if (touchPointID >= 0)
        startDrag(self, touchPointID, lockCenter, bounds);
}

void Sprite_stopTouchDrag(SpriteObject* self, int32_t touchPointID)
{
    if (touchPointID >= 0)
        stopDrag(self, touchPointID);
}

void Sprite_constructChildren(SpriteObject* self) { self->constructChildren(); }

SpriteObject* Sprite_hitArea_get(SpriteObject* self) { return dynamic_cast<SpriteObject*>(self->hitArea()); }

void Sprite_hitArea_set(SpriteObject* self, SpriteObject* value)
{
    self->setHitArea(value);
    resetPointerTarget(self);
}

bool Sprite_useHandCursor_get(SpriteObject* self) { return self->useHandCursor(); }

void Sprite_useHandCursor_set(SpriteObject* self, bool value) { self->setUseHandCursor(value); }

} // namespace mvmplus::api::native
