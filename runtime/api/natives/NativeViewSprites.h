#pragma once

// What the script objects over a platform view (StageText, StageWebView) share about the stage sprite
// each one owns: making the sprite, keeping and tracing it, and letting it go when the owner ends.

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/player/CoreTeardownListener.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/VTable.h"

#include <cstddef>
#include <cstdint>

namespace tapestry {

class CorePlayer;
class DisplayObject;
class StageObject;

// Constructs a sprite of the API class `classNumber` for `owner` with `creator`, the class's native
// instance maker.
mvmplus::BaseObject* makeNativeViewSprite(
    mvmplus::BaseObject* owner, uint32_t classNumber, mvmplus::CreateInstanceProc creator);

// Whether the player goes on after a view's owner ends: only then is the platform view detached
// from the stage before it goes. `player` is the owner's while its core lives, null once the core
// has ended the owner's view.
bool nativeViewPlayerGoesOn(CorePlayer* player);

// Lets an ending owner's sprite go: at the collector's final teardown, or when the sprite dies in the
// same collection, the member is only forgotten; otherwise the sprite loses its owner.
template <class Sprite>
void releaseNativeViewSprite(
    tbgc::GCMember<mvmplus::BaseObject>& member, Sprite* sprite, tbgc::GC* gc, bool finalTeardown)
{
    if (finalTeardown || (sprite && gc->isDying(sprite))) {
        member.forget();
        return;
    }
    if (sprite)
        sprite->setOwner(nullptr);
    member = nullptr;
}

// The player core that made `owner`, or null (no core of a player made it).
PlayerMvmCore* nativeViewOwnerCore(mvmplus::BaseObject* owner);

// The stage `sprite` is on, or null (also for no sprite).
StageObject* nativeViewSpriteStage(DisplayObject* sprite);

// The owner half of a script object over a platform view: `Self` is the owner's class, `Sprite` the
// class of the stage sprite it keeps (a NativeViewSpriteObject with `setOwner(Self*)`). The sprite is
// traced with the owner; the player is the one the owner was made in (null outside a player). The
// platform view ends with the owner or with the owner's core, whichever goes first: once the core
// has ended it, the owner knows neither the core nor the player.
template <class Self, class Sprite>
class NativeViewOwnerObject : public EventDispatcherObject, public CoreTeardownListener {
public:
    NativeViewOwnerObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
        : EventDispatcherObject(vtable, delegate)
        , m_playerCore(nativeViewOwnerCore(this))
    {
        if (!m_playerCore)
            return;
        m_player = m_playerCore->player();
        m_playerCore->addTeardownListener(this);
    }
    ~NativeViewOwnerObject() override
    {
        if (m_playerCore)
            m_playerCore->removeTeardownListener(this);
    }

    void coreTearsDown() final
    {
        endPlatformView();
        m_playerCore = nullptr;
        m_player = nullptr;
    }

    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        if (cursor == 0)
            gc->markObject(m_impl.get());
        return EventDispatcherObject::gcTrace(gc, cursor);
    }

    // The owner an atom holds, or null when it holds anything else.
    static Self* fromAtom(mvmplus::Atom atom)
    {
        return dynamic_cast<Self*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
    }

    Sprite* impl() const { return static_cast<Sprite*>(m_impl.get()); }
    // The stage the sprite is on, or null.
    StageObject* stage() const { return nativeViewSpriteStage(impl()); }

protected:
    CorePlayer* player() const { return m_player; }
    // The core goes before the owner: the platform view ends now, without leaving the stage.
    virtual void endPlatformView() = 0;

    // Makes the sprite, of the API class `classNumber`.
    void makeSprite(uint32_t classNumber)
    {
        m_impl = makeNativeViewSprite(this, classNumber, &mvmplus::ClassClosure::createNativeInstance<Sprite>);
    }
    // The sprite loses its owner and is let go (dispose).
    void dropSprite()
    {
        if (Sprite* sprite = impl())
            sprite->setOwner(nullptr);
        m_impl = nullptr;
    }
    // The ending owner's sprite is let go (see releaseNativeViewSprite).
    void releaseSprite(tbgc::GC* gc, bool finalTeardown) { releaseNativeViewSprite(m_impl, impl(), gc, finalTeardown); }

private:
    tbgc::GCMember<mvmplus::BaseObject> m_impl;
    PlayerMvmCore* m_playerCore;
    CorePlayer* m_player = nullptr;
};

} // namespace tapestry
