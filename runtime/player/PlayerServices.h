#pragma once

#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PointerEventDispatch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tbgc {
class RCObject;
}

namespace tapestry {

class DecoderStageVideos;
class SoundChannel;
class SoundMix;
struct GestureEventData;
struct TelemetryMemoryFigures;
struct TouchEventData;

// Neighbours of the player that other subsystems own. Each does nothing until its owner supplies
// the real object.

// The memory the player's telemetry front reports that rooms above the player hold (the bitmap
// cache's bytes by kind): their owner adds it to the figures.
class PlayerMemoryFigures {
public:
    virtual ~PlayerMemoryFigures() = default;
    virtual void addMemoryFigures(TelemetryMemoryFigures& /*figures*/) { }
};

// The script-side broadcasts the tick and activation send while the player's VM core exists.
class PlayerBroadcasts {
public:
    virtual ~PlayerBroadcasts() = default;
    virtual void broadcastEnterFrame() { }
    // The network step of the frame tick: the script sounds' service (more samples for dynamic
    // sounds, "soundComplete" for channels the mixer finished).
    virtual void serviceSounds() { }
    // A channel of the player played to its end: its script channel hears "soundComplete".
    virtual void soundCompleted(SoundChannel* /*channel*/) { }
    // The network step's service of the script's net connections (their commands, statuses and
    // streams).
    virtual void serviceConnections() { }
    // The frame phase after enterFrame: the VM core's queued constructions and frame scripts.
    virtual void executeQueuedActions() { }
    virtual void broadcastActivation(bool /*active*/) { }
    // "throttle" with the announced rate, or "resume" with the root movie's frame rate.
    virtual void broadcastThrottle(const char* /*type*/, double /*frameRate*/) { }
    // Tells the VM core's current worker isolate, when there is one, to terminate.
    virtual void terminateWorker() { }
    // "resize" to the stage's script object (null: none), followed by a render from version 12.
    virtual void broadcastResize(tbgc::RCObject* /*stage*/) { }
    // After each relayout of the stage: the native views over the stage's script object (null: none)
    // follow its new layout.
    virtual void updateNativeViewports(tbgc::RCObject* /*stage*/) { }
    // The stage focus's script object heard "mouseFocusChange" and script prevented the change or let
    // it go: a native view holding the focus (a stage text's sprite) keeps the answer for its shell.
    virtual void mouseFocusChangeDecided(tbgc::RCObject* /*focus*/, bool /*prevented*/) { }
    // "render" before a repaint, to the render listeners of the content that invalidated the stage.
    virtual void broadcastRender(tbgc::RCObject* /*stage*/) { }
    // Runs the body inside a call-stack pseudo frame of the name ("[mouseEvent]"), so that samples
    // taken meanwhile are charged to it; a name the sampler never registered opens no frame.
    virtual void inPseudoFrame(const char* /*name*/, const std::function<void()>& body) { body(); }
    // Whether the security contexts of two display objects' script objects can reach each other both
    // ways (a roll chain ends before an ancestor that cannot).
    virtual bool mutuallyAccessible(tbgc::RCObject* /*a*/, tbgc::RCObject* /*b*/) { return true; }
    // Where the view's pointer events become script events (the VM core's event dispatch; none
    // makes no events).
    virtual PointerEventDispatch& pointerEvents()
    {
        static PointerEventDispatch none;
        return none;
    }
    // What the movie's video decoders reach of the stage videos (the VM core's event dispatch; null:
    // none).
    virtual DecoderStageVideos* stageVideos() { return nullptr; }
    // A FocusEvent of the type ("focusIn", "focusOut", "keyFocusChange", "mouseFocusChange", bubbling)
    // to a display object's script object with the related object (or null), the key code and the
    // direction (null: "none"); true when its default action was prevented.
    virtual bool dispatchFocusEvent(tbgc::RCObject* /*target*/, const char* /*type*/, bool /*cancelable*/,
        tbgc::RCObject* /*related*/, int32_t /*keyCode*/, const char* /*direction*/)
    {
        return false;
    }
    // A bubbling KeyboardEvent ("keyDown" cancelable, "keyUp" not) with the key's character code, API
    // key code, location and shift state; true when its default action was prevented.
    virtual bool dispatchKeyboardEvent(tbgc::RCObject* /*target*/, const char* /*type*/, bool /*cancelable*/,
        int32_t /*charCode*/, int32_t /*keyCode*/, int32_t /*location*/, bool /*shift*/)
    {
        return false;
    }
    // A bubbling, cancelable event of the type: "textInput" carrying one character (charCode), or an
    // edit command ("clear", "cut", "copy", "paste", "selectAll", charCode 0). True when it was sent
    // and not cancelled.
    virtual bool dispatchInputCommand(tbgc::RCObject* /*target*/, const char* /*type*/, int32_t /*charCode*/)
    {
        return false;
    }
    // A bubbling TextEvent of the type carrying UTF-8 text to a display object's script object
    // ("textInput" cancelable, "link" not); true when its default action was prevented.
    virtual bool dispatchTextEvent(
        tbgc::RCObject* /*target*/, const char* /*type*/, bool /*cancelable*/, const std::string& /*text*/)
    {
        return false;
    }
    // The general clipboard's text as a text field's copy, cut and paste use it (UTF-8), for the
    // field's script object's player.
    virtual void setClipboardText(tbgc::RCObject* /*field*/, const std::string& /*text*/) { }
    virtual bool clipboardHasText(tbgc::RCObject* /*field*/) { return false; }
    virtual std::string clipboardText(tbgc::RCObject* /*field*/) { return {}; }
    // A copy from a field that uses the rich-text clipboard: the field's script side makes the copy of
    // its selection; true when it gave one, which the clipboard then holds.
    virtual bool copyRichText(tbgc::RCObject* /*field*/) { return false; }
    // A plain Event of the type to a display object's script object (a text field's "change" and
    // "textInteractionModeChange"), made only when it listens.
    virtual void dispatchSimpleEvent(
        tbgc::RCObject* /*target*/, const char* /*type*/, bool /*bubbles*/, bool /*cancelable*/)
    {
    }
    // A StageOrientationEvent of the type ("orientationChanging" cancelable, "orientationChange" not,
    // neither bubbling) to the stage's script object; true when its default action was prevented.
    virtual bool dispatchOrientationEvent(tbgc::RCObject* /*stage*/, const char* /*type*/, bool /*cancelable*/,
        const char* /*before*/, const char* /*after*/)
    {
        return false;
    }
    // Whether a display object's script object asks for the soft keyboard (needsSoftKeyboard).
    virtual bool needsSoftKeyboard(tbgc::RCObject* /*object*/) { return false; }
    // The stage's soft-keyboard rectangle becomes (x, y, width, height) in pixels, then a bubbling
    // SoftKeyboardEvent of the type ("softKeyboardActivate", "softKeyboardActivating" cancelable,
    // "softKeyboardDeactivate") goes to the target with the related object (or null) and the trigger
    // type; true when its default action was prevented.
    virtual bool dispatchSoftKeyboardEvent(tbgc::RCObject* /*stage*/, const int32_t (&/*rect*/)[4],
        tbgc::RCObject* /*target*/, const char* /*type*/, bool /*cancelable*/, tbgc::RCObject* /*related*/,
        const char* /*triggerType*/)
    {
        return false;
    }
    // "fullScreen" to the stage's script object.
    virtual void broadcastFullScreen(tbgc::RCObject* /*stage*/, bool /*fullScreen*/, bool /*interactive*/) { }
};

// The process-wide sound output as the tick paces streaming sound with it.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // The mixer behind the output, or null when it has none.
    virtual SoundMix* soundMix() { return nullptr; }
    virtual bool isRunning() const { return false; }
    virtual void setMixClock(double /*nowMs*/) { }
    virtual void startPendingChannels() { }
    virtual void closeWhenIdle() { }
    virtual void removeStoppedChannels() { }
    // Hands each of the player's channels that played to their end (the completion list, in
    // order) to deliver, then lets go of it.
    virtual void deliverCompletions(const void* /*player*/, const std::function<void(SoundChannel*)>& /*deliver*/) { }
    // Whether the output mixes in software on the frame tick; then the tick runs one mixing step
    // (mixPolled), which mixes the samples due since the last step.
    virtual bool mixesOnTick() const { return false; }
    virtual void mixPolled() { }
    // The frame tick's pacing step of an output whose device holds an error.
    virtual void paceOutput() { }
    // A player pauses or resumes: its channels hold or go on.
    virtual void pausePlayer(const void* /*player*/) { }
    virtual void resumePlayer(const void* /*player*/) { }
    // Stops every channel of the player (its movies are being reset).
    virtual void stopPlayer(const void* /*player*/) { }
    // Stops every channel of one movie, or of one sound (its character is released).
    virtual void stopMovie(const void* /*movie*/) { }
    virtual void stopSound(const void* /*sound*/) { }
    // The application resigns the active state with background audio allowed: the output queues
    // every free buffer ahead; becoming active again ends that.
    virtual void resignActive() { }
    virtual void becomeActive() { }
    // Set (on the script thread) once a net stream with a script API object attached its sound
    // channel.
    void setNewerModel(bool newerModel) { m_newerModel = newerModel; }
    bool newerModel() const { return m_newerModel; }

private:
    bool m_newerModel = false;
};

// The application descriptor as the platform player's runtime object answers it.
class ApplicationDescriptorSource {
public:
    virtual ~ApplicationDescriptorSource() = default;
    // A value of the descriptor's "initialWindow" object ("renderMode", "depthAndStencil").
    virtual std::optional<std::string> initialWindowValue(const char* key) const = 0;
    // The application's id (empty when the descriptor names none).
    virtual std::string applicationId() const { return {}; }
};

// Members of an older-model object as the player writes them by name (the capabilities object of
// "System", for one). The older model supplies the real writer.
class LegacyObjectWriter {
public:
    virtual ~LegacyObjectWriter() = default;
    virtual void setString(const char* name, const std::string& value) = 0;
    virtual void setBoolean(const char* name, bool value) = 0;
    virtual void setNumber(const char* name, double value) = 0;
    // An array of strings (the preferred languages); a writer that keeps no arrays drops it.
    virtual void setStrings(const char* /*name*/, const std::vector<std::string>& /*values*/) { }
};

// The pingback's HTTP client (a URL stream client of the player): an HTTP GET of the URL with the
// user agent and a response limit; done is called once with the HTTP status (0 when there is none)
// unless the request was cancelled. False when the request could not start.
class PingbackTransport {
public:
    virtual ~PingbackTransport() = default;
    virtual bool startGet(
        const std::string& url, const char* userAgent, int32_t responseLimit, std::function<void(int32_t status)> done)
        = 0;
};

} // namespace tapestry
