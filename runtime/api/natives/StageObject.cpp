/*
 * Backs the script's Stage object with native code: StageObject joins a display list to a platform
 * adapter, and the Stage_ functions read and write settings through those two or through the
 * player. Many accessors call checkOwner first, which throws unless the running code may access
 * the stage's security context. Settings that affect layout are stored in the display list and
 * then applied by relayout. Vectors and rectangles handed to scripts are made on demand and kept
 * in traced members, so later reads can return the same object. StageObject::create must bind the
 * display list before the stage is used.
 */
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/TransformConversions.h"

#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/Stage3D.h"
#include "generated/api/ApiLibrary/Stage.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlatformStageAdapter.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/View.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tapestry {

namespace {

// The URL a sandbox message names for a context ("" without one).
std::string contextUrl(const SecurityContext* context)
{
    // Both a missing context and a null URL end up as an empty string, because building a
    // std::string from a null pointer is undefined.
    const char* url = context ? context->getFinalUrl() : nullptr;
    return url ? url : "";
}

// Gives the context of the code now running, or null without a player. checkOwner lets a null
// caller through, so calls made outside any script context pass.
SecurityContext* runningContext(DisplayObject* object)
{
    CorePlayer* player = object->player();
    return player ? player->securityContexts().current() : nullptr;
}

} // namespace

StageClass::~StageClass() = default;

PlatformStageAdapter* StageClass::platformStage()
{
    // The class keeps an adapter of its own, apart from those of stage instances, so static
    // properties work before a stage exists. It is made on the first call and reused afterwards.
    if (!m_platformStage)
        m_platformStage = PlatformStageAdapter::create(PlayerMvmCore::corePlayerFromClass(this));
    return m_platformStage.get();
}

StageObject::StageObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObjectContainer(vtable, delegate)
{
}

StageObject::~StageObject()
{
    m_stageVideoMaker.reset();
    m_softKeyboardRect = nullptr;
    m_nativeWindow = nullptr;
    m_platformStage.reset();
    m_displayList = nullptr;
}

// Marks the script objects this stage holds, so that they live as long as it does. A new member
// that holds a collected object needs a line here too. They are marked only at cursor 0, since a
// trace may be resumed with later cursors; the base class decides whether more steps follow.
bool StageObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_softKeyboardRect.get());
        gc->markObject(m_stageVideos.get());
        gc->markObject(m_stage3Ds.get());
        gc->markObject(m_nativeWindow.get());
    }
    return DisplayObjectContainer::gcTrace(gc, cursor);
}

// Gives null both for an atom that is no object and for an object of another class, so callers can
// pass any atom.
StageObject* StageObject::fromAtom(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<StageObject*>(mvmplus::atomObject(atom)) : nullptr;
}

StageObject* StageObject::create(PlayerToplevel* toplevel, DisplayList* displayList)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Stage);
    auto* vm = static_cast<PlayerMvmCore*>(toplevel->core());
    // The root node is parked in the core while the script object is constructed, since the
    // construction call has no parameter for it. It must be set before constructWith runs.
    vm->setPendingDisplayNode(displayList->getRoot());
    // Clearing in a destructor covers an exception thrown by the constructor as well as a normal
    // return; a node left pending could be taken up by the next display object made.
    struct ClearPending {
        PlayerMvmCore* vm;
        ~ClearPending() { vm->setPendingDisplayNode(nullptr); }
    } clearPending { vm };
    // The argument count passed below is 0 although the array has one entry: that entry is the
    // class itself in the receiver's place, not an argument.
    mvmplus::Atom argv[1] = { cls->toAtom() };
    StageObject* stage
        = fromAtom(cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<StageObject>, 0, argv));
    stage->bindDisplayList(displayList);
    return stage;
}

// Notes a context once, in order of first request, and ignores null. Requests from A, B and A
// again leave the list as A, B.
void StageObject::addInvalidatingContext(SecurityContext* context)
{
    if (context && std::find(m_invalidating.begin(), m_invalidating.end(), context) == m_invalidating.end())
        m_invalidating.push_back(context);
}

// Hands over the noted contexts and empties the list, so each request is answered once. Results
// are appended to out, and what out already holds stays.
void StageObject::takeInvalidatingContexts(std::vector<SecurityContext*>& out)
{
    CorePlayer* owner = player();
    for (SecurityContext* context : m_invalidating) {
        // A context may have left the player's table since it asked. Its pointer is only compared
        // with the table's entries here, not followed, so a stale one is dropped. Without a player
        // there is no table and all are dropped.
        const std::vector<SecurityContext*>* held = owner ? &owner->securityContexts().contexts() : nullptr;
        if (held && std::find(held->begin(), held->end(), context) != held->end())
            out.push_back(context);
    }
    m_invalidating.clear();
}

// Returns normally only when access is allowed, so callers can go straight on after it. A missing
// caller or owner context counts as allowed; otherwise a SecurityError naming both URLs is thrown.
void StageObject::checkOwner()
{
    SecurityContext* caller = runningContext(this);
    SecurityContext* owner = securityContext();
    if (!caller || !owner || caller->canAccess(owner, false))
        return;
    // The URLs are held in named strings because the error call gets bare c_str pointers, which
    // must stay valid while the message is built.
    std::string callerUrl = contextUrl(caller);
    std::string ownerUrl = contextUrl(owner);
    playerToplevel()->throwPlayerError(
        mvmplus::kClassSecurityError, kErrorSandboxStageAccess, { callerUrl.c_str(), ownerUrl.c_str() });
}

void StageObject::throwNotImplemented()
{
    playerToplevel()->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorStageMemberUnimplemented, {});
}

// The static cast rests on setNativeWindow, whose parameter type admits nothing but a
// WindowObject.
WindowObject* StageObject::nativeWindow() const { return static_cast<WindowObject*>(m_nativeWindow.get()); }

void StageObject::setNativeWindow(WindowObject* window) { m_nativeWindow = window; }

// Each call replaces the platform adapter, so any state kept in the earlier one is lost. Call it
// again only when the adapter is missing or the stage really moves to another list.
void StageObject::bindDisplayList(DisplayList* displayList)
{
    m_displayList = displayList;
    m_platformStage = PlatformStageAdapter::create(player());
}

// Builds a new Vector typed to String by applying the String class to the generic Vector class,
// then pushes the names in order. An empty input gives an empty vector, not null.
mvmplus::BaseObject* StageObject::newStringVector(const std::vector<std::string>& names)
{
    PlayerToplevel* toplevel = playerToplevel();
    mvmplus::Atom stringClass = toplevel->builtinClass(mvmplus::kClassString)->toAtom();
    mvmplus::Atom vectorClass = toplevel->builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &stringClass);
    auto* vector = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();
    for (const std::string& name : names) {
        mvmplus::Atom value
            = mvmplus::stringAtom(core()->newStringUTF8(name.c_str(), static_cast<int32_t>(name.size())));
        vector->push(&value, 1);
    }
    return vector;
}

// What the player's view asks of the stage to make its stage videos.
class StageObject::StageVideoListMaker final : public StageVideoMaker {
public:
    explicit StageVideoListMaker(StageObject& stage)
        : m_stage(stage)
    {
    }
    int32_t stageVideoPlaneCount() override { return m_stage.offeredStageVideoPlanes(); }
    // The entries added to made are plain pointers. The objects stay alive through the vector that
    // makeStageVideoVector stores in the stage, which gcTrace marks.
    void makeStageVideos(int32_t count, std::vector<StageVideoEntry*>& made) override
    {
        mvmplus::TypedVectorObject* vector = m_stage.makeStageVideoVector(count);
        for (uint32_t i = 0; i < vector->getLength(); ++i)
            if (auto* video = dynamic_cast<StageVideoObject*>(mvmplus::atomObject(vector->getUintProperty(i))))
                made.push_back(video);
    }

private:
    StageObject& m_stage;
};

// Counts the video planes the platform offers, making the adapter first if there is none. Without
// a player the count is 0, which leads to an empty vector rather than an error.
int32_t StageObject::offeredStageVideoPlanes()
{
    tapestry::CorePlayer* player = this->player();
    if (!platformStage())
        bindDisplayList(stageDisplayList());
    return player && platformStage() ? platformStage()->stageVideoPlaneCount(*player) : 0;
}

mvmplus::TypedVectorObject* StageObject::makeStageVideoVector(int32_t count)
{
    PlayerToplevel* toplevel = playerToplevel();
    mvmplus::Atom objectClass = toplevel->objectClass()->toAtom();
    mvmplus::Atom vectorClass = toplevel->builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &objectClass);
    auto* vector = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();
    // Stored before the loop, so the vector is reachable from the stage while the creation of each
    // video allocates and may start a collection. This also replaces the earlier vector, whose
    // videos the caller must have released if they are no longer wanted.
    m_stageVideos = vector;
    for (int32_t i = 0; i < count; ++i) {
        mvmplus::Atom video = StageVideoObject::create(toplevel)->toAtom();
        vector->push(&video, 1);
    }
    return vector;
}

// Takes one of two paths. If the player's view shows this stage's display list, the view decides
// when videos are made and calls back through StageVideoListMaker; otherwise the stage makes and
// caches the vector itself.
mvmplus::BaseObject* StageObject::stageVideos()
{
    tapestry::CorePlayer* player = this->player();
    PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    View* view = display ? display->stageView() : nullptr;
    // The separate test for a null list matters: without it, a view with no list would match a
    // stage with no list, as null equals null.
    if (view && view->displayList() && view->displayList() == stageDisplayList()) {
        if (!m_stageVideoMaker)
            m_stageVideoMaker = std::make_shared<StageVideoListMaker>(*this);
        view->setStageVideoMaker(m_stageVideoMaker);
        view->ensureStageVideoList();
        // The view may have made no videos, in which case the member is still null. An empty
        // vector is stored so that scripts get a vector and later reads return the same one.
        if (!m_stageVideos)
            makeStageVideoVector(0);
        return m_stageVideos.get();
    }
    const int32_t planes = offeredStageVideoPlanes();
    auto* cached = static_cast<mvmplus::TypedVectorObject*>(m_stageVideos.get());
    // The cached vector is kept while its length equals the plane count, so scripts see the same
    // video objects on each read. With 2 cached and 2 offered it is returned; if the offer falls
    // to 1, both old videos are released and a new vector of 1 is made.
    if (cached && int32_t(cached->getLength()) == planes)
        return cached;
    if (cached) {
        for (uint32_t i = 0; i < cached->getLength(); ++i)
            if (auto* video = dynamic_cast<StageVideoObject*>(mvmplus::atomObject(cached->getUintProperty(i))))
                video->release();
    }
    return makeStageVideoVector(planes);
}

// Makes a vector with a single Stage3D, created with index 0, on the first read and returns that
// same vector afterwards, so state set on the layer persists between reads.
mvmplus::BaseObject* StageObject::stage3Ds()
{
    if (m_stage3Ds)
        return m_stage3Ds.get();
    PlayerToplevel* toplevel = playerToplevel();
    mvmplus::Atom stage3DClass = toplevel->apiClass(mvmplus::api::ClassNumber::Stage3D)->toAtom();
    mvmplus::Atom vectorClass = toplevel->builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &stage3DClass);
    auto* vector = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();
    // Stored before the layer is created, so the vector is already reachable from the stage if
    // that allocation starts a collection.
    m_stage3Ds = vector;
    mvmplus::Atom layer = Stage3DObject::create(toplevel, this, 0)->toAtom();
    vector->push(&layer, 1);
    return vector;
}

// The rectangle starts as 0 x 0 at the origin and is made once. Each read returns the same object,
// so a change a script makes to it is seen by the next reader.
mvmplus::BaseObject* StageObject::softKeyboardRect()
{
    if (!m_softKeyboardRect)
        m_softKeyboardRect = mvmplus::atomObject(playerToplevel()->newRectangle(0, 0, 0, 0));
    return m_softKeyboardRect.get();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayList;
using tapestry::DisplayObject;
using tapestry::InteractiveObject;
using tapestry::PlatformStageAdapter;
using tapestry::StageObject;

namespace {

String* newString(BaseObject* object, const std::string& text)
{
    return object->core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

// The scale-mode and display-state tables, by code.
const tapestry::EnumName kScaleModes[]
    = { { "showAll", 0 }, { "noBorder", 1 }, { "exactFit", 2 }, { "noScale", 3 }, { nullptr, 0 } };
// In both tables the entry with a null name marks the end, so new names go before it. The codes
// here are the adapter's own constants, which lets displayState pass between script and adapter
// without conversion.
const tapestry::EnumName kDisplayStates[]
    = { { "normal", PlatformStageAdapter::kNormal }, { "fullScreen", PlatformStageAdapter::kFullScreen },
          { "fullScreenInteractive", PlatformStageAdapter::kFullScreenInteractive }, { nullptr, 0 } };

// The stage layout is computed again for new settings.
void relayout(StageObject* self)
{
    if (tapestry::CorePlayer* player = self->player())
        if (tapestry::PlayerDisplay* display = player->stageDisplay())
            display->resizeToView(2);
}

// The stage width (or height) of the display list, 0 without one.
int32_t stageSize(StageObject* self, bool width)
{
    DisplayList* list = self->stageDisplayList();
    return list ? list->stageSize(width) : 0;
}

// Use this rather than platformStage() where the result is dereferenced, as it makes a missing
// adapter first. Rebinding the list the stage already holds leaves the list unchanged and only
// supplies the adapter.
PlatformStageAdapter* adapter(StageObject* self)
{
    if (!self->platformStage())
        self->bindDisplayList(self->stageDisplayList());
    return self->platformStage();
}

// The full-screen width and height of the view the stage is shown in (0 x 0 without one), after the
// owner check.
std::pair<uint32_t, uint32_t> fullScreenSize(StageObject* self)
{
    self->checkOwner();
    std::pair<uint32_t, uint32_t> size { 0, 0 };
    DisplayList* list = self->stageDisplayList();
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // The size stays 0 x 0 unless the host reports a view size; the adapter then works out the
    // result from that size and the screen scale.
    if (list && list->host()->viewSize(viewWidth, viewHeight))
        adapter(self)->fullScreenSize(viewWidth, viewHeight, list->host()->screenScale(), size.first, size.second);
    return size;
}

// Whether the running code may reach the object's security context.
bool callerMayAccess(StageObject* self, tapestry::DisplayObject* object)
{
    tapestry::CorePlayer* player = self->player();
    tapestry::SecurityContext* caller = player ? player->securityContexts().current() : nullptr;
    tapestry::SecurityContext* target = object ? object->securityContext() : nullptr;
    // The same rule as in checkOwner, but for one object and with the answer returned, so each
    // caller chooses what to do: the focus getter hides the object, while the child operations
    // throw.
    return !caller || !target || caller->canAccess(target, false);
}

// The child must not be null, as its context is read without a test. The operation name goes into
// the message, so it should be the name scripts know, such as Stage.removeChildAt.
[[noreturn]] void throwChildAccess(StageObject* self, const char* operation, tapestry::DisplayObject* child)
{
    tapestry::CorePlayer* player = self->player();
    tapestry::SecurityContext* caller = player ? player->securityContexts().current() : nullptr;
    std::string callerUrl = caller && caller->getFinalUrl() ? caller->getFinalUrl() : "";
    std::string childUrl = child->securityContext() && child->securityContext()->getFinalUrl()
        ? child->securityContext()->getFinalUrl()
        : "";
    tapestry::PlayerToplevel::of(self)->throwPlayerError(
        kClassSecurityError, tapestry::kErrorSandboxAccess, { operation, callerUrl.c_str(), childUrl.c_str() });
}

} // namespace

bool Stage_static_supportsOrientationChange_get(tapestry::StageClass* self)
{
    return self->platformStage()->supportsOrientationChange();
}

// The rate comes from the root movie, so it reads 0 until the player has one.
double Stage_frameRate_get(StageObject* self)
{
    tapestry::CorePlayer* player = self->player();
    return player && player->rootMovie() ? player->rootMovie()->frameRate() : 0;
}

void Stage_frameRate_set(StageObject* self, double value)
{
    self->checkOwner();
    if (tapestry::CorePlayer* player = self->player())
        player->setStageFrameRate(value);
}

// The running code asks for a render event before the next repaint.
void Stage_invalidate(StageObject* self)
{
    // The request is stored under the context of the running code, not the stage's owner, so
    // takeInvalidatingContexts can tell who asked. With no current context nothing is noted.
    if (tapestry::CorePlayer* player = self->player())
        self->addInvalidatingContext(player->securityContexts().current());
}

String* Stage_scaleMode_get(StageObject* self)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    // The scale mode is in the low four bits of the flags word, which Stage_align_get also reads.
    // Flags of 0x13 give 0x13 & 0xf = 3, so the name is noScale. Without a list, code 0 gives
    // showAll.
    int32_t code = list ? list->scaleModeFlags() & 0xf : 0;
    return tapestry::PlayerToplevel::of(self)->enumName(kScaleModes, "scaleMode", code);
}

void Stage_scaleMode_set(StageObject* self, String* value)
{
    self->checkOwner();
    if (!value)
        self->toplevel()->throwNullArgument("scaleMode");
    // The name is parsed before the list is looked at, so a bad name is handled the same way
    // whether or not the stage has a list.
    int32_t code = tapestry::PlayerToplevel::of(self)->parseEnumArgument(kScaleModes, "scaleMode", value);
    DisplayList* list = self->stageDisplayList();
    if (list && list->setStageScaleMode(code))
        relayout(self);
}

String* Stage_align_get(StageObject* self)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    return newString(self, DisplayList::alignName(list ? list->scaleModeFlags() : 0));
}

void Stage_align_set(StageObject* self, String* value)
{
    self->checkOwner();
    if (!value)
        self->toplevel()->throwNullArgument("align");
    DisplayList* list = self->stageDisplayList();
    // The layout is computed again only if the list returns true, which saves the work when the
    // call has nothing to apply.
    if (list && list->setStageAlign(DisplayList::parseAlign(mvmplus::utf8Text(value))))
        relayout(self);
}

int32_t Stage_stageWidth_get(StageObject* self)
{
    self->checkOwner();
    return stageSize(self, true);
}

void Stage_stageWidth_set(StageObject* self, int32_t value)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    // A width of zero or less, or any width set while the stage is not in the normal display
    // state, is ignored without an error. The getter reads the list's stageSize, so it need not
    // return the value set here.
    if (list && value > 0 && adapter(self)->displayState() == PlatformStageAdapter::kNormal) {
        list->explicitStageWidth = value;
        relayout(self);
    }
}

int32_t Stage_stageHeight_get(StageObject* self)
{
    self->checkOwner();
    return stageSize(self, false);
}

void Stage_stageHeight_set(StageObject* self, int32_t value)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    if (list && value > 0 && adapter(self)->displayState() == PlatformStageAdapter::kNormal) {
        list->explicitStageHeight = value;
        relayout(self);
    }
}

bool Stage_showDefaultContextMenu_get(StageObject* self)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    // Without a display list the menu counts as shown, so the setting reads true until something
    // turns it off.
    return !list || list->showDefaultContextMenu;
}

void Stage_showDefaultContextMenu_set(StageObject* self, bool value)
{
    self->checkOwner();
    if (DisplayList* list = self->stageDisplayList())
        list->showDefaultContextMenu = value;
}

InteractiveObject* Stage_focus_get(StageObject* self)
{
    DisplayList* list = self->stageDisplayList();
    auto* focus = dynamic_cast<InteractiveObject*>(DisplayObject::fromNode(list ? list->focusedObject : nullptr));
    // An internal player object, or one the caller may not access, is reported as no focus instead
    // of raising an error. Stage_isFocusInaccessible lets a script tell the second case from a
    // stage with no focus.
    if (!focus || focus->hasFlag(DisplayObject::kInternalObject) || !callerMayAccess(self, focus))
        return nullptr;
    return focus;
}

void Stage__assignFocus(StageObject* self, InteractiveObject* objectToFocus, String*)
{
    DisplayList* list = self->stageDisplayList();
    if (!list)
        return;
    // The list keeps the display node rather than the script object; the getter goes back through
    // fromNode. Passing null clears the focus.
    list->focusedObject = objectToFocus ? objectToFocus->node() : nullptr;
}

void Stage_focus_set(StageObject* self, InteractiveObject* newFocus) { Stage__assignFocus(self, newFocus, nullptr); }

bool Stage_isFocusInaccessible(StageObject* self)
{
    DisplayList* list = self->stageDisplayList();
    tapestry::DisplayObject* focus = tapestry::DisplayObject::fromNode(list ? list->focusedObject : nullptr);
    return focus && !callerMayAccess(self, focus);
}

String* Stage_colorCorrection_get(StageObject*) { return nullptr; }

void Stage_colorCorrection_set(StageObject*, String*) { }

String* Stage_colorCorrectionSupport_get(StageObject* self)
{
    return self->core()->internConstantString("notSupported");
}

bool Stage_stageFocusRect_get(StageObject* self)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    return !list || list->showFocusRect();
}

void Stage_stageFocusRect_set(StageObject* self, bool on)
{
    self->checkOwner();
    if (DisplayList* list = self->stageDisplayList())
        list->setShowFocusRect(on);
}

String* Stage_quality_get(StageObject* self)
{
    self->checkOwner();
    tapestry::CorePlayer* player = self->player();
    const char* name = player ? player->qualityName() : nullptr;
    // Reads null, not an empty string, when there is no player or it has no name for the quality.
    return name ? newString(self, name) : nullptr;
}

void Stage_quality_set(StageObject* self, String* value)
{
    self->checkOwner();
    if (!value)
        self->toplevel()->throwNullArgument("quality");
    // An unknown name leaves the quality as it is.
    if (tapestry::CorePlayer* player = self->player())
        player->setQualityByName(mvmplus::utf8Text(value).c_str());
}

String* Stage_displayState_get(StageObject* self)
{
    self->checkOwner();
    return tapestry::PlayerToplevel::of(self)->enumName(kDisplayStates, "displayState", adapter(self)->displayState());
}

// Gathers the facts that bear on the request, then leaves the decision to the adapter. The name is
// parsed first, so a bad one is dealt with before anything is asked of the player.
void Stage_displayState_set(StageObject* self, String* value)
{
    self->checkOwner();
    if (!value)
        self->toplevel()->throwNullArgument("displayState");
    int32_t state = tapestry::PlayerToplevel::of(self)->parseEnumArgument(kDisplayStates, "displayState", value);
    tapestry::CorePlayer* player = self->player();
    tapestry::DisplayStateRequest request;
    tapestry::SecurityContext* caller = player ? player->securityContexts().current() : nullptr;
    tapestry::GoverningOrigin governing;
    if (tapestry::SecurityOrigin* origin = caller ? caller->governingOrigin() : nullptr) {
        governing.sandboxKind = origin->kind;
        // Either flag on the origin is enough: with trusted false and isApplication true, the
        // result is true.
        governing.trusted = origin->trusted || origin->isApplication;
    }
    // A null pointer tells the queries below that no origin governs the caller, which a
    // default-filled struct could not express.
    const tapestry::GoverningOrigin* governingOrigin = caller && caller->governingOrigin() ? &governing : nullptr;
    if (player) {
        request.settingsDialogShown = player->inModalSection();
        request.scriptAccessAllowed = player->isScriptAccessAllowed(caller);
        if (tapestry::CTGlobals* globals = player->globals()) {
            request.fullScreenDisabled = globals->isFullScreenDisabled(governingOrigin);
            request.fullScreenInteractiveDisabled = globals->isFullScreenInteractiveDisabled(governingOrigin);
        }
    }
    // Zero means the state was accepted. Any other value is an error id and is thrown as it
    // stands: a closed window as IllegalOperationError, everything else as SecurityError.
    int32_t refusal = adapter(self)->setDisplayState(state, request);
    if (refusal == tapestry::kErrorWindowClosed)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassIllegalOperationError, refusal, {});
    if (refusal)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassSecurityError, refusal, {});
}

tapestry::RectangleObject* Stage_fullScreenSourceRect_get(StageObject* self)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    // An empty rectangle is how the list stores "none set", so scripts see null for it, matching
    // the null they pass to clear it.
    if (!list || list->fullScreenSourceRect().isEmpty())
        return nullptr;
    const tapestry::SRECT& source = list->fullScreenSourceRect();
    // The edges become x, y, width and height: xmin 10 and xmax 110 give a width of 100.
    // Converting to double before subtracting keeps edges far apart from overflowing integer
    // arithmetic.
    return static_cast<tapestry::RectangleObject*>(atomObject(tapestry::PlayerToplevel::of(self)->newRectangle(
        source.xmin, source.ymin, double(source.xmax) - source.xmin, double(source.ymax) - source.ymin)));
}

void Stage_fullScreenSourceRect_set(StageObject* self, tapestry::RectangleObject* value)
{
    self->checkOwner();
    DisplayList* list = self->stageDisplayList();
    tapestry::CorePlayer* player = self->player();
    tapestry::SecurityContext* caller = player ? player->securityContexts().current() : nullptr;
    // The adapter decides by the caller's content version, 0 without a caller, whether the
    // rectangle applies. If not, the setter does nothing and raises no error.
    if (!list || !adapter(self)->appliesSourceRect(caller ? caller->contentVersion() : 0))
        return;
    // Null, or a negative width or height, clears the rectangle.
    tapestry::SRECT source = tapestry::SRECT::empty();
    // A NaN width or height fails the comparison too, so it also clears the rectangle.
    if (value && value->m_slots.width >= 0 && value->m_slots.height >= 0)
        source = tapestry::TransformConversions::rectangleToIntRect(
            value->m_slots.x, value->m_slots.y, value->m_slots.width, value->m_slots.height);
    list->setFullScreenSourceRect(source);
}

uint32_t Stage_fullScreenWidth_get(StageObject* self) { return fullScreenSize(self).first; }

uint32_t Stage_fullScreenHeight_get(StageObject* self) { return fullScreenSize(self).second; }

bool Stage_mouseLock_get(StageObject* self)
{
    self->checkOwner();
    return false;
}

// Setting throws for false as well as true once the owner check has passed; reading gives false.
void Stage_mouseLock_set(StageObject* self, bool)
{
    self->checkOwner();
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorPlatformFeatureUnavailable, {});
}

uint32_t Stage_color_get(StageObject* self)
{
    DisplayList* list = self->stageDisplayList();
    // Without a list the answer is opaque white.
    return list ? static_cast<uint32_t>(list->backgroundColor()) : 0xffffffff;
}

void Stage_color_set(StageObject* self, uint32_t color)
{
    self->checkOwner();
    if (DisplayList* list = self->stageDisplayList())
        list->setBackgroundColor(static_cast<int32_t>(color | 0xff000000), -1);
}

bool Stage_wmodeGPU_get(StageObject* self) { return adapter(self)->wmodeGPU(); }

tapestry::RectangleObject* Stage_softKeyboardRect_get(StageObject* self)
{
    return static_cast<tapestry::RectangleObject*>(self->softKeyboardRect());
}

bool Stage_allowsFullScreen_get(StageObject* self)
{
    tapestry::CorePlayer* player = self->player();
    tapestry::CTGlobals* globals = player ? player->globals() : nullptr;
    // Missing player globals count as full screen not being disabled. The query is made without an
    // origin here, whereas the displayState setter passes the caller's.
    return adapter(self)->allowsFullScreen(globals && globals->isFullScreenDisabled());
}

bool Stage_allowsFullScreenInteractive_get(StageObject*) { return false; }

DisplayObject* Stage_removeChildAt(StageObject* self, int32_t index)
{
    tapestry::DisplayObject* child = self->childAt(index);
    if (!child)
        return nullptr;
    // Access is tested before the container is touched, so a refused call leaves the child in
    // place.
    if (!callerMayAccess(self, child))
        throwChildAccess(self, "Stage.removeChildAt", child);
    return DisplayObjectContainer_removeChildAt(self, index);
}

void Stage_swapChildrenAt(StageObject* self, int32_t index1, int32_t index2)
{
    // Both children are checked before the swap, so a refusal over the second leaves the first
    // where it was. If either index yields no child, the call ends without a swap.
    for (int32_t index : { index1, index2 }) {
        tapestry::DisplayObject* child = self->childAt(index);
        if (!child)
            return;
        if (!callerMayAccess(self, child))
            throwChildAccess(self, "Stage.swapChildrenAt", child);
    }
    DisplayObjectContainer_swapChildrenAt(self, index1, index2);
}

double Stage_contentsScaleFactor_get(StageObject* self)
{
    DisplayList* list = self->stageDisplayList();
    // Without a list the factor is 1, meaning no scaling, so scripts can multiply or divide by it
    // freely.
    return list ? list->scaleFactors().contentsScaleFactor : 1;
}

double Stage_browserZoomFactor_get(StageObject* self)
{
    DisplayList* list = self->stageDisplayList();
    return list ? list->scaleFactors().browserZoomFactor : 1;
}

void Stage_requireOwnerPermissions(StageObject* self) { self->checkOwner(); }

// Only content of the runtime maker's own site gets an answer; no content here is such.
String* Stage_displayContextInfo_get(StageObject*) { return nullptr; }

// The window shown on the stage, on a platform that shows native windows.
tapestry::WindowObject* Stage__nativeWindow_get(StageObject* self)
{
    tapestry::CorePlayer* player = self->player();
    // Gives null on a platform without native windows, even if setNativeWindow has stored one.
    return player && player->platform().supportsNativeWindows() ? self->nativeWindow() : nullptr;
}

String* Stage_orientation_get(StageObject* self) { return newString(self, adapter(self)->orientation()); }

void Stage__orientation_set(StageObject* self, String* newOrientation)
{
    // A null string is turned into an empty one before the adapter sees it, since utf8Text is
    // called only with a real string.
    adapter(self)->setOrientation(newOrientation ? mvmplus::utf8Text(newOrientation) : std::string());
}

void Stage__aspectRatio_set(StageObject* self, String* newAspectRatio)
{
    adapter(self)->setAspectRatio(newAspectRatio ? mvmplus::utf8Text(newAspectRatio) : std::string());
}

String* Stage_deviceOrientation_get(StageObject* self) { return newString(self, adapter(self)->deviceOrientation()); }

BaseObject* Stage_supportedOrientations_get(StageObject* self)
{
    // Each read builds a new vector, so a script that edits the result does not change what the
    // adapter reports.
    return self->newStringVector(adapter(self)->supportedOrientations());
}

bool Stage_autoOrients_get(StageObject* self) { return adapter(self)->autoOrients(); }

BaseObject* Stage_stageVideos_get(StageObject* self) { return self->stageVideos(); }

BaseObject* Stage_stage3Ds_get(StageObject* self) { return self->stage3Ds(); }

void Stage_setAutoOrients(StageObject* self, bool value) { adapter(self)->setAutoOrients(value); }

} // namespace mvmplus::api::native
