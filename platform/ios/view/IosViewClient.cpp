/*
 * Bridges the player's view and the iOS stage view. Requests to turn or go full screen go to the
 * stage view's root controller where there is one, else to the stage view itself, and sizes come
 * back converted from points to pixels. Text focus goes to a text-edit controller, which reaches
 * the player again through EditHost, while text fields see that controller through NativeInput. A
 * display is made here, given to the stage view once it has initialised, then handed to the
 * caller, whose release of it comes back through displayReleased(). GL displays read their
 * settings and the view's state through two small adapters that the client holds.
 */
#include "platform/ios/view/IosViewClient.h"

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTPlayerConfiguration.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTStageViewController.h"
#include "platform/ios/view/CTStandaloneViewController.h"
#include "platform/ios/view/TextEditController.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LumenKey.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/render/gpu/ScreenContext.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/VideoPlane.h"
#include "runtime/stage/View.h"
#include "runtime/text/NativeTextInput.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace tapestry {

namespace {

constexpr uint16_t kPasswordMask = 0x25CF;
// From this content version on, a requested aspect ratio leaves a matching turn under way alone.
constexpr int32_t kPendingTurnVersion = 21;

// A null first string equals nothing, so a name passed in from outside needs no check of its own;
// the second must be a real string.
bool equals(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Truncates to whole pixels: 160.3 points at scale 2 are 320.6, which gives 320.
int32_t toPixels(double points, float scale)
{
    double pixels = points * scale;
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative sizes.
    if (!(pixels > 0))
        return 0;
    // Saturates before the cast, because converting a double beyond the int32_t range is
    // undefined.
    return pixels >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(pixels);
}

// The distance from low to high, kept within 0 and the largest int32_t. A reversed pair gives 0,
// which callers see as an empty size.
int32_t span(int32_t low, int32_t high)
{
    // Subtracts in 64 bits: from -2000000000 to 2000000000 is 4000000000, which would overflow
    // int32_t before the clamp could act.
    int64_t width = static_cast<int64_t>(high) - low;
    return static_cast<int32_t>(std::clamp<int64_t>(width, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

// The player's side of the native editor: the field the player focused, its soft-keyboard events and
// the stage's keyboard rectangle through the view, key 13 through the view's key entries.
class IosViewClient::EditHost final : public TextEditHost {
public:
    // Holds a reference to the client and a plain pointer to the view, which may be null; the
    // methods that go through the view check it first.
    EditHost(IosViewClient& client, View* view)
        : m_client(client)
        , m_view(view)
    {
    }
    // Answers through the weak engine reference, so it turns null by itself once the engine is
    // gone.
    RichEdit* focusedEditText() override { return m_client.m_focusedEngine.get(); }
    bool isFullScreen() override { return m_client.isFullScreen(); }
    bool isInteractiveFullScreen() override { return m_client.isInteractiveFullScreen(); }
    bool dispatchSoftKeyboardEvent(const char* type, bool, const char* trigger) override
    {
        if (!m_view || !type)
            return false;
        int32_t kind = -1;
        if (std::strcmp(type, "softKeyboardDeactivate") == 0)
            kind = 0;
        else if (std::strcmp(type, "softKeyboardActivate") == 0)
            kind = 1;
        else if (std::strcmp(type, "softKeyboardActivating") == 0)
            kind = 2;
        // The rectangle last stored by setSoftKeyboardRect() goes out as position and size. Edges
        // of 0 to 640 across and 528 to 960 down are sent as 0, 528, 640, 432; an empty rectangle
        // is sent as four zeros.
        const SRECT& r = m_keyboardRect;
        const bool empty = r.isEmpty();
        return m_view->dispatchSoftKeyboardEvent(kind, empty ? 0 : r.xmin, empty ? 0 : r.ymin,
            empty ? 0 : span(r.xmin, r.xmax), empty ? 0 : span(r.ymin, r.ymax), equals(trigger, "userTriggered"));
    }
    // Kept for the activation event that follows, which sets the stage's rectangle.
    void setSoftKeyboardRect(const SRECT& pixels) override { m_keyboardRect = pixels; }
    void sendReturnKey() override
    {
        if (!m_view)
            return;
        // The key goes down and up in one call, so the view is not left with the key held.
        LumenKey key = LumenKey::special(LumenKey::Enter);
        m_view->onKeyDown(key);
        m_view->onKeyUp(key);
    }
    void clearTextFocus() override
    {
        // The field pointer and the engine reference are dropped together before the display list
        // is told, so a question about the focus during that call already finds none.
        m_client.m_focusedField = nullptr;
        m_client.m_focusedEngine = nullptr;
        if (DisplayList* list = m_view ? m_view->displayList() : nullptr)
            list->setTextFocus(nullptr, true);
    }
    SRECT fieldGlobalBounds(RichEdit* field) override { return field->bounds(); }
    int32_t playerContentVersion() override
    {
        CorePlayer* player = m_view ? m_view->player() : nullptr;
        // Without a player the version reads as 10, not 0.
        return player ? player->getContentVersion() : 10;
    }
    void invalidateField(RichEdit* field) override
    {
        // The redraw goes to the field's host; a null field, or one without a host, is skipped.
        if (TextFieldHost* host = field ? field->fieldHost() : nullptr)
            host->redrawOwner();
    }

private:
    IosViewClient& m_client;
    View* m_view;
    SRECT m_keyboardRect = SRECT::empty();
};

// The controller's editor as the fields of the player's display list ask of it.
class IosViewClient::NativeInput final : public NativeTextInput {
public:
    explicit NativeInput(TextEditController& controller)
        : m_controller(controller)
    {
    }
    bool editorActive() override { return m_controller.isEditing(); }
    bool editsField(const RichEdit* field) override { return field && m_controller.editedField() == field; }
    void editRect(const RichEdit* field, const SRECT& stageBounds) override
    {
        // The cast is there because the controller's method takes a plain pointer while the field
        // arrives as const.
        m_controller.onEditTextGlobalBoundsChanged(const_cast<RichEdit*>(field), stageBounds);
    }

private:
    TextEditController& m_controller;
};

// The controller is given raw pointers to the edit host, the keyboard and the stage controller.
// The class declares those three before it, so they are built first and destroyed after it; that
// declaration order has to stay. Without an active descriptor the keyboard behaviour is "pan".
IosViewClient::IosViewClient(View* view, CTStageView* stageView, GLDisplayOffer gl)
    : ViewClient(view)
    , m_stageView(stageView)
    , m_gl(std::move(gl))
    , m_editHost(std::make_unique<EditHost>(*this, view))
    // A keyboard of the phone's size (216 points over a 480-point portrait view).
    , m_keyboard(std::make_unique<host::HostSoftKeyboard>(host::EditorRect { 0, 264, 320, 216 }))
    , m_stageController(std::make_unique<CTStageViewController>())
    , m_controller(std::make_unique<TextEditController>(stageView, m_editHost.get(), m_keyboard.get(),
          m_stageController.get(),
          CTAppDescriptor::activeDescriptor() ? CTAppDescriptor::activeDescriptor()->softKeyboardBehavior() : "pan"))
    , m_nativeInput(std::make_unique<NativeInput>(*m_controller))
{
    m_interactiveFullScreen = true;
    m_controller->setScreen(CTUtilities::scale(), { 0, 0, 320, 480 });
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    const char* aspectRatio = "any";
    // Portrait is asked first, so it wins for a descriptor that wants both.
    if (descriptor && descriptor->wantsPortrait())
        aspectRatio = "portrait";
    else if (descriptor && descriptor->wantsLandscape())
        aspectRatio = "landscape";
    setAspectRatio(aspectRatio);
    setAutoOrients(descriptor && descriptor->autoOrients());
    // The stage view asks the editor about the keyboard's area for the touches' web-view rule,
    // through a cell this client empties when it goes (the stage view may outlive it).
    m_keyboardAreaCell = std::make_shared<TextEditController*>(m_controller.get());
    if (stageView) {
        // The lambda captures the shared cell and not the client, so the cell lives as long as the
        // stage view keeps the test. With the cell empty the answer is false.
        stageView->setSoftKeyboardAreaTest([cell = m_keyboardAreaCell](double x, double y) {
            return *cell && (*cell)->isTouchPointInsideSoftKeyboardViewArea(x, y);
        });
    }
}

// The body runs before the members are destroyed, so the cell is already empty by the time the
// controller goes.
IosViewClient::~IosViewClient() { *m_keyboardAreaCell = nullptr; }

void IosViewClient::onFocusEditText(NodeTextField* field)
{
    // The focus is stored before the controller hears of it, so that EditHost::focusedEditText()
    // already answers with the new engine if the controller asks during the call. A null field
    // clears both members.
    m_focusedField = field;
    m_focusedEngine = field ? field->editEngine() : nullptr;
    m_controller->onFocusEditText(field);
}

NativeTextInput* IosViewClient::nativeTextInput() { return m_nativeInput.get(); }

// Does nothing here: the bounds reach the controller through NativeInput::editRect(), which names
// the field by its engine.
void IosViewClient::onEditTextGlobalBoundsChanged(NodeTextField*, const SRECT&) { }

bool IosViewClient::editTextNeedsNewGlobalBounds(NodeTextField*) { return false; }

void IosViewClient::onEditTextSelectionChanged(NodeTextField*) { }

bool IosViewClient::isSoftKeyboardActive() { return m_controller->isKeyboardActive(); }

bool IosViewClient::classicKeyboardActive() const { return m_controller->isKeyboardActive(); }

bool IosViewClient::activateSoftKeyboard() { return m_controller->showSoftKeyboard(true); }

bool IosViewClient::deactivateSoftKeyboard()
{
    // The result tells whether the controller's keyboard state changed. The stage view is asked to
    // end editing in either case, and that does not alter the result.
    bool changed = m_controller->showSoftKeyboard(false);
    if (m_stageView)
        m_stageView->endEditing(true);
    return changed;
}

// Overwrites in place and keeps the length, one mask for each 16-bit unit, so a character stored
// as a surrogate pair shows two. A null buffer or a count of zero or less changes nothing.
void IosViewClient::maskPasswordText(uint16_t* characters, int32_t count)
{
    for (int32_t i = 0; characters && i < count; ++i)
        characters[i] = kPasswordMask;
}

bool IosViewClient::isFullScreen() { return m_stageView && m_stageView->isFullScreen(); }

void IosViewClient::setFullScreen(bool on, bool interactive)
{
    // Stored before anything is switched, so isInteractiveFullScreen() is up to date during the
    // change, and stored even when the full-screen state stays as it is.
    m_interactiveFullScreen = interactive;
    // A root controller receives each request as it comes; the comparison with the present state
    // is made for a stage view without one.
    if (CTStandaloneViewController* controller = m_stageView ? m_stageView->rootController() : nullptr)
        controller->setFullScreen(on);
    else if (m_stageView && on != isFullScreen())
        m_stageView->setFullScreen(on);
}

// Needs a stage view: the pointer is used unchecked, and both callers test it beforehand.
void IosViewClient::turnTo(int32_t orientation)
{
    if (CTStandaloneViewController* controller = m_stageView->rootController())
        controller->setOrientation(orientation);
    else
        m_stageView->setOrientation(orientation);
}

const char* IosViewClient::stageOrientationName(int32_t interfaceOrientation)
{
    switch (interfaceOrientation) {
    case 0:
        return "unknown";
    case 2:
        return "upsideDown";
    case 3:
        return "rotatedRight";
    case 4:
        return "rotatedLeft";
    // Orientation 1 ends here, and so does a number outside 0 to 4.
    default:
        return "default";
    }
}

const char* IosViewClient::deviceOrientationName(int32_t deviceOrientation)
{
    // The device's landscape left is the interface's landscape right.
    switch (deviceOrientation) {
    case 0:
        return "unknown";
    case 2:
        return "upsideDown";
    case 3:
        return "rotatedLeft";
    case 4:
        return "rotatedRight";
    default:
        return "default";
    }
}

// The reverse of stageOrientationName() for 1 to 4: "rotatedLeft" gives 4, and 4 gives
// "rotatedLeft" again. A null or unknown name gives 0. Names from deviceOrientationName() fit too,
// since that function has already swapped left and right.
int32_t IosViewClient::interfaceOrientationOf(const char* name)
{
    if (equals(name, "default"))
        return 1;
    if (equals(name, "rotatedLeft"))
        return 4;
    if (equals(name, "rotatedRight"))
        return 3;
    if (equals(name, "upsideDown"))
        return 2;
    return 0;
}

const char* IosViewClient::getOrientation()
{
    return stageOrientationName(m_stageView ? m_stageView->orientation() : 0);
}

void IosViewClient::setOrientation(const char* orientation)
{
    if (m_stageView)
        turnTo(interfaceOrientationOf(orientation));
}

void IosViewClient::setAspectRatio(const char* aspectRatio)
{
    if (!m_stageView)
        return;
    CorePlayer* player = m_view ? m_view->player() : nullptr;
    // Without a player the version is 0, which is below kPendingTurnVersion, so a portrait or
    // landscape request then turns the stage whatever is pending.
    int32_t version = player ? player->getContentVersion() : 0;
    CTStandaloneViewController* controller = m_stageView->rootController();
    // Read before the new ratio is passed on, so that it describes the turn under way before this
    // request and not one the request may cause.
    int32_t pending = controller ? controller->pendingOrientation() : m_stageView->pendingOrientation();
    int32_t ratio = equals(aspectRatio, "portrait") ? 1 : equals(aspectRatio, "landscape") ? 2 : 3;
    m_stageView->setAspectRatio(ratio);
    if (controller)
        controller->setAspectRatio(ratio);
    // At version 21 or later a portrait request turns to 1 while a turn to 3 or 4 is pending. With
    // 1 or 2 pending the stage is already on its way to portrait and is left alone, so an
    // upside-down turn is not pulled back to 1. Landscape mirrors this and turns to 3.
    if (ratio == 1 && (version < kPendingTurnVersion || pending == 3 || pending == 4))
        turnTo(1);
    else if (ratio == 2 && (version < kPendingTurnVersion || pending == 1 || pending == 2))
        turnTo(3);
}

const char* IosViewClient::getDeviceOrientation() { return deviceOrientationName(CTUtilities::deviceOrientation()); }

bool IosViewClient::getAutoOrients() { return m_stageView && m_stageView->autoOrients(); }

void IosViewClient::setAutoOrients(bool on)
{
    if (!m_stageView)
        return;
    // The stage view and its root controller each hold the setting, so both are told;
    // getAutoOrients() reads the stage view's.
    m_stageView->setAutoOrients(on);
    if (CTStandaloneViewController* controller = m_stageView->rootController())
        controller->setAutoOrients(on);
}

std::vector<std::string> IosViewClient::getSupportedOrientations()
{
    return { "default", "rotatedLeft", "rotatedRight", "upsideDown" };
}

void IosViewClient::requestDisplayUpdate()
{
    if (m_view)
        m_view->createOrResizeDisplay(true);
}

void IosViewClient::requestPaint()
{
    if (m_view)
        m_view->createOrResizeDisplay(true);
}

bool IosViewClient::paintRequested()
{
    if (m_firstPaintTaken)
        return false;
    m_firstPaintTaken = true;
    return true;
}

// The result starts at 0, 0 in both cases, so the right and bottom edges are the width and height.
// A content of 320 by 480 points at scale 2 gives 640 by 960.
void IosViewClient::getClientSize(SRECT& out)
{
    out = { 0, 0, 0, 0 };
    if (m_stageView) {
        float scale = CTUtilities::scale();
        out.xmax = toPixels(m_stageView->contentWidth(), scale);
        out.ymax = toPixels(m_stageView->contentHeight(), scale);
    }
    DisplayList* displayList = m_view ? m_view->displayList() : nullptr;
    // Replaces the size worked out above, and needs full screen as well as a non-empty source. A
    // source from 100 to 740 and 50 to 530 gives 640 by 480; its offset is dropped.
    if (isFullScreen() && displayList && !displayList->fullScreenSourceRect().isEmpty()) {
        const SRECT& source = displayList->fullScreenSourceRect();
        out = { 0, span(source.xmin, source.xmax), 0, span(source.ymin, source.ymax) };
    }
}

// The rectangle is not used: the stage view as a whole is marked for redisplay.
void IosViewClient::invalidateDisplay(const SRECT&)
{
    if (m_stageView)
        m_stageView->setNeedsDisplay();
}

// Gives the content size even in full screen, where getClientSize() may answer with the source
// rectangle instead. Without a stage view both the origin and the size are zero.
void IosViewClient::getScreenSize(int32_t (&origin)[2], SRECT& out)
{
    origin[0] = 0;
    origin[1] = 0;
    out = { 0, 0, 0, 0 };
    if (!m_stageView)
        return;
    float scale = CTUtilities::scale();
    out.xmax = toPixels(m_stageView->contentWidth(), scale);
    out.ymax = toPixels(m_stageView->contentHeight(), scale);
}

bool IosViewClient::isGpuRenderMode() const
{
    // Without a view the mode counts as RenderAuto, which is not a GPU mode.
    int32_t mode = m_view ? m_view->renderMode() : CorePlayer::RenderAuto;
    return mode == CorePlayer::RenderGpu || mode == CorePlayer::RenderDirect;
}

bool IosViewClient::SurfaceSettingsSource::surfaceSettings(SurfaceSettings& settings)
{
    SRECT size { 0, 0, 0, 0 };
    m_client.getClientSize(size);
    // An empty client size refuses the settings, and the caller's structure is left as it was.
    if (size.xmax - size.xmin < 1 || size.ymax - size.ymin < 1)
        return false;
    const bool gpu = m_client.m_gl.engineType == 3;
    // Starts from a default structure, so a field not set below does not keep a value from an
    // earlier request.
    settings = SurfaceSettings {};
    settings.view = m_client.m_stageView;
    settings.width = size.xmax - size.xmin;
    settings.height = size.ymax - size.ymin;
    settings.presents = 1;
    // The view's full-screen answer and the player's depth-and-stencil choice.
    settings.renderer = m_client.isFullScreen() ? 1 : 0;
    settings.redBits = settings.greenBits = settings.blueBits = settings.alphaBits = 8;
    CorePlayer* player = m_client.view() ? m_client.view()->player() : nullptr;
    settings.spare = player && player->depthAndStencil() ? 1 : 0;
    // These three are granted together, and just to the GPU engine, type 3.
    settings.retainedAllowed = settings.screenMultisample = settings.screenCoverage = gpu ? 1 : 0;
    return true;
}

bool IosViewClient::ViewDisplayHost::stageColour(int32_t& colour)
{
    DisplayList* list = m_client.view() ? m_client.view()->displayList() : nullptr;
    if (!list)
        return false;
    // Keeps the low 24 bits: 0xFF336699 becomes 0x336699.
    colour = list->backgroundColor() & 0xffffff;
    return true;
}

int32_t IosViewClient::ViewDisplayHost::viewMode() { return m_client.view() ? m_client.view()->renderMode() : 0; }

int32_t IosViewClient::ViewDisplayHost::supersampleFactor()
{
    DisplayList* list = m_client.view() ? m_client.view()->displayList() : nullptr;
    return list ? DisplayList::getRasterScale(list) : 1;
}

// Looked up again at each call and not kept, so a player that has gone or changed is noticed. It
// is null without a view or a player.
TelemetrySink* IosViewClient::ViewDisplayHost::sink() const
{
    CorePlayer* player = m_client.view() ? m_client.view()->player() : nullptr;
    return player ? player->telemetry() : nullptr;
}

void IosViewClient::ViewDisplayHost::gpuFailure()
{
    if (CorePlayer* player = m_client.view() ? m_client.view()->player() : nullptr)
        player->reportGpuOutOfMemory();
}

void IosViewClient::ViewDisplayHost::dropGpuObjects()
{
    if (View* view = m_client.view())
        view->dropGLStagePlane();
}

bool IosViewClient::ViewDisplayHost::playerShuttingDown()
{
    CorePlayer* player = m_client.view() ? m_client.view()->player() : nullptr;
    // Without a player the answer is false, the same as for one that is still running.
    return player && (player->isClosing() || player->isClosed());
}

bool IosViewClient::ViewDisplayHost::wantsDepthStencil()
{
    CorePlayer* player = m_client.view() ? m_client.view()->player() : nullptr;
    return player && player->depthAndStencil();
}

bool IosViewClient::ViewDisplayHost::telemetryActive()
{
    TelemetrySink* telemetry = sink();
    return telemetry && telemetry->enabled;
}

void IosViewClient::ViewDisplayHost::openSpan(const char* name)
{
    TelemetrySink* telemetry = sink();
    if (!telemetry || !name)
        return;
    // The name is kept as a pointer, not copied, so the string has to live until its span is
    // closed. The span is recorded, and the depth raised, even while telemetry is off, so that the
    // matching closeSpan() finds it if telemetry was switched on or off in between.
    m_spans.push_back({ name, telemetry->enabled ? telemetry->currentTime() : 0 });
    ++telemetry->spanDepth;
}

void IosViewClient::ViewDisplayHost::closeSpan(const char* name)
{
    TelemetrySink* telemetry = sink();
    if (!telemetry || !name)
        return;
    // The innermost span of that name; a name never opened closes nothing.
    auto open = std::find_if(
        m_spans.rbegin(), m_spans.rend(), [name](const OpenSpan& span) { return std::strcmp(span.name, name) == 0; });
    if (open == m_spans.rend())
        return;
    // Copied out first, because the erase on the next line destroys the entry that is still to be
    // reported.
    const OpenSpan span = *open;
    // A reverse iterator's base() is one element past the one it names, so the step to next is
    // what hits the right entry. With spans a, b, a, closing a removes the third and leaves a, b.
    m_spans.erase(std::next(open).base());
    if (telemetry->enabled)
        telemetry->reportSpan(span.name, span.start, false, 0);
    // The depth is lowered whether or not the span was reported, matching openSpan(), and it does
    // not fall below zero.
    if (telemetry->spanDepth >= 1)
        --telemetry->spanDepth;
}

void IosViewClient::ViewDisplayHost::stringMetric(const char* name, const std::string& value)
{
    TelemetrySink* telemetry = sink();
    if (telemetry && telemetry->enabled && name)
        telemetry->reportEvent(name, value.c_str());
}

std::vector<SRECT> IosViewClient::ViewDisplayHost::dirtyRects()
{
    View* view = m_client.view();
    return view ? view->paintedRects() : std::vector<SRECT> {};
}

void IosViewClient::ViewDisplayHost::invalidateRect(const SRECT& rect, bool checkStage)
{
    View* view = m_client.view();
    DisplayList* list = view ? view->displayList() : nullptr;
    // The display list is required even without checkStage, though the rectangle itself goes
    // through the view.
    if (!list || (checkStage && !list->getRoot()))
        return;
    view->invalidatePixels(rect);
}

bool IosViewClient::ViewDisplayHost::stageRects(SRECT& screen, SRECT& stage)
{
    View* view = m_client.view();
    DisplayContext* display = view ? view->displayContext() : nullptr;
    if (!display || !view->displayList())
        return false;
    screen = stage = SRECT { 0, display->surfaceWidth(), 0, display->surfaceHeight() };
    return true;
}

bool IosViewClient::ViewDisplayHost::stageVideoHoles(std::vector<SRECT>& rects)
{
    View* view = m_client.view();
    DisplayList* list = view ? view->displayList() : nullptr;
    if (!list || !list->allowsStageVideoHoles())
        return false;
    const std::vector<StageVideoEntry*> videos = view->stageVideos();
    // The first video decides for all of them: if it has no plane, or its plane shows no frame, no
    // holes are cut. On each refusal the caller's vector keeps its contents, as it is cleared only
    // after the checks.
    const VideoPlane* first = videos.empty() ? nullptr : videos.front()->boundVideoPlane();
    if (!first || !first->isShowingFrame())
        return false;
    rects.clear();
    for (const StageVideoEntry* video : videos)
        rects.push_back(video->pixelRect());
    return true;
}

DisplayContext* IosViewClient::createDisplayContext(
    int32_t kind, int32_t, int32_t width, int32_t height, int32_t, int32_t)
{
    if (!m_stageView || width < 1 || height < 1)
        return nullptr;
    uint32_t pixelFormat = static_cast<uint32_t>(CTPlayerConfiguration::pixelFormat());
    if (m_gl.makeSurface) {
        std::unique_ptr<DisplayContext> display;
        // The surface keeps a pointer to m_surfaceSettings and the display one to m_glHost. Both
        // are members of this client, so a display made here depends on the client for its
        // callbacks.
        std::unique_ptr<GLPlatformSurface> surface = m_gl.makeSurface(&m_surfaceSettings);
        if (m_gl.engineType == 3)
            display = std::make_unique<GLGPUDisplayContext>(std::move(surface), &m_glHost, width, height);
        else if (m_gl.engineType == 4)
            display = std::make_unique<GLCPUDisplayContext>(std::move(surface), &m_glHost, width, height);
        else
            display = std::make_unique<ScreenContext>(std::move(surface), &m_glHost, width, height, pixelFormat);
        // Initialised before the stage view hears of it. On failure the unique_ptr destroys the
        // display, and the stage view keeps the context it had.
        if (!display->initialise())
            return nullptr;
        m_stageView->setDisplayContext(display.get());
        // Ownership passes to the caller, while the stage view holds a bare pointer; that is why
        // displayReleased() has to be called when the display goes.
        return display.release();
    }
    DisplayContext::Kind made = DisplayContext::Kind::CpuScreen;
    int32_t mode = m_view ? m_view->renderMode() : CorePlayer::RenderAuto;
    // Kind 1 is tested first, so it gives a direct display whatever the view's render mode is.
    if (kind == 1)
        made = DisplayContext::Kind::GpuDirect;
    else if (mode == CorePlayer::RenderGpu || mode == CorePlayer::RenderDirect)
        made = DisplayContext::Kind::GpuComposited;
    auto context = std::make_unique<MemoryDisplayContext>(made, width, height, pixelFormat);
    if (!context->initialise())
        return nullptr;
    m_stageView->setDisplayContext(context.get());
    return context.release();
}

void IosViewClient::displayReleased(DisplayContext* context)
{
    // The comparison matters when a display is replaced: once a new one has been set, the late
    // release of the old one must not take the new one away.
    if (m_stageView && m_stageView->displayContext() == context)
        m_stageView->setDisplayContext(nullptr);
}

DisplayContext* IosViewClient::createOffscreenContext(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    // The edges come as left, right, top, bottom, in pairs for span(), so a reversed pair gives a
    // size of 0. The stage view is not told of this context, and the caller owns it.
    auto context = std::make_unique<MemoryDisplayContext>(DisplayContext::Kind::Offscreen, span(left, right),
        span(top, bottom), static_cast<uint32_t>(CTPlayerConfiguration::pixelFormat()));
    if (!context->initialise())
        return nullptr;
    return context.release();
}

} // namespace tapestry
