#pragma once

namespace tapestry {

class SObject;

// What a display node asks of the script-side display object linked to it. The script object is a
// counted collected object; the display classes that represent nodes implement this beside it, and
// the node finds it by a cross cast (an object that does not implement it is a plain script object).
class NodeScriptObject {
public:
    virtual ~NodeScriptObject() = default;

    // Unbinds the object and the node both ways (the node is being destroyed).
    virtual void unbindNode() = 0;
    // The object is a native overlay (bit 0 of its second flag byte).
    virtual bool isNativeOverlay() const { return false; }
    // For a native overlay: whether children after it may still be listed, that is whether it is a
    // StageTextImpl whose native controller exists and reports itself inactive.
    virtual bool overlayAllowsLaterChildren() const { return false; }
    // Whether the object is an instance of the API class Sprite; its button-mode flag.
    virtual bool isSprite() const { return false; }
    virtual bool buttonMode() const { return false; }
    // For a script-side button: the display node of its hit-test state, or null.
    virtual SObject* hitTestStateNode() const { return nullptr; }
};

} // namespace tapestry
