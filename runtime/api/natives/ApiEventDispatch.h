#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/media/DecoderStageVideos.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/PlayerEventDispatch.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tapestry {

class DisplayList;
class EventDispatcherObject;
class NetMonitorRegistry;
class PlayerMvmCore;
class ScriptSoundChannels;
class ScriptStreamEngine;
class WindowObject;

// One object of the uncaught-error chain: the object reported as the current target (a LoaderInfo
// or a Loader) and its uncaughtErrorEvents dispatcher, whose listeners run (none: visited only).
struct UncaughtErrorStop {
    mvmplus::BaseObject* object = nullptr;
    EventDispatcherObject* events = nullptr;
};

// The objects an uncaught error of one security context travels: the target (the LoaderInfo of the
// failing movie's root) and the {LoaderInfo, Loader} pairs of the movies that loaded it, outermost
// last. Objects whose context may not access the failing one are left out by whoever builds it.
struct UncaughtErrorChain {
    UncaughtErrorStop target;
    std::vector<std::pair<UncaughtErrorStop, UncaughtErrorStop>> levels;
};

// The event natives as the player reaches them: the player-wide lists that adding listeners of the
// frame, activation, render and throttle types registers dispatchers in (weakly: a registration
// never keeps an object alive), the events of the player's broadcasts, and the uncaught-error
// delivery. One per VM core; an exactly traced collector root that keeps its weak lists' storage.
class ApiEventDispatch final : public PlayerEventDispatch,
                               public DecoderStageVideos,
                               public tbgc::GCRoot,
                               public NetworkChangeListener {
public:
    using ChainSource = std::function<UncaughtErrorChain(SecurityContext* origin)>;

    explicit ApiEventDispatch(PlayerMvmCore* core);
    ~ApiEventDispatch() override;

    // The dispatch of a core, or null when another one is installed.
    static ApiEventDispatch* of(PlayerMvmCore* core);
    // The same for a core that may be part way through its destruction (an object it frees while
    // it goes asks for its player-wide lists): null once the core's dispatch is gone. No cast of
    // the core is made.
    static ApiEventDispatch* ofLiveCore(const mvmplus::MvmCore* core);
    // The factory the API library installs (PlatformApiLibrary::makeEventDispatch).
    static std::unique_ptr<PlayerEventDispatch> make(PlayerMvmCore* core);

    // Player-wide registrations (made on a type's first listener, dropped on its last).
    void registerDispatcher(Listeners list, mvmplus::BaseObject* dispatcher);
    void unregisterDispatcher(Listeners list, mvmplus::BaseObject* dispatcher);
    bool isRegistered(Listeners list, mvmplus::BaseObject* dispatcher);
    // The "render" registrations of each display list, one per dispatcher and context of the code
    // that added its listeners. From content version 10 each add counts and the pair stays until as
    // many removes; below that a second add changes nothing and a remove ends it.
    void addRenderListener(DisplayList* list, mvmplus::BaseObject* dispatcher, SecurityContext* context);
    void removeRenderListener(DisplayList* list, mvmplus::BaseObject* dispatcher, SecurityContext* context);
    // The count of the pair's registration with the display list (the dispatcher's own when none is
    // given); 0 when there is none.
    int32_t renderListenerCount(mvmplus::BaseObject* dispatcher, SecurityContext* context, DisplayList* list = nullptr);

    // Who builds the chain of an uncaught error (the loader natives); without one an uncaught
    // error has no target and is offered to nobody.
    void setUncaughtErrorChainSource(ChainSource source) { m_chainSource = std::move(source); }
    UncaughtErrorChain uncaughtErrorChain(SecurityContext* origin);

    // The core's playing script sounds (made on first use); the frame tick services them.
    ScriptSoundChannels& sounds();
    void serviceSounds() override;
    void soundCompleted(SoundChannel* channel) override;
    // The core's stream engine (made on first use); the network step services its connections.
    ScriptStreamEngine& streamEngine();
    ScriptStreamEngine* streamEngineIfMade() const { return m_streamEngine.get(); }
    void serviceConnections() override;

    void snapshotListeners(
        Listeners list, mvmplus::BaseObject* stage, mvmplus::RCList<mvmplus::BaseObject>& out) override;
    void dispatchSimpleEvent(
        mvmplus::BaseObject* target, mvmplus::String* type, bool bubbles, bool cancelable) override;
    void dispatchEventAtTarget(mvmplus::BaseObject* target, mvmplus::String* type) override;
    void dispatchPlainEvent(mvmplus::BaseObject* target, mvmplus::String* type, mvmplus::Atom related) override;
    void dispatchThrottleEvent(mvmplus::BaseObject* target, mvmplus::String* state, double targetFrameRate) override;
    // The pointer events, each an outermost entry into script: a MouseEvent (not cancelable) whose
    // local point is the stage point in the target's coordinates, only for event dispatchers; a
    // TouchEvent (not cancelable) with the sample's touch point; a bubbling gesture event per phase
    // bit of the record (begin, update, end, all): a PressAndTapGestureEvent for "gesturePressAndTap"
    // (the tap point from the offsets), a TransformGestureEvent for a transform record, else a
    // GestureEvent.
    bool dispatchMouseEvent(tbgc::RCObject* target, const char* type, double stageX, double stageY, int32_t clickCount,
        bool buttonDown, tbgc::RCObject* related, bool bubbles) override;
    bool dispatchTouchEvent(tbgc::RCObject* target, const char* type, bool bubbles, tbgc::RCObject* related,
        const TouchEventData& sample, double stageX, double stageY) override;
    bool dispatchGestureEvent(
        tbgc::RCObject* target, const GestureEventData& record, double stageX, double stageY) override;
    // The stage videos of the node's view as the movie's video decoders reach them.
    DecoderStageVideos* stageVideos() override { return this; }
    DecoderStageVideo* stageVideoOf(SObject* node) override;
    std::vector<DecoderStageVideo*> viewStageVideos(SObject* node) override;
    std::unique_ptr<DecoderVideoPlane> makeStagePlane(SObject* node) override;
    void redrawView(SObject* node) override;
    // A FocusEvent at an interactive object; a related object of content that cannot reach the
    // target's (or the reverse) goes out as null with isRelatedObjectInaccessible set.
    bool dispatchFocusEvent(mvmplus::BaseObject* target, mvmplus::String* type, bool cancelable,
        mvmplus::BaseObject* related, uint32_t keyCode, mvmplus::String* direction) override;
    bool dispatchOrientationEvent(mvmplus::BaseObject* stage, mvmplus::String* type, bool cancelable,
        mvmplus::String* before, mvmplus::String* after) override;
    void dispatchFullScreenEvent(mvmplus::BaseObject* stage, bool fullScreen, bool interactive) override;
    // The web views whose sprites are direct children of the stage are placed again.
    void updateNativeViewports(mvmplus::BaseObject* stage) override;
    // A stage text's sprite holding the focus tells its platform text.
    void mouseFocusChangeDecided(mvmplus::BaseObject* focus, bool prevented) override;
    bool needsSoftKeyboard(mvmplus::BaseObject* object) override;
    // A stage without a Stage object keeps no rectangle; the event is sent all the same.
    bool dispatchSoftKeyboardEvent(mvmplus::BaseObject* stage, const int32_t (&rect)[4], mvmplus::BaseObject* target,
        mvmplus::String* type, bool cancelable, mvmplus::BaseObject* related, mvmplus::String* triggerType) override;
    bool dispatchKeyboardEvent(mvmplus::BaseObject* target, mvmplus::String* type, bool cancelable, uint32_t charCode,
        uint32_t keyCode, uint32_t keyLocation, bool shiftKey) override;
    bool dispatchInputEvent(mvmplus::BaseObject* target, mvmplus::String* type, mvmplus::String* text) override;
    bool dispatchTextEvent(
        mvmplus::BaseObject* target, mvmplus::String* type, bool cancelable, mvmplus::String* text) override;
    // The general clipboard of the main player (none elsewhere) as its text fields use it.
    void setClipboardText(mvmplus::BaseObject* field, const std::string& text) override;
    bool clipboardHasText(mvmplus::BaseObject* field) override;
    std::string clipboardText(mvmplus::BaseObject* field) override;
    // The field's TextField copyRichText of its selection, held by the clipboard as its text.
    bool copyRichText(mvmplus::BaseObject* field) override;
    // The live render registrations (dead ones are dropped first) of the stage's display list (the
    // player's stage list for a stage without one), with the context of each.
    void snapshotRenderListeners(mvmplus::BaseObject* stage, mvmplus::RCList<mvmplus::BaseObject>& out,
        std::vector<SecurityContext*>& contexts) override;
    SecurityContext* securityContextOf(mvmplus::BaseObject* object) override;
    // Whether the dispatcher is attached to a display list.
    bool isOnDisplayList(mvmplus::BaseObject* object) override;
    bool frameLabelIsCurrent(mvmplus::BaseObject* label) override;
    // StageObject::create, once per display list (its present stage is answered again).
    mvmplus::BaseObject* createStageObject(PlayerToplevel* toplevel, DisplayList* list) override;
    // The contexts whose code called the stage's invalidate since the last render broadcast.
    void takeInvalidatingContexts(mvmplus::BaseObject* stage, std::vector<SecurityContext*>& out) override;
    bool dispatchUncaughtError(SecurityContext* context, mvmplus::Toplevel* toplevel, mvmplus::Atom error) override;

    bool gcTrace(tbgc::GC* gc) override;

    // The application objects (weakly) that hear the player's network-change notices; the first
    // one makes the dispatch one of the player's network-change listeners until the core goes.
    void registerForNetworkChanges(mvmplus::BaseObject* application);
    bool hasLiveConnection() const override { return true; }
    void onNetworkChanged() override;
    bool isApplicationEvent() const override { return true; }

    // Whether a native window of this VM core has been initialised (the first takes the player's
    // main display list).
    bool windowInitialised() const { return m_windowInitialised; }
    void markWindowInitialised() { m_windowInitialised = true; }
    // What the application's runtime installs to hear of each native window of this VM core whose
    // platform window closed, once the window's own display is gone (by default nobody hears).
    using WindowClosed = std::function<void(WindowObject& window)>;
    void setWindowClosedCallback(WindowClosed callback) { m_windowClosed = std::move(callback); }
    void windowClosed(WindowObject& window);

    // The player's network monitors and the streams they may list.
    NetMonitorRegistry* netMonitors() const { return m_netMonitors.get(); }

private:
    std::unique_ptr<ScriptSoundChannels> m_sounds;
    static constexpr size_t kListCount = static_cast<size_t>(Listeners::Throttle) + 1;
    struct RenderListener {
        tbgc::GCWeakRef* dispatcher = nullptr;
        DisplayList* list = nullptr;
        // The list's identity: a list made later at the same address is another list.
        uint64_t listIdentity = 0;
        SecurityContext* context = nullptr;
        int32_t count = 0;
        bool on(const DisplayList* other) const;
    };

    ptrdiff_t findRenderListener(DisplayList* list, mvmplus::BaseObject* dispatcher, SecurityContext* context) const;
    void dropDeadRenderListeners();

    bool sendMouseEvent(mvmplus::BaseObject* target, mvmplus::String* type, double stageX, double stageY,
        int32_t clickCount, bool buttonDown, mvmplus::BaseObject* related, bool bubbles);
    bool sendTouchEvent(mvmplus::BaseObject* target, mvmplus::String* type, bool bubbles, mvmplus::BaseObject* related,
        const TouchEventData& sample, double stageX, double stageY);
    bool sendGestureEvent(mvmplus::BaseObject* target, mvmplus::String* type, const GestureEventData& record,
        double stageX, double stageY);

    PlayerMvmCore* m_core;
    std::array<std::unique_ptr<mvmplus::WeakRefList<mvmplus::BaseObject>>, kListCount> m_lists;
    std::vector<RenderListener> m_renderListeners;
    ChainSource m_chainSource;
    std::unique_ptr<mvmplus::WeakRefList<mvmplus::BaseObject>> m_networkListeners;
    bool m_hearsNetwork = false;
    bool m_windowInitialised = false;
    WindowClosed m_windowClosed;
    std::unique_ptr<NetMonitorRegistry> m_netMonitors;
    // Last: it ends first, while the rest of the dispatch still stands.
    std::unique_ptr<ScriptStreamEngine> m_streamEngine;
};

} // namespace tapestry
