// The stand-in of the course root: "_player", a container of children by id, the player-variables
// object, the player sprite, the slide windows by name, the router, and the frame's event door
// (events handed to the frame are kept in FrameEvents, in order).

#include "generated/courseplayer/CoursePlayerLibrary/triggers/qxActionHandler.h"
#include "courseplayer/triggers/EngineBodies.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

void qxActionHandler_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "FONTS_LOADED", textAtom(env, "qx_fonts_loaded"));
    initConstant(env, self, "FONTS_LOAD_ERROR", textAtom(env, "qx_fonts_load_error"));
    setProperty(env, self->toAtom(), "FontsLoadAtOnce", trueAtom);
    initConstant(env, self, "EVT_PLAYER_DEACTIVATE", textAtom(env, "qx_deactivate"));
    initConstant(env, self, "EVT_PLAYER_ACTIVATE", textAtom(env, "qx_activate"));
}

void qxActionHandler_constructor(EventDispatcherObject* self, Atom player, Atom content, bool lmsPresent,
    String* remotePath, String* contentFolder, String* projectId, MethodEnv* env)
{
    setField(env, self, "m_oPlayerVars", nullObjectAtom);
    setField(env, self, "m_oPlayer", player);
    setField(env, self, "m_oWindows", newPlainObject(env));
    setField(env, self, "m_oRouter", nullObjectAtom);
    setField(env, self, "FrameEvents", newArray(env));
    setField(env, self, "Content", content);
    setField(env, self, "LMSPresent", A(lmsPresent));
    setField(env, self, "RemotePath", remotePath ? A(remotePath) : textAtom(env, ""));
    setField(env, self, "ContentFolder", contentFolder ? A(contentFolder) : textAtom(env, ""));
    setField(env, self, "ProjectId", projectId ? A(projectId) : textAtom(env, ""));
    setField(env, self, "InitSeekPos", Ai(env, -1));
    setField(env, self, "Slides", newPlainObject(env));
    setField(env, self, "Calls", newArray(env));
    setField(env, self, "DebugMode", falseAtom);
    setField(env, self, "m_nGlobalSlideIndex", Ai(env, 0));
    constructBase(env, self, { self->toAtom(), nullObjectAtom, nullObjectAtom, trueAtom, textAtom(env, "_player") });
}

namespace {

void record(MethodEnv* env, EventDispatcherObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom call = newArray(env);
    push(env, call, textAtom(env, name));
    for (Atom argument : arguments)
        push(env, call, argument);
    push(env, field(env, self, "Calls"), call);
}

void dispatchPlain(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    Atom event = constructClass(
        env, objectOf<ClassClosure>(definition(env, "lumen.events", "Event")), { textAtom(env, type) });
    callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

Atom slideById(MethodEnv* env, EventDispatcherObject* self, String* id)
{
    Atom slides = field(env, self, "Slides");
    String* key = id ? id : newText(env, "null");
    return hasPublicMember(env, slides, key) ? getPublicMember(env, slides, key) : nullObjectAtom;
}

} // namespace

// The course build as far as the stand-in goes: the resume settings of the course data's resume
// element (enabled when there is one; LMS resume by its "lmsresume").
void qxActionHandler_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    record(env, self, "InitData");
    Atom content = field(env, self, "Content");
    Atom resume = isNothing(content) ? nullObjectAtom : optionalMember(env, content, "resume");
    bool enabled = !isNothing(resume);
    setField(env, self, "ResumeEnabled", A(enabled));
    setField(env, self, "ResumeLMS", A(enabled && flag(env, resume, "lmsresume")));
}

void qxActionHandler_AddChildObject(EventDispatcherObject* self, Atom child, MethodEnv* env)
{
    setPublicMember(
        env, field(env, self, "m_listChildren"), atomToString(env->core(), getProperty(env, child, "Id")), child);
}

void qxActionHandler_RemoveChildObject(EventDispatcherObject* self, Atom child, MethodEnv* env)
{
    Atom children = field(env, self, "m_listChildren");
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(stringAtom(atomToString(env->core(), getProperty(env, child, "Id"))));
}

Atom qxActionHandler_PlayerVars_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oPlayerVars");
}
void qxActionHandler_PlayerVars_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oPlayerVars", value);
}
Atom qxActionHandler_Player_get(EventDispatcherObject* self, MethodEnv* env) { return field(env, self, "m_oPlayer"); }
void qxActionHandler_Player_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oPlayer", value);
}
Atom qxActionHandler_ActionRouter_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oRouter");
}
void qxActionHandler_ActionRouter_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oRouter", value);
}

Atom qxActionHandler_GetSlideWindow(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom windows = field(env, self, "m_oWindows");
    String* key = name ? name : newText(env, "null");
    return hasPublicMember(env, windows, key) ? getPublicMember(env, windows, key) : nullObjectAtom;
}

void qxActionHandler_SetSlideWindow(EventDispatcherObject* self, String* name, Atom window, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_oWindows"), name ? name : newText(env, "null"), window);
}

void qxActionHandler_DispatchFrameEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    push(env, field(env, self, "FrameEvents"), A(event));
}

void qxActionHandler_InitPlayerVars(EventDispatcherObject* self, MethodEnv* env)
{
    record(env, self, "InitPlayerVars");
}

// Without vector fonts to load (the stand-in loads none) the answer comes at once, unless
// FontsLoadAtOnce is off; then whoever drives the course dispatches it.
void qxActionHandler_LoadVectorFonts(EventDispatcherObject* self, MethodEnv* env)
{
    record(env, self, "LoadVectorFonts");
    Atom cls = definition(env, "com.brightlane.qx.v3_0.core", "qxActionHandler");
    if (flag(env, cls, "FontsLoadAtOnce"))
        dispatchPlain(env, self, "qx_fonts_loaded");
}

void qxActionHandler_SetFrame(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    record(env, self, "SetFrame", { frame });
    setField(env, self, "Frame", frame);
}

Atom qxActionHandler_GetSlideById(EventDispatcherObject* self, String* id, Atom scope, bool flagValue, MethodEnv* env)
{
    record(env, self, "GetSlideById", { A(id), scope, A(flagValue) });
    return slideById(env, self, id);
}

Atom qxActionHandler_GetSlideDraw(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    record(env, self, "GetSlideDraw", { A(id) });
    return slideById(env, self, id);
}

Atom qxActionHandler_GetSlideBankSlideById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    record(env, self, "GetSlideBankSlideById", { A(id) });
    return slideById(env, self, id);
}

void qxActionHandler_SetLMSResumeData(EventDispatcherObject* self, String* data, MethodEnv* env)
{
    record(env, self, "SetLMSResumeData", { A(data) });
    setField(env, self, "LMSResumeData", A(data));
}

bool qxActionHandler_ValidateResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    record(env, self, "ValidateResumeData");
    return flag(env, self->toAtom(), "ResumeDataValid");
}

void qxActionHandler_ClearResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    record(env, self, "ClearResumeData");
}

void qxActionHandler_ResumePlayer(EventDispatcherObject* self, bool flagValue, MethodEnv* env)
{
    record(env, self, "ResumePlayer", { A(flagValue) });
}

void qxActionHandler_CourseStarted(EventDispatcherObject* self, bool flagValue, MethodEnv* env)
{
    record(env, self, "CourseStarted", { A(flagValue) });
}

// The first slide of a started course comes in at once here: when the course is not yet revealed,
// the flag is cleared and the root shows it.
void qxActionHandler_GotoAndPlaySlide(EventDispatcherObject* self, String* slideId, String* windowId, Atom scope,
    bool f1, bool f2, bool f3, bool f4, bool f5, MethodEnv* env)
{
    record(env, self, "GotoAndPlaySlide", { A(slideId), A(windowId), scope, A(f1), A(f2), A(f3), A(f4), A(f5) });
    Atom player = field(env, self, "m_oPlayer");
    if (flag(env, self->toAtom(), "DisplayPlayer") && !isNothing(player)) {
        setField(env, self, "DisplayPlayer", falseAtom);
        callMethod(env, player, "DisplayPlayer");
    }
}

// "i" followed by the running count of slides made under a scene.
String* qxActionHandler_GetNextGlobalSlideIndex(EventDispatcherObject* self, Atom, MethodEnv* env)
{
    int32_t next = atomToInt32(field(env, self, "m_nGlobalSlideIndex")) + 1;
    setField(env, self, "m_nGlobalSlideIndex", Ai(env, next));
    return newText(env, u"i" + numberText(env, next));
}

void qxActionHandler_RestoreWebObjects(EventDispatcherObject* self, MethodEnv* env)
{
    record(env, self, "RestoreWebObjects");
}
void qxActionHandler_UpdateWebObjectPosition(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    record(env, self, "UpdateWebObjectPosition", { slide });
}
void qxActionHandler_CloseWebObject(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    record(env, self, "CloseWebObject", { A(id) });
}

} // namespace mvmplus::courseplayer::compiled
