// The stand-in of the player frame: it keeps what the root hands it and, once its data load has
// started, reports ready on the next frame it receives ("wg_frm_ready", a wgEventFrame).

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosFrame.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/iosFrame.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/iosUtils.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

void script_iosFrameStandIn_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::iosUtils, ClassNumber::iosFrame });
}

// The value is set on the class object, so it is read from the class and not from an instance.
void iosUtils_classInit(ClassClosure* self, MethodEnv* env) { setProperty(env, self->toAtom(), "Retina", falseAtom); }

void iosUtils_constructor(BaseObject*, MethodEnv*) { }

void iosFrame_classInit(ClassClosure*, MethodEnv*) { }

void iosFrame_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    constructBase(env, self, {});
    // The text fields start as empty strings, so a read before the matching setter still gives a
    // string.
    for (const char* name : { "ProjectId", "ContentEndPoint", "ContentToken", "DataFilename", "RemotePath" })
        setField(env, self, name, textAtom(env, ""));
    setField(env, self, "WindowTimeline", nullObjectAtom);
    // The bound method is fetched once and kept, because removeEventListener must be given the
    // same function object that addEventListener received.
    setField(env, self, "m_oReadyHandler", getProperty(env, self->toAtom(), "OnDataLoaded"));
}

void iosFrame_SetWindowTimeline(tapestry::SpriteObject* self, Atom timeline, MethodEnv* env)
{
    setField(env, self, "WindowTimeline", timeline);
}

void iosFrame_SetDefaultSlideSize(tapestry::SpriteObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    setField(env, self, "DefaultSlideWidth", Ai(env, width));
    setField(env, self, "DefaultSlideHeight", Ai(env, height));
    // The constructor sets none of these three fields, so this flag tells a size that was handed
    // over, even 0 by 0, from one that never came.
    setField(env, self, "DefaultSlideSizeSet", trueAtom);
}

void iosFrame_SetProjectId(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    setField(env, self, "ProjectId", A(id));
}

void iosFrame_SetTinCanContent(
    tapestry::SpriteObject* self, bool tinCan, String* contentEndPoint, String* contentToken, MethodEnv* env)
{
    setField(env, self, "TinCan", A(tinCan));
    setField(env, self, "ContentEndPoint", A(contentEndPoint));
    setField(env, self, "ContentToken", A(contentToken));
}

// Opens no file: it stores both names and subscribes to the next frame. The ready event therefore
// comes after this call has returned, which leaves the caller time to add its listener. A second
// call before that frame replaces the names but still gives one event, as the platform keeps a
// single subscription for the same listener.
void iosFrame_SetDataFilename(tapestry::SpriteObject* self, String* path, String* remotePath, MethodEnv* env)
{
    setField(env, self, "DataFilename", A(path));
    setField(env, self, "RemotePath", A(remotePath));
    callMethod(
        env, self->toAtom(), "addEventListener", { textAtom(env, "enterFrame"), field(env, self, "m_oReadyHandler") });
}

void iosFrame_OnDataLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Unsubscribing first makes this run once per load. It also lets a listener of the ready event
    // call SetDataFilename again: its new subscription is made after this removal and so survives.
    callMethod(env, self->toAtom(), "removeEventListener",
        { textAtom(env, "enterFrame"), field(env, self, "m_oReadyHandler") });
    // The event class is looked up by namespace and name at run time, so its definition must be
    // available by the time this frame arrives.
    Atom ready = constructClass(env, objectOf<ClassClosure>(definition(env, "com.brightlane.wg.v3_0", "wgEventFrame")),
        { textAtom(env, "wg_frm_ready") });
    callMethod(env, self->toAtom(), "dispatchEvent", { ready });
}

void iosFrame_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Set before the removal, so handlers that run during removeChild already see the frame as
    // destroyed.
    setField(env, self, "Destroyed", trueAtom);
    Atom parent = getProperty(env, self->toAtom(), "parent");
    // A frame that was never added, or was already removed, has no parent and needs no removal.
    if (!isNothing(parent))
        callMethod(env, parent, "removeChild", { self->toAtom() });
}

} // namespace mvmplus::courseplayer::compiled
