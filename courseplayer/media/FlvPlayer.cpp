// The progressive FLV player: it owns one stream resource and turns the resource's reports into
// its own states (ready to seek, buffered, playing, position) and into the video object's
// reports, shows the stream in a Video, and defers seeks asked for before it can seek (snapped
// to the file's key frames) and the "updateseek" that follows a confirmed seek by a frame.

#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/qxFLV.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace pv = tapestry::media::video;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

Atom flvResourceOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oFlvResource"); }

Atom flvStreamOf(MethodEnv* env, SpriteObject* self)
{
    Atom resource = flvResourceOf(env, self);
    return pv::present(resource) ? rt::getProperty(env, resource, "Stream") : nullObjectAtom;
}

bool flvControllable(MethodEnv* env, SpriteObject* self) { return pv::boolField(env, self, "m_bResourceReady"); }

double flvStreamTime(MethodEnv* env, Atom stream) { return rt::toNumber(rt::getProperty(env, stream, "time")); }

void onEveryFrame(MethodEnv* env, SpriteObject* self, const char* handler, bool on)
{
    (on ? pv::listen : pv::unlisten)(env, self, self->toAtom(), "enterFrame", handler);
}

// False below runtime 10.2, read from the version text ("IOS 23,0,0,162"): the second word's first
// two numbers. A text of another form keeps the player controllable.
bool runtimeControllable(MethodEnv* env)
{
    bool controllable = true;
    bool read = pv::guarded(env, [&] {
        Atom capabilities = rt::definition(env, "lumen.system", "Capabilities");
        std::u16string version = rt::textOf(env, rt::getProperty(env, capabilities, "version"));
        size_t space = version.find(u' ');
        if (space == std::u16string::npos)
            rt::getProperty(env, nullObjectAtom, "length"); // the version has no second word
        std::u16string numbers = version.substr(space + 1);
        size_t comma = numbers.find(u',');
        std::u16string major = numbers.substr(0, comma);
        std::u16string minor = comma == std::u16string::npos ? u"" : numbers.substr(comma + 1);
        minor = minor.substr(0, minor.find(u','));
        double first = rt::parseIntOf(env, rt::newText(env, major));
        double second = rt::parseIntOf(env, rt::newText(env, minor));
        if (first < 10 || (first == 10 && second < 2))
            controllable = false;
    });
    if (!read)
        rt::trace(env, u"WARNING: Version format changed qxFLV.");
    return read ? controllable : true;
}

} // namespace

void qxFLV_classInit(ClassClosure*, MethodEnv*) { }

void qxFLV_constructor(SpriteObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    for (const char* name : { "m_oVideo", "m_oFlvResource", "m_dataVideoData", "m_oActionHandler", "m_oSlideOwner" })
        rt::setField(env, self, name, nullObjectAtom);
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, ""));
    pv::setInt(env, self, "m_nDuration", 0);
    pv::setInt(env, self, "m_nSeakOnReadyPosition", -1);
    pv::setNumber(env, self, "m_nCurPosition", 0);
    pv::setBool(env, self, "m_bResourceReady", true);
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::setField(env, self, "m_dataVideoData", data);
    rt::setField(env, self, "m_oSlideOwner", slide);
    pv::setBool(env, self, "m_bResourceReady", runtimeControllable(env));
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, pv::textMember(env, data, "url")));
    pv::setInt(env, self, "m_nDuration", pv::intMember(env, data, "duration"));
    rt::setField(env, self, "m_oFlvResource",
        rt::construct(
            env, ClassNumber::qxFlvResource, { handler, self->toAtom(), rt::field(env, self, "m_strFileName") }));
}

bool qxFLV_static_IsFlv(ClassClosure*, String* url, MethodEnv*)
{
    return url && pv::endsWith4(rt::units(url), u".flv");
}

bool qxFLV_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    return pv::endsWith4(pv::textMember(env, data, "url"), u".flv") || pv::textMember(env, data, "type") == u"flv";
}

bool qxFLV__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    return qxFLV_static_CompatibleType(nullptr, data, env);
}

void qxFLV_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    pv::setInt(env, self, "m_nVolume", value);
    Atom resource = flvResourceOf(env, self);
    if (pv::present(resource))
        rt::setProperty(env, resource, "Volume", rt::Ai(env, value));
}

int32_t qxFLV_Duration_get(SpriteObject* self, MethodEnv* env) { return pv::intField(env, self, "m_nDuration"); }

int32_t qxFLV_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    Atom stream = flvStreamOf(env, self);
    if (!pv::present(stream))
        return 0;
    double total = rt::toNumber(rt::getProperty(env, stream, "bytesTotal"));
    if (total == 0)
        return 0;
    double loaded = rt::toNumber(rt::getProperty(env, stream, "bytesLoaded"));
    return pv::toInt(loaded / total * pv::intField(env, self, "m_nDuration"));
}

int32_t qxFLV_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    Atom stream = flvStreamOf(env, self);
    double seconds = pv::boolField(env, self, "m_bPlaying") && pv::present(stream)
        ? flvStreamTime(env, stream)
        : pv::numberField(env, self, "m_nCurPosition");
    return pv::toInt(seconds * 1000);
}

bool qxFLV_Playing_get(SpriteObject* self, MethodEnv* env) { return pv::boolField(env, self, "m_bPlaying"); }
bool qxFLV_BufferLoaded_get(SpriteObject* self, MethodEnv* env) { return pv::boolField(env, self, "m_bBufferReady"); }
bool qxFLV_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    Atom resource = flvResourceOf(env, self);
    return pv::present(resource) && rt::flag(env, resource, "LoadComplete");
}

void qxFLV_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    pv::setBool(env, self, "m_bPlaying", false);
    Atom stream = flvStreamOf(env, self);
    if (flvControllable(env, self) && pv::present(stream)) {
        rt::callMethod(env, stream, "pause");
        pv::setNumber(env, self, "m_nCurPosition", flvStreamTime(env, stream));
    }
    pv::report(env, self, "stop");
}

void qxFLV_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    pv::setBool(env, self, "m_bPlaying", true);
    Atom stream = flvStreamOf(env, self);
    if (flvControllable(env, self) && pv::present(stream))
        rt::callMethod(env, stream, "resume");
    pv::report(env, self, "start");
}

void qxFLV_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!pv::boolField(env, self, "m_bSeekReady") || !flvControllable(env, self)) {
        pv::setInt(env, self, "m_nSeakOnReadyPosition", position);
        return;
    }
    double seconds = position / 1000.0;
    Atom resource = flvResourceOf(env, self);
    if (atomToBoolean(rt::callMethod(env, resource, "HasSeekpoints")))
        seconds = rt::toNumber(rt::callMethod(env, resource, "FindClosestKeyFrame", { rt::num(env, seconds) }));
    Atom stream = flvStreamOf(env, self);
    if (pv::present(stream))
        rt::callMethod(env, stream, "seek", { rt::num(env, seconds) });
    if (!pv::boolField(env, self, "m_bPlaying"))
        pv::setNumber(env, self, "m_nCurPosition", seconds);
    pv::report(env, self, "seek");
}

void qxFLV_LoadResource(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, flvResourceOf(env, self), "LoadResource");
}

String* qxFLV_Url_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strFileName"));
}

int32_t qxFLV_GetKeyFramePosition(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!pv::boolField(env, self, "m_bSeekReady") || !flvControllable(env, self))
        return position;
    int32_t duration = pv::intField(env, self, "m_nDuration");
    rt::trace(env, rt::numberText(env, position) + u" : " + rt::numberText(env, duration));
    Atom resource = flvResourceOf(env, self);
    if (duration >= position && atomToBoolean(rt::callMethod(env, resource, "HasSeekpoints")))
        position = pv::toInt(
            rt::toNumber(rt::callMethod(env, resource, "FindClosestKeyFrame", { rt::num(env, position / 1000.0) }))
            * 1000);
    return position;
}

Atom qxFLV_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oSlideOwner"); }

void qxFLV_FlvLoadComplete(SpriteObject* self, Atom resource, MethodEnv* env)
{
    pv::setBool(env, self, "m_bResourceReady", rt::flag(env, resource, "LoadComplete"));
    if (!pv::boolField(env, self, "m_bBufferReady")) {
        pv::setBool(env, self, "m_bBufferReady", true);
        pv::report(env, self, "buffered");
    }
    if (!pv::boolField(env, self, "m_bPlaying")) {
        Atom stream = flvStreamOf(env, self);
        if (pv::present(stream))
            rt::callMethod(env, stream, "seek", { rt::num(env, 0) });
        rt::callMethod(env, self->toAtom(), "PauseVideo");
    }
    pv::report(env, self, "loaded");
}

void qxFLV_LoadError(SpriteObject* self, Atom, MethodEnv* env) { pv::report(env, self, "loaderror"); }

void qxFLV_OnMetaData(SpriteObject* self, Atom, MethodEnv* env)
{
    pv::setBool(env, self, "m_bResourceReady", true);
    onEveryFrame(env, self, "SeekReady", true);
}

void qxFLV_ConnectionLost(SpriteObject*, Atom, MethodEnv* env) { rt::trace(env, u"qxFLV Connection Lost"); }

void qxFLV_ConnectSuccess(SpriteObject* self, Atom, MethodEnv* env)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    Atom video
        = tapestry::media::newOf(env, "lumen.media", "Video", { rt::Ai(env, f->m_nWidth), rt::Ai(env, f->m_nHeight) });
    rt::setField(env, self, "m_oVideo", video);
    rt::setProperty(env, video, "smoothing", trueAtom);
    rt::callMethod(env, video, "attachNetStream", { flvStreamOf(env, self) });
    rt::callMethod(env, self->toAtom(), "addChild", { video });
}

void qxFLV_PlayStart(SpriteObject* self, Atom, MethodEnv* env)
{
    if (!flvControllable(env, self) || pv::boolField(env, self, "m_bPlaying"))
        return;
    Atom stream = flvStreamOf(env, self);
    if (pv::present(stream))
        rt::callMethod(env, stream, "seek", { rt::num(env, 0) });
    rt::callMethod(env, self->toAtom(), "PauseVideo");
}

void qxFLV_PlayStop(SpriteObject* self, Atom, MethodEnv* env)
{
    pv::setBool(env, self, "m_bPlaying", false);
    Atom stream = flvStreamOf(env, self);
    if (flvControllable(env, self) && pv::present(stream))
        pv::setNumber(env, self, "m_nCurPosition", flvStreamTime(env, stream));
    pv::report(env, self, "complete");
}

void qxFLV_BufferFull(SpriteObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "SeekReady", { nullObjectAtom });
}

void qxFLV_SeekNotify(SpriteObject* self, Atom, MethodEnv* env) { onEveryFrame(env, self, "UpdateSeek", true); }

void qxFLV_SeekReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!flvControllable(env, self)) {
        onEveryFrame(env, self, "SeekReady", true);
        return;
    }
    if (!pv::boolField(env, self, "m_bBufferReady")) {
        pv::setBool(env, self, "m_bBufferReady", true);
        pv::report(env, self, "buffered");
    }
    onEveryFrame(env, self, "SeekReady", false);
    pv::setBool(env, self, "m_bSeekReady", true);
    int32_t pending = pv::intField(env, self, "m_nSeakOnReadyPosition");
    if (pending >= 0) {
        rt::callMethod(env, self->toAtom(), "SeekTo", { rt::Ai(env, pending) });
        pv::setInt(env, self, "m_nSeakOnReadyPosition", -1);
    }
    if (pv::boolField(env, self, "m_bPlaying"))
        onEveryFrame(env, self, "PlayOnFrame", true);
}

void qxFLV_PlayOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    onEveryFrame(env, self, "PlayOnFrame", false);
    rt::callMethod(env, self->toAtom(), "PlayVideo");
}

void qxFLV_UpdateSeek(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    onEveryFrame(env, self, "UpdateSeek", false);
    pv::report(env, self, "updateseek");
}

void qxFLV_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxFLV_Redraw);
    Atom video = rt::field(env, self, "m_oVideo");
    if (!pv::present(video))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    rt::setProperty(env, video, "width", rt::num(env, f->m_nWidth));
    rt::setProperty(env, video, "height", rt::num(env, f->m_nHeight));
}

// Destroys the resource only once its file is complete; a resource still downloading keeps its
// stream, paused.
void qxFLV_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (pv::boolField(env, self, "m_bDestroyed"))
        return;
    pv::setBool(env, self, "m_bDestroyed", true);
    Atom stream = flvStreamOf(env, self);
    if (pv::present(stream))
        rt::callMethod(env, stream, "pause");
    Atom resource = flvResourceOf(env, self);
    if (pv::present(resource) && rt::flag(env, resource, "LoadComplete"))
        rt::callMethod(env, resource, "Destroy");
    tapestry::engine::callBase(env, self, Dispatch::qxFLV_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
