// The natives of lumen.display::NativeWindow: the window's initialisation, which gives the first
// window of a VM core the player's main display list, checks any later window's render mode and
// privilege and makes it a display list of its own, links the window with the Stage of its display
// list and has the player's window factory make its platform window.

#include "runtime/api/natives/WindowObject.h"

#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowInitOptions.h"
#include "generated/api/ApiLibrary/Ids/SecurityPrivilege.h"
#include "generated/api/ApiLibrary/NativeWindow.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/WindowInitOptionsObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/FileObject.h"
#include "runtime/services/Window.h"
#include "runtime/stage/WindowDisplay.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

namespace tapestry {

// The privilege name is looked up once, when the class object is made, and kept for the checks in
// WindowObject::initialise.
WindowClass::WindowClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
    mvmplus::String* privilege = nullptr;
    if (mvmplus::ClassClosure* privileges
        = PlayerToplevel::of(this)->apiClass(mvmplus::api::ClassNumber::SecurityPrivilege)) {
        mvmplus::Atom value = toplevel()->getPublicProperty(privileges->toAtom(), "WINDOW");
        if (mvmplus::atomIsString(value))
            privilege = mvmplus::atomString(value);
    }
    // Used when the SecurityPrivilege class is absent or its WINDOW property is not a string.
    if (!privilege)
        privilege = core()->internConstantString("window");
    // The slot is a plain pointer, so it needs a counted store here, the matching release in the
    // destructor and a mark of its own in gcTrace.
    tbgc::gcStoreCountedRefAt(&m_privilege, reinterpret_cast<uintptr_t>(privilege));
}

WindowClass::~WindowClass() { tbgc::gcReleaseSlot(&m_privilege); }

bool WindowClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_privilege);
    return ApiClassObject::gcTrace(gc, cursor);
}

WindowObject::WindowObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

WindowObject::~WindowObject()
{
    // The platform window outlives this object while the player lives: it no longer reports here.
    if (Window* window = platformWindow()) {
        // The callback captures this object's address, so it must be gone from the platform window
        // before the object is. When the player is no longer alive, platformWindow() gives null
        // and nothing is touched.
        if (m_hearsClosed)
            window->setClosedCallback(nullptr);
        // The target is cleared only while it is still this object, so a target set by someone
        // else stays.
        if (window->eventTarget() == this)
            window->setEventTarget(nullptr);
    }
    m_platformWindow = nullptr;
    m_displayList = nullptr;
    m_stage = nullptr;
    m_ownedWindows = nullptr;
}

bool WindowObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_stage.get());
        gc->markObject(m_ownedWindows.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

WindowObject* WindowObject::makeShellWindow(PlayerToplevel* toplevel, const WindowOptionsRecord& options)
{
    mvmplus::ClassClosure* optionsClass = toplevel->apiClass(mvmplus::api::ClassNumber::NativeWindowInitOptions);
    mvmplus::ClassClosure* windowClass = toplevel->apiClass(mvmplus::api::ClassNumber::NativeWindow);
    if (!optionsClass || !windowClass)
        return nullptr;
    // Slot 0 is the receiver, here the class itself, and is not counted: 0 arguments for the
    // options, then 1 for the window with the options in slot 1.
    mvmplus::Atom self[1] = { optionsClass->toAtom() };
    auto* initOptions = dynamic_cast<WindowInitOptionsObject*>(mvmplus::atomObject(optionsClass->construct(0, self)));
    if (!initOptions)
        return nullptr;
    *initOptions->m_options = options;
    // The caller's options have been copied into the record the new object already had, so later
    // changes to the caller's copy do not reach this window.
    mvmplus::Atom argv[2] = { windowClass->toAtom(), initOptions->toAtom() };
    return dynamic_cast<WindowObject*>(mvmplus::atomObject(windowClass->construct(1, argv)));
}

// The member is a raw pointer, and the weak liveness token guards it: once the player is gone it
// is not handed out. Before the initialisation the token is empty and counts as expired, so the
// answer is null then too.
Window* WindowObject::platformWindow() const { return m_playerAlive.expired() ? nullptr : m_platformWindow; }

StageObject* WindowObject::stage() const { return static_cast<StageObject*>(m_stage.get()); }

void WindowObject::setTitle(mvmplus::String* title)
{
    Window* window = platformWindow();
    if (!window)
        return;
    std::u16string units;
    if (title) {
        mvmplus::Utf16StringBuffer buffer(title);
        units.assign(buffer.data(), static_cast<size_t>(buffer.length()));
    }
    window->setTitle(units);
}

void WindowObject::activate()
{
    if (Window* window = platformWindow())
        window->activate();
}

bool WindowObject::isActive()
{
    Window* window = platformWindow();
    return window && window->isActive();
}

bool WindowObject::isClosed()
{
    Window* window = platformWindow();
    // A missing platform window counts as closed. close() relies on this: after isClosed() has
    // said no, it uses the pointer without a further check.
    return !window || window->isClosed();
}

bool WindowObject::dispatchClosing()
{
    return dispatchSimpleEvent(core()->internConstantString("closing"), false, true);
}

void WindowObject::close()
{
    if (isClosed())
        return;
    platformWindow()->requestClose();
}

bool WindowObject::windowClosing(bool cancelable)
{
    return dispatchSimpleEvent(core()->internConstantString("closing"), false, cancelable);
}

void WindowObject::dispatchClose() { dispatchSimpleEvent(core()->internConstantString("close"), false, false); }

void WindowObject::releaseOwnDisplay()
{
    CorePlayer* player = m_playerAlive.expired() ? nullptr : PlayerMvmCore::corePlayerFromObject(this);
    DisplayList* list = m_displayList;
    if (!player || !list)
        return;
    const std::vector<std::unique_ptr<PlayerDisplay>>& displays = player->windowDisplays();
    // Only lists found among the player's window displays belong to a later window. The main list
    // is not among them, so the first window leaves here.
    if (std::none_of(displays.begin(), displays.end(),
            [list](const std::unique_ptr<PlayerDisplay>& display) { return display->displayList() == list; }))
        return;
    // Script may still hold the Stage: it answers as a stage of no list before the list goes.
    if (StageObject* own = stage(); own && own->stageDisplayList() == list)
        own->unbindDisplayList();
    // The pointer is cleared before the player releases the display, so displayList() never gives
    // out a list that has gone. A second call then finds null and returns.
    m_displayList = nullptr;
    player->releaseWindowDisplay(list);
}

void WindowObject::platformWindowClosed()
{
    // The display goes first, so by the time the dispatch hears of the closing, a later window
    // already answers with a null display list.
    releaseOwnDisplay();
    if (ApiEventDispatch* dispatch
        = m_playerAlive.expired() ? nullptr : ApiEventDispatch::of(PlayerToplevel::of(this)->playerCore()))
        dispatch->windowClosed(*this);
}

void WindowObject::noteMoveListeners(mvmplus::String* type)
{
    mvmplus::String* move = core()->internConstantString("move");
    mvmplus::String* moving = core()->internConstantString("moving");
    // The comparison is by pointer, so the type must be an interned string.
    if (type != move && type != moving)
        return;
    // The answer is worked out afresh from both event types: when a "move" listener goes while a
    // "moving" one remains, the platform window is still told true.
    if (Window* window = platformWindow())
        window->setListensForMoves(hasOwnListener(move) || hasOwnListener(moving));
}

// The steps run in a fixed order: choose the display list, bind a Stage to it, make the vector of
// owned windows, then have the player make the platform window. Errors for a later window's
// options, render mode or privilege come before its display is made.
void WindowObject::initialise(WindowInitOptionsObject* options, bool initialWindow)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    PlayerMvmCore* playerCore = toplevel->playerCore();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    ApiEventDispatch* dispatch = ApiEventDispatch::of(playerCore);

    DisplayList* mainList = player ? player->mainDisplayList() : nullptr;
    DisplayList* list = nullptr;
    // A core without an event dispatch is treated like one whose first window is being made: it
    // gets the main list, but no Stage, since that needs the dispatch.
    if (!dispatch || !dispatch->windowInitialised()) {
        // The first window of the VM core shows the player's main display list.
        if (dispatch)
            dispatch->markWindowInitialised();
        list = mainList;
    } else {
        // A window flagged as initial that is not the first stops here. It has no display list and
        // no platform window, so it reports itself as closed.
        if (initialWindow)
            return;
        // The options are read below, so a missing record is refused before that.
        if (!options)
            toplevel->throwArgumentError(mvmplus::kErrorNullParameter, "initOptions");
        // Only GPU against not GPU is compared, so the other modes are all accepted by a player
        // that does not render on the GPU. Having no player counts as not rendering on the GPU.
        bool wantsGpu = options->m_options->renderMode == WindowOptionsRecord::RenderGpu;
        bool rendersOnGpu = player && player->getRenderMode() == CorePlayer::RenderGpu;
        if (wantsGpu != rendersOnGpu)
            toplevel->throwPlayerError(
                mvmplus::kClassIllegalOperationError, mvmplus::kErrorInvalidArgumentValue, { "renderMode" });
        // The privilege text comes from the class object, with "window" as the fallback when the
        // class or its string is missing. The result is dealt with before a display is made.
        auto* cls = static_cast<WindowClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::NativeWindow));
        FileNativeEnvironment environment(this);
        takeFileResult(this,
            checkPrivilege(environment.privileges(),
                cls && cls->privilege() ? mvmplus::utf8Text(cls->privilege()) : std::string("window")));
        // A later window shows a display list of its own, bound to a new root movie and known to
        // the player's display-list manager; the player keeps it.
        if (player) {
            // The list pointer is taken before the display is moved to the player, which owns it
            // from then on. releaseOwnDisplay later finds the display by this same pointer.
            auto display = std::make_unique<WindowDisplay>(*player);
            list = display->displayList();
            player->addWindowDisplay(std::move(display));
        }
    }

    if (list && dispatch) {
        // Window and Stage are linked both ways: the window holds the Stage for the collector, and
        // the Stage is given its window.
        if (auto* stage = dynamic_cast<StageObject*>(dispatch->createStageObject(toplevel, list))) {
            m_stage = stage;
            stage->setNativeWindow(this);
        }
    }
    mvmplus::Atom windowClass = toplevel->apiClass(mvmplus::api::ClassNumber::NativeWindow)->toAtom();
    // Applying the NativeWindow class to the generic Vector class gives Vector.<NativeWindow>,
    // whose new empty instance holds the owned windows.
    mvmplus::Atom vectorClass = toplevel->builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &windowClass);
    m_ownedWindows = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();

    // A later window has passed this check already; for the first window it is the only one.
    if (!options)
        toplevel->throwArgumentError(mvmplus::kErrorNullParameter, "initOptions");
    m_displayList = list;
    if (player) {
        // The liveness token has to be stored along with the pointer, as platformWindow() answers
        // null without it. The platform window itself may be null, hence the checks below.
        m_playerAlive = player->liveness();
        m_platformWindow = player->createPlatformWindow(this, options->m_options, list);
        if (m_platformWindow)
            m_platformWindow->setEventTarget(this);
        // The window-closed steps once the platform window has closed.
        if (m_platformWindow) {
            // Tells the destructor that a callback holding this object's address was set and has
            // to be removed.
            m_hearsClosed = true;
            m_platformWindow->setClosedCallback([this](Window&) { platformWindowClosed(); });
        }
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

void NativeWindow__init(
    tapestry::WindowObject* self, tapestry::WindowInitOptionsObject* initOptions, bool fromConstructor)
{
    self->initialise(initOptions, fromConstructor);
}

} // namespace mvmplus::api::native
