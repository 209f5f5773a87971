#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/SoundTags.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cstring>
#include <unordered_set>

namespace tapestry {

namespace {

// A movie's root node: its timeline is the movie itself.
bool isMovieRoot(const SObject* node)
{
    const ScriptPlayer* movie = node->movie();
    return movie && movie->rootObject() == node;
}

// Whether a timeline holds the node: a sprite's own (a movie's root is held by the movie), else that
// of the sprite that placed it (the movie's main timeline for a child of its root).
bool heldByTimeline(const SObject* node)
{
    if (node->thread() || isMovieRoot(node))
        return true;
    const SObject* parent = node->parent();
    return parent && (parent->thread() || isMovieRoot(parent));
}

bool isSpriteKind(int32_t kind)
{
    return kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy || kind == SCharacter::kMovieRoot;
}

// Movies of version 12 and later bind Sprite classes to sprites only; older ones let a timeline give
// such a class a shape.
bool strictSpriteBinding(const SObject* node)
{
    const ScriptPlayer* movie = node->movie();
    if (!movie && node->character())
        movie = node->character()->owner;
    return !movie || movie->getVersion() >= 12;
}

} // namespace

SpriteObject::SpriteObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObjectContainer(vtable, delegate)
{
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    PlayerToplevel* toplevel = playerToplevel();
    CorePlayer* owner = player();
    if (!host || !toplevel || !owner) {
        // A core without the player's script host: a node of its own with an empty sprite character.
        if (!node())
            createNodeWithEmptyCharacter(SCharacter::kSprite);
        return;
    }
    if (!node()) {
        // Made by script: a node placed (off any display list) for the sprite its class or the
        // nearest base class is linked to, else for the running movie's shared empty sprite.
        const mvmplus::Traits* traits = vtable->traits();
        SCharacter* linked = host->characterBoundTo(traits, -1);
        if (linked && linked->type != SCharacter::kSprite && linked->type != SCharacter::kMovieCopy)
            failConstruction(false);
        const mvmplus::Traits* clip = toplevel->apiClass(mvmplus::api::ClassNumber::MovieClip)->ivtable()->traits();
        if (SObject* placed = host->newSpriteObject(linked, traits->isSubtypeOf(clip))) {
            setSObject(placed);
        } else if (linked || host->movieOfRunningCode()) {
            // The running movie's reserved id holds something other than a sprite.
            failConstruction(false);
        } else {
            // No movie code runs: the sprite draws an empty character of its own.
            createNodeWithEmptyCharacter(SCharacter::kSprite);
            return;
        }
    }
    SObject* bound = node();
    SCharacter* character = bound ? bound->character() : nullptr;
    // A node the player made without a character (the stage's, a loader's) stands as it is.
    if (!character)
        return;
    if (heldByTimeline(bound)) {
        if (isSpriteKind(character->type))
            return;
        if (character->type == SCharacter::kShape && !strictSpriteBinding(bound))
            return;
    }
    failConstruction(true);
}

void SpriteObject::failConstruction(bool remark)
{
    if (remark) {
        // The node and its character are taken for a sprite from now on.
        SObject* bound = node();
        bound->character()->type = SCharacter::kSprite;
        bound->setCharacter(bound->character());
    }
    player()->requestAbort();
    PlayerToplevel* toplevel = playerToplevel();
    SecurityContext* running = toplevel->currentSecurityContext();
    const char* url = running->url().url();
    auto* core = dynamic_cast<PlayerMvmCore*>(this->core());
    core->throwFormattedError(toplevel->apiClass(core->apiLibrary().invalidSwfError), kErrorMovieInvalidData,
        { core->newStringUTF8(url ? url : "", -1) });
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

// The transform lives in the sound-stream record of the sprite's timeline (made when missing), which
// the mixer reads for every sound of the sprite's content.
tapestry::SoundTransformObject* Sprite_soundTransform_get(SpriteObject* self)
{
    tapestry::SoundTransformRecord record;
    if (tapestry::ScriptThread* timeline = tapestry::soundTimelineOf(self->node())) {
        const int32_t* t = tapestry::ScriptPlayer::getSoundStreamInfo(*timeline)->transform;
        record = { t[0], t[1], t[2], t[3], t[4] };
    }
    return tapestry::SoundTransformObject::create(tapestry::PlayerToplevel::of(self), record);
}

void Sprite_soundTransform_set(SpriteObject* self, tapestry::SoundTransformObject* sndTransform)
{
    if (!sndTransform)
        self->toplevel()->throwNullArgument("soundTransform");
    tapestry::ScriptThread* timeline = tapestry::soundTimelineOf(self->node());
    if (!timeline)
        return;
    const tapestry::SoundTransformRecord record = sndTransform->toRecord();
    int32_t* t = tapestry::ScriptPlayer::getSoundStreamInfo(*timeline)->transform;
    t[0] = record.volume;
    t[1] = record.leftToLeft;
    t[2] = record.rightToLeft;
    t[3] = record.leftToRight;
    t[4] = record.rightToRight;
}

} // namespace mvmplus::api::native
