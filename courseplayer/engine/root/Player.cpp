// qxPlayer: the course player's root. Construction and the storage folders, the launch request
// (read by LaunchRequest), the course description, the course load (data file, controller, frame),
// the start gate and the start, the preloader and the frame's requests. The library view, course
// switching and the chrome are reached only as far as the start-up needs them: the library is the
// course being closed and "current_view" set to "explorer".

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/root/LaunchRequest.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityEvent.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Namespace.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxVersion.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgIFrame.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxPlayer.h"
#include "generated/courseplayer/engine/qxPlayer.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosCheckVersion.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxAssetManager.h"
#include "generated/courseplayer/library/Ids/qxBulkImporter.h"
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
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace api = mvmplus::api;
using kit::A;
using kit::textAtom;
using kit::textOf;
using kit::units;
using tapestry::SpriteObject;
using tapestry::triggers::trace;

// The launch used on a desktop test run in place of the request's own.
const char* kDesktopTestLaunch = "brttapestry://?path=http://127.0.0.1:8080/courses/test/";

// The root's own fields, read as a read by name gives them and stored as a store by name coerces.
qxPlayerInstanceSlots* playerFields(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxPlayerInstanceSlots>(env, self);
}
template <class T> Atom rootField(MethodEnv* env, SpriteObject* self, T qxPlayerInstanceSlots::*field)
{
    return kit::slotValue(self, &(playerFields(self, env)->*field));
}
template <class T> void setRootField(MethodEnv* env, SpriteObject* self, T qxPlayerInstanceSlots::*field, Atom value)
{
    kit::storeCoerced(self, &(playerFields(self, env)->*field), value);
}
bool rootOn(MethodEnv* env, SpriteObject* self, uint32_t qxPlayerInstanceSlots::*field)
{
    return playerFields(self, env)->*field != 0;
}
template <class T> std::u16string rootFieldText(MethodEnv* env, SpriteObject* self, T qxPlayerInstanceSlots::*field)
{
    return kit::textOrEmpty(env, rootField(env, self, field));
}

// The root's own method, bound once (kept in its handler cache under the method's name).
template <class Method> Atom rootHandler(MethodEnv* env, SpriteObject* self, const Method& method)
{
    return kit::boundMethod(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oHandlers), method);
}

template <class Method>
void rootListen(MethodEnv* env, SpriteObject* self, Atom dispatcher, const char* type, const Method& method)
{
    kit::call(env, Member::qxSprite_AddListener, self->toAtom(), dispatcher, textAtom(env, type),
        rootHandler(env, self, method));
}

template <class Method>
void rootUnlisten(MethodEnv* env, SpriteObject* self, Atom dispatcher, const char* type, const Method& method)
{
    if (kit::isNothing(dispatcher))
        return;
    kit::call(env, Member::qxSprite_RemoveListener, self->toAtom(), dispatcher, textAtom(env, type),
        rootHandler(env, self, method));
}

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

// ---- values and services ----

std::u16string boolText(bool value) { return value ? u"true" : u"false"; }

std::u16string numberText(MethodEnv* env, double value) { return kit::numberText(env, value); }

// An object of a class above the engine, by the role it plays (courseplayer/app binds them).
Atom make(MethodEnv* env, tapestry::course::EngineRole role, std::initializer_list<Atom> arguments = {})
{
    return kit::construct(env, tapestry::course::classFor(role), arguments);
}
Atom roleClass(MethodEnv* env, tapestry::course::EngineRole role)
{
    return kit::courseClass(env, tapestry::course::classFor(role))->toAtom();
}

using Role = tapestry::course::EngineRole;

// The course's registry: the static fields of qxUtils, read as a read by name gives them and
// stored coerced as a store by name stores them.
template <class T> Atom utilsField(MethodEnv* env, T qxUtilsClassSlots::*field)
{
    return kit::slotValue(kit::courseClass(env, ClassNumber::qxUtils), &(kit::statics<qxUtilsClassSlots>(env)->*field));
}
template <class T> void setUtils(MethodEnv* env, T qxUtilsClassSlots::*field, Atom value)
{
    kit::storeCoerced(
        kit::courseClass(env, ClassNumber::qxUtils), &(kit::statics<qxUtilsClassSlots>(env)->*field), value);
}

// Milliseconds since the process started, from the clock the global clock reads.
double now(MethodEnv* env) { return kit::toNumber(kit::callStatic(env, Member::qxGlobalClock_static_Now)); }

std::u16string since(MethodEnv* env, SpriteObject* self)
{
    return numberText(env, now(env) - kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStartTime)));
}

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

// The root's loader information, or null where the platform has none to give.
// The debug set-up (the debug button with its window) once per run: for a run with the debug
// setting on, and for a course whose data asks for debugging ("debugmode").
void setUpDebugging(MethodEnv* env, SpriteObject* self)
{
    if (kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spToggleDebug)))
        kit::call(env, Member::qxPlayer_CreateDebugButton, self->toAtom());
}

Atom loaderInfoOf(MethodEnv* env, SpriteObject* self);

// Runs `step`; a script error it raises is caught (and handed to `caught`) and answered false.
template <class Step, class Caught> bool attempt(MethodEnv* env, Step step, Caught caught)
{
    ExceptionFrame guard(env->core());
    try {
        step();
        guard.endTryFrame();
        return true;
    } catch (Exception* thrown) {
        guard.beginCatchFrame();
        caught(thrown->atom());
        return false;
    }
}

template <class Step> bool attempt(MethodEnv* env, Step step)
{
    return attempt(env, step, [](Atom) {});
}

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

    // The modal shade: black at alpha 0.15 over the 1024 x 768 stage, the course art's rounded fill
    // with a radius of 0.
    Atom shade = newGraphicsSprite(env);
    Atom black = kit::construct(env, Type::qxFill, kit::Ai(env, 0), kit::num(env, 0.15), kit::num(env, 0));
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, kit::get(env, api::Member::Sprite_graphics, shade),
        kit::Ai(env, 0), kit::Ai(env, 0), kit::num(env, 1024), kit::num(env, 768), kit::Ai(env, 0), black);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spModalShade, shade);

    // The mouse blocker: the whole stage but the 145 x 44 corner at the top left.
    Atom killer = newGraphicsSprite(env);
    Atom g = kit::get(env, api::Member::Sprite_graphics, killer);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::Ai(env, 0), kit::num(env, 0));
    kit::call(env, api::Member::Graphics_moveTo, g, kit::Ai(env, 145), kit::Ai(env, 0));
    const int points[][2] = { { 1024, 0 }, { 1024, 768 }, { 0, 768 }, { 0, 44 }, { 145, 44 }, { 145, 0 } };
    for (const auto& p : points)
        kit::call(env, api::Member::Graphics_lineTo, g, kit::Ai(env, p[0]), kit::Ai(env, p[1]));
    kit::call(env, api::Member::Graphics_endFill, g);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spMouseKiller, killer);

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

// ---- the library and the chrome, as far as the start-up reaches them ----

// The library: the preloader goes, the course (if any) is closed, "current_view" becomes "explorer"
// and the library screen is made (once) and shown.
void qxPlayer_ShowCourseExplorer(SpriteObject* self, Atom, MethodEnv* env)
{
    Atom root = self->toAtom();
    kit::call(env, Member::qxPlayer_KillPreloader, root);
    Atom explorer = rootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer);
    if (!kit::isNothing(explorer) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, explorer))
        && !rootOn(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded))
        return;
    setRootField(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt, falseAtom);
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded)) {
        kit::call(env, Member::qxPlayer_CreatePlayerBitmap, root);
        kit::call(env, Member::qxPlayer_KillPlayer, root);
    } else {
        Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
        if (!kit::isNothing(meta)) {
            kit::call(env, Member::iosMetaData_Destroy, meta);
            setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, nullObjectAtom);
        }
    }
    saveSetting(env, "current_view", textAtom(env, "explorer"));
    trace(env, u"Show Course Explorer");
    if (kit::isNothing(explorer)) {
        explorer = kit::construct(
            env, Type::iosCourseExplorer, rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion));
        setRootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer, explorer);
        rootListen(env, self, explorer, "ios_play_course", Member::qxPlayer_HandleProjectSelected);
        rootListen(env, self, explorer, "ios_explorer_ready", Member::qxPlayer_HandleExplorerReady);
    }
    kit::call(env, Member::qxSprite_addChild, root, explorer);
    raiseDiagnosticButtons(env, self);
}

// The learner picked a course in the library: a course kept on the device starts loading at once,
// another first has its meta data read from its address.
void qxPlayer_DoKillCourseExplorer(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom explorer = rootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer);
    if (kit::isNothing(explorer))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, explorer);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, explorer);
    if (kit::answers(env, Member::iosCourseExplorer_Destroy, explorer))
        kit::call(env, Member::iosCourseExplorer_Destroy, explorer);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer, nullObjectAtom);
    kit::callStatic(env, api::Member::System_static_gc);
}

void qxPlayer_HandleProjectSelected(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom record = event ? kit::get(env, Member::iosEvtCourseExplorer_LessonData, event->toAtom()) : nullObjectAtom;
    if (kit::isNothing(record))
        return;
    Atom url = kit::get(env, Member::iosLessonData_Url, record);
    setUtils(env, &qxUtilsClassSlots::LastProjectURL, url);
    if (atomToBoolean(kit::get(env, Member::iosLessonData_Local, record))) {
        kit::call(env, Member::qxPlayer_StartLoad, self->toAtom(), kit::get(env, Member::iosLessonData_Id, record), url,
            kit::get(env, Member::iosLessonData_MobileData, record), trueAtom,
            kit::get(env, Member::iosLessonData_Title, record), kit::get(env, Member::iosLessonData_TinCan, record),
            kit::get(env, Member::iosLessonData_CourseId, record));
        return;
    }
    kit::call(env, Member::qxPlayer_LoadMeta, self->toAtom(), url, kit::get(env, Member::iosLessonData_TinCan, record));
}

// The library is on screen: the picture of the previous screen shown meanwhile goes.
void qxPlayer_HandleExplorerReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom snapshot = rootField(env, self, &qxPlayerInstanceSlots::m_bmpCachedPlayer);
    if (kit::isNothing(snapshot))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, snapshot);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, snapshot);
    Atom data = kit::get(env, api::Member::Bitmap_bitmapData, snapshot);
    if (!kit::isNothing(data))
        kit::call(env, api::Member::BitmapData_dispose, data);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bmpCachedPlayer, nullObjectAtom);
}

namespace {

// A sprite of the course's overlays goes off the display, emptied of its children. All of them go
// at once: one at a time by index would never end at a child that scripts cannot reach (a child
// node without a script object of its own, which removeChildAt passes over).
void takeOff(MethodEnv* env, Atom sprite)
{
    if (kit::isNothing(sprite))
        return;
    if (atomIsObject(sprite) && dynamic_cast<tapestry::DisplayObjectContainer*>(atomObject(sprite))
        && kit::toNumber(kit::get(env, api::Member::DisplayObjectContainer_numChildren, sprite)) > 0)
        kit::call(env, api::Member::DisplayObjectContainer_removeChildren, sprite);
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, sprite);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, sprite);
}

} // namespace

// The teardown of a loaded course: the xAPI client is told to finish on its own, the controller
// (clearing resume data the course does not keep on the device), the description, the preloader,
// the frame and the overlays go, the per-course listeners are removed and the course's fields are
// reset. The course data, the xAPI client and the load manager stay until the next course replaces
// them. The root's lasting listeners (launch requests, activation) stay.
void qxPlayer_KillPlayer(SpriteObject* self, MethodEnv* env)
{
    setRootField(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled, falseAtom);
    setRootField(env, self, &qxPlayerInstanceSlots::m_oTinCanConfig, nullObjectAtom);
    Atom tinCan = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
    if (!kit::isNothing(tinCan)) {
        rootUnlisten(env, self, tinCan, "evt_tincan_resume_data", Member::qxPlayer_OnTinCanResumeData);
        kit::callAbove(env, tinCan, "DestroyOnComplete");
    }
    // The online service's session ends with the course: its refresh stops.
    Atom zq = rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm);
    if (!kit::isNothing(zq)) {
        rootUnlisten(env, self, zq, "evt_zq_ready", Member::qxPlayer_OnZQReady);
        rootUnlisten(env, self, zq, "evt_zq_resume_ready", Member::qxPlayer_OnZQResumeData);
        kit::callAbove(env, zq, "Destroy");
        setRootField(env, self, &qxPlayerInstanceSlots::m_oZQComm, nullObjectAtom);
    }
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (!kit::isNothing(controller) && !atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeLumen, controller)))
        kit::call(env, Member::qxActionHandler_ClearResumeData, controller);
    rootUnlisten(env, self, self->toAtom(), "enterFrame", Member::qxPlayer_UpdateBg);

    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    if (!kit::isNothing(frame)) {
        rootUnlisten(env, self, frame, "wg_frm_get_slidedraw", Member::qxPlayer_GetSlideDraw);
        rootUnlisten(env, self, frame, "wg_frm_get_slide", Member::qxPlayer_GetSlide);
        rootUnlisten(env, self, frame, "wg_frm_get_slidebank_slide", Member::qxPlayer_GetSlideBankSlide);
        rootUnlisten(env, self, frame, "wg_frm_current_slide", Member::qxPlayer_GetCurrentSlide);
        rootUnlisten(env, self, frame, "wg_frm_get_player", Member::qxPlayer_GetPlayerHandler);
        rootUnlisten(env, self, frame, "wg_frm_ready", Member::qxPlayer_FrameReadyHandler);
        rootUnlisten(env, self, frame, "wg_frm_load_error", Member::qxPlayer_FrameLoadError);
        rootUnlisten(env, self, frame, "wg_custom_event", Member::qxPlayer_HandleCustomEvent);
    }
    if (!kit::isNothing(controller)) {
        rootUnlisten(env, self, controller, "qx_fonts_loaded", Member::qxPlayer_OnFontsLoaded);
        rootUnlisten(env, self, controller, "qx_fonts_load_error", Member::qxPlayer_OnFontsLoadError);
        kit::call(env, Member::qxActionHandler_Destroy, controller);
        setRootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler, nullObjectAtom);
    }
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    if (!kit::isNothing(meta)) {
        unlistenDescription(env, self, meta);
        rootUnlisten(env, self, meta, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
        kit::call(env, Member::iosMetaData_Destroy, meta);
        setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, nullObjectAtom);
    }
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon);
    if (!kit::isNothing(icon)) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, icon);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, icon);
        kit::call(env, Member::qxSprite_Destroy, icon);
        setRootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon, nullObjectAtom);
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_spVersionScreen, nullObjectAtom);
    if (!kit::isNothing(frame))
        kit::callAbove(env, frame, "Destroy");
    Atom stageManager = utilsField(env, &qxUtilsClassSlots::StageManager);
    if (!kit::isNothing(stageManager))
        kit::callAbove(env, stageManager, "Reset");
    auto eachLayer = [&](auto apply) {
        apply(&qxPlayerInstanceSlots::m_spModalShade);
        apply(&qxPlayerInstanceSlots::m_spWaitCursor);
        apply(&qxPlayerInstanceSlots::m_spMouseKiller);
        apply(&qxPlayerInstanceSlots::m_spTopLayer);
        apply(&qxPlayerInstanceSlots::m_shBg);
        apply(&qxPlayerInstanceSlots::m_frmCustom);
    };
    eachLayer([&](auto field) { takeOff(env, rootField(env, self, field)); });
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader), "evt_load_complete",
        Member::qxPlayer_OnContentLoadComplete);
    eachLayer([&](auto field) { setRootField(env, self, field, nullObjectAtom); });
    setRootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader, nullObjectAtom);
    for (String* qxPlayerInstanceSlots::*field :
        { &qxPlayerInstanceSlots::m_strProjectId, &qxPlayerInstanceSlots::m_strRemotePath,
            &qxPlayerInstanceSlots::m_strContentFolder, &qxPlayerInstanceSlots::m_strDataFileName,
            &qxPlayerInstanceSlots::m_strProjectTitle, &qxPlayerInstanceSlots::m_strCourseId })
        setRootField(env, self, field, textAtom(env, ""));
    for (uint32_t qxPlayerInstanceSlots::*field : { &qxPlayerInstanceSlots::m_bPlayerReady,
             &qxPlayerInstanceSlots::m_bFrameReady, &qxPlayerInstanceSlots::m_bFontsReady,
             &qxPlayerInstanceSlots::m_bProjectLoaded, &qxPlayerInstanceSlots::m_bLocalViewing,
             &qxPlayerInstanceSlots::m_bDisableSlideTransitions, &qxPlayerInstanceSlots::m_bDisableAudio,
             &qxPlayerInstanceSlots::m_bPausePlayer, &qxPlayerInstanceSlots::m_bHidePreloader,
             &qxPlayerInstanceSlots::m_bFullScreen, &qxPlayerInstanceSlots::m_bWaitCursor })
        setRootField(env, self, field, falseAtom);
    Atom stage = stageOf(env, self);
    if (!kit::isNothing(stage)) {
        rootUnlisten(env, self, stage, "mouseDown", Member::qxPlayer_StoreMouseDown);
        rootUnlisten(env, self, stage, "mouseUp", Member::qxPlayer_ClearMouseDown);
    }
    setUtils(env, &qxUtilsClassSlots::ActionHandler, nullObjectAtom);
    setUtils(env, &qxUtilsClassSlots::LoadManager, nullObjectAtom);
    kit::callStatic(env, api::Member::System_static_gc);
}

// The course the app was left in starts again, skipping its resume prompt; one no longer in the
// library opens the library instead.
void qxPlayer_ResumeLastViewed(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    // The library's view data of a description that a later launch replaced: that launch decides.
    Atom source = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (!kit::isNothing(source) && source != meta) {
        rootUnlisten(env, self, source, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
        return;
    }
    trace(env, u"ResumeLastViewed");
    if (kit::isNothing(meta)) {
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
        return;
    }
    rootUnlisten(env, self, meta, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
    Atom id = textAtom(env, settingText(env, localSettings(env), "selectedid"));
    Atom url = kit::call(env, Member::iosMetaData_GetCourseUrl, meta, id);
    if (kit::isNothing(url) || textOf(env, url).empty()) {
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
        return;
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt, trueAtom);
    setUtils(env, &qxUtilsClassSlots::LastProjectURL, url);
    Atom tinCan = kit::call(env, Member::iosMetaData_GetCourseTinCanEnabled, meta, id);
    if (!kit::toNumber(kit::call(env, Member::iosMetaData_GetCourseLocalViewing, meta, id))) {
        kit::call(env, Member::qxPlayer_LoadMeta, self->toAtom(), url, tinCan);
        return;
    }
    kit::call(env, Member::qxPlayer_StartLoad, self->toAtom(), id, url,
        kit::call(env, Member::iosMetaData_GetCourseDataUrl, meta, id), trueAtom,
        kit::call(env, Member::iosMetaData_GetCourseTitle, meta, id), tinCan,
        kit::call(env, Member::iosMetaData_GetCourseId, meta, id));
}

// A launch's bulk import: the library goes, the importer registers the listed courses and the
// library comes back when it is done.
void qxPlayer_ImportCourseList(SpriteObject* self, String* path, MethodEnv* env)
{
    trace(env, u"ImportCourseList: " + units(path));
    Atom root = self->toAtom();
    closeCourseExplorer(env, self);
    Atom importer = kit::construct(env, Type::qxBulkImporter, path ? A(path) : textAtom(env, ""));
    setRootField(env, self, &qxPlayerInstanceSlots::m_oBulkImporter, importer);
    rootListen(env, self, importer, "evt_complete", Member::qxPlayer_OnImportComplete);
    kit::call(env, Member::qxSprite_addChild, root, importer);
}

void qxPlayer_OnImportComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom importer = rootField(env, self, &qxPlayerInstanceSlots::m_oBulkImporter);
    if (!kit::isNothing(importer)) {
        rootUnlisten(env, self, importer, "evt_complete", Member::qxPlayer_OnImportComplete);
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, importer);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, importer);
        setRootField(env, self, &qxPlayerInstanceSlots::m_oBulkImporter, nullObjectAtom);
    }
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

String* qxPlayer_DataFolder_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, rootField(env, self, &qxPlayerInstanceSlots::m_strDataFolder));
}

// The app back in front: the course's timelines go on.
void qxPlayer_OnActivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    trace(env,
        u"Display State: "
            + (kit::isNothing(stage) ? std::u16string()
                                     : kit::textOrEmpty(env, kit::get(env, api::Member::Stage_displayState, stage))));
    if (atomToBoolean(utilsField(env, &qxUtilsClassSlots::IsAndroid)))
        rootListen(env, self, self->toAtom(), "enterFrame", Member::qxPlayer_FixDisplayState);
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (!kit::isNothing(controller)) {
        trace(env, u"Activate");
        kit::call(env, Member::qxActionHandler_ResumeAllTimelines, controller);
    }
}

// The app to the background: the course pauses and an xAPI course reports it.
void qxPlayer_OnDeactivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    if (atomToBoolean(utilsField(env, &qxUtilsClassSlots::IsAndroid)) && !kit::isNothing(stage))
        kit::set(env, api::Member::Stage_displayState, stage, textAtom(env, "normal"));
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (!kit::isNothing(controller)) {
        trace(env, u"Deactivate");
        kit::call(env, Member::qxActionHandler_PauseAllTimelines, controller);
    }
    Atom tinCan = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled) && !kit::isNothing(tinCan)
        && kit::hasAbove(env, tinCan, "NotifyBackground"))
        kit::callAbove(env, tinCan, "NotifyBackground");
}

// ---- display chrome ----

namespace {

// One of the registry's rotation names.
std::u16string rootRotation(MethodEnv* env, Atom qxUtilsClassSlots::*rotation)
{
    return kit::textOrEmpty(env, utilsField(env, rotation));
}

// The stage's orientation or its device's, as a property read by name answers it.
template <class Property> std::u16string rootOrientationOf(MethodEnv* env, Atom stage, const Property& property)
{
    return kit::isNothing(stage) ? std::u16string() : kit::textOrEmpty(env, kit::get(env, property, stage));
}

template <class Property> double rootCapability(MethodEnv* env, const Property& property)
{
    return kit::toNumber(kit::getStatic(env, property));
}

// A diagnostic button: a frame button without a frame, sized to its green text, answering its
// clicks with the root's handler.
template <class Method>
Atom diagnosticButton(MethodEnv* env, SpriteObject* self, const char* text, const Method& handler)
{
    Atom button = make(env, Role::FrameButton, { nullObjectAtom });
    kit::setAbove(env, button, "SizeToFit", trueAtom);
    kit::setAbove(env, button, "Text", textAtom(env, text));
    kit::setAbove(env, button, "TextColor", kit::num(env, 0x00FF00));
    kit::callAbove(env, button, "Redraw");
    rootListen(env, self, button, "ios_btn_clicked", handler);
    return button;
}

// Places a diagnostic button with its right edge at `right`, centred in the 45 units of the top bar.
void placeDiagnostic(MethodEnv* env, Atom button, double right)
{
    kit::set(env, api::Member::DisplayObject_x, button,
        kit::num(env, right - (kit::toNumber(kit::get(env, api::Member::DisplayObject_width, button)) + 10)));
    kit::set(env, api::Member::DisplayObject_y, button,
        kit::num(env, std::floor((45 - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, button))) / 2)));
}

} // namespace

// The course runs in landscape only: a portrait stage turns to the right, and later turns towards
// portrait are refused.
void qxPlayer_InitOrientation(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    if (kit::isNothing(stage))
        return;
    kit::set(env, api::Member::Stage_autoOrients, stage, trueAtom);
    trace(env,
        u"Before Init: " + rootOrientationOf(env, stage, api::Member::Stage_orientation) + u" : "
            + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation));
    std::u16string now = rootOrientationOf(env, stage, api::Member::Stage_orientation);
    if (!atomToBoolean(kit::getStatic(env, Member::qxUtils_static_IsOrientationFlipped))) {
        double w = kit::toNumber(kit::get(env, api::Member::Stage_fullScreenWidth, stage));
        double h = kit::toNumber(kit::get(env, api::Member::Stage_fullScreenHeight, stage));
        bool upright = now == u"default" || now == u"upsideDown";
        bool turned = now == u"rotatedLeft" || now == u"rotatedRight";
        if ((upright && w > h) || (turned && w < h))
            kit::callStatic(env, Member::qxUtils_static_FlipOrientation);
    }
    bool portrait = now == rootRotation(env, &qxUtilsClassSlots::ROTATION_DEFAULT)
        || now == rootRotation(env, &qxUtilsClassSlots::ROTATION_UPSIDE_DOWN);
    kit::call(env, api::Member::Stage_setOrientation, stage,
        textAtom(env, portrait ? rootRotation(env, &qxUtilsClassSlots::ROTATION_RIGHT) : now));
    rootListen(env, self, stage, "orientationChanging", Member::qxPlayer_OnOrientationChanging);
    trace(env,
        u"Init Orientation: " + rootOrientationOf(env, stage, api::Member::Stage_orientation) + u" : "
            + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation));
    // The periodic fix belongs to one device family this build never reports.
    if (atomToBoolean(kit::getStatic(env, Member::qxUtils_static_IsKindleFireHDX)))
        trace(env, u"WARNING: The periodic orientation fix is not run on this device");
}

void qxPlayer_OnOrientationChanging(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom e = A(event);
    std::u16string after = kit::textOrEmpty(env, kit::get(env, api::Member::StageOrientationEvent_afterOrientation, e));
    if (after == rootRotation(env, &qxUtilsClassSlots::ROTATION_DEFAULT)
        || after == rootRotation(env, &qxUtilsClassSlots::ROTATION_UPSIDE_DOWN))
        kit::call(env, api::Member::Event_preventDefault, e);
    Atom stage = stageOf(env, self);
    trace(env,
        u"Orientation Dimensions: "
            + numberText(env, kit::toNumber(kit::get(env, api::Member::Stage_fullScreenWidth, stage))) + u", "
            + numberText(env, kit::toNumber(kit::get(env, api::Member::Stage_fullScreenHeight, stage))));
    trace(env,
        u"Orientation Changing: "
            + kit::textOrEmpty(env, kit::get(env, api::Member::StageOrientationEvent_beforeOrientation, e)) + u" > "
            + after + u" : " + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation) + u" : "
            + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionX)) + u"x"
            + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionY)));
}

void qxPlayer_FixFireOrientation(SpriteObject* self, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    std::u16string device = rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation);
    if (kit::isNothing(stage) || device == rootFieldText(env, self, &qxPlayerInstanceSlots::m_strCurrentOrientation))
        return;
    if (device == rootRotation(env, &qxUtilsClassSlots::ROTATION_LEFT)
        || device == rootRotation(env, &qxUtilsClassSlots::ROTATION_RIGHT))
        kit::call(env, api::Member::Stage_setOrientation, stage, textAtom(env, device));
    setRootField(env, self, &qxPlayerInstanceSlots::m_strCurrentOrientation, textAtom(env, device));
}

void qxPlayer_FixDisplayState(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rootUnlisten(env, self, self->toAtom(), "enterFrame", Member::qxPlayer_FixDisplayState);
    Atom stage = stageOf(env, self);
    if (!kit::isNothing(stage))
        kit::set(env, api::Member::Stage_displayState, stage, textAtom(env, "fullScreenInteractive"));
}

void qxPlayer_SetBgColor(SpriteObject* self, int32_t color, MethodEnv* env)
{
    if (kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_shBg))) {
        Atom shape = kit::construct(env, api::Type::Shape);
        setRootField(env, self, &qxPlayerInstanceSlots::m_shBg, shape);
        kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), shape, kit::Ai(env, 0));
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_nBgColor, kit::Ai(env, color));
    kit::call(env, Member::qxPlayer_UpdateBg, self->toAtom(), nullObjectAtom);
}

// Bars in the background colour beside the course where the screen is wider than the scaled
// course ("showAll"), or the whole stage behind it ("noScale").
void qxPlayer_UpdateBg(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    Atom shape = rootField(env, self, &qxPlayerInstanceSlots::m_shBg);
    if (kit::isNothing(stage) || kit::isNothing(shape))
        return;
    double w = kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage));
    double h = kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage));
    if (event && w == kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStageWidth))
        && h == kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStageHeight)))
        return;
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    double W = kit::isNothing(frame) ? 1024 : kit::toNumber(kit::get(env, api::Member::DisplayObject_width, frame));
    double H = kit::isNothing(frame) ? 768 : kit::toNumber(kit::get(env, api::Member::DisplayObject_height, frame));
    double sx = rootCapability(env, api::Member::Capabilities_static_screenResolutionX),
           sy = rootCapability(env, api::Member::Capabilities_static_screenResolutionY);
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStageWidth, kit::Ai(env, doubleToInt32(w)));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStageHeight, kit::Ai(env, doubleToInt32(h)));
    Atom g = kit::get(env, api::Member::Sprite_graphics, shape);
    Atom color = rootField(env, self, &qxPlayerInstanceSlots::m_nBgColor);
    auto bar = [&](double x, double y, double bw, double bh) {
        kit::call(env, api::Member::Graphics_beginFill, g, color, kit::num(env, 1));
        kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, x), kit::num(env, y), kit::num(env, bw),
            kit::num(env, bh));
        kit::call(env, api::Member::Graphics_endFill, g);
    };
    std::u16string mode = kit::textOrEmpty(env, kit::get(env, api::Member::Stage_scaleMode, stage));
    if (mode == u"showAll") {
        double scale = w > 0 && h > 0 ? (W / w > H / h ? W / w : H / h) : 1;
        double sw = std::ceil(sx * scale), sh = std::ceil(sy * scale);
        trace(env,
            u"SCALE: " + numberText(env, scale) + u" : " + numberText(env, sw) + u", " + numberText(env, sh) + u", "
                + numberText(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_scaleX, stage))) + u", "
                + numberText(env, kit::toNumber(kit::get(env, api::Member::Stage_contentsScaleFactor, stage))));
        kit::call(env, api::Member::Graphics_clear, g);
        double v = (sw - w) * 0.5;
        bar(-50, -50, 50 + v, sh + 100);
        bar(w + v, -50, v + 50, sh + 100);
        kit::set(env, api::Member::DisplayObject_x, shape, kit::num(env, (w - sw) * 0.5));
        kit::set(env, api::Member::DisplayObject_y, shape, kit::num(env, (h - sh) * 0.5));
    } else if (mode == u"noScale") {
        kit::call(env, api::Member::Graphics_clear, g);
        bar(0, 0, w, h);
        kit::set(env, api::Member::DisplayObject_x, shape, kit::num(env, (w - W) * -0.5));
        kit::set(env, api::Member::DisplayObject_y, shape, kit::num(env, (h - H) * -0.5));
    }
}

// The wait cursor blocks input everywhere but the 145 x 44 corner at the top left; while it shows,
// any further call hides it.
void qxPlayer_ShowWaitCursor(SpriteObject* self, bool show, bool showIcon, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom blocker = rootField(env, self, &qxPlayerInstanceSlots::m_spMouseKiller);
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor);
    bool windows = rootOn(env, self, &qxPlayerInstanceSlots::m_bWindows);
    if (show && !rootOn(env, self, &qxPlayerInstanceSlots::m_bWaitCursor)) {
        setRootField(env, self, &qxPlayerInstanceSlots::m_bWaitCursor, trueAtom);
        Atom top = rootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer);
        if (!kit::isNothing(blocker)) {
            bool under = !kit::isNothing(top) && kit::get(env, api::Member::DisplayObject_parent, top) == root;
            if (under)
                kit::call(env, Member::qxSprite_addChildAt, root, blocker,
                    kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, root, top));
            else
                kit::call(env, Member::qxSprite_addChild, root, blocker);
        }
        Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
        if (showIcon && !kit::isNothing(frame)
            && atomToBoolean(kit::get(env, api::Member::DisplayObject_visible, frame))) {
            if (windows)
                kit::callStatic(env, api::Member::Mouse_static_hide);
            if (!kit::isNothing(blocker) && !kit::isNothing(icon))
                kit::call(env, api::Member::DisplayObjectContainer_addChild, blocker, icon);
            return;
        }
        if (!kit::isNothing(blocker) && !kit::isNothing(icon)
            && kit::get(env, api::Member::DisplayObject_parent, icon) == blocker)
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, blocker, icon);
        Atom loading = rootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon);
        if (!kit::isNothing(loading) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, loading)))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild,
                kit::get(env, api::Member::DisplayObject_parent, loading), loading);
        return;
    }
    if (!rootOn(env, self, &qxPlayerInstanceSlots::m_bWaitCursor))
        return;
    setRootField(env, self, &qxPlayerInstanceSlots::m_bWaitCursor, falseAtom);
    if (windows)
        kit::callStatic(env, api::Member::Mouse_static_show);
    if (!kit::isNothing(blocker) && kit::get(env, api::Member::DisplayObject_parent, blocker) == root)
        kit::call(env, Member::qxSprite_removeChild, root, blocker);
    if (!kit::isNothing(icon))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, icon, textAtom(env, "enterFrame"),
            rootHandler(env, self, Member::qxPlayer_RotateIcon));
}

void qxPlayer_UpdateCursorPosition(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor);
    if (kit::isNothing(icon))
        return;
    kit::set(env, api::Member::DisplayObject_x, icon, kit::get(env, api::Member::DisplayObject_mouseX, self->toAtom()));
    kit::set(env, api::Member::DisplayObject_y, icon, kit::get(env, api::Member::DisplayObject_mouseY, self->toAtom()));
}

void qxPlayer_RotateIcon(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor);
    if (!kit::isNothing(icon))
        kit::set(env, api::Member::DisplayObject_rotation, icon,
            kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_rotation, icon)) + 20));
}

void qxPlayer_ShowModalShade(SpriteObject* self, bool show, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom shade = rootField(env, self, &qxPlayerInstanceSlots::m_spModalShade);
    if (kit::isNothing(shade))
        return;
    if (!show) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, shade);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, shade);
        return;
    }
    Atom top = rootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer);
    if (!kit::isNothing(top) && kit::get(env, api::Member::DisplayObject_parent, top) == root)
        kit::call(env, Member::qxSprite_addChildAt, root, shade,
            kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, root, top));
    else
        kit::call(env, Member::qxSprite_addChild, root, shade);
}

SpriteObject* qxPlayer_ModalShade_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(rootField(env, self, &qxPlayerInstanceSlots::m_spModalShade));
}
SpriteObject* qxPlayer_TopLayer_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(rootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer));
}

// The last picture of the course, on top of everything while the course is torn down.
void qxPlayer_CreatePlayerBitmap(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    double w = kit::toNumber(kit::get(env, Member::qxSprite_width, root)),
           h = kit::toNumber(kit::get(env, Member::qxSprite_height, root));
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    if (!(w > 0) || !(h > 0) || kit::isNothing(frame))
        return;
    Atom pixels = kit::construct(env, api::Type::BitmapData, kit::Ai(env, doubleToInt32(w)),
        kit::Ai(env, doubleToInt32(h)), trueAtom, kit::num(env, 0xFFFFFFFF));
    Atom drawn = kit::hasAbove(env, frame, "GetDisplayObject") ? kit::callAbove(env, frame, "GetDisplayObject") : frame;
    kit::call(env, api::Member::BitmapData_draw, pixels, kit::isNothing(drawn) ? frame : drawn);
    Atom snapshot = kit::construct(env, api::Type::Bitmap, pixels, textAtom(env, "auto"), falseAtom);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bmpCachedPlayer, snapshot);
    kit::call(env, Member::qxSprite_addChild, root, snapshot);
}

void qxPlayer_ToggleSlideFullScreen(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool full = !rootOn(env, self, &qxPlayerInstanceSlots::m_bFullScreen);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bFullScreen, A(full));
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    if (!kit::isNothing(frame))
        kit::call(env, Member::wgIFrame_DisablePlayerFrame, frame, A(full));
}

// An uncaught error is traced and goes no further: the course continues.
void qxPlayer_OnUnhandledError(SpriteObject*, tapestry::EventObject* event, MethodEnv* env)
{
    Atom e = A(event);
    Atom error = kit::get(env, api::Member::UncaughtErrorEvent_error, e);
    if (atomIsObject(error) && env->toplevel()->builtinClass(mvmplus::kClassError)->isInstance(error)) {
        trace(env, u"ERROR: Uncaught error");
        trace(env, u"id: " + numberText(env, kit::toNumber(kit::get(env, builtin::Member::Error_errorID, error))));
        trace(env,
            u"Message: "
                + kit::textOrEmpty(env, kit::fieldOf(env, error, TAPESTRY_SLOT(builtin::ErrorInstanceSlots, message))));
        trace(env,
            u"Name: "
                + kit::textOrEmpty(env, kit::fieldOf(env, error, TAPESTRY_SLOT(builtin::ErrorInstanceSlots, name))));
        Atom stack = kit::call(env, builtin::Member::Error_getStackTrace, error);
        trace(env, kit::isNothing(stack) ? u"" : textOf(env, stack));
    } else if (!kit::isNothing(error) && kit::answers(env, api::Member::TextEvent_text, error)) {
        trace(env, kit::textOrEmpty(env, kit::get(env, api::Member::TextEvent_text, error)));
    } else {
        trace(env, kit::isNothing(error) ? u"null" : textOf(env, error));
    }
    kit::call(env, api::Member::Event_preventDefault, e);
}

// Stage video is never offered on this platform: the availability is only traced.
void qxPlayer_OnStageVideoAvailability(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (kit::textOrEmpty(env, kit::get(env, api::Member::StageVideoAvailabilityEvent_availability, A(event)))
        == u"available") {
        // A stage whose platform has no stage video list answers that none exists.
        Atom stage = stageOf(env, self);
        bool first = false;
        attempt(env, [&] {
            Atom videos = kit::isNothing(stage) ? nullObjectAtom : kit::get(env, api::Member::Stage_stageVideos, stage);
            first = !kit::isNothing(videos)
                && kit::toNumber(kit::get(env, builtin::Member::Vector_object_length, videos)) > 0;
        });
        trace(env, u"Stage Video Available: " + boolText(first));
        return;
    }
    trace(env, u"ERROR: Stage Video NOT Available");
}

String* qxPlayer_AppVersion_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion));
}
int32_t qxPlayer_StartTime_get(SpriteObject* self, MethodEnv* env)
{
    return doubleToInt32(kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStartTime)));
}
bool qxPlayer_TinCanEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled);
}
bool qxPlayer_LocalViewing_get(SpriteObject* self, MethodEnv* env)
{
    return rootOn(env, self, &qxPlayerInstanceSlots::m_bLocalViewing);
}
Atom qxPlayer_GetTinCanInterface(SpriteObject* self, MethodEnv* env)
{
    return rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
}

void qxPlayer_CreateVersionScreen(SpriteObject* self, MethodEnv* env)
{
    if (!kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spVersionScreen)))
        return;
    Atom screen = kit::construct(env, Type::qxVersion);
    kit::set(env, Member::qxVersion_Version, screen, rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion));
    setRootField(env, self, &qxPlayerInstanceSlots::m_spVersionScreen, screen);
}

void qxPlayer_StoreMouseDown(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    setUtils(env, &qxUtilsClassSlots::MouseDown, trueAtom);
}

void qxPlayer_ClearMouseDown(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    setUtils(env, &qxUtilsClassSlots::MouseDown, falseAtom);
}

// ---- diagnostic extras ----

void qxPlayer_CreateDebugButton(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    setUtils(env, &qxUtilsClassSlots::DebugEnabled, trueAtom);
    kit::call(env, Member::qxPlayer_EnableDebugWindow, root);
    Atom button = diagnosticButton(env, self, "Debug", Member::qxPlayer_ToggleDebugWindow);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spToggleDebug, button);
    kit::call(env, Member::qxSprite_addChild, root, button);
    Atom window = rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd);
    if (!kit::isNothing(window))
        kit::setAbove(env, window, "DebugButton", button);
    placeDiagnostic(env, button, 1024);
    kit::call(env, Member::qxPlayer_CreateFullScreenButton, root);
}

void qxPlayer_CreateFullScreenButton(SpriteObject* self, MethodEnv* env)
{
    Atom debug = rootField(env, self, &qxPlayerInstanceSlots::m_spToggleDebug);
    if (kit::isNothing(debug) || !kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spToggleFullScreen)))
        return;
    Atom button = diagnosticButton(env, self, "Fullscreen", Member::qxPlayer_ToggleSlideFullScreen);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spToggleFullScreen, button);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), button);
    placeDiagnostic(env, button, kit::toNumber(kit::get(env, api::Member::DisplayObject_x, debug)));
}

// The debug window is made once and published in the registry; it shows only when toggled.
void qxPlayer_EnableDebugWindow(SpriteObject* self, MethodEnv* env)
{
    if (!kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd)))
        return;
    Atom window = make(env, Role::DebugWindow, { textAtom(env, "Debug"), trueAtom });
    kit::set(env, api::Member::DisplayObject_x, window, kit::Ai(env, 275));
    kit::set(env, api::Member::DisplayObject_y, window, kit::Ai(env, 125));
    rootListen(env, self, window, "show_explorer", Member::qxPlayer_ShowCourseExplorer);
    rootListen(env, self, window, "kill_explorer", Member::qxPlayer_DoKillCourseExplorer);
    rootListen(env, self, window, "debug_link_clicked", Member::qxPlayer_DoDebugLinkClicked);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd, window);
    setUtils(env, &qxUtilsClassSlots::DebugWnd, window);
}

void qxPlayer_ToggleDebugWindow(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom window = rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd);
    if (kit::isNothing(window))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, window);
    if (!kit::isNothing(parent)) {
        rootUnlisten(env, self, root, "enterFrame", Member::qxPlayer_UpdateDebugDepth);
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, window);
        return;
    }
    rootListen(env, self, root, "enterFrame", Member::qxPlayer_UpdateDebugDepth);
    kit::call(env, Member::qxSprite_addChild, root, window);
}

// The debug window stays the root's topmost child while it shows.
void qxPlayer_UpdateDebugDepth(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom window = rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd);
    if (kit::isNothing(window) || kit::get(env, api::Member::DisplayObject_parent, window) != root)
        return;
    double index = kit::toNumber(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, root, window));
    if (index < kit::toNumber(kit::get(env, Member::qxSprite_numChildren, root)) - 1)
        kit::call(env, Member::qxSprite_addChild, root, window);
}

bool qxPlayer_DebugEnabled_get(SpriteObject*, MethodEnv* env)
{
    return atomToBoolean(utilsField(env, &qxUtilsClassSlots::DebugEnabled));
}

// A link of the debug window opens its course as a link that opened the application would.
void qxPlayer_DoDebugLinkClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    std::u16string url = kit::textOrEmpty(env, kit::getAbove(env, roleClass(env, Role::DebugWindow), "DebugURL"));
    Atom arguments = kit::newArray(env);
    kit::push(env, arguments, textAtom(env, u"brttapestry://?path=" + url));
    Atom invoke = kit::construct(env, api::Type::InvokeEvent, textAtom(env, "debug"), falseAtom, falseAtom,
        nullObjectAtom, arguments, textAtom(env, "standard"));
    kit::call(env, Member::qxPlayer_Invoked, self->toAtom(), invoke);
}

void qxPlayer_CreateBetaButton(SpriteObject* self, MethodEnv* env)
{
    Atom button = diagnosticButton(env, self, "Beta", Member::qxPlayer_ShowBetaInfo);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spBetaButton, button);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), button);
    placeDiagnostic(env, button, 1024);
}

void qxPlayer_ShowBetaInfo(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom bridge = rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils);
    if (kit::isNothing(utilsField(env, &qxUtilsClassSlots::ZORUtilsRef)) || kit::isNothing(bridge))
        return;
    rootListen(env, self, bridge, "EVT_ALERT_CLOSED", Member::qxPlayer_OnBetaClosed);
    kit::call(env, Member::ZORUtils_ErrorMsg, bridge, kit::A(kit::statics<qxPlayerClassSlots>(env)->BetaTitle),
        kit::call(env, Member::qxPlayer_GetBetaString, self->toAtom()), kit::Ai(env, 2), textAtom(env, "Send"),
        textAtom(env, "Cancel"));
}

// The device report of a beta feedback, one "\r\n"-ended line per fact.
String* qxPlayer_GetBetaString(SpriteObject* self, MethodEnv* env)
{
    std::u16string space;
    attempt(env, [&] {
        Atom storage = kit::getStatic(env, api::Member::File_static_applicationStorageDirectory);
        space = textOf(env, kit::get(env, api::Member::File_spaceAvailable, storage));
    });
    Atom stage = stageOf(env, self);
    auto text = [&](auto field) { return textOf(env, utilsField(env, field)); };
    std::u16string report = u"Device Model: " + text(&qxUtilsClassSlots::AndroidModel) + u"\r\n";
    report += u"Space Available: " + space + u"\r\n";
    report += u"Screen Size: "
        + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionX)) + u", "
        + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionY)) + u"\r\n";
    report += u"Orientation: " + rootOrientationOf(env, stage, api::Member::Stage_orientation) + u" : "
        + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation) + u"\r\n";
    report += u"Content Version: " + text(&qxUtilsClassSlots::XMLVersion) + u"\r\n";
    report += u"Project URL: " + text(&qxUtilsClassSlots::LastProjectURL) + u"\r\n";
    return kit::newText(env, report);
}

// "Send" mails the report and the learner's feedback to the beta address; "Cancel" does nothing.
// The root stops listening first: the bridge's later alerts belong to others.
void qxPlayer_OnBetaClosed(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils), "EVT_ALERT_CLOSED",
        Member::qxPlayer_OnBetaClosed);
    if (!event || kit::toNumber(kit::get(env, Member::ZOREvtUtils_Result, A(event))) != 0)
        return;
    std::u16string body = textOf(env, kit::call(env, Member::qxPlayer_GetBetaString, self->toAtom()))
        + u"\r\nEnter your feedback below:\r\n";
    Atom encoded = kit::callFunction(env, kit::definition(env, "", "encodeURIComponent"), { textAtom(env, body) });
    std::u16string link = u"mailto:" + textOf(env, kit::A(kit::statics<qxPlayerClassSlots>(env)->BetaFeedbackAddress))
        + u"?subject=Beta Feedback&body=" + textOf(env, encoded);
    Atom request = kit::construct(env, api::Type::URLRequest, textAtom(env, link));
    kit::callFunction(env, kit::definition(env, "lumen.net", "navigateToURL"), { request });
}

} // namespace mvmplus::courseplayer::compiled
