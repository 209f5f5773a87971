// The compiled bodies of the sample library. SampleMain, the sample movie's document class, makes a
// Walker (the class the movie binds to its two-frame sprite, which plays its own timeline), adds it
// as its child and moves it on every "enterFrame": a step to the right each frame, back to the left
// edge after the last step. A Viewport keeps its scroll rectangle at its own place: a point of its
// content shows at that point of its parent, through a window of a fixed size. A CameraView shows
// the default camera (when the player has one) in a Video of the camera view's size, at the
// camera's size and rate for it.

#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/MovieClip.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/sample/SampleLibrary/CameraView.h"
#include "generated/sample/SampleLibrary/Ids/CameraView.h"
#include "generated/sample/SampleLibrary/Ids/SampleMain.h"
#include "generated/sample/SampleLibrary/Ids/Viewport.h"
#include "generated/sample/SampleLibrary/Ids/Walker.h"
#include "generated/sample/SampleLibrary/SampleMain.h"
#include "generated/sample/SampleLibrary/Viewport.h"
#include "generated/sample/SampleLibrary/Walker.h"
#include "generated/sample/SampleLibraryScripts.h"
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
#include <vector>

namespace mvmplus::sample::compiled {

namespace {

using tapestry::samplelibrary::kCameraViewHeight;
using tapestry::samplelibrary::kCameraViewWidth;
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
    builtin::defineClasses(
        self, env, { ClassNumber::Walker, ClassNumber::Viewport, ClassNumber::CameraView, ClassNumber::SampleMain });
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
