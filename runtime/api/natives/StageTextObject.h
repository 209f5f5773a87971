#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/services/PlatformStageText.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <string>

namespace tapestry {

class BitmapDataObject;
class CorePlayer;
class RectangleObject;
class StageObject;
class StageTextObject;

// The native part of lumen.text::StageTextInitOptions: the one creation option.
class StageTextInitOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    bool multiline = false;
};

class StageTextInitOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The sprite a stage text puts on the stage while it is attached: it carries the stage focus for
// the text, follows the stage's relayouts (the native-view-holder mark) and mirrors `editable` in
// the soft-keyboard flag.
class StageTextImplObject final : public NativeViewSpriteObject {
public:
    static constexpr uint32_t kEditableMirror = DisplayObject::kNeedsSoftKeyboard;

    using NativeViewSpriteObject::NativeViewSpriteObject;

    StageTextObject* owner() const;
    void setOwner(StageTextObject* owner);

    // The owner's stored view port placed again.
    void updateNativeViewport() override;
    // The owner's platform text keeps whether script kept the focus on it.
    void mouseFocusChangeDecided(bool prevented) override;
    // The scripted half's helpers of the bridge (script errors caught and dropped).
    void callAddFullScreenListeners();
    void callRemoveFullScreenListeners();

private:
    void callScripted(uint32_t dispatchId);
};

// The native part of lumen.text::StageText: the platform text the player made for it (owned; none
// after dispose), the sprite standing for it on the stage, the view port as script set it and the
// multiline option; its client turns the platform text's reports into script events.
class StageTextObject final : public NativeViewOwnerObject<StageTextObject, StageTextImplObject> {
public:
    StageTextObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~StageTextObject() override;

    void init(StageTextInitOptionsObject* options);
    // Error 3694 once disposed.
    void requireLive();
    PlatformStageText* platformText() const { return m_platformText; }
    bool multiline() const { return m_multiline; }
    void setStage(StageObject* stage);
    void dispose();
    void setViewPort(RectangleObject* rectangle);
    RectangleObject* viewPort();
    // The stored view port as {x, right, y, bottom}, each truncated (all zero while none is set).
    WebViewPort storedViewPort() const;
    void drawViewPortToBitmapData(BitmapDataObject* bitmap);
    void assignFocus();
    void setEditable(bool on);
    // Interaction is disabled exactly in a full-screen state without keyboard interaction.
    void displayStateChanged();
    // The softKeyboardRect of the sprite's stage (zero when it is on none).
    WebViewPort stageKeyboardRect() const;
    bool runSoftKeyboardActivating();
    void runSoftKeyboardActivate(const WebViewPort& keyboard);
    void runSoftKeyboardDeactivate(const char* triggerType);
    void nativeFocusOut();

private:
    class Client final : public CoreStageTextClient {
    public:
        explicit Client(StageTextObject* owner)
            : m_owner(owner)
        {
        }
        void focusIn(bool began) override;
        void change() override;
        bool softKeyboardActivating() override;
        void softKeyboardActivate(const WebViewPort& keyboard) override;
        void softKeyboardDeactivate(const char* triggerType) override;
        bool keyEvent(uint32_t charCode, uint32_t keyCode, bool down) override;
        void complete() override;
        uint32_t compatibilityFlags() override;

    private:
        StageTextObject* m_owner;
    };

    class DeferredDelete;

    template <class Body> void fromPlatform(Body&& body);
    void detachFromStage(StageObject* current);
    void setStageKeyboardRect(const WebViewPort& pixels);
    void sendFocusEvent(const char* type);
    // A SoftKeyboardEvent; true when a listener prevented it.
    bool sendSoftKeyboardEvent(const char* type, bool cancelable, const char* triggerType);
    bool sendKeyEvent(const char* type, bool cancelable, uint32_t charCode, uint32_t keyCode);
    void sendPlainEvent(const char* type);
    void destroyPlatformText(bool detach);
    void endPlatformView() override;

    Client m_client;
    PlatformStageText* m_platformText = nullptr;
    double m_viewPortRect[4] = { kStageTextUnsetEdge, kStageTextUnsetEdge, kStageTextUnsetEdge, kStageTextUnsetEdge };
    bool m_multiline = false;
    // Reports of the platform text under way: a dispose inside one leaves the deletion to a timer,
    // since the platform text's frames are still on the stack.
    int32_t m_reportDepth = 0;
};

// Makes no prototype of its own: the first instance gives it Object's.
class StageTextClass final : public mvmplus::ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

// Makes no prototype of its own either.
class StageTextImplClass final : public mvmplus::ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

} // namespace tapestry
