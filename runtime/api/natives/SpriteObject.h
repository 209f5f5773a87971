#pragma once

#include "runtime/api/natives/DisplayObjectContainer.h"

namespace tapestry {

// The native part of lumen.display::Sprite and of every class built on it (MovieClip and the
// runtime's own sprites): button behaviour, the hit area, the drop target and the construction of
// the script objects of its timeline children. A sprite that script constructs gets a node of its
// own, drawing an empty sprite character that the node owns.
class SpriteObject : public DisplayObjectContainer {
public:
    SpriteObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    static SpriteObject* fromAtom(mvmplus::Atom atom);

    // "useHandCursor", kept by the sprite (true until set).
    bool useHandCursor() const { return m_useHandCursor; }
    void setUseHandCursor(bool on) { m_useHandCursor = on; }

    // Marks the timeline children as constructed.
    void constructChildren();

    // ---- NodeScriptObject ----
    bool isSprite() const override { return true; }
    SObject* hitAreaNode() const override;
    bool getBoolProperty(const char* name, bool defaultValue) const override;

private:
    // The player's abort and InvalidSWFError 2136 naming the running code's URL; with remark the
    // node and its character become a sprite first.
    [[noreturn]] void failConstruction(bool remark);

    bool m_useHandCursor = true;
};

class SpriteClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
