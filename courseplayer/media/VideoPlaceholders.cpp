// The players that show nothing: web video (reported buffered one frame after loading is asked
// for) and movies of the older scripting model (reported buffered at once, then loaded).

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxMW2SwfVideoHost.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxYouTube.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxMW2SwfVideoHost.h"
#include "generated/courseplayer/media/Slots/qxYouTube.h"
#include "generated/courseplayer/media/qxMW2SwfVideoHost.h"
#include "generated/courseplayer/media/qxYouTube.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace hv = tapestry::media::video;
using tapestry::SpriteObject;

// The url and duration of the data into the player's `m_strFileName` (or another text field) and
// `m_nDuration`.
template <class Fields>
void keepUrlAndDuration(MethodEnv* env, SpriteObject* self, Atom data, String* Fields::*urlField)
{
    // The pointer to member lets one template fill both slot layouts, whose text fields have
    // different names: qxYouTube passes m_strVideoId and qxMW2SwfVideoHost passes m_strFileName.
    // Any other layout used here needs an m_nDuration field too.
    Fields* fields = kit::slots<Fields>(env, self);
    // The text is stored through the kit together with its owning object, while the duration below
    // is a plain integer and is assigned directly.
    kit::storeString(self, &(fields->*urlField),
        kit::newText(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data))));
    fields->m_nDuration = hv::intOf(kit::getIfAny(env, Member::qdVideoData_duration, data));
}

// Only the last four characters of the url count, and their case matters: "intro.swf" passes,
// while "intro.SWF" and "intro.swf?v=1" do not.
bool isMovieFile(MethodEnv* env, Atom data)
{
    return hv::endsWith4(kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data)), u".swf");
}

} // namespace

void script_qxVideoPlayers_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxFLV, ClassNumber::qxYouTube, ClassNumber::qxMW2SwfVideoHost, ClassNumber::qxMW3SwfVideo });
}

// ---- web video ----

void qxYouTube_classInit(ClassClosure*, MethodEnv*) { }

// The fields get their defaults before the base constructor runs, so code reached from it finds an
// empty text, a zero duration and a player that is not ready. The handler and data are stored only
// afterwards.
void qxYouTube_constructor(SpriteObject* self, Atom handler, Atom data, MethodEnv* env)
{
    qxYouTubeInstanceSlots* fields = kit::slots<qxYouTubeInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_strVideoId, kit::textAtom(env, ""));
    fields->m_nDuration = 0;
    fields->m_bReady = false;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_dataVideoData, data);
    // InitData reads m_dataVideoData, so it has to come after that field is stored; run earlier,
    // it would not see this data.
    kit::call(env, Member::qxYouTube_InitData, self->toAtom());
}

// The type must equal "youtube" exactly, in lower case; a type of "YouTube" is not accepted.
bool qxYouTube_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    return kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_type, data)) == u"youtube";
}
bool qxYouTube__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    // The static form ignores its class argument, so null can be passed for it.
    return qxYouTube_static_CompatibleType(nullptr, data, env);
}
// Replaces the constructor's defaults with the values from the stored data. The whole url goes
// into m_strVideoId; no id is cut out of it, and the Url getter hands back the same text.
void qxYouTube_InitData(SpriteObject* self, MethodEnv* env)
{
    keepUrlAndDuration(env, self, kit::slotValue(self, &kit::slots<qxYouTubeInstanceSlots>(env, self)->m_dataVideoData),
        &qxYouTubeInstanceSlots::m_strVideoId);
}
// Nothing is fetched. After the trace, control goes straight to the ready handler with a null
// event, which works because that handler does not read its event.
void qxYouTube_LoadResource(SpriteObject* self, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"WARNING: The iOS Player does not support the loading of external swf - qxYouTube");
    kit::call(env, Member::qxYouTube_HandlePlayerReady, self->toAtom(), nullObjectAtom);
}
// The ready flag is raised here, one frame ahead of the report, so BufferLoaded and IsLoadComplete
// already answer true while "buffered" is still to come.
void qxYouTube_HandlePlayerReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    (kit::slots<qxYouTubeInstanceSlots>(env, self)->m_bReady = true);
    // Waiting for enterFrame lets LoadResource return to its caller before "buffered" goes out.
    hv::listen(env, self, self->toAtom(), "enterFrame", Member::qxYouTube_NotifyReadyFrame);
}
void qxYouTube_NotifyReadyFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The listener goes first so that one load gives one report. Left in place, it would send
    // "buffered" on each later frame, and the video object counts its readiness down on every such
    // report.
    hv::unlisten(env, self, self->toAtom(), "enterFrame", Member::qxYouTube_NotifyReadyFrame);
    hv::report(env, self, "buffered");
}
String* qxYouTube_Url_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxYouTubeInstanceSlots>(env, self)->m_strVideoId;
}
int32_t qxYouTube_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxYouTubeInstanceSlots>(env, self)->m_nDuration;
}
// The full duration counts as loaded from construction on, whatever m_bReady says.
int32_t qxYouTube_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxYouTubeInstanceSlots>(env, self)->m_nDuration;
}
bool qxYouTube_BufferLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxYouTubeInstanceSlots>(env, self)->m_bReady != 0);
}
bool qxYouTube_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxYouTubeInstanceSlots>(env, self)->m_bReady != 0);
}
// Playing and the playhead are constants, so the video object never sees this player as running:
// taking it off the stage neither asks for a resume nor marks it complete.
bool qxYouTube_Playing_get(SpriteObject*, MethodEnv*) { return false; }
int32_t qxYouTube_PlayHeadTime_get(SpriteObject*, MethodEnv*) { return 0; }
void qxYouTube_PlayVideo(SpriteObject*, MethodEnv*) { }
void qxYouTube_PauseVideo(SpriteObject*, MethodEnv*) { }
void qxYouTube_SeekTo(SpriteObject*, int32_t, MethodEnv*) { }
void qxYouTube_Volume_set(SpriteObject*, int32_t, MethodEnv*) { }
void qxYouTube_UpdateVolume(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }
void qxYouTube_Destroy(SpriteObject* self, MethodEnv* env) { kit::callSuper(env, Member::qxYouTube_Destroy, self); }

// ---- movies of the older scripting model ----

void qxMW2SwfVideoHost_classInit(ClassClosure*, MethodEnv*) { }

// The unnamed text argument is accepted but not used. As with web video, defaults come before the
// base constructor, and InitData comes last because it reads the stored data.
void qxMW2SwfVideoHost_constructor(SpriteObject* self, Atom handler, Atom data, String*, MethodEnv* env)
{
    qxMW2SwfVideoHostInstanceSlots* fields = kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_strFileName, kit::textAtom(env, ""));
    fields->m_nDuration = 0;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_dataVideoData, data);
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::call(env, Member::qxMW2SwfVideoHost_InitData, self->toAtom());
}

bool qxMW2SwfVideoHost_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    // The version is looked at only for a ".swf" url. A missing version parses as 0 and so is
    // accepted: no version and "2" both match, "3" does not.
    return isMovieFile(env, data) && hv::parsedIntOf(env, kit::getIfAny(env, Member::qdVideoData_mwversion, data)) < 3;
}
bool qxMW2SwfVideoHost__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    return qxMW2SwfVideoHost_static_CompatibleType(nullptr, data, env);
}
void qxMW2SwfVideoHost_InitData(SpriteObject* self, MethodEnv* env)
{
    keepUrlAndDuration(env, self,
        kit::slotValue(self, &kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_dataVideoData),
        &qxMW2SwfVideoHostInstanceSlots::m_strFileName);
}
// "buffered" goes out before the host counts as loaded.
void qxMW2SwfVideoHost_LoadResource(SpriteObject* self, MethodEnv* env)
{
    // Listeners that ask for BufferLoaded while they handle this event still get false, unlike
    // with web video, where the flag is already set when the report goes out.
    hv::report(env, self, "buffered");
    (kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_bLoaded = true);
}
bool qxMW2SwfVideoHost_BufferLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_bLoaded != 0);
}
bool qxMW2SwfVideoHost_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_bLoaded != 0);
}
String* qxMW2SwfVideoHost_Url_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_strFileName;
}
int32_t qxMW2SwfVideoHost_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_nDuration;
}
// Like web video, the host gives its whole duration as loaded, even before LoadResource has run.
int32_t qxMW2SwfVideoHost_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxMW2SwfVideoHostInstanceSlots>(env, self)->m_nDuration;
}
int32_t qxMW2SwfVideoHost_PlayHeadTime_get(SpriteObject*, MethodEnv*) { return 0; }
bool qxMW2SwfVideoHost_Playing_get(SpriteObject*, MethodEnv*) { return false; }
// From here on, commands to the host are accepted and dropped, so callers can use it like any
// other player without testing for its kind.
void qxMW2SwfVideoHost_Execute(SpriteObject*, String*, Atom*, uint32_t, MethodEnv*) { }
void qxMW2SwfVideoHost_PauseVideo(SpriteObject*, MethodEnv*) { }
void qxMW2SwfVideoHost_PlayVideo(SpriteObject*, MethodEnv*) { }
void qxMW2SwfVideoHost_SeekTo(SpriteObject*, int32_t, MethodEnv*) { }
void qxMW2SwfVideoHost_UpdateVolume(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }
void qxMW2SwfVideoHost_Volume_set(SpriteObject*, int32_t, MethodEnv*) { }
void qxMW2SwfVideoHost_DestroyHost(SpriteObject*, MethodEnv*) { }
void qxMW2SwfVideoHost_DestroyOnFrame(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }
void qxMW2SwfVideoHost_Destroy(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxMW2SwfVideoHost_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
