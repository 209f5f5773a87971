// The scripted halves of lumen.display::MovieClip, lumen.display::MorphShape,
// lumen.display::SimpleButton, lumen.display::Scene and lumen.display::FrameLabel in compiled form:
// the constructors, a Scene's fields and MovieClip's currentLabels. A SimpleButton takes the states
// it is given, then shows its up state.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/FrameLabel.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/MorphShape.h"
#include "generated/api/ApiLibrary/MovieClip.h"
#include "generated/api/ApiLibrary/Objects/Scene.h"
#include "generated/api/ApiLibrary/Scene.h"
#include "generated/api/ApiLibrary/SimpleButton.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/StaticText.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/FrameLabelObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SimpleButtonObject.h"
#include "runtime/api/natives/StaticTextObject.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using tapestry::DisplayObject;
using tapestry::SimpleButtonObject;

void MovieClip_classInit(tapestry::MovieClipClass*, MethodEnv*) { }

void MovieClip_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { Sprite_constructor(self, env); }

ArrayObject* MovieClip_currentLabels_get(tapestry::MovieClipObject* self, MethodEnv* env)
{
    // The labels are those of the scene that is current at the time of the call; nothing is cached
    // on the clip.
    generated::SceneObject* scene = native::MovieClip_currentScene_get(self);
    // Scene_labels_get reads the scene's slots without a test of its own, so a missing scene has
    // to end here as a script TypeError.
    if (!scene)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The scene's stored array is handed on as it is, not as a copy.
    return Scene_labels_get(scene, env);
}

void MorphShape_classInit(tapestry::MorphShapeClass*, MethodEnv*) { }

void MorphShape_constructor(tapestry::MorphShapeObject* self, MethodEnv* env) { DisplayObject_constructor(self, env); }

void StaticText_classInit(tapestry::StaticTextClass*, MethodEnv*) { }

void StaticText_constructor(tapestry::StaticTextObject* self, MethodEnv* env) { DisplayObject_constructor(self, env); }

void SimpleButton_classInit(tapestry::SimpleButtonClass*, MethodEnv*) { }

void SimpleButton_constructor(SimpleButtonObject* self, DisplayObject* upState, DisplayObject* overState,
    DisplayObject* downState, DisplayObject* hitTestState, MethodEnv* env)
{
    // The base constructor comes before the state setters, which work on an object whose
    // InteractiveObject part is already set up.
    InteractiveObject_constructor(self, env);
    // Each state is optional and tested by itself: a null argument skips its setter and leaves
    // that state as it was. A button made with an up state and a hit test state runs two of the
    // four setters.
    if (upState)
        native::SimpleButton_upState_set(self, upState);
    if (overState)
        native::SimpleButton_overState_set(self, overState);
    if (downState)
        native::SimpleButton_downState_set(self, downState);
    if (hitTestState)
        native::SimpleButton_hitTestState_set(self, hitTestState);
    // Runs once, after the last setter, so that it sees all the states given. It also runs when
    // all four arguments were null.
    native::SimpleButton__updateButton(self);
}

void Scene_constructor(generated::SceneObject* self, String* name, ArrayObject* labels, int32_t numFrames, MethodEnv*)
{
    // Both references are written through the collector's counted store, which a plain assignment
    // would bypass. The labels array is kept by reference, so the scene and the caller share one
    // array. The frame count is a plain number and needs no such store.
    tbgc::gcStoreCountedRefAt(&self->m_slots._name, reinterpret_cast<uintptr_t>(name));
    tbgc::gcStoreCountedRefAt(&self->m_slots._labels, reinterpret_cast<uintptr_t>(labels));
    self->m_slots._numFrames = numFrames;
}

String* Scene_name_get(generated::SceneObject* self, MethodEnv*) { return self->m_slots._name; }
ArrayObject* Scene_labels_get(generated::SceneObject* self, MethodEnv*) { return self->m_slots._labels; }
int32_t Scene_numFrames_get(generated::SceneObject* self, MethodEnv*) { return self->m_slots._numFrames; }

void FrameLabel_classInit(tapestry::FrameLabelClass*, MethodEnv*) { }

void FrameLabel_constructor(tapestry::FrameLabelObject* self, String* name, int32_t frame, MethodEnv* env)
{
    // The base constructor is given null for its object argument and must come before the native
    // constructor, which fills in the name and the frame.
    EventDispatcher_constructor(self, nullptr, env);
    native::FrameLabel_ctor(self, name, frame);
}

} // namespace mvmplus::api::compiled
