// The phone's native text input: the platform text of a StageText and the controller of its
// system control (over the host's editor model and soft keyboard).

#include "platform/ios/view/CTStageText.h"

#include "platform/host/graphics/DrawingContext.h"
#include "platform/ios/text/DeviceFonts.h"
#include "platform/ios/view/StageTextFont.h"
#include "platform/ios/view/TextControlPainter.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// Handed to keyEvent for both of its code arguments; 13 is the carriage return.
constexpr uint32_t kStageTextEnterKey = 13;

host::EditorRect stageTextEditorRect(const WebViewFrame& frame)
{
    return { frame.x, frame.y, frame.width, frame.height };
}

WebViewFrame stageTextWebFrame(const host::EditorRect& rect)
{
    return { static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
        static_cast<float>(rect.height) };
}

// One unset edge is enough to make the whole port count as unset, since a rectangle needs all
// four.
bool isStageTextPortSet(const WebViewPort& port)
{
    return port.xmin != kStageTextUnsetPort && port.xmax != kStageTextUnsetPort && port.ymin != kStageTextUnsetPort
        && port.ymax != kStageTextUnsetPort;
}

} // namespace

// ---- the controls ----

host::EditorRect CTUITextField::clearButtonRectForBounds(const host::EditorRect& bounds) const
{
    // Only y is replaced; x, width and height stay as inherited. A line height of 20 and a button
    // 16 high give y = (20 - 16) * 0.5 = 2. When no font is found the point size stands in for the
    // line height.
    host::EditorRect rect = HostTextEditor::clearButtonRectForBounds(bounds);
    DeviceFontRef font = textControlFont(fontName, fontSize);
    const double lineHeight = font ? font->lineHeight() : fontSize;
    rect.y = (lineHeight - rect.height) * 0.5;
    return rect;
}

// ---- the controller ----

CTStageTextCntlr::CTStageTextCntlr(CTStageText* stageText, bool multiline, StageTextStageHost* host)
    : m_stageText(stageText)
    , m_host(host)
    , m_multiline(multiline)
{
    // Panning stays on without a host; only the behaviour "none" turns it off. The system control
    // is not made here but by the first call of textView().
    m_softKeyboardPanningEnabled = !host || host->softKeyboardBehavior() != "none";
    liveControllers().push_back(this);
}

std::vector<CTStageTextCntlr*>& CTStageTextCntlr::liveControllers()
{
    static std::vector<CTStageTextCntlr*> controllers;
    return controllers;
}

void CTStageTextCntlr::applicationWillResignActive()
{
    // Resigning can report the end of editing to the client, which may destroy or create
    // controllers. The loop therefore walks a copy and looks each pointer up in the live list
    // before using it; one that has gone is compared but never dereferenced.
    std::vector<CTStageTextCntlr*> controllers = liveControllers();
    for (CTStageTextCntlr* controller : controllers) {
        if (std::find(liveControllers().begin(), liveControllers().end(), controller) != liveControllers().end())
            controller->appWillResignActive();
    }
}

CTStageTextCntlr::~CTStageTextCntlr()
{
    // Leaving the live list comes first, so a resign-active pass can no longer pick this
    // controller. An ended keyboard is dropped next, because observeKeyboard would otherwise call
    // removeObserver on it.
    std::erase(liveControllers(), this);
    dropEndedKeyboard();
    observeKeyboard(nullptr);
    if (m_textView) {
        // The delegate is cleared before resigning, so the end of editing is not reported through
        // a controller that is being destroyed.
        m_textView->setDelegate(nullptr);
        if (m_textView->isFirstResponder())
            m_textView->resignFirstResponder();
        // The stage view holds a plain pointer from addTextControl, so the control must be taken
        // out before it is freed below.
        if (m_stageView)
            m_stageView->removeTextControl(m_textView.get());
    }
    m_textView.reset();
    m_clippingView.reset();
    m_restrictMap.reset();
}

void CTStageTextCntlr::dropEndedKeyboard()
{
    // The keyboard is not owned; the weak pointer tells whether it still exists. Once it has
    // expired, the raw pointer may only be forgotten, here and in the control, without removing
    // the observer. Methods that may lead to the keyboard call this first.
    if (!m_keyboard || !m_keyboardLifetime.expired())
        return;
    m_keyboard = nullptr;
    m_keyboardObserver = 0;
    if (m_textView)
        m_textView->setKeyboard(nullptr);
}

void CTStageTextCntlr::observeKeyboard(host::HostSoftKeyboard* keyboard)
{
    // This must precede the comparison: a new keyboard could sit at the address of an ended one
    // and be taken for it, leaving the controller without an observer.
    dropEndedKeyboard();
    if (keyboard == m_keyboard)
        return;
    if (m_keyboard)
        m_keyboard->removeObserver(m_keyboardObserver);
    m_keyboard = keyboard;
    m_keyboardLifetime = keyboard ? keyboard->lifetime() : std::weak_ptr<void>();
    m_keyboardObserver = 0;
    if (m_keyboard) {
        // The callbacks capture this, so the observer has to be removed before the controller
        // goes; the destructor does that through observeKeyboard(nullptr).
        m_keyboardObserver
            = m_keyboard->addObserver({ [this](const host::EditorRect* frame) { keyboardDidShow(frame); },
                [this] { keyboardWillHide(); }, [this] { keyboardDidHide(); } });
    }
    // The control may not exist yet; textView() then passes m_keyboard to its constructor.
    if (m_textView)
        m_textView->setKeyboard(m_keyboard);
}

host::HostTextEditor& CTStageTextCntlr::textView()
{
    // The control is made once and kept until the destructor. Every setter that goes through here
    // therefore creates it if needed, while code that must not do so tests m_textView instead.
    if (m_textView)
        return *m_textView;
    if (m_multiline)
        m_textView = std::make_unique<CTUITextView>(m_keyboard);
    else
        m_textView = std::make_unique<CTUITextField>(m_keyboard);
    host::HostTextEditor& control = *m_textView;
    control.frame = {};
    control.setDelegate(this);
    control.backgroundColor = 0;
    control.hidden = false;
    if (m_multiline) {
        // The insets of the system versions from "7.0" on.
        control.insetTop = -4;
        control.insetLeft = -4;
        control.insetBottom = 0;
        control.insetRight = 0;
        control.scrollEnabled = true;
    } else {
        control.clearButtonMode = 1;
        control.returnKeyType = 9;
    }
    control.autocapitalizationType = 0;
    control.autocorrectionType = 1;
    control.returnKeyType = 0;
    control.color = 0xFF000000;
    control.fontName = kStageTextSystemFontName;
    control.fontSize = 12;
    return control;
}

void CTStageTextCntlr::beginEditing()
{
    dropEndedKeyboard();
    // Whether editing really starts is decided in shouldBeginEditing, which the control asks as
    // its delegate.
    textView().becomeFirstResponder();
}

void CTStageTextCntlr::endEditing()
{
    dropEndedKeyboard();
    // A control that was never made has nothing to end, so none is created for this.
    if (m_textView)
        m_textView->resignFirstResponder();
}

void CTStageTextCntlr::setDisableInteraction(bool on)
{
    m_disableInteraction = on;
    if (on)
        endEditing();
}

bool CTStageTextCntlr::editable()
{
    // stageView() is null until the control exists and is on a stage. Off the stage the answer is
    // therefore the plain m_editable, even with interaction disabled.
    if (stageView() && (m_disableInteraction || stageView()->isNonInteractiveFullScreen()))
        return false;
    return m_editable;
}

void CTStageTextCntlr::setEditable(bool on)
{
    // Only the multi-line control gets its own flag; the single-line one is held back by
    // m_editable in shouldBeginEditing.
    if (m_multiline)
        textView().editable = on && !m_disableInteraction;
    m_editable = on;
    if (on)
        return;
    // m_editable is already false at this point, so setClearButton sets mode 0 whatever string it
    // gets. Setting the flag later would let the string decide.
    if (!m_multiline)
        setClearButton("");
    endEditing();
}

void CTStageTextCntlr::setBorder(bool on)
{
    m_border = on;
    textView().borderWidth = on ? 1.0 : 0;
    // The colour lives in m_borderColor while the border is off. A colour set meanwhile is only
    // stored by setBorderColor and shows when the border is next turned on.
    textView().borderColor = on ? m_borderColor : 0;
}

void CTStageTextCntlr::setBorderColor(uint32_t color)
{
    m_borderColor = color;
    if (m_border)
        textView().borderColor = color;
}

void CTStageTextCntlr::renderInContext(StageTextRenderRecord& context, host::DrawingContext* target)
{
    host::HostTextEditor& control = textView();
    // A hidden control is shown just for the capture and put back at the end; shownForCapture
    // records that this was necessary.
    const bool wasHidden = control.hidden;
    control.hidden = false;
    context.shownForCapture = wasHidden;
    // The translation moves the content against the scroll: a text view scrolled down by 30 gets
    // translateY -30.
    if (m_multiline) {
        context.translateX = -control.contentOffsetX;
        context.translateY = -control.contentOffsetY;
    }
    // The layer draws what shows of it (a text view its scrolled text) from the capture's corner.
    if (target) {
        TextControlPlacement at;
        // The painter takes one positive scale, so the sign is dropped. Without a target only the
        // record is filled in.
        at.scale = std::abs(context.scaleX);
        paintTextControl(*target, control, at);
    }
    control.hidden = wasHidden;
}

void CTStageTextCntlr::setStage(StageTextStageHost* stageView)
{
    dropEndedKeyboard();
    host::HostTextEditor& control = textView();
    if (m_stageView) {
        // A control taken out of the stage view gives up the keyboard.
        if (!stageView && control.isFirstResponder())
            control.resignFirstResponder();
        m_stageView->removeTextControl(&control);
    }
    m_stageView = stageView;
    // The keyboard is the stage view's: it is heard while the control is over that view.
    observeKeyboard(stageView ? stageView->softKeyboard() : nullptr);
    if (stageView)
        stageView->addTextControl(&control);
}

int32_t CTStageTextCntlr::selectionStartIndex()
{
    // A single-line field reports no selection: both ends read -1.
    if (!m_multiline)
        return -1;
    return textView().selection().location;
}

int32_t CTStageTextCntlr::selectionEndIndex()
{
    if (!m_multiline)
        return -1;
    host::EditorRange range = textView().selection();
    // The end is exclusive: location 2 and length 3 give 5.
    return range.location + range.length;
}

void CTStageTextCntlr::setSelectionFrom(int32_t from, int32_t to)
{
    host::HostTextEditor& control = textView();
    const auto length = static_cast<int32_t>(control.text().size());
    // Either order of the ends is accepted and both are held within the text, counted in UTF-16
    // units. With 5 units, from 7 and to 2 become 5 and 2, so lo is 2, hi is 5 and the range set
    // is { 2, 3 }.
    from = std::clamp(from, 0, length);
    to = std::clamp(to, 0, length);
    const int32_t lo = std::min(from, to);
    const int32_t hi = std::max(from, to);
    if (m_multiline) {
        // While editing the edit menu's Select comes first, as the system's text view wants it.
        if (control.isFirstResponder())
            control.select();
        control.setSelection({ lo, hi - lo });
        return;
    }
    // A single-line field can only be selected whole, and only when the compatibility flag is set
    // and the text is not empty. Any other range is ignored.
    if ((m_stageText->compatibilityFlags() & kStageTextSelectAllFlag) && length > 0 && lo == 0 && hi == length)
        control.selectAll();
}

std::u16string CTStageTextCntlr::text() { return textView().text(); }

void CTStageTextCntlr::setText(const std::u16string& text)
{
    if (m_multiline) {
        textView().setText(text);
        return;
    }
    std::u16string line = text;
    // A single-line field takes no tabs; each becomes one space, so the length does not change.
    std::replace(line.begin(), line.end(), u'\t', u' ');
    textView().setText(line);
}

int32_t CTStageTextCntlr::convertToViewModeEnum(const std::string& mode) { return stageTextClearButtonMode(mode); }

void CTStageTextCntlr::setClearButton(const std::string& mode)
{
    if (m_multiline)
        return;
    // While the text is not editable the requested mode is replaced by 0, and the request itself
    // is not kept.
    textView().clearButtonMode = m_editable ? convertToViewModeEnum(mode) : 0;
}

void CTStageTextCntlr::setFont(const std::string& name, double points)
{
    textView().fontName = name;
    textView().fontSize = points;
}

void CTStageTextCntlr::updateViewPort(const host::EditorRect& rect) { textView().frame = convertRectFromGlobal(rect); }

host::EditorRect CTStageTextCntlr::convertRectFromGlobal(const host::EditorRect& rect) const
{
    // Inside a clipping view the control's frame is relative to that view's corner. With the clip
    // at (100, 50), a control at (120, 60) on the stage view has the frame origin (20, 10).
    // Without a clip both systems are the same.
    if (!m_clippingView)
        return rect;
    return { rect.x - m_clippingView->x, rect.y - m_clippingView->y, rect.width, rect.height };
}

host::EditorRect CTStageTextCntlr::convertRectToGlobal(const host::EditorRect& rect) const
{
    if (!m_clippingView)
        return rect;
    return { rect.x + m_clippingView->x, rect.y + m_clippingView->y, rect.width, rect.height };
}

void CTStageTextCntlr::clipToRect(const host::EditorRect& rect)
{
    host::HostTextEditor& control = textView();
    // The stage position has to be worked out with the old clip before the new one replaces it, so
    // the control stays put on screen. Going from a clip at (100, 50) to one at (110, 55), the
    // frame origin (20, 10) becomes (120, 60) and then (10, 5).
    const host::EditorRect global = convertRectToGlobal(control.frame);
    // The clipping view takes the rectangle (made at the first clip); the control moves into it.
    m_clippingView = rect;
    control.clippingFrame = rect;
    control.frame = convertRectFromGlobal(global);
}

void CTStageTextCntlr::removeClip()
{
    host::HostTextEditor& control = textView();
    // Read before the clip is reset, while the conversion still adds its offset; otherwise the
    // control would jump to its clip-relative position.
    const host::EditorRect global = convertRectToGlobal(control.frame);
    m_clippingView.reset();
    control.clippingFrame.reset();
    control.frame = global;
}

// ---- the control's delegate ----

bool CTStageTextCntlr::shouldBeginEditing(host::HostTextEditor&)
{
    dropEndedKeyboard();
    StageTextStageHost* view = stageView();
    // Refused before the client is asked, so a read-only or blocked text raises no activating
    // event.
    if ((view && view->isNonInteractiveFullScreen()) || !m_editable)
        return false;
    // Without a stage view or player, or with the classic editor's keyboard already up, editing
    // starts without asking.
    if (!view || !view->hasPlayer() || view->classicKeyboardActive())
        return true;
    // True from the client means the event was prevented, hence the negation. With no client the
    // call gives false and editing begins.
    return !m_stageText->dispatchSoftKeyboardActivating();
}

void CTStageTextCntlr::didBeginEditing(host::HostTextEditor&) { m_stageText->editingBegan(); }

void CTStageTextCntlr::didEndEditing(host::HostTextEditor&) { m_stageText->editingEnded(); }

bool CTStageTextCntlr::shouldChange(host::HostTextEditor& editor, host::EditorRange range, const std::u16string& text)
{
    const int32_t maxChars = m_stageText->cache().maxChars;
    const auto length = static_cast<int32_t>(editor.text().size());
    // The length is that of the text before the edit; together with the replaced range's length it
    // lets the check work out how long the result would be.
    return acceptsTextEdit(
        maxChars, length, range.length, text, m_restrictMap.get(), m_stageText->compatibilityFlags());
}

void CTStageTextCntlr::didChange(host::HostTextEditor&) { m_stageText->textChanged(); }

bool CTStageTextCntlr::shouldReturn(host::HostTextEditor& editor)
{
    // The key events go out first; if either is prevented the control keeps the focus and the
    // Return is refused.
    if (m_stageText->returnKeyPrevented())
        return false;
    // Set before resigning, because the keyboard's hiding may be reported during that call, and
    // keyboardDidHide reads it to choose "userTriggered".
    m_softKeyboardDeactivateTriggerType = 1;
    editor.resignFirstResponder();
    return true;
}

// ---- the keyboard ----

void CTStageTextCntlr::keyboardDidShow(const host::EditorRect* endFrame)
{
    host::EditorRect frame;
    if (endFrame && m_stageView)
        frame = *endFrame;
    const auto scale = static_cast<int32_t>(m_host ? std::trunc(m_host->screenScale()) : 1);
    // Points are cut to whole numbers before scaling, and the scale is cut too. With scale 2, y
    // 300.6 and height 216, the top edge is 600 and the bottom (300 + 216) * 2 = 1032.
    const auto x = static_cast<int32_t>(frame.x);
    const auto y = static_cast<int32_t>(frame.y);
    WebViewPort keyboard { x * scale, (x + static_cast<int32_t>(frame.width)) * scale, y * scale,
        (y + static_cast<int32_t>(frame.height)) * scale };
    // Every controller on the stage view may hear the same keyboard; only the one whose control is
    // being edited goes on.
    if (!m_textView || !m_textView->isFirstResponder())
        return;
    // The keyboard went down while the stage was turning and is now back. The activating event is
    // sent from here, and its answer is not used since the keyboard is already up.
    if (m_softKeyboardOrientationChanging) {
        m_stageText->dispatchSoftKeyboardActivating();
        m_softKeyboardOrientationChanging = false;
    }
    panStageForVisibility(frame.height);
    m_stageText->softKeyboardShown(keyboard);
}

void CTStageTextCntlr::panStageForVisibility(double keyboardHeight)
{
    if (!m_softKeyboardPanningEnabled || !m_stageView || !m_textView)
        return;
    // The scrolling works in stage-view points, so a clipped control's frame is converted first.
    host::EditorRect control = convertRectToGlobal(m_textView->frame);
    WebViewFrame bounds = m_stageView->bounds();
    // What the keyboard leaves free is the area to show the control in. Bounds 480 high and a
    // keyboard of 216 leave 264; a control 300 high is then treated as 264 high so that it can
    // fit.
    bounds.height -= static_cast<float>(keyboardHeight);
    control.height = std::min(control.height, static_cast<double>(bounds.height));
    m_stageView->scrollRectIntoView(stageTextWebFrame(control), bounds);
}

void CTStageTextCntlr::keyboardWillHide()
{
    // Noted now because the control may no longer be first responder when the hiding is complete;
    // keyboardDidHide relies on this value.
    m_dispatchSoftKeyboardDeactivateEvent = m_textView && m_textView->isFirstResponder();
}

void CTStageTextCntlr::keyboardDidHide()
{
    bool dispatch = m_dispatchSoftKeyboardDeactivateEvent;
    // With this flag the event is sent even when the control was not being edited as the keyboard
    // began to hide.
    if (m_stageText->compatibilityFlags() & kStageTextAlwaysDeactivateFlag)
        dispatch = true;
    if (!dispatch)
        return;
    m_stageText->softKeyboardHidden(m_softKeyboardDeactivateTriggerType == 1 ? "userTriggered" : "contentTriggered");
    // Reset after the report, so the next hiding counts as "contentTriggered" unless Return sets
    // it again.
    m_softKeyboardDeactivateTriggerType = 0;
    if (m_softKeyboardPanningEnabled && m_stageView) {
        WebViewFrame bounds = m_stageView->bounds();
        // Asking for the whole bounds within themselves takes back the shift made by
        // panStageForVisibility.
        m_stageView->scrollRectIntoView(bounds, bounds);
    }
    // Remembered for the next keyboardDidShow, which then sends the activating event again.
    m_softKeyboardOrientationChanging = m_stageView && m_stageView->isReorienting();
}

void CTStageTextCntlr::appWillResignActive()
{
    dropEndedKeyboard();
    if (m_textView)
        m_textView->resignFirstResponder();
}

// ---- the platform text ----

CTStageText::CTStageText(CoreStageTextClient* client, StageTextStageHost* host, bool multiline)
    : PlatformStageText(client)
    , m_host(host)
    , m_controller(std::make_unique<CTStageTextCntlr>(this, multiline, host))
{
    // Only the cached property is set; the control is not made yet. Without a client the flags are
    // 0 and the text starts as not visible.
    cache().set(StageTextCache::kVisible, (compatibilityFlags() & kStageTextVisibleFlag) != 0);
}

CTStageText::~CTStageText()
{
    // The client goes first, so nothing reported while the controller is torn down can reach the
    // script object.
    clearClient();
    m_controller.reset();
}

void CTStageText::applyFont()
{
    StageTextFontRequest request;
    request.family = cache().fontFamily.value_or(std::string());
    request.fontSize = cache().fontSize;
    request.bold = cache().has(StageTextCache::kBold);
    request.italic = cache().has(StageTextCache::kItalic);
    request.color = cache().color;
    // The chosen size depends on the stage scale, which is why setViewPort calls this again when
    // that scale changes.
    request.stageScale = stageScale();
    request.screenScale = m_host ? m_host->screenScale() : 1;
    StageTextFont font = chooseInstalledStageTextFont(request, kStageTextSystemFontName);
    m_controller->setFont(font.name, font.points);
    m_controller->setTextColor(cache().color);
}

void CTStageText::applyChoice(StageTextChoice choice)
{
    switch (choice) {
    case StageTextChoice::kReturnKeyLabel:
        // Each case passes its own cached name with the choice, which selects the table of system
        // values the name is looked up in.
        m_controller->setReturnKeyType(stageTextSystemValue(choice, cache().returnKeyLabel));
        break;
    case StageTextChoice::kTextAlign:
        m_controller->setTextAlignment(stageTextSystemValue(choice, cache().textAlign));
        break;
    case StageTextChoice::kSoftKeyboardType:
        m_controller->setKeyboardType(stageTextSystemValue(choice, cache().softKeyboardType));
        break;
    case StageTextChoice::kAutoCapitalize:
        m_controller->setAutocapitalizationType(stageTextSystemValue(choice, cache().autoCapitalize));
        break;
    }
}

void CTStageText::setViewPort(const WebViewPort& port)
{
    // The port is stored even when it cannot be applied yet; attachToStage passes the stored one
    // in again.
    storeViewPort(port);
    if (!m_attached || !m_host || !m_host->hasStageView())
        return;
    // An unset view port leaves the control where it is (its edges are no rectangle).
    if (isStageTextPortSet(port))
        m_controller->updateViewPort(stageTextEditorRect(nativeViewFrame(*m_host, port, true)));
    double scaleX = 1;
    double scaleY = 1;
    m_host->stageScaleFactors(scaleX, scaleY);
    // Only the vertical factor counts for the font. The new scale must be stored before applyFont,
    // which reads it back through stageScale().
    if (scaleY != stageScale()) {
        setStageScale(scaleY);
        applyFont();
    }
    // Completion is also reported for an unset port, but not when the early return above was
    // taken.
    if (CoreStageTextClient* target = client())
        target->complete();
}

void CTStageText::attachToStage()
{
    // Both steps must come before setViewPort: it does nothing while m_attached is false, and the
    // control should be on the stage when it is placed.
    m_attached = true;
    m_controller->setStage(m_host);
    setViewPort(viewPort());
}

void CTStageText::detachFromStage()
{
    m_controller->setStage(nullptr);
    m_attached = false;
}

bool CTStageText::drawViewPortToBitmapData(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords)
{
    const double s = m_host ? m_host->screenScale() : 1;
    StageTextRenderRecord context;
    // Screen scale 2 and stage scale 0.5 give 4, with -4 for y. A stage scale of 0 would divide by
    // zero, so the screen scale is used alone.
    context.scaleX = stageScale() != 0 ? s / stageScale() : s;
    context.scaleY = -context.scaleX;
    std::optional<host::DrawingContext> target;
    if (pixels && width > 0 && height > 0)
        target.emplace(pixels, width, height, rowWords);
    m_controller->renderInContext(context, target ? &*target : nullptr);
    // The record is kept even when there was no usable bitmap; the result then is false.
    m_lastRender = context;
    return target.has_value();
}

void CTStageText::restrictChanged()
{
    // The new map replaces and frees the old one; shouldChange applies it from the next edit on,
    // and text already in the control is not filtered again.
    m_controller->setRestrictMap(std::make_unique<RestrictMap>(restrictText(), hasRestrict()));
}

void CTStageText::editingBegan()
{
    // The client is fetched anew for each report, as clearClient may have removed it; the report
    // is then dropped.
    if (CoreStageTextClient* target = client())
        target->focusIn(true);
}

void CTStageText::editingEnded()
{
    if (CoreStageTextClient* target = client())
        target->focusIn(false);
}

void CTStageText::textChanged()
{
    if (CoreStageTextClient* target = client())
        target->change();
}

bool CTStageText::dispatchSoftKeyboardActivating()
{
    CoreStageTextClient* target = client();
    return target && target->softKeyboardActivating();
}

void CTStageText::softKeyboardShown(const WebViewPort& keyboard)
{
    if (CoreStageTextClient* target = client())
        target->softKeyboardActivate(keyboard);
}

void CTStageText::softKeyboardHidden(const char* triggerType)
{
    if (CoreStageTextClient* target = client())
        target->softKeyboardDeactivate(triggerType);
}

bool CTStageText::returnKeyPrevented()
{
    CoreStageTextClient* target = client();
    if (!target)
        return false;
    const bool downPrevented = target->keyEvent(kStageTextEnterKey, kStageTextEnterKey, true);
    // Kept apart from the key-down result so that the key-up is sent even when the key-down was
    // prevented; joining both calls with || would skip it.
    const bool upPrevented = target->keyEvent(kStageTextEnterKey, kStageTextEnterKey, false);
    return downPrevented || upPrevented;
}

uint32_t CTStageText::compatibilityFlags()
{
    CoreStageTextClient* target = client();
    return target ? target->compatibilityFlags() : 0;
}

} // namespace tapestry
