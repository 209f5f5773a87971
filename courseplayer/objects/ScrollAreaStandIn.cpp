// The scroll area's stand-in: a stored size, a child container clipped to it, the content height kept.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxScrollArea.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/objects/qxScrollArea.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

void script_qxScrollAreaStandIn_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxScrollArea });
}

void qxScrollArea_classInit(ClassClosure*, MethodEnv*) { }

void qxScrollArea_constructor(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // Sets the content height before the base constructor runs, so the getter finds a number from
    // the start.
    rt::setField(env, self, "m_nContentHeight", rt::Ai(env, 0));
    rt::constructBase(env, self, {});
    Atom container
        = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.display", "Sprite")));
    // Kept under a name because Redraw and GetContainer look the container up again by that name.
    rt::setField(env, self, "m_spContainer", container);
    rt::callMethod(env, self->toAtom(), "addChild", { container });
}

void qxScrollArea_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // The base class redraws first; the clip is then set from the stored size.
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    auto f = tapestry::engine::spriteFields(self, env);
    // The rectangle starts at 0, 0 on each redraw, so the top of the content is shown: a size of
    // 300 by 200 gives a clip of 0, 0, 300, 200.
    Atom clip = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Rectangle")),
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, f->m_nWidth), rt::num(env, f->m_nHeight) });
    rt::setProperty(env, rt::field(env, self, "m_spContainer"), "scrollRect", clip);
}

int32_t qxScrollArea_ContentHeight_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nContentHeight");
}

void qxScrollArea_ContentHeight_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    // Only records the value; it causes no redraw and leaves the clip as it is.
    tapestry::stageobjects::setInt(env, self, "m_nContentHeight", value);
}

SpriteObject* qxScrollArea_GetContainer(SpriteObject* self, bool, MethodEnv* env)
{
    // The flag has no influence: the one container made in the constructor is returned either way.
    return tapestry::triggers::objectOf<SpriteObject>(tapestry::triggers::field(env, self, "m_spContainer"));
}

} // namespace mvmplus::courseplayer::compiled
