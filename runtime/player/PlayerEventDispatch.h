#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/player/PointerEventDispatch.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <vector>

namespace mvmplus {
class BaseObject;
class String;
class Toplevel;
} // namespace mvmplus

namespace tapestry {

class DecoderStageVideos;
class DisplayList;
struct GestureEventData;
class PlayerToplevel;
struct TouchEventData;

class SecurityContext;
class SoundChannel;

// What the player's broadcasts, its pointer events and its uncaught-error report ask of the event
// natives of the platform API (Stage, EventDispatcher and the event classes own the listener lists and make the
// event objects). The player installs the natives' implementation on its VM core; this base has no
// listeners and dispatches nothing.
class PlayerEventDispatch : public PointerEventDispatch {
public:
    // The listener lists the player broadcasts to.
    enum class Listeners {
        EnterFrame,
        FrameConstructed,
        ExitFrame,
        FrameLabel,
        Render,
        Activate,
        Deactivate,
        Throttle
    };

    ~PlayerEventDispatch() override = default;

    // What the movie's video decoders reach of the stage videos (none here).
    virtual DecoderStageVideos* stageVideos() { return nullptr; }
    // The frame tick's service of script sounds (the API library's sound natives).
    virtual void serviceSounds() { }
    // A script's sound channel played to its end (the mixer's completion list): "soundComplete".
    virtual void soundCompleted(SoundChannel* /*channel*/) { }
    // The network step's service of the script's net connections and their streams.
    virtual void serviceConnections() { }

    // Appends the live listeners of a list, in order, dropping dead entries from the list (the
    // stage's own lists for Render and FrameLabel, the player's for the others).
    virtual void snapshotListeners(Listeners, mvmplus::BaseObject* /*stage*/, mvmplus::RCList<mvmplus::BaseObject>&) { }
    // An Event of the type on the target, made only when the target listens for it.
    virtual void dispatchSimpleEvent(
        mvmplus::BaseObject*, mvmplus::String* /*type*/, bool /*bubbles*/, bool /*cancelable*/)
    {
    }
    // An Event of the type at the target only (target phase, the target's own listeners): the frame,
    // frame-label, render and activation broadcasts.
    virtual void dispatchEventAtTarget(mvmplus::BaseObject* target, mvmplus::String* type)
    {
        dispatchSimpleEvent(target, type, false, false);
    }
    // The same with a related object (not bubbling).
    virtual void dispatchPlainEvent(mvmplus::BaseObject*, mvmplus::String* /*type*/, mvmplus::Atom /*related*/) { }
    virtual void dispatchThrottleEvent(mvmplus::BaseObject*, mvmplus::String* /*state*/, double /*targetFrameRate*/) { }
    virtual void dispatchFullScreenEvent(mvmplus::BaseObject* /*stage*/, bool /*fullScreen*/, bool /*interactive*/) { }
    // A bubbling KeyboardEvent of the type at the target; true when its default action was prevented.
    virtual bool dispatchKeyboardEvent(mvmplus::BaseObject* /*target*/, mvmplus::String* /*type*/, bool /*cancelable*/,
        uint32_t /*charCode*/, uint32_t /*keyCode*/, uint32_t /*keyLocation*/, bool /*shiftKey*/)
    {
        return false;
    }
    // A bubbling, cancelable event at the target: a TextEvent with the text, or (no text) a plain
    // Event. The answer is the dispatcher's: true unless its default action was prevented; false
    // when the target is no event dispatcher.
    virtual bool dispatchInputEvent(
        mvmplus::BaseObject* /*target*/, mvmplus::String* /*type*/, mvmplus::String* /*text*/)
    {
        return false;
    }

    // The general clipboard of the target's player as a text field uses it: its text (UTF-8), and
    // the rich-text copy of a field's selection made by the field's script side (true when made).
    virtual void setClipboardText(mvmplus::BaseObject* /*field*/, const std::string& /*text*/) { }
    virtual bool clipboardHasText(mvmplus::BaseObject* /*field*/) { return false; }
    virtual std::string clipboardText(mvmplus::BaseObject* /*field*/) { return {}; }
    virtual bool copyRichText(mvmplus::BaseObject* /*field*/) { return false; }

    // A bubbling TextEvent of the type with the text at the target; true when its default action was
    // prevented (never for one that is not cancelable).
    virtual bool dispatchTextEvent(
        mvmplus::BaseObject* /*target*/, mvmplus::String* /*type*/, bool /*cancelable*/, mvmplus::String* /*text*/)
    {
        return false;
    }

    // A bubbling FocusEvent of the type at an interactive object with the related object (or null),
    // the key code and the direction (null: "none"); true when its default action was prevented.
    virtual bool dispatchFocusEvent(mvmplus::BaseObject* /*target*/, mvmplus::String* /*type*/, bool /*cancelable*/,
        mvmplus::BaseObject* /*related*/, uint32_t /*keyCode*/, mvmplus::String* /*direction*/)
    {
        return false;
    }
    // A StageOrientationEvent of the type (not bubbling) at the stage with the orientations before and
    // after; true when its default action was prevented.
    virtual bool dispatchOrientationEvent(mvmplus::BaseObject* /*stage*/, mvmplus::String* /*type*/,
        bool /*cancelable*/, mvmplus::String* /*before*/, mvmplus::String* /*after*/)
    {
        return false;
    }

    // The stage was laid out again: the native views over it (web views, native text) are placed for
    // its new layout.
    virtual void updateNativeViewports(mvmplus::BaseObject* /*stage*/) { }
    // Script prevented the pointer's focus change away from the object, or let it go.
    virtual void mouseFocusChangeDecided(mvmplus::BaseObject* /*focus*/, bool /*prevented*/) { }

    // Whether an interactive object asks for the soft keyboard.
    virtual bool needsSoftKeyboard(mvmplus::BaseObject* /*object*/) { return false; }
    // The stage's soft-keyboard rectangle (pixels) is set, then a bubbling SoftKeyboardEvent goes to
    // the target; true when its default action was prevented.
    virtual bool dispatchSoftKeyboardEvent(mvmplus::BaseObject* /*stage*/, const int32_t (&/*rect*/)[4],
        mvmplus::BaseObject* /*target*/, mvmplus::String* /*type*/, bool /*cancelable*/,
        mvmplus::BaseObject* /*related*/, mvmplus::String* /*triggerType*/)
    {
        return false;
    }

    // The security contexts that invalidated the stage since its last render; the list is cleared.
    virtual void takeInvalidatingContexts(mvmplus::BaseObject* /*stage*/, std::vector<SecurityContext*>& /*out*/) { }
    // The security context of an object's code, or null.
    virtual SecurityContext* securityContextOf(mvmplus::BaseObject*) { return nullptr; }
    // The render listeners with the security context each registered with: by default the render
    // list with each listener's own context.
    virtual void snapshotRenderListeners(
        mvmplus::BaseObject* stage, mvmplus::RCList<mvmplus::BaseObject>& out, std::vector<SecurityContext*>& contexts)
    {
        snapshotListeners(Listeners::Render, stage, out);
        for (uint32_t i = 0; i < out.length(); ++i)
            contexts.push_back(securityContextOf(out.get(i)));
    }
    virtual bool isOnDisplayList(mvmplus::BaseObject*) { return false; }
    // Whether a FrameLabel's frame (with its scene offset) is the one its clip enters next.
    virtual bool frameLabelIsCurrent(mvmplus::BaseObject* /*label*/) { return false; }

    // The Stage of the display list: its script object made in the toplevel (the root movie's) over
    // the list's root node and bound to the list; the root node holds it. Null when none is made.
    virtual mvmplus::BaseObject* createStageObject(PlayerToplevel* /*toplevel*/, DisplayList* /*list*/)
    {
        return nullptr;
    }
    // An UncaughtErrorEvent ("uncaughtError", bubbling, cancelable, the error) through the uncaught-
    // error chain of the context's movie; true when a listener called preventDefault.
    virtual bool dispatchUncaughtError(SecurityContext*, mvmplus::Toplevel*, mvmplus::Atom /*error*/) { return false; }
};

} // namespace tapestry
