#pragma once

#include "platform/host/window/HostTextEditor.h"
#include "platform/ios/view/PlatformWebViewIOS.h"
#include "platform/ios/view/RestrictMap.h"
#include "runtime/services/PlatformStageText.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

namespace host {
class DrawingContext;
} // namespace host

// The system font's name as the phone reports it for the font of size 12.
inline constexpr const char* kStageTextSystemFontName = ".HelveticaNeueInterface-Regular";

// Where native text controls are shown: the stage view (the web views' host) with its soft keyboard,
// its subviews and what the player's stage says about full screen, turns and scale.
class StageTextStageHost : public WebViewStageHost {
public:
    // The keyboard the controls raise (none: no keyboard comes up).
    virtual host::HostSoftKeyboard* softKeyboard() = 0;
    // Adds a control as a subview of the stage view, or takes it away.
    virtual void addTextControl(host::HostTextEditor* control) = 0;
    virtual void removeTextControl(host::HostTextEditor* control) = 0;
    // Whether the stage view shows a player.
    virtual bool hasPlayer() = 0;
    // The classic text field editor has the keyboard up.
    virtual bool classicKeyboardActive() = 0;
    // The stage is in a full-screen display state without keyboard interaction.
    virtual bool isNonInteractiveFullScreen() = 0;
    // The stage view is turning.
    virtual bool isReorienting() = 0;
    // The stage's scale factors (screen pixels per stage pixel).
    virtual void stageScaleFactors(double& x, double& y) = 0;
    // The application descriptor's soft-keyboard behaviour ("none" turns panning off).
    virtual std::string softKeyboardBehavior() = 0;
};

// A rendering of a control into a capture: the context's scale and translation, and whether the
// control was shown for it.
struct StageTextRenderRecord {
    double scaleX = 0;
    double scaleY = 0;
    double translateX = 0;
    double translateY = 0;
    bool shownForCapture = false;
};

class CTStageText;

// The single-line control: its clear button sits where the font's line would be centred.
class CTUITextField final : public host::HostTextEditor {
public:
    explicit CTUITextField(host::HostSoftKeyboard* keyboard)
        : HostTextEditor(false, keyboard)
    {
    }
    // The inherited rectangle with its y at (the font's line height - its height) x 0.5.
    host::EditorRect clearButtonRectForBounds(const host::EditorRect& bounds) const override;
};

// The multi-line control: its text is laid out with a fixed inset (top -4, left -8).
class CTUITextView final : public host::HostTextEditor {
public:
    explicit CTUITextView(host::HostSoftKeyboard* keyboard)
        : HostTextEditor(true, keyboard)
    {
    }
    host::EditorInsets contentInset() const override { return { -4, -8, 0, 0 }; }
};

// The controller of one stage text's system control: a single-line text field or a multi-line text
// view of the host's editor model, made on first use, whose delegate it is; it places and clips it
// over the stage view, filters typed text through maxChars and the restrict map, follows the soft
// keyboard (panning the stage over it) and reports editing, changes, Return and the keyboard to its
// stage text. Main thread only.
class CTStageTextCntlr final : public host::HostTextEditorDelegate {
public:
    CTStageTextCntlr(CTStageText* stageText, bool multiline, StageTextStageHost* host);
    ~CTStageTextCntlr() override;
    CTStageTextCntlr(const CTStageTextCntlr&) = delete;
    CTStageTextCntlr& operator=(const CTStageTextCntlr&) = delete;

    host::HostTextEditor& textView();
    bool hasTextView() const { return m_textView != nullptr; }
    void beginEditing();
    void endEditing();
    void setDisableInteraction(bool on);
    bool editable();
    void setEditable(bool on);
    void setBorder(bool on);
    void setBorderColor(uint32_t color);
    // Renders the control into a capture under the record's scale (pixels per point, the y scale
    // negative for the capture's upward rows), over the target's pixels when one is given.
    void renderInContext(StageTextRenderRecord& context, host::DrawingContext* target = nullptr);
    bool willDispatchSoftKeyboardDeactivateEvent() const { return m_dispatchSoftKeyboardDeactivateEvent; }
    // The stage view (none: off it).
    void setStage(StageTextStageHost* stageView);
    int32_t selectionStartIndex();
    int32_t selectionEndIndex();
    void setSelectionFrom(int32_t from, int32_t to);
    std::u16string text();
    void setText(const std::u16string& text);
    void setClearButton(const std::string& mode);
    static int32_t convertToViewModeEnum(const std::string& mode);
    void setKeyboardType(int32_t type) { textView().keyboardType = type; }
    void setReturnKeyType(int32_t type) { textView().returnKeyType = type; }
    void setTextAlignment(int32_t alignment) { textView().alignment = alignment; }
    void setAutocapitalizationType(int32_t type) { textView().autocapitalizationType = type; }
    void setTextColor(uint32_t color) { textView().color = color; }
    void setBackgroundColor(uint32_t color) { textView().backgroundColor = color; }
    void setFont(const std::string& name, double points);
    bool displayAsPassword() { return textView().secure; }
    void setDisplayAsPassword(bool on) { textView().secure = on; }
    void setAutoCorrect(bool on) { textView().autocorrectionType = on ? 2 : 1; }
    void setVisible(bool visible) { textView().hidden = !visible; }
    // The control's frame from a rectangle in stage-view points.
    void updateViewPort(const host::EditorRect& rect);
    host::EditorRect convertRectFromGlobal(const host::EditorRect& rect) const;
    host::EditorRect convertRectToGlobal(const host::EditorRect& rect) const;
    void clipToRect(const host::EditorRect& rect);
    void removeClip();
    // The clipping view's frame, when there is one.
    const std::optional<host::EditorRect>& clippingView() const { return m_clippingView; }
    StageTextStageHost* stageView() const { return m_textView ? m_stageView : nullptr; }
    void setRestrictMap(std::unique_ptr<RestrictMap> map) { m_restrictMap = std::move(map); }
    const RestrictMap* restrictMap() const { return m_restrictMap.get(); }
    bool panningEnabled() const { return m_softKeyboardPanningEnabled; }

    // ---- HostTextEditorDelegate ----
    bool shouldBeginEditing(host::HostTextEditor& editor) override;
    void didBeginEditing(host::HostTextEditor& editor) override;
    void didEndEditing(host::HostTextEditor& editor) override;
    bool shouldChange(host::HostTextEditor& editor, host::EditorRange range, const std::u16string& text) override;
    void didChange(host::HostTextEditor& editor) override;
    bool shouldReturn(host::HostTextEditor& editor) override;
    bool shouldClear(host::HostTextEditor&) override { return true; }

    // ---- The keyboard's and the application's notifications ----
    void keyboardDidShow(const host::EditorRect* endFrame);
    void keyboardWillHide();
    void keyboardDidHide();
    void appWillResignActive();
    // The application's will-resign-active notification, heard by every controller.
    static void applicationWillResignActive();

private:
    static std::vector<CTStageTextCntlr*>& liveControllers();
    void observeKeyboard(host::HostSoftKeyboard* keyboard);
    // Forgets a keyboard that went before this controller (its stage view's client ended first).
    void dropEndedKeyboard();
    void panStageForVisibility(double keyboardHeight);

    CTStageText* m_stageText;
    StageTextStageHost* m_host;
    StageTextStageHost* m_stageView = nullptr;
    std::unique_ptr<host::HostTextEditor> m_textView;
    std::optional<host::EditorRect> m_clippingView;
    bool m_multiline;
    bool m_editable = true;
    bool m_border = false;
    uint32_t m_borderColor = 0xFF808080;
    bool m_disableInteraction = false;
    std::unique_ptr<RestrictMap> m_restrictMap;
    bool m_dispatchSoftKeyboardDeactivateEvent = true;
    bool m_softKeyboardPanningEnabled = true;
    bool m_softKeyboardOrientationChanging = false;
    int32_t m_softKeyboardDeactivateTriggerType = 0;
    host::HostSoftKeyboard* m_keyboard = nullptr;
    std::weak_ptr<void> m_keyboardLifetime;
    int32_t m_keyboardObserver = 0;
};

// The phone's platform text of a StageText: its property values, the control's placement through
// the stage's raster matrix, the font application and the calls back into the script object.
class CTStageText final : public PlatformStageText {
public:
    CTStageText(CoreStageTextClient* client, StageTextStageHost* host, bool multiline);
    ~CTStageText() override;

    CTStageTextCntlr& controller() { return *m_controller; }
    StageTextStageHost* host() const { return m_host; }
    bool attached() const { return m_attached; }
    const StageTextRenderRecord& lastRender() const { return m_lastRender; }

    bool editable() override { return m_controller->editable(); }
    void setEditable(bool on) override { m_controller->setEditable(on); }
    std::u16string text() override { return m_controller->text(); }
    void setText(const std::u16string& text) override { m_controller->setText(text); }
    void setClearButton(const std::string& mode) override { m_controller->setClearButton(mode); }
    void applyFont() override;
    bool displayAsPassword() override { return m_controller->displayAsPassword(); }
    void setDisplayAsPassword(bool on) override { m_controller->setDisplayAsPassword(on); }
    void applyChoice(StageTextChoice choice) override;
    void setAutoCorrect(bool on) override { m_controller->setAutoCorrect(on); }
    void setVisible(bool on) override { m_controller->setVisible(on); }
    void beginEditing() override { m_controller->beginEditing(); }
    void endEditing() override { m_controller->endEditing(); }
    void setSelection(int32_t anchor, int32_t active) override { m_controller->setSelectionFrom(anchor, active); }
    int32_t selectionStart() override { return m_controller->selectionStartIndex(); }
    int32_t selectionEnd() override { return m_controller->selectionEndIndex(); }
    void setViewPort(const WebViewPort& port) override;
    void attachToStage() override;
    void detachFromStage() override;
    bool willDispatchSoftKeyboardDeactivateEvent() override
    {
        return m_controller->willDispatchSoftKeyboardDeactivateEvent();
    }
    void setDisableInteraction(bool on) override { m_controller->setDisableInteraction(on); }
    bool drawViewPortToBitmapData(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords) override;

    // ---- What the controller reports ----
    void editingBegan();
    void editingEnded();
    void textChanged();
    bool dispatchSoftKeyboardActivating();
    void softKeyboardShown(const WebViewPort& keyboard);
    void softKeyboardHidden(const char* triggerType);
    // Return: "keyDown" then "keyUp" of the Enter key; true when either was prevented.
    bool returnKeyPrevented();
    uint32_t compatibilityFlags();

protected:
    void restrictChanged() override;

private:
    StageTextStageHost* m_host;
    std::unique_ptr<CTStageTextCntlr> m_controller;
    bool m_attached = false;
    StageTextRenderRecord m_lastRender;
};

} // namespace tapestry
