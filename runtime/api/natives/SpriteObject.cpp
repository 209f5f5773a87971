#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Sprite.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/vm/core/AtomMakers.h"

#include <cstring>

namespace tapestry {

SpriteObject::SpriteObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObjectContainer(vtable, delegate)
{
    if (node())
        return;
    // Made by script: a node of its own with an empty sprite character that the node frees.
    SObject* made = createNode();
    if (!made)
        return;
    auto* character = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
    if (!character)
        return;
    character->type = SCharacter::kSprite;
    character->id = SCharacter::kRetiredId;
    character->bounds.setEmpty();
    character->edgeBounds.setEmpty();
    made->setCharacter(character);
    made->setFlags(SObject::kOwnsCharacter);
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
    // The timeline's children get their script objects as the player places them, so every child
    // present has its own already.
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
