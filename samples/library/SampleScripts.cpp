// The compiled bodies of the sample library. SampleMain, the sample movie's document class, makes a
// Walker (the class the movie binds to its two-frame sprite, which plays its own timeline), adds it
// as its child and moves it on every "enterFrame": a step to the right each frame, back to the left
// edge after the last step. A Viewport keeps its scroll rectangle at its own place: a point of its
// content shows at that point of its parent, through a window of a fixed size. A CameraView shows
// the default camera (when the player has one) in a Video of the camera view's size, at the
// camera's size and rate for it. A PeerPublisher connects to the rendezvous its frame label names,
// publishes the default camera as "live" to peers directly and tells the rendezvous; a PeerPlayer
// connects there, asks the rendezvous for the peer ID that publishes "live" (again a little later
// while none does) and plays that peer's stream into a Video.

#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Responder.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/MovieClip.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/sample/SampleLibrary/CameraView.h"
#include "generated/sample/SampleLibrary/Ids/CameraView.h"
#include "generated/sample/SampleLibrary/Ids/PeerPlayer.h"
#include "generated/sample/SampleLibrary/Ids/PeerPublisher.h"
#include "generated/sample/SampleLibrary/Ids/SampleMain.h"
#include "generated/sample/SampleLibrary/Ids/Viewport.h"
#include "generated/sample/SampleLibrary/Ids/Walker.h"
#include "generated/sample/SampleLibrary/PeerPlayer.h"
#include "generated/sample/SampleLibrary/PeerPublisher.h"
#include "generated/sample/SampleLibrary/SampleMain.h"
#include "generated/sample/SampleLibrary/Viewport.h"
#include "generated/sample/SampleLibrary/Walker.h"
#include "generated/sample/SampleLibraryScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "samples/library/SampleLibrary.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace mvmplus::sample::compiled {

namespace {

using tapestry::samplelibrary::kCameraViewHeight;
using tapestry::samplelibrary::kCameraViewWidth;
using tapestry::samplelibrary::kPeerLookupFrames;
using tapestry::samplelibrary::kPeerLookups;
using tapestry::samplelibrary::kPeerStreamName;
using tapestry::samplelibrary::kStepCount;
using tapestry::samplelibrary::kStepPixels;
using tapestry::samplelibrary::kViewportHeight;
using tapestry::samplelibrary::kViewportWidth;
using tapestry::samplelibrary::kWalkerStartX;
using tapestry::samplelibrary::kWalkerY;

using builtin::callPublicMethod;
using builtin::getOwnMember;
using builtin::setOwnMember;

// A property that DisplayObject declares (in the platform library's own namespace).
Multiname displayObjectMember(MethodEnv* env, const char* name)
{
    Traits* displayObject = static_cast<tapestry::PlayerToplevel*>(env->toplevel())
                                ->apiClass(mvmplus::api::ClassNumber::DisplayObject)
                                ->ivtable()
                                ->traits();
    return builtin::declaredName(env->core(), displayObject, name);
}

Atom getMember(MethodEnv* env, Atom object, const char* name)
{
    Multiname member = displayObjectMember(env, name);
    return env->toplevel()->lookupGetProperty(object, &member, env->toplevel()->toVTable(object));
}

void setMember(MethodEnv* env, Atom object, const char* name, Atom value)
{
    Multiname member = displayObjectMember(env, name);
    env->toplevel()->lookupSetProperty(object, &member, value, env->toplevel()->toVTable(object));
}

// The object's own onEnterFrame method listens to its "enterFrame" events.
void listenToEnterFrame(MethodEnv* env, BaseObject* self)
{
    Atom listener = getOwnMember(env, self, "onEnterFrame");
    callPublicMethod(env, self->toAtom(), "addEventListener",
        { stringAtom(env->core()->internConstantString("enterFrame")), listener });
}

// A property of the object: a member that the platform library's class declares, or else (without
// a class) a public dynamic property.
Atom getPublic(MethodEnv* env, Atom object, const char* name, int64_t declaringClass = -1)
{
    Toplevel* top = env->toplevel();
    if (declaringClass >= 0) {
        ClassClosure* cls = static_cast<tapestry::PlayerToplevel*>(top)->apiClass(uint32_t(declaringClass));
        Multiname member = builtin::declaredName(env->core(), cls->ivtable()->traits(), name);
        return top->lookupGetProperty(object, &member, top->toVTable(object));
    }
    Multiname member(env->core()->findPublicNamespace(), env->core()->internConstantString(name));
    return top->lookupGetProperty(object, &member, top->toVTable(object));
}

Atom textAtom(MethodEnv* env, const char* text) { return stringAtom(env->core()->internConstantString(text)); }

// A new object of the platform library's class with the arguments.
Atom constructApi(MethodEnv* env, uint32_t classNumber, std::initializer_list<Atom> arguments)
{
    MethodFrame frame(env->core(), env);
    ClassClosure* cls = static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(classNumber);
    std::vector<Atom> argv { cls->toAtom() };
    argv.insert(argv.end(), arguments);
    // The count includes the receiver's slot.
    return aotConstruct(&frame, cls->toAtom(), static_cast<int32_t>(argv.size()), argv.data());
}

// The code of a netStatus event's info object ("" when it has none).
std::string statusCode(MethodEnv* env, tapestry::EventObject* event)
{
    if (!event)
        return std::string();
    Atom info = getPublic(env, event->toAtom(), "info", mvmplus::api::ClassNumber::NetStatusEvent);
    if (atomIsNull(info) || atomIsUndefined(info))
        return std::string();
    Atom code = getPublic(env, info, "code");
    return atomIsString(code) ? utf8Text(atomToString(env->core(), code)) : std::string();
}

// A connection of the object's own to the rendezvous that the movie's frame label names, its
// statuses heard by the object's onStatus.
Atom connectToLabel(MethodEnv* env, tapestry::MovieClipObject* self)
{
    Atom connection = constructApi(env, mvmplus::api::ClassNumber::NetConnection, {});
    setOwnMember(env, self, "m_connection", connection);
    callPublicMethod(
        env, connection, "addEventListener", { textAtom(env, "netStatus"), getOwnMember(env, self, "onStatus") });
    callPublicMethod(env, connection, "connect",
        { getPublic(env, self->toAtom(), "currentLabel", mvmplus::api::ClassNumber::MovieClip) });
    return connection;
}

// Asks the rendezvous which peer publishes the stream; the answer reaches onLookup.
void lookUpPublisher(MethodEnv* env, tapestry::MovieClipObject* self)
{
    setOwnMember(env, self, "m_lookups", intAtom(env->core(), atomToInt32(getOwnMember(env, self, "m_lookups")) + 1));
    Atom responder = constructApi(env, mvmplus::api::ClassNumber::Responder, { getOwnMember(env, self, "onLookup") });
    callPublicMethod(env, getOwnMember(env, self, "m_connection"), "call",
        { textAtom(env, "lookup"), responder, textAtom(env, kPeerStreamName) });
}

double xOfStep(int32_t step) { return kWalkerStartX + kStepPixels * step; }

// The viewport's window moves to where the viewport stands.
void placeWindow(tapestry::MovieClipObject* self, MethodEnv* env)
{
    auto at = [&](const char* name) {
        return static_cast<int32_t>(std::lround(atomToNumber(getMember(env, self->toAtom(), name))));
    };
    Atom window = tapestry::PlayerToplevel::of(self)->newRectangle(at("x"), at("y"), kViewportWidth, kViewportHeight);
    setMember(env, self->toAtom(), "scrollRect", window);
}

} // namespace

void script0_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::Walker, ClassNumber::Viewport, ClassNumber::CameraView, ClassNumber::PeerPublisher,
            ClassNumber::PeerPlayer, ClassNumber::SampleMain });
}

void Walker_classInit(ClassClosure*, MethodEnv*) { }

void Walker_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::MovieClip_constructor(self, env);
}

void Viewport_classInit(ClassClosure*, MethodEnv*) { }

void Viewport_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::MovieClip_constructor(self, env);
    placeWindow(self, env);
    listenToEnterFrame(env, self);
}

void Viewport_onEnterFrame(tapestry::MovieClipObject* self, tapestry::EventObject*, MethodEnv* env)
{
    placeWindow(self, env);
}

void CameraView_classInit(ClassClosure*, MethodEnv*) { }

void CameraView_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(env->toplevel());
    MethodFrame frame(env->core(), env);
    ClassClosure* videoClass = toplevel->apiClass(mvmplus::api::ClassNumber::Video);
    Atom videoArgs[3]
        = { videoClass->toAtom(), intAtom(env->core(), kCameraViewWidth), intAtom(env->core(), kCameraViewHeight) };
    Atom video = aotConstruct(&frame, videoClass->toAtom(), 3, videoArgs);
    setOwnMember(env, self, "m_video", video);
    callPublicMethod(env, self->toAtom(), "addChild", { video });
    Atom camera
        = callPublicMethod(env, toplevel->apiClass(mvmplus::api::ClassNumber::Camera)->toAtom(), "getCamera", {});
    if (atomIsNull(camera))
        return;
    callPublicMethod(env, camera, "setMode",
        { intAtom(env->core(), kCameraViewWidth), intAtom(env->core(), kCameraViewHeight),
            numberAtom(env->core(), 15) });
    callPublicMethod(env, video, "attachCamera", { camera });
}

void PeerPublisher_classInit(ClassClosure*, MethodEnv*) { }

void PeerPublisher_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::MovieClip_constructor(self, env);
    listenToEnterFrame(env, self);
}

// The first frame has its label: the connection starts there.
void PeerPublisher_onEnterFrame(tapestry::MovieClipObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (atomIsNull(getOwnMember(env, self, "m_connection")))
        connectToLabel(env, self);
}

void PeerPublisher_onStatus(tapestry::MovieClipObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (statusCode(env, event) != "NetConnection.Connect.Success" || !atomIsNull(getOwnMember(env, self, "m_stream")))
        return;
    Atom connection = getOwnMember(env, self, "m_connection");
    Atom stream
        = constructApi(env, mvmplus::api::ClassNumber::NetStream, { connection, textAtom(env, "directConnections") });
    setOwnMember(env, self, "m_stream", stream);
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(env->toplevel());
    Atom camera
        = callPublicMethod(env, toplevel->apiClass(mvmplus::api::ClassNumber::Camera)->toAtom(), "getCamera", {});
    if (!atomIsNull(camera)) {
        callPublicMethod(env, camera, "setMode",
            { intAtom(env->core(), kCameraViewWidth), intAtom(env->core(), kCameraViewHeight),
                numberAtom(env->core(), 15) });
        callPublicMethod(env, stream, "attachCamera", { camera });
    }
    callPublicMethod(env, stream, "publish", { textAtom(env, kPeerStreamName) });
    callPublicMethod(
        env, connection, "call", { textAtom(env, "announce"), nullObjectAtom, textAtom(env, kPeerStreamName) });
}

void PeerPlayer_classInit(ClassClosure*, MethodEnv*) { }

void PeerPlayer_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::MovieClip_constructor(self, env);
    Atom video = constructApi(env, mvmplus::api::ClassNumber::Video,
        { intAtom(env->core(), kCameraViewWidth), intAtom(env->core(), kCameraViewHeight) });
    setOwnMember(env, self, "m_video", video);
    callPublicMethod(env, self->toAtom(), "addChild", { video });
    listenToEnterFrame(env, self);
}

void PeerPlayer_onEnterFrame(tapestry::MovieClipObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (atomIsNull(getOwnMember(env, self, "m_connection"))) {
        connectToLabel(env, self);
        return;
    }
    // Nothing was published under the name when last asked: ask again a little later.
    int32_t waiting = atomToInt32(getOwnMember(env, self, "m_waiting"));
    if (waiting <= 0 || !atomIsNull(getOwnMember(env, self, "m_stream")))
        return;
    setOwnMember(env, self, "m_waiting", intAtom(env->core(), waiting - 1));
    if (waiting == 1)
        lookUpPublisher(env, self);
}

void PeerPlayer_onStatus(tapestry::MovieClipObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (statusCode(env, event) == "NetConnection.Connect.Success" && atomIsNull(getOwnMember(env, self, "m_stream")))
        lookUpPublisher(env, self);
}

void PeerPlayer_onLookup(tapestry::MovieClipObject* self, Atom peerId, MethodEnv* env)
{
    if (!atomIsString(peerId)) {
        if (atomToInt32(getOwnMember(env, self, "m_lookups")) < kPeerLookups)
            setOwnMember(env, self, "m_waiting", intAtom(env->core(), kPeerLookupFrames));
        return;
    }
    Atom stream
        = constructApi(env, mvmplus::api::ClassNumber::NetStream, { getOwnMember(env, self, "m_connection"), peerId });
    setOwnMember(env, self, "m_stream", stream);
    callPublicMethod(env, getOwnMember(env, self, "m_video"), "attachNetStream", { stream });
    callPublicMethod(env, stream, "play", { textAtom(env, kPeerStreamName) });
}

void SampleMain_classInit(ClassClosure*, MethodEnv*) { }

void SampleMain_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    MethodFrame frame(env->core(), env);
    PoolObject* pool = env->method()->pool();
    ClassClosure* walkerClass = builtin::readClass(&frame, pool->getClassTraits(ClassNumber::Walker)->instanceTraits());
    Atom constructArgs[1] = { walkerClass->toAtom() };
    Atom walker = aotConstruct(&frame, walkerClass->toAtom(), 1, constructArgs);
    setOwnMember(env, self, "m_walker", walker);
    setOwnMember(env, self, "m_step", intAtom(env->core(), 0));
    setMember(env, walker, "x", numberAtom(env->core(), xOfStep(0)));
    setMember(env, walker, "y", numberAtom(env->core(), kWalkerY));
    callPublicMethod(env, self->toAtom(), "addChild", { walker });
    listenToEnterFrame(env, self);
}

void SampleMain_onEnterFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    int32_t step = (atomToInt32(getOwnMember(env, self, "m_step")) + 1) % kStepCount;
    setOwnMember(env, self, "m_step", intAtom(env->core(), step));
    Atom walker = getOwnMember(env, self, "m_walker");
    setMember(env, walker, "x", numberAtom(env->core(), xOfStep(step)));
}

} // namespace mvmplus::sample::compiled
