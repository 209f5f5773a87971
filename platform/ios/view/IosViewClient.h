#pragma once

#include "platform/ios/view/GLDisplayOffer.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "runtime/stage/ViewClient.h"
#include "runtime/text/richedit/RichEdit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CTStageView;

class TelemetrySink;
class CTStageViewController;
class TextEditController;
class TextEditHost;
namespace host {
class HostSoftKeyboard;
}

// The client the shell attaches to a player's view once the stage view exists: it bridges the view
// to the stage view (orientation and aspect ratio, full screen, client size, redisplay, the display
// context) and to the text-edit controller it makes for that stage view (soft keyboard, focused
// field). The stage view is not owned and must outlive the client. Main thread only.
class IosViewClient final : public ViewClient {
public:
    // Applies the active descriptor's aspect ratio ("portrait" when it wants portrait, else
    // "landscape" when it wants landscape, else "any") and its auto-orientation.
    IosViewClient(View* view, CTStageView* stageView, GLDisplayOffer gl = {});
    ~IosViewClient() override;

    CTStageView* stageView() const { return m_stageView; }
    TextEditController* controller() const { return m_controller.get(); }

    bool isLive() const override { return false; }

    void onFocusEditText(NodeTextField* field) override;
    // The text-edit controller as the fields see it.
    NativeTextInput* nativeTextInput() override;
    void onEditTextGlobalBoundsChanged(NodeTextField* field, const SRECT& bounds) override;
    bool editTextNeedsNewGlobalBounds(NodeTextField* field) override;
    void onEditTextSelectionChanged(NodeTextField* field) override;
    bool supportsSoftKeyboard() override { return true; }
    int32_t getSoftKeyboardKind() override { return 4; }
    bool isSoftKeyboardActive() override;
    bool activateSoftKeyboard() override;
    bool deactivateSoftKeyboard() override;
    // Masks with U+25CF.
    void maskPasswordText(uint16_t* characters, int32_t count) override;

    bool isFullScreen() override;
    // Keeps the interactive flag; the stage view changes only when the state differs.
    void setFullScreen(bool on, bool interactive) override;
    const char* getOrientation() override;
    void setOrientation(const char* orientation) override;
    // "portrait" and "landscape" turn the stage to match unless, from content version 21 on, the
    // turn under way already matches; anything else allows any aspect ratio.
    void setAspectRatio(const char* aspectRatio) override;
    const char* getDeviceOrientation() override;
    bool getAutoOrients() override;
    void setAutoOrients(bool on) override;
    std::vector<std::string> getSupportedOrientations() override;

    bool canCreateDisplay() override { return true; }
    bool canResizeDisplay() override { return true; }
    void requestDisplayUpdate() override;
    bool canPaint() override { return true; }
    bool surfaceReady() override { return true; }
    // True on the first call only.
    bool paintRequested() override;
    // Makes or resizes the view's display and paints it.
    void requestPaint() override;
    // The stage view's content size in pixels, or the player's full-screen source size while full
    // screen.
    void getClientSize(SRECT& out) override;
    void getClientSizeForDisplay(SRECT& out) override { getClientSize(out); }
    void invalidateDisplay(const SRECT& rect) override;
    void getScreenSize(int32_t (&origin)[2], SRECT& out) override;
    // The display by the render engine type when the shell offers GL displays: 3 the GPU engine, 4
    // the CPU engine, any other the screen context. Without them: a direct display for kind 1, else a
    // software or composited one by the view's render mode, in memory. Of the window size, handed to
    // the stage view once it initialised; null (and the stage view's context unchanged) when it failed.
    DisplayContext* createDisplayContext(
        int32_t kind, int32_t mode, int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    // An offscreen display of (left, right, top, bottom); null when it is not ready.
    DisplayContext* createOffscreenContext(int32_t left, int32_t right, int32_t top, int32_t bottom) override;
    // The stage view forgets a released context it was given.
    void displayReleased(DisplayContext* context) override;
    bool isGpuRenderMode() const;

    // Interface orientation numbers and stage orientation names.
    static const char* stageOrientationName(int32_t interfaceOrientation);
    static const char* deviceOrientationName(int32_t deviceOrientation);
    static int32_t interfaceOrientationOf(const char* name);

    // The soft keyboard of the stage view and whether the classic field editor has it up.
    host::HostSoftKeyboard* softKeyboard() const { return m_keyboard.get(); }
    bool classicKeyboardActive() const;

    // The field the player focused last (null when none, and once its engine is gone).
    NodeTextField* focusedField() const { return m_focusedEngine.get() ? m_focusedField : nullptr; }

private:
    class EditHost;
    class NativeInput;
    // Through the stage view's root controller when it has one, else the stage view at once.
    void turnTo(int32_t orientation);
    CTStageView* m_stageView;
    const GLDisplayOffer m_gl;
    // The player clears the focus when the field's node goes; the engine's weak reference covers a
    // field deleted without telling.
    NodeTextField* m_focusedField = nullptr;
    RichEditRef m_focusedEngine;
    std::unique_ptr<EditHost> m_editHost;
    std::unique_ptr<host::HostSoftKeyboard> m_keyboard;
    std::unique_ptr<CTStageViewController> m_stageController;
    std::unique_ptr<TextEditController> m_controller;
    std::shared_ptr<TextEditController*> m_keyboardAreaCell;
    std::unique_ptr<NativeInput> m_nativeInput;
    bool m_firstPaintTaken = false;
    // The settings a GL display's surface asks for: the client size, 8 bits a channel, presents on,
    // the view's full-screen answer and the player's depth-and-stencil choice.
    class SurfaceSettingsSource final : public GLSurfaceOwner {
    public:
        explicit SurfaceSettingsSource(IosViewClient& client)
            : m_client(client)
        {
        }
        bool surfaceSettings(SurfaceSettings& settings) override;

    private:
        IosViewClient& m_client;
    };
    SurfaceSettingsSource m_surfaceSettings { *this };
    // What a GL display asks of the view: the stage colour, the render mode, the raster's factor,
    // the player's telemetry and GPU failure report, the rectangles painted for the present and the
    // display list's dirty region.
    class ViewDisplayHost final : public GLDisplayHost {
    public:
        explicit ViewDisplayHost(IosViewClient& client)
            : m_client(client)
        {
        }
        bool stageColour(int32_t& colour) override;
        int32_t viewMode() override;
        int32_t supersampleFactor() override;
        // The player's once-only GPU out-of-memory report.
        void gpuFailure() override;
        // At a GL teardown the GPU state of the player's video (the view's GL side of its plane)
        // goes; the view's next paint makes it again.
        void dropGpuObjects() override;
        // While the player closes or is closed its GPU resources only forget their GL names.
        bool playerShuttingDown() override;
        // The player's depth-and-stencil wish.
        bool wantsDepthStencil() override;
        // The player's telemetry sink while it streams; spans nest, each closed by its name.
        bool telemetryActive() override;
        void openSpan(const char* name) override;
        void closeSpan(const char* name) override;
        // Sent as an event with the text.
        void stringMetric(const char* name, const std::string& value) override;
        // The view's rectangles painted since the shell last took them.
        std::vector<SRECT> dirtyRects() override;
        // Into the display list's dirty region; checkStage asks for a stage root first.
        void invalidateRect(const SRECT& rect, bool checkStage) override;
        // The stage renderer draws the whole view into the screen buffer (letterbox bars included):
        // the stage image lies one to one over the view's display.
        bool stageRects(SRECT& screen, SRECT& stage) override;
        // The view's stage videos' rectangles while the first one's plane shows a frame and the
        // display list allows holes.
        bool stageVideoHoles(std::vector<SRECT>& rects) override;

    private:
        TelemetrySink* sink() const;
        IosViewClient& m_client;
        struct OpenSpan {
            const char* name;
            uint64_t start;
        };
        std::vector<OpenSpan> m_spans;
    };
    ViewDisplayHost m_glHost { *this };
};

} // namespace tapestry
