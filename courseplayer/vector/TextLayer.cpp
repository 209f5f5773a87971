// qxTextLayer: the layer above a vector shape's drawing that receives the letters and words taken
// out of its text. Reposition sets the layer's matrix to the inverse of the shape's transforms up to
// its slide, so what it holds is placed in the slide's coordinates wherever the shape has moved.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/qxTextLayer.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {
namespace rt = tapestry::triggers;
} // namespace

void script_qxTextLayer_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTextLayer });
}

void qxTextLayer_classInit(ClassClosure*, MethodEnv*) { }

void qxTextLayer_constructor(tapestry::SpriteObject* self, Atom shape, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    rt::setField(env, self, "m_oShape", rt::isNothing(shape) ? nullObjectAtom : shape);
}

String* qxTextLayer_toString(tapestry::SpriteObject*, MethodEnv* env) { return rt::newText(env, "qxTextLayer"); }

tapestry::MatrixObject* qxTextLayer_GetConcatenatedMatrix(
    tapestry::SpriteObject*, tapestry::DisplayObject* start, MethodEnv* env)
{
    return rt::objectOf<tapestry::MatrixObject>(rt::matrixUpToSlide(env, start ? start->toAtom() : nullObjectAtom));
}

void qxTextLayer_Reposition(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom shape = rt::field(env, self, "m_oShape");
    auto* start = rt::isNothing(shape) ? nullptr : rt::objectOf<tapestry::DisplayObject>(shape);
    tapestry::MatrixObject* m = qxTextLayer_GetConcatenatedMatrix(self, start, env);
    rt::callMethod(env, m->toAtom(), "invert");
    rt::setProperty(env, rt::getProperty(env, self->toAtom(), "transform"), "matrix", m->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
