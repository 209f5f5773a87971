// qxPlayer: the course player's root. Construction and the storage folders, the launch request
// (read by LaunchRequest), the course description, the course load (data file, controller, frame),
// the start gate and the start, the preloader and the frame's requests. The library view and course
// switching are in PlayerLibrary.cpp, the display chrome and the diagnostic extras in PlayerChrome.cpp;
// what the three share is in RootSupport.h.

#include "courseplayer/engine/root/LaunchRequest.h"
#include "courseplayer/engine/root/RootSupport.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Namespace.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgIFrame.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxPlayer.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosCheckVersion.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxAssetManager.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Slots/qxIOSPathUtils.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdDisplay.h"
#include "generated/courseplayer/model/Ids/qdResume.h"
#include "generated/courseplayer/model/Slots/qdContent.h"
#include "generated/courseplayer/model/Slots/qdDisplay.h"
#include "generated/courseplayer/model/Slots/qdResume.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace playerroot {

namespace api = mvmplus::api;
using kit::textAtom;
using kit::textOf;

// The course explorer taken off the stage, no longer listened to and destroyed, when there is one.
void closeCourseExplorer(MethodEnv* env, SpriteObject* self)
{
    Atom explorer = rootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer);
    if (!kit::isNothing(explorer)) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, explorer);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, explorer);
        rootUnlisten(env, self, explorer, "ios_play_course", Member::qxPlayer_HandleProjectSelected);
        rootUnlisten(env, self, explorer, "ios_explorer_ready", Member::qxPlayer_HandleExplorerReady);
        kit::call(env, Member::iosCourseExplorer_Destroy, explorer);
        setRootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer, nullObjectAtom);
        kit::callStatic(env, api::Member::System_static_gc);
    }
}

// A course description's outcomes, no longer listened to.
void unlistenDescription(MethodEnv* env, SpriteObject* self, Atom target)
{
    for (const char* type : { "complete", "ioError", "unknown_version" }) {
        rootUnlisten(env, self, target, type, Member::qxPlayer_OnMetaLoaded);
        rootUnlisten(env, self, target, type, Member::qxPlayer_OnMetaDownloadLoaded);
        rootUnlisten(env, self, target, type, Member::qxPlayer_OnMetaError);
        rootUnlisten(env, self, target, type, Member::qxPlayer_OnUnknownVersion);
    }
}

// The diagnostic buttons that exist, added again in this order so that they stay above what the
// root has just added.
void raiseDiagnosticButtons(MethodEnv* env, SpriteObject* self)
{
    for (Atom qxPlayerInstanceSlots::*field : { &qxPlayerInstanceSlots::m_spToggleDebug,
             &qxPlayerInstanceSlots::m_spBetaButton, &qxPlayerInstanceSlots::m_spToggleFullScreen }) {
        Atom button = rootField(env, self, field);
        if (!kit::isNothing(button))
            kit::call(env, Member::qxSprite_addChild, self->toAtom(), button);
    }
}

// Milliseconds since the process started, from the clock the global clock reads.
double now(MethodEnv* env) { return kit::toNumber(kit::callStatic(env, Member::qxGlobalClock_static_Now)); }

Atom stageOf(MethodEnv* env, SpriteObject* self)
{
    return kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
}

Atom localSettings(MethodEnv* env)
{
    return kit::callStatic(env, Member::qxIOSLocalStorage_static_GetLocalStorage, textAtom(env, "localsettings"));
}

std::u16string settingText(MethodEnv* env, Atom store, const char* key)
{
    Atom value = kit::call(env, Member::qxIOSLocalStorage_GetValue, store, textAtom(env, key));
    return kit::isNothing(value) ? std::u16string() : textOf(env, value);
}

void saveSetting(MethodEnv* env, const char* key, Atom value)
{
    Atom store = localSettings(env);
    kit::call(env, Member::qxIOSLocalStorage_SetValue, store, textAtom(env, key), value);
    kit::call(env, Member::qxIOSLocalStorage_Save, store);
}

} // namespace playerroot

namespace {

namespace kit = tapestry::kit;
namespace api = mvmplus::api;
using kit::A;
using kit::textAtom;
using kit::textOf;
using kit::units;
using playerroot::attempt;
using playerroot::boolText;
using playerroot::closeCourseExplorer;
using playerroot::localSettings;
using playerroot::make;
using playerroot::now;
using playerroot::numberText;
using playerroot::raiseDiagnosticButtons;
using playerroot::Role;
using playerroot::roleClass;
using playerroot::rootField;
using playerroot::rootFieldText;
using playerroot::rootListen;
using playerroot::rootOn;
using playerroot::rootUnlisten;
using playerroot::saveSetting;
using playerroot::setRootField;
using playerroot::settingText;
using playerroot::setUtils;
using playerroot::stageOf;
using playerroot::unlistenDescription;
using playerroot::utilsField;
using tapestry::SpriteObject;
using tapestry::triggers::trace;

// The launch used on a desktop test run in place of the request's own.
const char* kDesktopTestLaunch = "brttapestry://?path=http://127.0.0.1:8080/courses/test/";

std::u16string since(MethodEnv* env, SpriteObject* self)
{
    return numberText(env, now(env) - kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStartTime)));
}

void errorDialog(MethodEnv* env, SpriteObject* self, int32_t id, Atom title)
{
    kit::construct(env, Type::iosError, self->toAtom(), kit::Ai(env, id), title);
}

// The course description's title, or "" when the course was started without one.
Atom descriptionTitle(MethodEnv* env, SpriteObject* self)
{
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    return kit::isNothing(meta) ? textAtom(env, "") : kit::get(env, Member::iosMetaData_Title, meta);
}

// A class of the movie the root came from (its own library symbols), or null when the movie has no
// such class (a root made without a movie).
Atom movieSymbol(MethodEnv* env, SpriteObject* self, const char* name)
{
    MvmCore* core = env->core();
    Atom found = nullObjectAtom;
    ExceptionFrame guard(core);
    try {
        Atom info = kit::get(env, api::Member::DisplayObject_loaderInfo, self->toAtom());
        if (!kit::isNothing(info))
            found = kit::call(env, api::Member::ApplicationDomain_getDefinition,
                kit::get(env, api::Member::LoaderInfo_applicationDomain, info), textAtom(env, name));
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        found = nullObjectAtom;
    }
    return found;
}

// A one-segment folder name: not empty, no separator, not "." or "..".
bool plainSegment(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == 0 || c == u':')
            return false;
    return true;
}

std::string utf8Of(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

Atom utf8Atom(MethodEnv* env, const std::string& text)
{
    return stringAtom(env->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
}

// The start gate: the data built, the frame and the fonts ready, and for an xAPI course the resume
// state there (or arrived just now).
void tryStart(MethodEnv* env, SpriteObject* self, bool resumeArrived)
{
    if (!rootOn(env, self, &qxPlayerInstanceSlots::m_bPlayerReady)
        || !rootOn(env, self, &qxPlayerInstanceSlots::m_bFrameReady)
        || !rootOn(env, self, &qxPlayerInstanceSlots::m_bFontsReady))
        return;
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled) && !resumeArrived) {
        Atom tinCan = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
        if (kit::isNothing(tinCan) || !atomToBoolean(kit::getAbove(env, tinCan, "ResumeReady")))
            return;
    }
    // The online service's session, and its resume data when the course resumes from it.
    Atom zq = rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm);
    if (!kit::isNothing(zq) && !atomToBoolean(kit::getAbove(env, zq, "Ready")))
        return;
    kit::call(env, Member::qxPlayer_StartPlayer, self->toAtom());
}

Atom newGraphicsSprite(MethodEnv* env) { return kit::construct(env, api::Type::Sprite); }

// The debug set-up (the debug button with its window) once per run: for a run with the debug
// setting on, and for a course whose data asks for debugging ("debugmode").
void setUpDebugging(MethodEnv* env, SpriteObject* self)
{
    if (kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spToggleDebug)))
        kit::call(env, Member::qxPlayer_CreateDebugButton, self->toAtom());
}

// The modal shade (black at alpha 0.15 over the 1024 x 768 stage, the course art's rounded fill
// with a radius of 0) and the mouse blocker (the whole stage but the 145 x 44 corner at the top left).
void makeShadeAndBlocker(MethodEnv* env, SpriteObject* self)
{
    Atom shade = newGraphicsSprite(env);
    Atom black = kit::construct(env, Type::qxFill, kit::Ai(env, 0), kit::num(env, 0.15), kit::num(env, 0));
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, kit::get(env, api::Member::Sprite_graphics, shade),
        kit::Ai(env, 0), kit::Ai(env, 0), kit::num(env, 1024), kit::num(env, 768), kit::Ai(env, 0), black);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spModalShade, shade);

    Atom killer = newGraphicsSprite(env);
    Atom g = kit::get(env, api::Member::Sprite_graphics, killer);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::Ai(env, 0), kit::num(env, 0));
    kit::call(env, api::Member::Graphics_moveTo, g, kit::Ai(env, 145), kit::Ai(env, 0));
    const int points[][2] = { { 1024, 0 }, { 1024, 768 }, { 0, 768 }, { 0, 44 }, { 145, 44 }, { 145, 0 } };
    for (const auto& p : points)
        kit::call(env, api::Member::Graphics_lineTo, g, kit::Ai(env, p[0]), kit::Ai(env, p[1]));
    kit::call(env, api::Member::Graphics_endFill, g);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spMouseKiller, killer);
}

// The root's loader information, or null where the platform has none to give.
Atom loaderInfoOf(MethodEnv* env, SpriteObject* self)
{
    Atom info = nullObjectAtom;
    std::u16string fault;
    if (!attempt(
            env, [&] { info = kit::get(env, api::Member::DisplayObject_loaderInfo, self->toAtom()); },
            [&](Atom thrown) { fault = textOf(env, thrown); }))
        trace(env, u"WARNING: No loader information: " + fault);
    return info;
}

} // namespace

void script_qxPlayer_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxPlayer }); }

void qxPlayer_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = kit::classSlots<qxPlayerClassSlots>(self);
    kit::storeString(self, &s->BetaTitle, kit::newText(env, "Tapestry Beta"));
    kit::storeString(self, &s->BetaFeedbackAddress, kit::newText(env, "beta-feedback@example.com"));
}

// ---- construction ----

void qxPlayer_constructor(SpriteObject* self, MethodEnv* env)
{
    for (String* qxPlayerInstanceSlots::*field :
        { &qxPlayerInstanceSlots::m_strRemotePath, &qxPlayerInstanceSlots::m_strContentFolder,
            &qxPlayerInstanceSlots::m_strDataFileName, &qxPlayerInstanceSlots::m_strProjectId,
            &qxPlayerInstanceSlots::m_strCourseId, &qxPlayerInstanceSlots::m_strProjectTitle,
            &qxPlayerInstanceSlots::m_strDataFolder, &qxPlayerInstanceSlots::m_strAppVersion })
        setRootField(env, self, field, textAtom(env, ""));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nInitVolume, kit::Ai(env, 80));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nInitSeekPos, kit::Ai(env, -1));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStartTime, kit::num(env, 0));
    setRootField(env, self, &qxPlayerInstanceSlots::m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    Atom root = self->toAtom();

    Atom info = loaderInfoOf(env, self);
    if (!kit::isNothing(info)) {
        std::u16string fault;
        if (!attempt(
                env,
                [&] {
                    rootListen(env, self, kit::get(env, api::Member::LoaderInfo_uncaughtErrorEvents, info),
                        "uncaughtError", Member::qxPlayer_OnUnhandledError);
                },
                [&](Atom thrown) { fault = textOf(env, thrown); }))
            trace(env, u"WARNING: No uncaught error events: " + fault);
    }

    setUtils(env, &qxUtilsClassSlots::StageManager, make(env, Role::StageVideoManager, { root, falseAtom }));
    setUtils(env, &qxUtilsClassSlots::GlobalClock, kit::construct(env, Type::qxGlobalClock));
    kit::callStatic(env, Member::qxUtils_static_SniffAndoidExceptions);

    rootListen(env, self, root, "addedToStage", Member::qxPlayer_InitOrientation);

    Atom zor = kit::construct(env, Type::ZORUtils);
    setRootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils, zor);
    setUtils(env, &qxUtilsClassSlots::ZORUtilsRef, zor);

    // The application's version number, read in the descriptor's own default namespace.
    Atom application = kit::getStatic(env, api::Member::NativeApplication_static_nativeApplication);
    std::u16string appVersion;
    // (The platform's descriptor may not answer yet: the version then stays empty.)
    attempt(env, [&] {
        Atom descriptor = kit::get(env, api::Member::NativeApplication_applicationDescriptor, application);
        if (kit::isNothing(descriptor))
            return;
        auto uriOf = [&](Atom element) {
            Atom space = kit::call(env, builtin::Member::XML_namespace_, element);
            return kit::isNothing(space) ? std::u16string()
                                         : textOf(env, kit::get(env, builtin::Member::Namespace_uri, space));
        };
        std::u16string own = uriOf(descriptor);
        Atom children = kit::call(env, builtin::Member::XML_children, descriptor);
        uint32_t count = atomToUint32(kit::call(env, builtin::Member::XMLList_length, children));
        for (uint32_t i = 0; i < count; ++i) {
            Atom child = kit::itemOf(env, children, i);
            if (textOf(env, kit::call(env, builtin::Member::XML_nodeKind, child)) != u"element")
                continue;
            Atom local = kit::call(env, builtin::Member::XML_localName, child);
            if (!kit::isNothing(local) && textOf(env, local) == u"versionNumber" && uriOf(child) == own) {
                appVersion = textOf(env, kit::call(env, builtin::Member::XML_toString, child));
                break;
            }
        }
    });
    setRootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion, textAtom(env, appVersion));

    std::u16string runtimeVersion;
    double resolutionX = 0;
    double resolutionY = 0;
    attempt(env, [&] { runtimeVersion = textOf(env, kit::getStatic(env, api::Member::Capabilities_static_version)); });
    setRootField(env, self, &qxPlayerInstanceSlots::m_bWindows, A(runtimeVersion.find(u"WIN") != std::u16string::npos));
    attempt(env, [&] {
        resolutionX = kit::toNumber(kit::getStatic(env, api::Member::Capabilities_static_screenResolutionX));
        resolutionY = kit::toNumber(kit::getStatic(env, api::Member::Capabilities_static_screenResolutionY));
    });
    bool retina = resolutionX > 1900 || resolutionY > 1900;
    kit::setAbove(env, roleClass(env, Role::FrameUtils), "Retina", A(retina));

    Atom stage = stageOf(env, self);
    std::u16string space;
    attempt(env, [&] {
        Atom storage = kit::getStatic(env, api::Member::File_static_applicationStorageDirectory);
        space = textOf(env, kit::get(env, api::Member::File_spaceAvailable, storage));
    });
    trace(env,
        u"Retina? " + boolText(retina) + u" : " + numberText(env, resolutionX) + u", " + numberText(env, resolutionY));
    trace(env,
        u"Scale Mode: "
            + (kit::isNothing(stage) ? std::u16string()
                                     : textOf(env, kit::get(env, api::Member::Stage_scaleMode, stage))));
    trace(env, u"Version " + appVersion);
    trace(env, u"Space Available: " + space);
    if (!kit::isNothing(stage))
        kit::set(env, api::Member::Stage_quality, stage, textAtom(env, "high"));
    trace(env,
        u"Stage Quailty: "
            + (kit::isNothing(stage) ? std::u16string()
                                     : textOf(env, kit::get(env, api::Member::Stage_quality, stage))));
    trace(env, u"Lumen Version: " + runtimeVersion);
    // A run with the debug setting on (the bundle's "DebugMode") has its debug tools from the start.
    bool debugRun = false;
    attempt(env, [&] { debugRun = atomToBoolean(kit::getStatic(env, api::Member::Capabilities_static_isDebugger)); });
    if (debugRun)
        setUpDebugging(env, self);

    if (atomToBoolean(utilsField(env, &qxUtilsClassSlots::IsAndroid))) {
        if (atomToBoolean(kit::getStatic(env, Member::qxUtils_static_IsKindleFireHDX)))
            trace(env, u"Kindle Fire HDX Detected");
        if (!kit::isNothing(stage))
            rootListen(env, self, stage, "stageVideoAvailability", Member::qxPlayer_OnStageVideoAvailability);
    }

    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bWindows)) {
        kit::call(env, Member::qxPlayer_InitPlayer, self->toAtom(), falseAtom);
        return;
    }
    trace(env, u"IsDocFolderSafe?");
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        rootListen(env, self, zor, "EVT_DOCUMENTS_SAFE_RESULT", Member::qxPlayer_OnDocumentsSafeResult);
        kit::call(env, Member::ZORUtils_IsDocumentsFolderSafe, zor);
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"ERROR FOLDER");
    }
}

// ---- wgIPlayer ----

void qxPlayer_debug_trace(SpriteObject*, String* text, MethodEnv* env) { trace(env, units(text)); }

BaseObject* qxPlayer_GetTLFFactory(SpriteObject*, MethodEnv*) { return nullptr; }

void qxPlayer_ShowLockCursor(SpriteObject*, bool, MethodEnv*) { }

double qxPlayer_LessonDuration_get(SpriteObject*, MethodEnv*) { return 0; }

// ---- folders ----

void qxPlayer_InitPlayer(SpriteObject* self, bool useDocumentsFolder, MethodEnv* env)
{
    trace(env, u"Use Doc Folder: " + boolText(useDocumentsFolder));
    std::u16string folderPath;
    // The folders come from the platform's file API; where it cannot answer, the start-up goes on
    // without them.
    bool prepared = attempt(env, [&] {
        Atom cache = kit::call(env, api::Member::File_resolvePath,
            kit::getStatic(env, api::Member::File_static_cacheDirectory), textAtom(env, "ZORProjectData"));
        if (!atomToBoolean(kit::get(env, api::Member::File_exists, cache)))
            kit::call(env, api::Member::File_createDirectory, cache);
        ClassClosure* pathUtils = kit::courseClass(env, ClassNumber::qxIOSPathUtils);
        auto* paths = kit::statics<qxIOSPathUtilsClassSlots>(env);
        kit::storeCoerced(pathUtils, &paths->CacheFolder, kit::get(env, api::Member::File_nativePath, cache));
        trace(env,
            u"Cache Folder: " + textOf(env, kit::get(env, api::Member::File_nativePath, cache)) + u" : "
                + boolText(atomToBoolean(kit::get(env, api::Member::File_exists, cache))));

        Atom documents = kit::getStatic(env, api::Member::File_static_documentsDirectory);
        std::u16string oldPath = textOf(env,
                                     kit::get(env, api::Member::File_nativePath,
                                         kit::getStatic(env, api::Member::File_static_applicationDirectory)))
            + u"/../Library/Caches/LocalData";
        Atom folder = nullObjectAtom;
        if (rootOn(env, self, &qxPlayerInstanceSlots::m_bWindows)) {
            folder = kit::call(env, api::Member::File_resolvePath, documents, textAtom(env, "rODOdezor"));
            kit::call(env, api::Member::File_createDirectory, folder);
        } else if (useDocumentsFolder) {
            folder = kit::call(env, api::Member::File_resolvePath, documents, textAtom(env, "LocalData"));
            if (!atomToBoolean(kit::get(env, api::Member::File_exists, folder))) {
                kit::call(env, api::Member::File_createDirectory, folder);
                Atom zor = rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils);
                rootListen(env, self, zor, "EVT_BACKUP_ATTR_RESULT", Member::qxPlayer_OnAttrSet);
                kit::call(env, Member::ZORUtils_SetFolderDoNotBackUp, zor,
                    kit::get(env, api::Member::File_nativePath, folder));
            }
            Atom old = kit::construct(env, api::Type::File, textAtom(env, oldPath));
            if (atomToBoolean(kit::get(env, api::Member::File_exists, old)))
                kit::call(env, Member::qxPlayer_MigrateData, self->toAtom(), old, folder);
        } else {
            folder = kit::construct(env, api::Type::File, textAtom(env, oldPath));
        }
        folderPath = textOf(env, kit::get(env, api::Member::File_nativePath, folder));
        kit::storeCoerced(pathUtils, &paths->DocumentsFolder, textAtom(env, folderPath));
        trace(env, u"DOC FOLDER: " + folderPath);
    });
    if (!prepared)
        trace(env, u"ERROR FOLDER: the storage folders could not be prepared");
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils), "EVT_DOCUMENTS_SAFE_RESULT",
        Member::qxPlayer_OnDocumentsSafeResult);
    trace(env, u"Documents Folder: " + folderPath);
    kit::callStatic(env, Member::qxUtils_static_CreateGlobalVars);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spAppVersion,
        kit::construct(
            env, Type::iosCheckVersion, self->toAtom(), rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion)));
    Atom application = kit::getStatic(env, api::Member::NativeApplication_static_nativeApplication);
    rootListen(env, self, application, "invoke", Member::qxPlayer_Invoked);
    rootListen(env, self, application, "deactivate", Member::qxPlayer_OnDeactivate);
    rootListen(env, self, application, "activate", Member::qxPlayer_OnActivate);
}

void qxPlayer_OnDocumentsSafeResult(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::call(env, Member::qxPlayer_InitPlayer, self->toAtom(),
        A(kit::toNumber(kit::get(env, Member::ZOREvtUtils_Result, A(event))) == 1));
}

void qxPlayer_OnAttrSet(SpriteObject*, tapestry::EventObject* event, MethodEnv* env)
{
    trace(env,
        u"Do not backup result: " + boolText(kit::toNumber(kit::get(env, Member::ZOREvtUtils_Result, A(event))) == 0));
}

void qxPlayer_MigrateData(SpriteObject*, Atom from, Atom to, MethodEnv* env)
{
    trace(env, u"Migrate Data");
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        kit::call(env, api::Member::File_moveTo, from, to, trueAtom);
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"ERROR Migrating data");
    }
}

// ---- the launch request ----

namespace {

// What a launch does once its reporting configuration is settled: a bulk import, the course's
// description, a download, back into the course left open, or the library.
struct LaunchSteps {
    bool tinCan = false;
    bool bulkImport = false;
    bool hasPath = false;
    bool download = false;
    // The tracking flag of the course open before the launch, given back when the launch opens nothing.
    bool remembered = false;

    // The steps as bits, as a waiting launch keeps them.
    int32_t bits() const { return tinCan | bulkImport << 1 | hasPath << 2 | download << 3 | remembered << 4; }
    static LaunchSteps fromBits(int32_t bits)
    {
        return { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0 };
    }
};

void continueLaunch(MethodEnv* env, SpriteObject* self, Atom path, const LaunchSteps& steps)
{
    Atom root = self->toAtom();
    trace(env, u"BULK IMPORT: " + boolText(steps.bulkImport));

    if (steps.bulkImport) {
        kit::call(env, Member::qxPlayer_ImportCourseList, root, path);
        return;
    }
    if (steps.hasPath && !steps.download) {
        kit::call(env, Member::qxPlayer_LoadMeta, root, path, A(steps.tinCan));
        return;
    }
    trace(env, u"Download: " + boolText(steps.download));
    if (!steps.download && rootOn(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded)) {
        setRootField(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled, A(steps.remembered));
        kit::call(env, Member::qxPlayer_KillPreloader, root);
        return;
    }
    if (steps.download) {
        trace(env, u"Load Meta for Download");
        Atom meta = kit::construct(env, Type::iosMetaData);
        setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, meta);
        rootListen(env, self, meta, "complete", Member::qxPlayer_OnMetaDownloadLoaded);
        rootListen(env, self, meta, "ioError", Member::qxPlayer_OnMetaError);
        rootListen(env, self, meta, "unknown_version", Member::qxPlayer_OnUnknownVersion);
        kit::call(
            env, Member::iosMetaData_LoadMetaData, meta, path, A(steps.tinCan), textAtom(env, ""), textAtom(env, ""));
        return;
    }
    // The start-up choice: back into the course the app was left in, or the library.
    Atom store = localSettings(env);
    if (settingText(env, store, "current_view") == u"player" && !settingText(env, store, "selectedid").empty()) {
        saveSetting(env, "current_view", textAtom(env, "explorer"));
        Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
        if (kit::isNothing(meta)) {
            meta = kit::construct(env, Type::iosMetaData);
            setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, meta);
        }
        if (!atomToBoolean(kit::get(env, Member::iosMetaData_ViewDataLoaded, meta))) {
            rootListen(env, self, meta, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
            return;
        }
        kit::call(env, Member::qxPlayer_ResumeLastViewed, root, nullObjectAtom);
        return;
    }
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, root, nullObjectAtom);
}

// The question about the reporting endpoint, its answer and the launch that waits for it.
constexpr int kKeepEndpoint = 0;
constexpr int kReplaceEndpoint = 1;

// Drops a launch still waiting for the endpoint answer: a later launch takes its place.
void dropEndpointQuestion(MethodEnv* env, SpriteObject* self)
{
    Atom waiting = rootField(env, self, &qxPlayerInstanceSlots::m_oEndpointQuestion);
    if (kit::isNothing(waiting))
        return;
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils), "EVT_ALERT_CLOSED",
        Member::qxPlayer_OnEndpointAnswered);
    setRootField(env, self, &qxPlayerInstanceSlots::m_oEndpointQuestion, nullObjectAtom);
    trace(env, u"WARNING: A later launch replaced the one waiting for the reporting endpoint answer");
}

// A tracked launch whose endpoint differs from the one stored for the course asks the learner which
// one the course reports to (the stored one is kept unless the learner replaces it), and goes on
// when the answer comes; false when nothing needs asking. Without the application's extension no
// one can be asked: the stored endpoint stays and the launch goes on at once.
bool askEndpoint(MethodEnv* env, SpriteObject* self, Atom config, Atom path, const LaunchSteps& steps)
{
    std::u16string stored = textOf(env, kit::callAbove(env, config, "StoredEndPoint", { path }));
    std::u16string offered = kit::textOrEmpty(env, kit::getAbove(env, config, "EndPoint"));
    if (stored.empty() || stored == offered)
        return false;
    Atom bridge = rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils);
    if (kit::isNothing(utilsField(env, &qxUtilsClassSlots::ZORUtilsRef)) || kit::isNothing(bridge)) {
        trace(env,
            u"WARNING: Kept the stored reporting endpoint " + stored + u" over " + offered
                + u": no alert can ask the learner");
        continueLaunch(env, self, path, steps);
        return true;
    }
    Atom question = kit::newPlainObject(env);
    kit::setDynamicProperty(env, question, "config", config);
    kit::setDynamicProperty(env, question, "path", path);
    kit::setDynamicProperty(env, question, "stored", textAtom(env, stored));
    kit::setDynamicProperty(env, question, "offered", textAtom(env, offered));
    kit::setDynamicProperty(env, question, "steps", kit::Ai(env, steps.bits()));
    setRootField(env, self, &qxPlayerInstanceSlots::m_oEndpointQuestion, question);
    trace(env, u"Asking the learner whether " + offered + u" replaces the stored reporting endpoint " + stored);
    rootListen(env, self, bridge, "EVT_ALERT_CLOSED", Member::qxPlayer_OnEndpointAnswered);
    kit::call(env, Member::ZORUtils_ErrorMsg, bridge, textAtom(env, "Reporting"),
        textAtom(env,
            u"This course sends your progress and results to " + stored + u". The link that opened it names " + offered
                + u" instead. Keep sending them to " + stored + u", or replace it?"),
        kit::Ai(env, 2), textAtom(env, "Keep"), textAtom(env, "Replace"));
    return true;
}

} // namespace

// The learner's answer to the endpoint question: "Replace" stores the launch's configuration in
// place of the course's, anything else keeps the stored one; then the launch goes on.
void qxPlayer_OnEndpointAnswered(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils), "EVT_ALERT_CLOSED",
        Member::qxPlayer_OnEndpointAnswered);
    Atom question = rootField(env, self, &qxPlayerInstanceSlots::m_oEndpointQuestion);
    if (kit::isNothing(question))
        return;
    setRootField(env, self, &qxPlayerInstanceSlots::m_oEndpointQuestion, nullObjectAtom);
    auto words = [&](const char* name) { return textOf(env, kit::dynamicProperty(env, question, name)); };
    Atom path = kit::dynamicProperty(env, question, "path");
    int answer = event ? static_cast<int>(kit::toNumber(kit::get(env, Member::ZOREvtUtils_Result, A(event)))) : -1;
    if (answer == kReplaceEndpoint) {
        kit::callAbove(env, kit::dynamicProperty(env, question, "config"), "StoreConfig", { path });
        trace(env,
            u"Replaced the stored reporting endpoint " + words("stored") + u" with " + words("offered")
                + u": the learner chose it");
    } else {
        trace(env,
            u"WARNING: Kept the stored reporting endpoint " + words("stored") + u" over " + words("offered")
                + u": the learner kept it");
    }
    static_assert(kKeepEndpoint == 0, "the first button, which a script without answers presses, keeps");
    LaunchSteps steps
        = LaunchSteps::fromBits(static_cast<int32_t>(kit::toNumber(kit::dynamicProperty(env, question, "steps"))));
    continueLaunch(env, self, path, steps);
}

void qxPlayer_Invoked(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom root = self->toAtom();
    trace(env, u"Invoked: " + numberText(env, now(env)));
    Atom checker = rootField(env, self, &qxPlayerInstanceSlots::m_spAppVersion);
    if (atomToBoolean(utilsField(env, &qxUtilsClassSlots::IsIOS)) && !kit::isNothing(checker))
        kit::call(env, Member::iosCheckVersion_CheckForUpdates, checker);
    bool remembered = rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled, falseAtom);
    Atom config = make(env, Role::TinCanConfig, { textAtom(env, ""), textAtom(env, "") });

    Atom arguments = kit::get(env, api::Member::InvokeEvent_arguments, A(event));
    std::u16string raw = kit::isNothing(arguments) || kit::lengthOf(env, arguments) == 0
        ? std::u16string(u"undefined")
        : textOf(env, kit::itemOf(env, arguments, 0));
    std::string argument = utf8Of(raw);
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bWindows))
        argument = kDesktopTestLaunch;
    tapestry::engine::LaunchRequest request
        = tapestry::engine::readLaunchRequest(argument, [&](const std::string& name, const std::string& value) {
              return atomToBoolean(
                  kit::callAbove(env, config, "SetParam", { utf8Atom(env, name), utf8Atom(env, value) }));
          });
    // A course folder on this machine may be named by its plain path; the course's files are
    // requested as URLs below the course URL, so the path stands for the folder's file URL from here
    // on (the description, the stored launch configuration and every file load agree on it).
    // The File's URL names the folder without a closing "/"; the folder URL keeps the one it was
    // given, since file names are appended to it.
    if (tapestry::engine::isPlainAbsolutePath(request.path)) {
        bool folder = request.path.back() == '/';
        request.path = utf8Of(textOf(env,
            kit::get(env, api::Member::File_url, kit::construct(env, api::Type::File, utf8Atom(env, request.path)))));
        if (folder && request.path.back() != '/')
            request.path += '/';
    }
    kit::setAbove(env, roleClass(env, Role::DebugWindow), "Path", utf8Atom(env, request.traceText));
    trace(env, units(atomToString(env->core(), utf8Atom(env, request.traceText))));
    // Each "bulkimport" pair is traced with its raw value as it is read, before a refused pair.
    for (const std::string& raw : request.bulkImportTexts)
        trace(env, u"BULK IMPORT: " + units(atomToString(env->core(), utf8Atom(env, raw))));
    Atom path = utf8Atom(env, request.path);
    setUtils(env, &qxUtilsClassSlots::LastProjectURL, path);

    if (request.rejected) {
        trace(env, u"Error Param: " + units(atomToString(env->core(), utf8Atom(env, *request.rejected))));
        errorDialog(env, self, 10, textAtom(env, ""));
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, root, nullObjectAtom);
        return;
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled, A(request.tinCan));
    kit::call(env, Member::qxPlayer_ShowPreloader, root);
    trace(env, u"TINCAN Enabled: " + boolText(request.tinCan));
    LaunchSteps steps;
    steps.tinCan = request.tinCan;
    steps.bulkImport = request.bulkImport;
    steps.hasPath = !request.path.empty();
    steps.download = request.download;
    steps.remembered = remembered;
    dropEndpointQuestion(env, self);
    if (request.tinCan && askEndpoint(env, self, config, path, steps))
        return;
    if (request.tinCan)
        kit::callAbove(env, config, "StoreConfig", { path });
    continueLaunch(env, self, path, steps);
}

void qxPlayer_LoadMeta(SpriteObject* self, String* path, bool tinCan, MethodEnv* env)
{
    trace(env, u"LoadMeta: TinCan: " + boolText(tinCan));
    Atom meta = kit::construct(env, Type::iosMetaData);
    setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, meta);
    rootListen(env, self, meta, "complete", Member::qxPlayer_OnMetaLoaded);
    rootListen(env, self, meta, "ioError", Member::qxPlayer_OnMetaError);
    rootListen(env, self, meta, "unknown_version", Member::qxPlayer_OnUnknownVersion);
    Atom endpoint = textAtom(env, "");
    Atom token = textAtom(env, "");
    if (tinCan) {
        Atom config = make(env, Role::TinCanConfig, { textAtom(env, ""), textAtom(env, "") });
        kit::callAbove(env, config, "RetrieveConfig", { A(path) });
        endpoint = kit::getAbove(env, config, "ContentEndPoint");
        token = kit::getAbove(env, config, "ContentToken");
    }
    kit::call(env, Member::iosMetaData_LoadMetaData, meta, A(path), A(tinCan), endpoint, token);
}

namespace {

// Whether a description event comes from the description in use: a load that another one replaced
// is no longer listened to, and its late outcome is dropped.
bool currentDescription(MethodEnv* env, SpriteObject* self, tapestry::EventObject* event)
{
    Atom target = kit::get(env, api::Member::Event_target, A(event));
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    if (target == meta)
        return true;
    unlistenDescription(env, self, target);
    return false;
}

} // namespace

void qxPlayer_OnMetaLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!currentDescription(env, self, event))
        return;
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    Atom store = localSettings(env);
    kit::call(env, Member::qxIOSLocalStorage_SetValue, store, textAtom(env, "selectedid"),
        kit::get(env, Member::iosMetaData_ProjectId, meta));
    kit::call(env, Member::qxIOSLocalStorage_Save, store);
    kit::call(env, Member::qxIOSLocalStorage_Destroy, store);
    Atom dataFolder = kit::get(env, Member::iosMetaData_DataFolder, meta);
    std::u16string folder = kit::isNothing(dataFolder) ? std::u16string() : textOf(env, dataFolder);
    if (!plainSegment(folder)) {
        trace(env, u"ERROR: The course's data folder is not a plain folder name: " + folder);
        Atom title = kit::get(env, Member::iosMetaData_Title, meta);
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
        errorDialog(env, self, 2, title);
        return;
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_strDataFolder, textAtom(env, folder));
    Atom projectId = kit::get(env, Member::iosMetaData_ProjectId, meta);
    kit::call(env, Member::qxPlayer_StartLoad, self->toAtom(), projectId,
        kit::get(env, Member::iosMetaData_ProjectUrl, meta), kit::get(env, Member::iosMetaData_MobileDataUrl, meta),
        falseAtom, kit::get(env, Member::iosMetaData_Title, meta),
        kit::call(env, Member::iosMetaData_GetCourseTinCanEnabled, meta, projectId),
        kit::get(env, Member::iosMetaData_CourseId, meta));
}

void qxPlayer_OnMetaDownloadLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!currentDescription(env, self, event))
        return;
    trace(env, u"OnMetaDownloadLoaded");
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

void qxPlayer_OnUnknownVersion(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!currentDescription(env, self, event))
        return;
    errorDialog(env, self, 1,
        kit::get(env, Member::iosMetaData_Title, rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData)));
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

void qxPlayer_OnMetaError(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!currentDescription(env, self, event))
        return;
    bool forbidden = textOf(env, kit::get(env, api::Member::TextEvent_text, A(event))) == u"forbidden";
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
    errorDialog(env, self, forbidden ? 6 : 2, textAtom(env, ""));
}

// ---- the course load ----

void qxPlayer_StartLoad(SpriteObject* self, String* projectId, String* projectUrl, String* dataFileUrl,
    bool localViewing, String* title, bool tinCan, String* courseId, MethodEnv* env)
{
    Atom root = self->toAtom();
    trace(env, u"Start Load version 3.0");
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded))
        kit::call(env, Member::qxPlayer_KillPlayer, root);
    closeCourseExplorer(env, self);
    auto text = [&](String* value) { return value ? A(value) : textAtom(env, ""); };
    setRootField(env, self, &qxPlayerInstanceSlots::m_strProjectId, text(projectId));
    setRootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath, text(projectUrl));
    setRootField(env, self, &qxPlayerInstanceSlots::m_strDataFileName, text(dataFileUrl));
    setRootField(env, self, &qxPlayerInstanceSlots::m_bLocalViewing, A(localViewing));
    setRootField(env, self, &qxPlayerInstanceSlots::m_strProjectTitle, text(title));
    setRootField(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled, A(tinCan));
    setRootField(env, self, &qxPlayerInstanceSlots::m_strCourseId, text(courseId));
    setRootField(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded, trueAtom);

    Atom config = nullObjectAtom;
    if (tinCan) {
        config = make(env, Role::TinCanConfig,
            { rootField(env, self, &qxPlayerInstanceSlots::m_strCourseId), textAtom(env, "") });
        kit::callAbove(
            env, config, "RetrieveConfig", { rootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath) });
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_oTinCanConfig, config);
    Atom manager
        = kit::construct(env, Type::qxLoadManager, root, rootField(env, self, &qxPlayerInstanceSlots::m_strProjectId),
            rootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath), A(localViewing), config);
    setRootField(env, self, &qxPlayerInstanceSlots::m_oLoadManager, manager);
    setUtils(env, &qxUtilsClassSlots::LoadManager, manager);
    if (tinCan)
        kit::callAbove(env, config, "LoadTinCanDefinitions");
    Atom zq = nullObjectAtom;
    if (tinCan && atomToBoolean(kit::getAbove(env, config, "ZQSupport"))) {
        Atom path = rootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath);
        zq = make(env, Role::ZQSoapLib, { path, kit::callStatic(env, Member::qxUtils_static_ExtractBaseUrl, path) });
        rootListen(env, self, zq, "evt_zq_ready", Member::qxPlayer_OnZQReady);
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_oZQComm, zq);

    Atom stage = stageOf(env, self);
    double stageWidth = kit::isNothing(stage) ? 0 : kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage));
    double stageHeight
        = kit::isNothing(stage) ? 0 : kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStageWidth, kit::num(env, stageWidth));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStageHeight, kit::num(env, stageHeight));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStartTime, kit::num(env, now(env)));
    kit::call(env, Member::qxPlayer_ShowPreloader, root);

    Atom cursorClass = movieSymbol(env, self, "icon_slide_loader_ios");
    Atom cursor = kit::isNothing(cursorClass) ? newGraphicsSprite(env)
                                              : kit::constructClass(env, kit::objectOf<ClassClosure>(cursorClass), {});
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, cursor, falseAtom);
    kit::set(env, api::Member::DisplayObject_x, cursor, kit::num(env, stageWidth * 0.5));
    kit::set(env, api::Member::DisplayObject_y, cursor, kit::num(env, stageHeight * 0.5));
    setRootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor, cursor);

    Atom topLayer = newGraphicsSprite(env);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer, topLayer);
    kit::call(env, Member::qxSprite_addChild, root, topLayer);
    raiseDiagnosticButtons(env, self);

    kit::call(env, Member::qxPlayer_CreateVersionScreen, self->toAtom());
    if (!kit::isNothing(stage)) {
        rootListen(env, self, stage, "mouseDown", Member::qxPlayer_StoreMouseDown);
        rootListen(env, self, stage, "mouseUp", Member::qxPlayer_ClearMouseDown);
    }
    kit::call(env, Member::qxPlayer_LoadXMLData, self->toAtom());
}

void qxPlayer_LoadXMLData(SpriteObject* self, MethodEnv* env)
{
    std::u16string folder = rootFieldText(env, self, &qxPlayerInstanceSlots::m_strRemotePath)
        + textOf(env, kit::call(env, Member::qxPlayer_GetFilename, self->toAtom())) + u"_content/";
    setRootField(env, self, &qxPlayerInstanceSlots::m_strContentFolder, textAtom(env, folder));
    Atom dataClass = kit::courseClass(env, ClassNumber::qdContent)->toAtom();
    Atom loader = kit::construct(env, Type::qxDataLoader,
        rootField(env, self, &qxPlayerInstanceSlots::m_strDataFileName), textAtom(env, "gz"), dataClass, trueAtom);
    setRootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader, loader);
    rootListen(env, self, loader, "evt_load_complete", Member::qxPlayer_OnContentLoadComplete);
    kit::call(env, Member::qxDataLoader_Load, loader);
}

String* qxPlayer_GetFilename(SpriteObject* self, MethodEnv* env)
{
    Atom info = loaderInfoOf(env, self);
    if (kit::isNothing(info))
        return kit::newText(env, "");
    Atom url = kit::callFunction(
        env, kit::definition(env, "", "unescape"), { kit::get(env, api::Member::LoaderInfo_url, info) });
    std::u16string text = textOf(env, url);
    size_t slash = text.rfind(u'/');
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = text.rfind(u'.');
    if (dot == std::u16string::npos || dot < start)
        return kit::newText(env, text.substr(start));
    return kit::newText(env, text.substr(start, dot - start));
}

void qxPlayer_OnContentLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader);
    // The course was taken down while its data loaded (KillPlayer lets go of the loader): the load's
    // end has no course left to build.
    if (kit::isNothing(loader))
        return;
    rootUnlisten(env, self, loader, "evt_load_complete", Member::qxPlayer_OnContentLoadComplete);
    if (atomToBoolean(kit::get(env, Member::qxDataLoader_LoadSuccess, loader))) {
        trace(env, u"Data Loaded: " + since(env, self));
        setRootField(
            env, self, &qxPlayerInstanceSlots::m_dataContent, kit::get(env, Member::qxDataLoader_Data, loader));
        // Course data the build cannot take is a failed load: it ends in the library as one.
        std::u16string fault;
        bool built = attempt(
            env, [&] { kit::call(env, Member::qxPlayer_InitData, self->toAtom()); },
            [&](Atom thrown) {
                fault = textOf(env, kit::fieldOf(env, thrown, TAPESTRY_SLOT(builtin::ErrorInstanceSlots, message)));
            });
        if (!built) {
            trace(env, u"ERROR: The course data cannot be built: " + fault);
            errorDialog(env, self, 2, descriptionTitle(env, self));
            kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
        }
    } else {
        errorDialog(env, self, 2, descriptionTitle(env, self));
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
    }
    kit::call(env, Member::qxDataLoader_Destroy, loader);
    if (rootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader) == loader)
        setRootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader, nullObjectAtom);
}

void qxPlayer_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom content = rootField(env, self, &qxPlayerInstanceSlots::m_dataContent);
    trace(env, u"************ PARSE XML DATA");
    Atom version = kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, qxversion));
    setUtils(env, &qxUtilsClassSlots::XMLVersion, kit::num(env, kit::toNumber(version)));
    trace(env, u"Content Version: " + (kit::isNothing(version) ? std::u16string(u"null") : textOf(env, version)));

    Atom display = kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, display));
    std::u16string frameData = kit::isNothing(display)
        ? std::u16string()
        : kit::textOrEmpty(env, kit::fieldOf(env, display, TAPESTRY_SLOT(qdDisplayInstanceSlots, framedata)));
    size_t slash = frameData.find(u'/');
    setRootField(env, self, &qxPlayerInstanceSlots::m_strContentFolder,
        textAtom(env, slash == std::u16string::npos ? u"" : frameData.substr(0, slash + 1)));

    bool tinCan = rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled);
    Atom config = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCanConfig);
    if (tinCan && !kit::isNothing(config)) {
        if (kit::textOrEmpty(env, kit::getAbove(env, config, "ActivityId")).empty())
            kit::setAbove(
                env, config, "ActivityId", kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, courseid)));
        bool online = !kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm));
        kit::setAbove(env, config, "Version",
            kit::num(env,
                online ? 0.9
                       : kit::toNumber(
                           kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, tincan_version)))));
        setRootField(env, self, &qxPlayerInstanceSlots::m_oTinCan, make(env, Role::TinCan, { root, config }));
    }
    setUtils(env, &qxUtilsClassSlots::AssetManager,
        kit::construct(
            env, Type::qxAssetManager, kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, assetlib))));

    Atom controller = kit::construct(env, Type::qxActionHandler, root, content, falseAtom,
        rootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath),
        rootField(env, self, &qxPlayerInstanceSlots::m_strContentFolder),
        rootField(env, self, &qxPlayerInstanceSlots::m_strProjectId));
    setRootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler, controller);
    kit::call(env, Member::qxActionHandler_InitData, controller);
    if (atomToBoolean(kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, debugmode))))
        setUpDebugging(env, self);
    Atom tinCanClient = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
    if (tinCan && !kit::isNothing(tinCanClient))
        kit::callAbove(env, tinCanClient, "SetActionHandler", { controller });
    kit::set(env, Member::qxActionHandler_LocalViewing, controller,
        rootField(env, self, &qxPlayerInstanceSlots::m_bLocalViewing));
    kit::set(env, Member::qxActionHandler_RemotePath, controller,
        rootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath));
    setUtils(env, &qxUtilsClassSlots::ActionHandler, controller);
    Atom zq = rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm);
    kit::set(env, Member::qxActionHandler_ZQComm, controller, zq);
    if (!kit::isNothing(zq)) {
        Atom resume = kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, resume));
        kit::setAbove(env, zq, "StoreEverySlide",
            A(!kit::isNothing(resume)
                && atomToBoolean(kit::fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, everyslide)))));
        // The session starts with the action handler.
        kit::setAbove(env, zq, "ActionHandler", controller);
    }
    kit::set(env, Member::qxActionHandler_DisableSlideTransitions, controller,
        rootField(env, self, &qxPlayerInstanceSlots::m_bDisableSlideTransitions));
    kit::set(env, Member::qxActionHandler_DisableAudio, controller,
        rootField(env, self, &qxPlayerInstanceSlots::m_bDisableAudio));
    kit::set(env, Member::qxActionHandler_InitSeekPos, controller,
        rootField(env, self, &qxPlayerInstanceSlots::m_nInitSeekPos));
    kit::set(env, Member::qxActionHandler_InitPause, controller,
        rootField(env, self, &qxPlayerInstanceSlots::m_bPausePlayer));
    trace(env, u"XML Parsed: " + since(env, self));

    kit::set(env, Member::qxSprite_width, root, kit::num(env, 1024));
    kit::set(env, Member::qxSprite_height, root, kit::num(env, 768));

    makeShadeAndBlocker(env, self);

    rootListen(env, self, controller, "qx_fonts_loaded", Member::qxPlayer_OnFontsLoaded);
    rootListen(env, self, controller, "qx_fonts_load_error", Member::qxPlayer_OnFontsLoadError);
    kit::call(env, Member::qxActionHandler_LoadVectorFonts, controller);

    Atom frame = make(env, Role::Frame);
    setRootField(env, self, &qxPlayerInstanceSlots::m_frmCustom, frame);
    kit::call(env, Member::qxActionHandler_SetFrame, controller, frame);
    Atom window = kit::call(env, Member::qxActionHandler_GetSlideWindow, controller, textAtom(env, "_frame"));
    kit::callAbove(env, frame, "SetWindowTimeline",
        { kit::isNothing(window) ? nullObjectAtom : kit::get(env, Member::qxWindow_TimelineManager, window) });
    Atom stageManager = utilsField(env, &qxUtilsClassSlots::StageManager);
    if (!kit::isNothing(stageManager))
        kit::callAbove(env, stageManager, "SetFrame", { frame });
    kit::setAbove(env, frame, "LocalViewing", rootField(env, self, &qxPlayerInstanceSlots::m_bLocalViewing));
    rootListen(env, self, frame, "wg_custom_event", Member::qxPlayer_HandleCustomEvent);

    Atom scope = kit::construct(env, Type::qxScopeInfo, controller, nullObjectAtom);
    Atom entry = kit::call(env, Member::qxActionHandler_GetSlideById, controller,
        kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, entrypoint)), scope, falseAtom);
    if (!kit::isNothing(entry))
        kit::callAbove(env, frame, "SetDefaultSlideSize",
            { kit::Ai(env, doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_width, entry)))),
                kit::Ai(env, doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_height, entry)))) });

    rootListen(env, self, frame, "wg_frm_get_slidedraw", Member::qxPlayer_GetSlideDraw);
    rootListen(env, self, frame, "wg_frm_get_slide", Member::qxPlayer_GetSlide);
    rootListen(env, self, frame, "wg_frm_get_slidebank_slide", Member::qxPlayer_GetSlideBankSlide);
    rootListen(env, self, frame, "wg_frm_current_slide", Member::qxPlayer_GetCurrentSlide);
    rootListen(env, self, frame, "wg_frm_get_player", Member::qxPlayer_GetPlayerHandler);
    rootListen(env, self, frame, "wg_frm_ready", Member::qxPlayer_FrameReadyHandler);
    rootListen(env, self, frame, "wg_frm_load_error", Member::qxPlayer_FrameLoadError);

    kit::set(env, api::Member::DisplayObject_width, frame, kit::num(env, 1024));
    kit::set(env, api::Member::DisplayObject_height, frame, kit::num(env, 768));
    kit::set(env, api::Member::DisplayObject_visible, frame, falseAtom);
    kit::call(env, Member::qxSprite_addChildAt, root, frame, kit::Ai(env, 0));

    kit::callAbove(env, frame, "SetProjectId", { rootField(env, self, &qxPlayerInstanceSlots::m_strProjectId) });
    bool withConfig = tinCan && !kit::isNothing(config);
    kit::callAbove(env, frame, "SetTinCanContent",
        { A(tinCan), withConfig ? kit::getAbove(env, config, "ContentEndPoint") : textAtom(env, ""),
            withConfig ? kit::getAbove(env, config, "ContentToken") : textAtom(env, "") });
    kit::call(env, Member::wgIFrame_SetDataFilename, frame, textAtom(env, frameData),
        rootField(env, self, &qxPlayerInstanceSlots::m_strRemotePath));
    kit::set(
        env, Member::qxActionHandler_Volume, controller, rootField(env, self, &qxPlayerInstanceSlots::m_nInitVolume));
    setRootField(env, self, &qxPlayerInstanceSlots::m_bPlayerReady, trueAtom);

    if (tinCan && !kit::isNothing(tinCanClient)) {
        if (atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeEnabled, controller))
            && atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeLMS, controller))) {
            rootListen(env, self, tinCanClient, "evt_tincan_resume_data", Member::qxPlayer_OnTinCanResumeData);
            kit::callAbove(env, tinCanClient, "GetResumeData");
        } else {
            kit::setAbove(env, tinCanClient, "ResumeReady", trueAtom);
        }
    }
    tryStart(env, self, false);
}

// ---- readiness ----

void qxPlayer_OnFontsLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    trace(env,
        u"OnFontsLoaded: " + boolText(rootOn(env, self, &qxPlayerInstanceSlots::m_bFrameReady)) + u" && "
            + boolText(rootOn(env, self, &qxPlayerInstanceSlots::m_bPlayerReady)));
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    rootUnlisten(env, self, controller, "qx_fonts_loaded", Member::qxPlayer_OnFontsLoaded);
    rootUnlisten(env, self, controller, "qx_fonts_load_error", Member::qxPlayer_OnFontsLoadError);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bFontsReady, trueAtom);
    tryStart(env, self, false);
}

void qxPlayer_OnFontsLoadError(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    rootUnlisten(env, self, controller, "qx_fonts_loaded", Member::qxPlayer_OnFontsLoaded);
    rootUnlisten(env, self, controller, "qx_fonts_load_error", Member::qxPlayer_OnFontsLoadError);
    errorDialog(env, self, 2, descriptionTitle(env, self));
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

void qxPlayer_FrameReadyHandler(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom), "wg_frm_ready",
        Member::qxPlayer_FrameReadyHandler);
    trace(env,
        u"Frame Ready: " + since(env, self) + u" : "
            + boolText(rootOn(env, self, &qxPlayerInstanceSlots::m_bPlayerReady)));
    setRootField(env, self, &qxPlayerInstanceSlots::m_bFrameReady, trueAtom);
    tryStart(env, self, false);
}

void qxPlayer_FrameLoadError(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    errorDialog(env, self, 2, descriptionTitle(env, self));
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

void qxPlayer_OnTinCanResumeData(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan), "evt_tincan_resume_data",
        Member::qxPlayer_OnTinCanResumeData);
    tryStart(env, self, true);
}

// The online service's session is open: its resume data is read first when the course resumes
// from the learning system.
void qxPlayer_OnZQReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom zq = rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm);
    if (kit::isNothing(zq))
        return;
    rootUnlisten(env, self, zq, "evt_zq_ready", Member::qxPlayer_OnZQReady);
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (atomToBoolean(kit::getAbove(env, zq, "ZQPresent")) && !kit::isNothing(controller)
        && atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeEnabled, controller))
        && atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeLMS, controller))) {
        rootListen(env, self, zq, "evt_zq_resume_ready", Member::qxPlayer_OnZQResumeData);
        kit::callAbove(env, zq, "GetResumeData");
        return;
    }
    tryStart(env, self, false);
}

void qxPlayer_OnZQResumeData(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm), "evt_zq_resume_ready",
        Member::qxPlayer_OnZQResumeData);
    tryStart(env, self, false);
}

// ---- the start ----

void qxPlayer_StartPlayer(SpriteObject* self, MethodEnv* env)
{
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    Atom content = rootField(env, self, &qxPlayerInstanceSlots::m_dataContent);
    kit::call(env, Member::qxActionHandler_InitPlayerVars, controller);
    {
        MvmCore* core = env->core();
        ExceptionFrame guard(core);
        try {
            if (atomToBoolean(kit::getStatic(env, api::Member::Accessibility_static_active)))
                kit::callStatic(env, api::Member::Accessibility_static_updateProperties);
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
        }
    }
    Atom stage = stageOf(env, self);
    trace(env,
        u"Stage Quailty: "
            + (kit::isNothing(stage) ? std::u16string()
                                     : textOf(env, kit::get(env, api::Member::Stage_quality, stage))));
    trace(env, u"Lumen Version: " + textOf(env, kit::getStatic(env, api::Member::Capabilities_static_version)));
    trace(env, u"Start Player: " + since(env, self));
    trace(env, u"Ready? true");

    bool hasResume = false;
    if (atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeEnabled, controller))) {
        Atom tinCan = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
        Atom zq = rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm);
        if (atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeLMS, controller)) && !kit::isNothing(zq)
            && atomToBoolean(kit::getAbove(env, zq, "ZQPresent")))
            kit::call(env, Member::qxActionHandler_SetLMSResumeData, controller, kit::getAbove(env, zq, "ResumeData"));
        else if (atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeLMS, controller))
            && rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled) && !kit::isNothing(tinCan))
            kit::call(
                env, Member::qxActionHandler_SetLMSResumeData, controller, kit::getAbove(env, tinCan, "ResumeData"));
        if (atomToBoolean(kit::get(env, Member::qxActionHandler_HasResumeData, controller)))
            hasResume = atomToBoolean(kit::call(env, Member::qxActionHandler_ValidateResumeData, controller));
    }
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt))
        setRootField(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt,
            kit::call(env, Member::qxActionHandler_ValidateResumeData, controller));
    bool overridePrompt = rootOn(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt);
    trace(env, u"Start Player: " + boolText(overridePrompt) + u" : " + boolText(hasResume));

    Atom resume = kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, resume));
    if ((hasResume || overridePrompt) && !kit::isNothing(resume)) {
        if (!atomToBoolean(kit::fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, prompt))) || overridePrompt) {
            kit::call(env, Member::qxActionHandler_ResumePlayer, controller, trueAtom);
        } else {
            setRootField(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt, falseAtom);
            kit::call(env, Member::qxActionHandler_GotoAndPlaySlide, controller,
                kit::fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, slideid)),
                kit::fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, window)), nullObjectAtom, falseAtom,
                falseAtom, falseAtom, falseAtom, falseAtom);
        }
    } else {
        trace(env, u"NO RESUME: " + since(env, self));
        kit::set(env, Member::qxActionHandler_DisplayPlayer, controller, trueAtom);
        kit::call(env, Member::qxActionHandler_CourseStarted, controller, falseAtom);
        kit::call(env, Member::qxActionHandler_GotoAndPlaySlide, controller,
            kit::fieldOf(env, content, TAPESTRY_SLOT(qdContentInstanceSlots, entrypoint)), textAtom(env, "_frame"),
            nullObjectAtom, falseAtom, falseAtom, falseAtom, falseAtom, falseAtom);
    }
    trace(env, u"Course Started: " + since(env, self));
}

void qxPlayer_DisplayPlayer(SpriteObject* self, MethodEnv* env)
{
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    if (!kit::isNothing(frame))
        kit::set(env, api::Member::DisplayObject_visible, frame, trueAtom);
    if (!rootOn(env, self, &qxPlayerInstanceSlots::m_bHidePreloader))
        kit::call(env, Member::qxPlayer_KillPreloader, self->toAtom());
    saveSetting(env, "current_view", textAtom(env, "player"));
}

void qxPlayer_ShowPreloader(SpriteObject* self, MethodEnv* env)
{
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bHidePreloader))
        return;
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon);
    if (kit::isNothing(icon)) {
        // Sized to the stage as it is now (the first launch shows it before any course recorded it).
        Atom stage = stageOf(env, self);
        double width = kit::isNothing(stage) ? 0 : kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage));
        double height = kit::isNothing(stage) ? 0 : kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage));
        icon = kit::construct(
            env, Type::qxLoadingIcon, kit::Ai(env, doubleToInt32(width)), kit::Ai(env, doubleToInt32(height)));
        setRootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon, icon);
    }
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), icon);
}

void qxPlayer_KillPreloader(SpriteObject* self, MethodEnv* env)
{
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon);
    if (kit::isNothing(icon) || kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, icon)))
        return;
    kit::call(env, Member::qxSprite_removeChild, self->toAtom(), icon);
    kit::call(env, Member::qxSprite_Destroy, icon);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon, nullObjectAtom);
}

// ---- the frame's requests ----

namespace {

void answerFrame(MethodEnv* env, tapestry::EventObject* event, Atom value)
{
    kit::set(env, Member::wgEventFrame_ReturnData, A(event), value);
}

Atom requestId(MethodEnv* env, tapestry::EventObject* event)
{
    return kit::get(env, Member::wgEventFrame_Id, A(event));
}

} // namespace

void qxPlayer_GetPlayerHandler(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    answerFrame(env, event, self->toAtom());
}

void qxPlayer_GetSlideDraw(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    answerFrame(env, event,
        kit::call(env, Member::qxActionHandler_GetSlideDraw,
            rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler), requestId(env, event)));
}

void qxPlayer_GetSlide(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    Atom scope = kit::construct(env, Type::qxScopeInfo, controller, nullObjectAtom);
    answerFrame(env, event,
        kit::call(env, Member::qxActionHandler_GetSlideById, controller, requestId(env, event), scope, trueAtom));
}

void qxPlayer_GetSlideBankSlide(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    answerFrame(env, event,
        kit::call(env, Member::qxActionHandler_GetSlideBankSlideById,
            rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler), requestId(env, event)));
}

void qxPlayer_GetCurrentSlide(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    answerFrame(env, event,
        kit::get(
            env, Member::qxActionHandler_CurrentSlide, rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler)));
}

void qxPlayer_HandleCustomEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom id = requestId(env, event);
    if (!kit::isNothing(id) && textOf(env, id) == u"exit_pressed")
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
