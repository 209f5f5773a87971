#pragma once

#include <cstdint>
#include <string>

namespace tapestry {

class DisplayList;
class SObject;

// What a display node asks of the script-side display object linked to it. The script object is a
// counted collected object; the display classes that represent nodes implement this beside it, and
// the node finds it by a cross cast (an object that does not implement it is a plain script object).
class NodeScriptObject {
public:
    virtual ~NodeScriptObject() = default;

    // Unbinds the object and the node both ways (the node is being destroyed).
    virtual void unbindNode() = 0;
    // The display node the object is bound to, or null.
    virtual SObject* displayNode() const { return nullptr; }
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
    // The mouse switches of an interactive object (both set by default) and a Sprite's hitArea: the
    // display node that answers pointer tests for it, or null.
    virtual bool mouseEnabled() const { return true; }
    virtual bool mouseChildren() const { return true; }
    virtual SObject* hitAreaNode() const { return nullptr; }

    // ---- Container events ----
    // Dispatches an event of the type to the object (cancellable flag 0).
    virtual void dispatchEvent(const char* /*type*/, bool /*bubbles*/) { }
    // A video object's "renderState" (a VideoEvent at the object only, neither bubbling nor
    // cancelable): the status ("software" or "accelerated") and the codec description or null.
    virtual void dispatchRenderState(const char* /*status*/, const char* /*codecInfo*/) { }
    // Whether the object is on the stage.
    virtual bool isOnStage() const { return false; }
    // The object joined the stage: its stage link is set.
    virtual void setStageLink() { }
    // Sends an event of the type to the object and to all its descendants ("addedToStage",
    // "removedFromStage").
    virtual void broadcastToSubtree(const char* /*type*/) { }
    // The two listener counts the object contributes to its display list's sums.
    virtual int32_t listenerCountA() const { return 0; }
    virtual int32_t listenerCountB() const { return 0; }
    // The object joined a display list: the render registrations it kept waiting are made.
    virtual void flushPendingRenderRegistrations() { }
    // Whether the object is a Shape, a Loader; a Loader's content follows it to a new display list.
    virtual bool isShape() const { return false; }
    virtual bool isLoader() const { return false; }
    virtual void rebindLoaderContent(DisplayList* /*displayList*/) { }
    // The object's cached-matrix record: whether it has one and whether it is marked as queued for
    // a surface rebuild.
    virtual bool hasCachedMatrixRecord() const { return false; }
    virtual bool cachedMatrixRecordMarked() const { return false; }
    virtual void markCachedMatrixRecord() { }
    // The ownership state byte (1 and 2 let the node be destroyed at once).
    virtual uint8_t ownershipState() const { return 1; }
    // The object holds the keyboard focus and gives it up.
    virtual void clearFocus() { }
    // The timeline removes the object: the parent's script property of the node's name, when it
    // holds a value, becomes null.
    virtual void clearParentSlot() { }
    // A Boolean script property of the object, or the default when it has none.
    virtual bool getBoolProperty(const char* /*name*/, bool defaultValue) const { return defaultValue; }

    // ---- Images in the HTML text of a field whose movie runs newer-model scripts ----
    // A new child of the field for an "img" tag, as its node (null when none was made): an instance
    // of the library class of that name (a Video sized width by height twips), a placeholder sprite
    // of that size in twips, or a Loader of the url.
    virtual SObject* createImageFromClass(
        const std::string& /*className*/, const std::string& /*id*/, double /*width*/, double /*height*/)
    {
        return nullptr;
    }
    virtual SObject* createImagePlaceholder(double /*width*/, double /*height*/) { return nullptr; }
    virtual SObject* createImageLoader(const std::string& /*url*/, const std::string& /*id*/, bool /*checkPolicyFile*/)
    {
        return nullptr;
    }

    // ---- Script-side buttons ----
    virtual bool isSimpleButton() const { return false; }
    // A script-side button removes its current children and adds the state object for the state (2
    // and 4 its over state, 3 its down state, otherwise its up state) when it has one; a container
    // state object is told it is shown again.
    virtual void showButtonState(int32_t /*state*/) { }
    // The display node of a script-side button's up (1), over (2) or down (3) state object, or null.
    virtual SObject* stateNode(int32_t /*state*/) const { return nullptr; }
};

} // namespace tapestry
