// qxTextLayer: the layer above a vector shape's drawing that receives the letters and words taken
// out of its text. Reposition sets the layer's matrix to the inverse of the shape's transforms up to
// its slide, so what it holds is placed in the slide's coordinates wherever the shape has moved.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxTextLayer.h"
#include "generated/courseplayer/vector/qxTextLayer.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {
namespace kit = tapestry::kit;
namespace P = mvmplus::api::Member;

qxTextLayerInstanceSlots* layerSlots(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxTextLayerInstanceSlots>(env, self);
}
} // namespace

void script_qxTextLayer_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTextLayer });
}

void qxTextLayer_classInit(ClassClosure*, MethodEnv*) { }

void qxTextLayer_constructor(tapestry::SpriteObject* self, Atom shape, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    kit::store(self, &layerSlots(env, self)->m_oShape, kit::isNothing(shape) ? nullObjectAtom : shape);
}

String* qxTextLayer_toString(tapestry::SpriteObject*, MethodEnv* env) { return kit::newText(env, "qxTextLayer"); }

tapestry::MatrixObject* qxTextLayer_GetConcatenatedMatrix(
    tapestry::SpriteObject*, tapestry::DisplayObject* start, MethodEnv* env)
{
    return kit::objectOf<tapestry::MatrixObject>(
        tapestry::triggers::matrixUpToSlide(env, start ? start->toAtom() : nullObjectAtom));
}

void qxTextLayer_Reposition(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom shape = layerSlots(env, self)->m_oShape;
    auto* start = kit::isNothing(shape) ? nullptr : kit::objectOf<tapestry::DisplayObject>(shape);
    tapestry::MatrixObject* m = qxTextLayer_GetConcatenatedMatrix(self, start, env);
    kit::call(env, P::Matrix_invert, m->toAtom());
    kit::set(env, P::Transform_matrix, kit::get(env, P::DisplayObject_transform, self->toAtom()), m->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
