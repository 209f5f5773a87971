#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/NativeViewSprites.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/services/PlatformWebView.h"

#include <cstdint>
#include <string>

namespace tapestry {

class CorePlayer;
class StageObject;
class StageWebViewObject;

// A sprite that stands for a native view on the stage (a web view's or a stage text's): the stage's
// relayout re-places its view.
class NativeViewHolder {
public:
    virtual ~NativeViewHolder() = default;
    virtual void updateNativeViewport() = 0;
    // Script prevented a press's focus change away from the sprite (or let it go).
    virtual void mouseFocusChangeDecided(bool /*prevented*/) { }
};

// The sprite a native view's owner (a web view, a stage text) puts on the stage while it is
// attached: it carries the native-view-holder mark and keeps its owner alive.
class NativeViewSpriteObject : public SpriteObject, public NativeViewHolder {
public:
    // The flag the display list looks for among the stage's children after a relayout.
    static constexpr uint32_t kNativeViewHolder = DisplayObject::kInternalObject;

    NativeViewSpriteObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Drops the owner link without releasing it (the collector's final teardown).
    void forgetOwner() { m_owner.forget(); }

protected:
    mvmplus::BaseObject* ownerObject() const { return m_owner.get(); }
    void setOwnerObject(mvmplus::BaseObject* owner) { m_owner = owner; }

private:
    tbgc::GCMember<mvmplus::BaseObject> m_owner;
};

// The sprite a web view puts on the stage while it is attached: it carries the native-view-holder
// mark, so the stage's relayout re-places the web view, and gives keyboard focus a display object
// to rest on.
class StageWebViewImplObject final : public NativeViewSpriteObject {
public:
    using NativeViewSpriteObject::NativeViewSpriteObject;

    StageWebViewObject* owner() const;
    void setOwner(StageWebViewObject* owner);

    // The stage was laid out again: the owner's platform view is re-placed.
    void updateNativeViewport() override;
    // The focus left the bridge: the owner's platform view gives it up.
    void nativeFocusOut();
};

// Re-places every native view (web views, stage texts) whose sprite is a direct child of the stage.
void updateNativeViewports(StageObject* stage);

// The native part of lumen.media::StageWebView: the platform web view the player made for it (none
// on players without web views), the sprite standing for it on the stage, the dispose mark and its
// pending completion, and the client that turns the platform view's callbacks into script events.
class StageWebViewObject final : public NativeViewOwnerObject<StageWebViewObject, StageWebViewImplObject> {
public:
    StageWebViewObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~StageWebViewObject() override;

    // Makes the sprite and asks the player for a platform view.
    void init(bool useNative);
    // ArgumentError 2004 unless the platform view exists and dispose was not called.
    void requireLive();
    WebViewCore& webCore() { return m_core; }
    PlatformWebView* platformView() const { return m_core.platformView(); }
    CoreWebViewClient* client() { return &m_client; }
    // The stage setter's steps (attaching, moving, detaching).
    void setStage(StageObject* stage);
    // Marks the object disposed and schedules the completion (once).
    void dispose();
    // The completion: the view is detached, the sprite released, the platform view destroyed.
    void finishDispose();
    bool disposeTimerPending() const { return m_disposeTimer != 0; }

private:
    class Client final : public CoreWebViewClient {
    public:
        explicit Client(StageWebViewObject* owner)
            : m_owner(owner)
        {
        }
        bool locationChanging(const std::string& location) override;
        void locationChange() override;
        void error(const std::string& text, int32_t errorId) override;
        void complete() override;
        void focusIn(int32_t direction) override;
        void focusOut(int32_t direction) override;

    private:
        StageWebViewObject* m_owner;
    };
    class DisposeTimer;

    // Runs a callback's events inside the player's entry bracket; nothing once disposed, while the
    // player shuts down or when the bracket stays closed.
    template <class Body> void fromPlatform(Body&& body);
    // A LocationChangeEvent; a view without a location gives null.
    void sendLocationEvent(const char* type, bool cancelable, const std::string* location, bool& prevented);
    void sendFocusEvent(const char* type, int32_t direction);
    void sendErrorEvent(const std::string& text, int32_t errorId);
    void detachFromStage(StageObject* current, bool keepOwner);
    void cancelDisposeTimer();
    void endPlatformView() override;
    // The platform view goes (detached from the stage first with detach).
    void destroyPlatformView(bool detach);

    Client m_client;
    WebViewCore m_core;
    double m_disposeTimer = 0;
};

// Makes no prototype of its own: the first instance gives it Object's.
class StageWebViewClass final : public mvmplus::ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class StageWebViewImplClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
