#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class DisplayContext;
class NativeTextInput;
class NodeTextField;
class View;

// What a player's view asks of the platform it is shown on. The base answers every question with a
// neutral value and does nothing on a notification; a platform client overrides what its platform
// supports. A client belongs to one view, which deletes it when it is replaced or the view goes.
// Orientations are the stage's names ("default", "upsideDown", "rotatedLeft", "rotatedRight",
// "unknown"; aspect ratios "portrait", "landscape", "any"); null stands for none.
class ViewClient {
public:
    explicit ViewClient(View* view);
    // Clears the live flag.
    virtual ~ViewClient();
    ViewClient(const ViewClient&) = delete;
    ViewClient& operator=(const ViewClient&) = delete;

    View* view() const { return m_view; }

    virtual bool isLive() const { return m_live; }
    virtual const char* getDebugName() const { return "UNKNOWN"; }

    // ---- The input method ----
    virtual bool isImeEnabled() { return false; }
    virtual bool setImeEnabled(bool) { return false; }
    virtual const char* getImeConversionMode() { return "UNKNOWN"; }
    virtual bool setImeConversionMode(const char*) { return false; }
    virtual bool setImeCompositionString(const char*) { return false; }
    virtual bool doImeConversion() { return false; }
    virtual void updateImeComposition(int32_t, int32_t) { }
    virtual bool isImeComposing() { return false; }

    // ---- Text fields and the soft keyboard ----
    virtual void onStyledFieldFocused() { }
    virtual void setTextFieldFocusState(bool) { }
    virtual void setSoftKeyboardType(int32_t) { }
    virtual void* getTextInputHandler() { return nullptr; }
    virtual void onFocusEditText(NodeTextField*) { }
    // The platform's editor over the focused input field (null: none).
    virtual NativeTextInput* nativeTextInput() { return nullptr; }
    virtual void onEditTextGlobalBoundsChanged(NodeTextField*, const SRECT&) { }
    virtual bool editTextNeedsNewGlobalBounds(NodeTextField*) { return false; }
    virtual void onEditTextSelectionChanged(NodeTextField*) { }
    virtual bool supportsSoftKeyboard() { return false; }
    virtual int32_t getSoftKeyboardKind() { return 1; }
    virtual bool isSoftKeyboardActive() { return true; }
    virtual bool activateSoftKeyboard() { return false; }
    virtual bool deactivateSoftKeyboard() { return false; }
    // Replaces each of the count characters of a password field's text by the mask character.
    virtual void maskPasswordText(uint16_t*, int32_t) { }

    // ---- The pointer ----
    // The window keeps the pointer's events while a pressed button holds the pointer (begin) until the
    // press ends (end).
    virtual void beginMouseCapture() { }
    virtual void endMouseCapture() { }
    // Whether the platform shows a pointer cursor at all (0 on a touch screen).
    virtual int32_t cursorQuery() { return 0; }

    // ---- Full screen and orientation ----
    virtual bool isFullScreen() { return false; }
    virtual void setFullScreen(bool, bool) { }
    // Full screen with interactive input.
    virtual bool isInteractiveFullScreen() { return isFullScreen() && m_interactiveFullScreen; }
    virtual const char* getOrientation() { return nullptr; }
    virtual void setOrientation(const char*) { }
    virtual void setAspectRatio(const char*) { }
    virtual const char* getDeviceOrientation() { return nullptr; }
    virtual bool getAutoOrients() { return false; }
    virtual void setAutoOrients(bool) { }
    // The orientations the stage may take; empty for none.
    virtual std::vector<std::string> getSupportedOrientations() { return {}; }

    // ---- The display ----
    virtual bool canCreateDisplay() { return false; }
    virtual bool canResizeDisplay() { return false; }
    // Asks the view to create or resize its display at once.
    virtual void requestDisplayUpdate() { }
    // Whether the client can show painted pixels now, and whether its surface is ready after a paint.
    virtual bool canPaint() { return false; }
    virtual bool surfaceReady() { return false; }
    // True when the client paints the first frame itself (then it is asked to, through requestPaint).
    virtual bool paintRequested() { return false; }
    virtual void requestPaint() { }
    // A paint begins; without a display context the painted area goes to paintArea.
    virtual void beginPaint() { }
    virtual void paintArea(const SRECT&) { }
    // Two platform queries; 0 on the phone.
    virtual int32_t queryPlatformA() { return 0; }
    virtual int32_t queryPlatformB() { return 0; }
    // The client area in pixels; left alone when the client has none.
    virtual void getClientSize(SRECT&) { }
    // Where the view's rectangle sits in the window that shows the video planes (pixels).
    virtual void getViewOffset(int32_t (&offset)[2])
    {
        offset[0] = 0;
        offset[1] = 0;
    }
    // Whether the stage is scaled into the view (then planes are fitted as the stage is).
    virtual bool isStageScaled() { return false; }
    virtual void getClientSizeForDisplay(SRECT&) { }
    // A painted rectangle (window pixels) needs to reach the screen.
    virtual void invalidateDisplay(const SRECT&) { }
    // The screen's origin and size in pixels; left alone when the client has none.
    virtual void getScreenSize(int32_t (&)[2], SRECT&) { }
    // A display context of the kind (1 direct, 0 the plain screen surface) for the render mode and the
    // window size in pixels (full: the screen's size while full screen), initialised; null when none
    // can be made.
    virtual DisplayContext* createDisplayContext(int32_t /*kind*/, int32_t /*mode*/, int32_t /*width*/,
        int32_t /*height*/, int32_t /*fullWidth*/, int32_t /*fullHeight*/)
    {
        return nullptr;
    }
    // A surface for the flags without a display context; null when the client makes none.
    virtual void* createSurface(int32_t, int32_t, int32_t, int32_t) { return nullptr; }
    virtual DisplayContext* createOffscreenContext(int32_t, int32_t, int32_t, int32_t) { return nullptr; }
    virtual void* createFilterRenderer(void*) { return nullptr; }
    // The view let the display context go; it is deleted right after this call.
    virtual void displayReleased(DisplayContext*) { }

protected:
    bool m_live = true;
    View* m_view;
    uint8_t m_spare = 0;
    bool m_interactiveFullScreen = false;
};

} // namespace tapestry
