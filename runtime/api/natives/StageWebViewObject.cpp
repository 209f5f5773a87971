// The natives of lumen.media::StageWebView and its stage sprite StageWebViewImpl over the player's
// platform web view: argument checks, attaching to a stage, the deferred dispose and the events the
// platform view's callbacks become.

#include "runtime/api/natives/StageWebViewObject.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/LocationChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/StageWebViewImpl.h"
#include "generated/api/ApiLibrary/StageWebView.h"
#include "generated/api/ApiLibrary/StageWebViewImpl.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/NativeViewSprites.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/FileObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <memory>

namespace tapestry {

namespace {

// The name of a focus direction code.
const char* webFocusDirectionName(int32_t direction)
{
    // Any code other than the top and bottom ones, including one the platform adds later, reads as
    // "none", so the result is never null.
    switch (direction) {
    case kWebFocusTop:
        return "top";
    case kWebFocusBottom:
        return "bottom";
    default:
        return "none";
    }
}

// The byte length is passed explicitly, so the text does not depend on a terminating zero.
mvmplus::String* webViewString(mvmplus::MvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

// ---- the stage sprite ----

NativeViewSpriteObject::NativeViewSpriteObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : SpriteObject(vtable, delegate)
{
    // updateNativeViewports tests this flag as well as the type, so a sprite without it would not
    // be told of viewport changes.
    setFlag(kNativeViewHolder, true);
}

// The sprite marks its owner, so a web view whose sprite is reachable stays alive even when script
// has dropped its own reference. The owner is marked only on the first step (cursor 0); the base
// class gets every cursor, since it may need several steps for its own members.
bool NativeViewSpriteObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_owner.get());
    return SpriteObject::gcTrace(gc, cursor);
}

// The cast is unchecked and relies on the owner having been stored through setOwner, which takes
// only a StageWebViewObject.
StageWebViewObject* StageWebViewImplObject::owner() const { return static_cast<StageWebViewObject*>(ownerObject()); }

void StageWebViewImplObject::setOwner(StageWebViewObject* owner) { setOwnerObject(owner); }

// Does nothing when the sprite has no owner (detached for good) or the owner's platform view is
// already destroyed; both states occur while the sprite itself still exists.
void StageWebViewImplObject::updateNativeViewport()
{
    if (StageWebViewObject* web = owner(); web && web->platformView())
        web->platformView()->viewPortChanged();
}

void StageWebViewImplObject::nativeFocusOut()
{
    if (StageWebViewObject* web = owner(); web && web->platformView())
        web->platformView()->nativeFocusOut();
}

// Looks at the direct children of the stage only. That is enough for web views, because setStage
// adds their sprite to the stage itself and not to a nested container.
void updateNativeViewports(StageObject* stage)
{
    if (!stage)
        return;
    for (int32_t index = 0; index < stage->numChildren(); ++index) {
        DisplayObject* child = stage->childAt(index);
        auto* holder = dynamic_cast<NativeViewHolder*>(child);
        if (holder && child->hasFlag(StageWebViewImplObject::kNativeViewHolder))
            holder->updateNativeViewport();
    }
}

// ---- the dispose timer ----

// The one-shot timer that completes a dispose on the next timer service; the web view clears its
// target when it goes first.
class StageWebViewObject::DisposeTimer final : public ScriptTimer {
public:
    DisposeTimer(StageWebViewObject* target, CorePlayer* player, SecurityContext* context)
        : ScriptTimer(0, false, player, nullptr, context)
        , m_target(target)
    {
    }
    // The target is taken and cleared and the timer marked done before any teardown, so the timer
    // no longer refers to the web view while finishDispose runs. With the target already cleared
    // by cancelDisposeTimer, firing only marks the timer done.
    void fire() override
    {
        StageWebViewObject* target = m_target;
        m_target = nullptr;
        setDone();
        if (!target)
            return;
        // Zero means no dispose is pending; it is reset first so that a later cancelDisposeTimer
        // does not search for a timer that has already fired.
        target->m_disposeTimer = 0;
        target->finishDispose();
    }
    void clearTarget() { m_target = nullptr; }

private:
    // A plain pointer: whoever destroys the web view before the timer fires has to clear it
    // through cancelDisposeTimer.
    StageWebViewObject* m_target;
};

// ---- the web view ----

StageWebViewObject::StageWebViewObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : NativeViewOwnerObject(vtable, delegate)
    , m_client(this)
{
}

StageWebViewObject::~StageWebViewObject()
{
    // When the collector is destroying all objects, the timer is not looked up through the player
    // and the platform view is not detached, as the objects those steps reach may be gone already.
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    const bool finalTeardown = gc->isDestroyingAllObjects();
    if (!finalTeardown)
        cancelDisposeTimer();
    // The view is detached only while the player goes on; it is destroyed in any case.
    destroyPlatformView(!finalTeardown && nativeViewPlayerGoesOn(player()));
    releaseSprite(gc, finalTeardown);
}

// Ends the platform view at once, without waiting for the dispose timer and without detaching it
// from the stage. The sprite is left as it is; its calls find no platform view afterwards and do
// nothing.
void StageWebViewObject::endPlatformView()
{
    cancelDisposeTimer();
    destroyPlatformView(false);
}

// The order matters: the client is cleared first so that detaching and destroying cannot call back
// into this object, and the core forgets the view before it is destroyed so that nothing finds a
// dying view. A second call finds no view and returns.
void StageWebViewObject::destroyPlatformView(bool detach)
{
    PlatformWebView* view = m_core.platformView();
    if (!view)
        return;
    view->clearClient();
    m_core.setPlatformView(nullptr);
    if (detach)
        view->detachFromStage();
    view->destroy();
}

// The platform view gets the address of m_client, a member of this object, so clearClient must be
// called on the view before this object goes. Without a player the sprite is made but there is no
// platform view.
void StageWebViewObject::init(bool useNative)
{
    makeSprite(mvmplus::api::ClassNumber::StageWebViewImpl);
    if (player())
        m_core.setPlatformView(player()->createPlatformWebView(&m_client, useNative));
}

// The natives below call this before they use platformView() without a null check; the throw is
// what keeps them from reaching that use.
void StageWebViewObject::requireLive()
{
    if (!m_core.live())
        toplevel()->throwArgumentError(mvmplus::kErrorInvalidParameter);
}

// keepOwner is true for a move to another stage, where the sprite is added again straight away.
// Otherwise the owner is cleared, which also ends the sprite's marking of the web view in gcTrace.
void StageWebViewObject::detachFromStage(StageObject* current, bool keepOwner)
{
    if (PlatformWebView* view = platformView())
        view->detachFromStage();
    mvmplus::api::native::DisplayObjectContainer_removeChild(current, impl());
    if (!keepOwner)
        impl()->setOwner(nullptr);
}

// Setting the present stage again does nothing. From none to A, the owner is set, the sprite added
// and the view attached; from A to B, the sprite leaves A with its owner kept and then joins B;
// from A to null, it is detached and loses its owner.
void StageWebViewObject::setStage(StageObject* newStage)
{
    StageObject* current = stage();
    if (newStage == current)
        return;
    if (current) {
        detachFromStage(current, newStage != nullptr);
        if (!newStage)
            return;
    } else {
        // newStage cannot be null here: with no current stage either, the equality test above has
        // returned.
        impl()->setOwner(this);
    }
    mvmplus::api::native::DisplayObjectContainer_addChild(newStage, impl());
    if (PlatformWebView* view = platformView())
        view->attachToStage();
}

// Only marks the web view and queues the timer; the sprite and platform view stay until
// finishDispose, so script that calls dispose from one of the view's own events does not destroy
// the view beneath that call. From the mark on, fromPlatform drops callbacks. A pending timer is
// not queued twice, and without a player or its interval manager none is queued.
void StageWebViewObject::dispose()
{
    m_core.markDisposed();
    if (m_disposeTimer != 0 || !player() || !player()->intervals())
        return;
    auto timer = std::make_unique<DisposeTimer>(this, player(), player()->securityContexts().current());
    double id = 0;
    // The id is stored only when the timer was accepted, so a nonzero m_disposeTimer means a
    // queued dispose.
    if (player()->intervals()->addTimer(std::move(timer), id))
        m_disposeTimer = id;
}

// The timer is not removed here but made harmless: with no target and marked done, it cannot reach
// this object even if it is still serviced.
void StageWebViewObject::cancelDisposeTimer()
{
    if (m_disposeTimer == 0)
        return;
    if (player() && player()->intervals()) {
        if (auto* timer = dynamic_cast<DisposeTimer*>(player()->intervals()->find(m_disposeTimer))) {
            timer->clearTarget();
            timer->setDone();
        }
    }
    m_disposeTimer = 0;
}

// Runs from the dispose timer and returns if the platform view has been ended in the meantime.
// Detaching comes first because it needs both the platform view and the sprite, which the
// following steps give up.
void StageWebViewObject::finishDispose()
{
    if (!platformView())
        return;
    if (StageObject* current = stage())
        detachFromStage(current, false);
    dropSprite();
    PlatformWebView* view = platformView();
    m_core.setPlatformView(nullptr);
    view->clearClient();
    view->destroy();
}

// The gate for every platform callback: the body is dropped once the web view is disposed, the
// player is missing, the VM is shutting down or dispatch is not allowed. The bodies capture the
// callers' locals by reference, so they have to finish before this returns.
template <class Body> void StageWebViewObject::fromPlatform(Body&& body)
{
    auto* vm = dynamic_cast<PlayerMvmCore*>(core());
    if (m_core.disposed() || !player() || !vm || vm->isShuttingDown() || !isDispatchAllowed(vm))
        return;
    PlayerEntry entry(player(), false);
    entry.run(body);
}

// Without a listener no event is built and prevented keeps the caller's value. The count given to
// construct leaves out the class in argv[0]: five atoms, four arguments. A null location becomes a
// null string.
void StageWebViewObject::sendLocationEvent(
    const char* type, bool cancelable, const std::string* location, bool& prevented)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::String* name = vm->internStringLatin1(type);
    if (!willTrigger(name))
        return;
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::LocationChangeEvent);
    mvmplus::Atom argv[5]
        = { cls->toAtom(), mvmplus::stringAtom(name), mvmplus::falseAtom, mvmplus::booleanAtom(cancelable),
              location ? mvmplus::stringAtom(webViewString(vm, *location)) : mvmplus::nullStringAtom };
    if (EventObject* event = EventObject::fromAtom(cls->construct(4, argv))) {
        dispatchEventFunction(event);
        prevented = event->isDefaultPrevented();
    }
}

// Eight atoms make seven constructor arguments, the class in argv[0] not being counted; the
// direction name is the last of them.
void StageWebViewObject::sendFocusEvent(const char* type, int32_t direction)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::String* name = vm->internStringLatin1(type);
    if (!willTrigger(name))
        return;
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::FocusEvent);
    mvmplus::Atom argv[8] = { cls->toAtom(), mvmplus::stringAtom(name), mvmplus::falseAtom, mvmplus::falseAtom,
        mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::integerAtom(0),
        mvmplus::stringAtom(vm->internStringLatin1(webFocusDirectionName(direction))) };
    if (EventObject* event = EventObject::fromAtom(cls->construct(7, argv))) {
        // The event carries a null related object, and this property tells listeners that the
        // object gaining or losing focus is out of their reach.
        toplevel->setPublicProperty(event->toAtom(), "isRelatedObjectInaccessible", mvmplus::trueAtom);
        dispatchEventFunction(event);
    }
}

// Unlike the other senders this does not ask willTrigger first, as an error must be dispatched
// even without a listener. An errorId of 0 is replaced by kWebViewLoadFailed; any other id is
// passed on unchanged.
void StageWebViewObject::sendErrorEvent(const std::string& text, int32_t errorId)
{
    mvmplus::MvmCore* vm = core();
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::ErrorEvent);
    mvmplus::Atom argv[6] = { cls->toAtom(), mvmplus::stringAtom(vm->internStringLatin1("error")), mvmplus::falseAtom,
        mvmplus::falseAtom, mvmplus::stringAtom(webViewString(vm, text)),
        mvmplus::intAtom(vm, errorId == 0 ? kWebViewLoadFailed : errorId) };
    // With nobody listening the dispatch reports the event as unhandled.
    if (EventObject* event = EventObject::fromAtom(cls->construct(5, argv)))
        dispatchEventFunction(event);
}

// ---- the platform view's callbacks ----

bool StageWebViewObject::Client::locationChanging(const std::string& location)
{
    // Stays false when fromPlatform drops the callback or nobody listens, so the platform view is
    // told to go on unless a listener cancels the event.
    bool prevented = false;
    m_owner->fromPlatform([&] { m_owner->sendLocationEvent("locationChanging", true, &location, prevented); });
    return prevented;
}

void StageWebViewObject::Client::locationChange()
{
    m_owner->fromPlatform([&] {
        // The location is read from the view when the event is sent; with no view or no location
        // the event carries null. The local copy keeps the string alive for the pointer passed on.
        PlatformWebView* view = m_owner->platformView();
        std::optional<std::string> location = view ? view->location() : std::nullopt;
        bool prevented = false;
        m_owner->sendLocationEvent("locationChange", false, location ? &*location : nullptr, prevented);
    });
}

void StageWebViewObject::Client::error(const std::string& text, int32_t errorId)
{
    m_owner->fromPlatform([&] { m_owner->sendErrorEvent(text, errorId); });
}

void StageWebViewObject::Client::complete()
{
    m_owner->fromPlatform([&] {
        mvmplus::MvmCore* vm = m_owner->core();
        m_owner->dispatchSimpleEvent(vm->internStringLatin1("complete"), false, false);
    });
}

void StageWebViewObject::Client::focusIn(int32_t direction)
{
    m_owner->fromPlatform([&] { m_owner->sendFocusEvent("focusIn", direction); });
}

void StageWebViewObject::Client::focusOut(int32_t direction)
{
    m_owner->fromPlatform([&] { m_owner->sendFocusEvent("focusOut", direction); });
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::StageWebViewObject;

namespace {

// A null argument: ArgumentError 2007 naming it.
void requireWebViewArgument(StageWebViewObject* self, const void* value, const char* name)
{
    if (!value)
        self->toplevel()->throwArgumentError(kErrorNullParameter, name);
}

// The text is copied out because the UTF-8 buffer ends with this function. The callers rule out a
// null value with requireWebViewArgument first.
std::string webViewText(String* value)
{
    Utf8StringBuffer bytes(value);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

// Keeps "no value" apart from empty text: an absent value is null to script, an empty one an empty
// string.
String* optionalWebViewString(StageWebViewObject* self, const std::optional<std::string>& value)
{
    if (!value)
        return nullptr;
    return self->core()->newStringUTF8(value->data(), static_cast<int32_t>(value->size()));
}

} // namespace

// The application's main player has web views; a worker's player has none.
bool StageWebView_static_isSupported_get(tapestry::StageWebViewClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    return player && player->isPrimary();
}

void StageWebView_init(StageWebViewObject* self, bool useNative) { self->init(useNative); }

void StageWebView_loadURL(StageWebViewObject* self, String* url)
{
    // The argument is checked before the web view, so a null url is reported as such even on a web
    // view that is no longer live.
    requireWebViewArgument(self, url, "url");
    self->requireLive();
    self->platformView()->loadURL(webViewText(url));
}

void StageWebView_loadString(StageWebViewObject* self, String* text, String* mimeType)
{
    // When both arguments are null, the error names "text".
    requireWebViewArgument(self, text, "text");
    requireWebViewArgument(self, mimeType, "mimeType");
    self->requireLive();
    self->platformView()->loadString(webViewText(text), webViewText(mimeType));
}

void StageWebView_stop(StageWebViewObject* self)
{
    self->requireLive();
    self->platformView()->stop();
}

void StageWebView_reload(StageWebViewObject* self)
{
    self->requireLive();
    self->platformView()->reload();
}

bool StageWebView_isHistoryBackEnabled_get(StageWebViewObject* self)
{
    self->requireLive();
    return self->platformView()->isHistoryBackEnabled();
}

void StageWebView_historyBack(StageWebViewObject* self)
{
    self->requireLive();
    self->platformView()->historyBack();
}

bool StageWebView_isHistoryForwardEnabled_get(StageWebViewObject* self)
{
    self->requireLive();
    return self->platformView()->isHistoryForwardEnabled();
}

void StageWebView_historyForward(StageWebViewObject* self)
{
    self->requireLive();
    self->platformView()->historyForward();
}

String* StageWebView_location_get(StageWebViewObject* self)
{
    self->requireLive();
    return optionalWebViewString(self, self->platformView()->location());
}

String* StageWebView_title_get(StageWebViewObject* self)
{
    self->requireLive();
    return optionalWebViewString(self, self->platformView()->title());
}

tapestry::RectangleObject* StageWebView_viewPort_get(StageWebViewObject* self)
{
    // Each read makes a new Rectangle from the stored port, so changing the returned object does
    // not move the view; script has to assign it back. A port not yet set reads as null.
    self->requireLive();
    std::optional<tapestry::WebViewPort> port = self->webCore().viewPort();
    if (!port)
        return nullptr;
    auto* toplevel = tapestry::PlayerToplevel::of(self);
    return static_cast<tapestry::RectangleObject*>(
        atomObject(toplevel->newRectangle(port->xmin, port->ymin, port->width(), port->height())));
}

// A null rectangle is passed on as an empty request, distinct from a rectangle of zero size. The
// core validates the values, and any nonzero result is the id of the ArgumentError to throw.
void StageWebView_viewPort_set(StageWebViewObject* self, tapestry::RectangleObject* rectangle)
{
    std::optional<tapestry::WebViewPortRequest> request;
    if (rectangle) {
        request = tapestry::WebViewPortRequest { rectangle->m_slots.x, rectangle->m_slots.y, rectangle->m_slots.width,
            rectangle->m_slots.height };
    }
    if (int32_t error = self->webCore().setViewPort(request))
        self->toplevel()->throwArgumentError(error);
}

tapestry::StageObject* StageWebView_stage_get(StageWebViewObject* self)
{
    self->requireLive();
    return self->stage();
}

void StageWebView_stage_set(StageWebViewObject* self, tapestry::StageObject* stage)
{
    self->requireLive();
    self->setStage(stage);
}

void StageWebView_dispose(StageWebViewObject* self)
{
    self->requireLive();
    self->dispose();
}

void StageWebView_assignFocus(StageWebViewObject* self, String* direction)
{
    // Here the web view is checked before the argument, the reverse of loadURL, so a null
    // direction on a web view that is not live gives the invalid parameter error.
    self->requireLive();
    requireWebViewArgument(self, direction, "direction");
    // The core is told whether the web view is on a stage and decides on both that and the
    // direction name; zero means accepted.
    if (int32_t error = self->webCore().assignFocus(webViewText(direction), self->stage() != nullptr))
        self->toplevel()->throwArgumentError(error);
}

void StageWebView_drawViewPortToBitmapData(StageWebViewObject* self, tapestry::BitmapDataObject* bitmap)
{
    requireWebViewArgument(self, bitmap, "bitmap");
    self->requireLive();
    Toplevel* toplevel = self->toplevel();
    const double width = atomToNumber(toplevel->getPublicProperty(bitmap->toAtom(), "width"));
    const double height = atomToNumber(toplevel->getPublicProperty(bitmap->toAtom(), "height"));
    const tapestry::WebViewPort& port = self->platformView()->viewPort();
    // The sizes must match exactly, with no scaling or rounding: a 320 by 240 port accepts a 320
    // by 240 bitmap, and one of 320 by 241 throws.
    if (width != port.width() || height != port.height())
        toplevel->throwArgumentError(kErrorInvalidParameter);
    self->platformView()->drawViewPortToBitmapData(port.width(), port.height());
}

bool StageWebView_mediaPlaybackRequiresUserAction_get(StageWebViewObject* self)
{
    self->requireLive();
    return self->platformView()->mediaPlaybackRequiresUserAction();
}

void StageWebView_mediaPlaybackRequiresUserAction_set(StageWebViewObject* self, bool value)
{
    self->requireLive();
    self->platformView()->setMediaPlaybackRequiresUserAction(value);
}

void StageWebViewImpl_onNativeFocusOut(tapestry::StageWebViewImplObject* self) { self->nativeFocusOut(); }

} // namespace mvmplus::api::native

namespace mvmplus::api::check {

// Web views are for the application's own code: the "html" privilege.
void StageWebView(ClassClosure* cls)
{
    // The privileges come from the environment of the class, so the check needs no web view
    // instance.
    tapestry::FileNativeEnvironment env(cls);
    tapestry::takeFileResult(cls, tapestry::checkPrivilege(env.privileges(), "html"));
}

} // namespace mvmplus::api::check
