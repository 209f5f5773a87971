// What the debug panels' bodies share: bound handlers, fills, drawing and display helpers.

#include "courseplayer/debug/DebugPanelSupport.h"

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxArt.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxDebugText.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxFill.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace tapestry::debugpanels {

namespace rt = tapestry::triggers;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace D = mvmplus::courseplayer::Dispatch;

namespace {

Atom newPlatform(MethodEnv* env, const char* package, const char* name)
{
    return rt::constructClass(env, rt::objectOf<mvmplus::ClassClosure>(rt::definition(env, package, name)));
}

Atom bindDeclared(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name)
{
    mvmplus::MethodFrame frame(env->core(), env);
    mvmplus::Traits* traits = env->method()->pool()->getClassTraits(classNumber)->instanceTraits();
    mvmplus::Multiname member = mvmplus::builtin::declaredName(env->core(), traits, name);
    return env->toplevel()->lookupGetProperty(self->toAtom(), &member, self->vtable());
}

} // namespace

Atom boundHandler(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name)
{
    mvmplus::String* key = rt::newText(env, name);
    Atom cache = rt::hasPublicMember(env, self->toAtom(), rt::newText(env, "m_oHandlers"))
        ? rt::field(env, self, "m_oHandlers")
        : mvmplus::nullObjectAtom;
    if (!rt::isNothing(cache) && rt::hasPublicMember(env, cache, key))
        return rt::getPublicMember(env, cache, key);
    Atom bound = bindDeclared(env, self, classNumber, name);
    if (!rt::isNothing(cache))
        rt::setPublicMember(env, cache, key, bound);
    return bound;
}

void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, uint32_t classNumber, const char* name)
{
    tapestry::engine::callVirtual(env, self->toAtom(), D::qxSprite_AddListener,
        { target, rt::textAtom(env, type), boundHandler(env, self, classNumber, name), rt::Ai(env, 0) });
}

void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, uint32_t classNumber, const char* name)
{
    tapestry::engine::callVirtual(env, self->toAtom(), D::qxSprite_RemoveListener,
        { target, rt::textAtom(env, type), boundHandler(env, self, classNumber, name) });
}

Atom solidFill(MethodEnv* env, uint32_t colour) { return rt::construct(env, N::qxFill, { rt::num(env, colour) }); }

Atom fillWithAlpha(MethodEnv* env, uint32_t colour, double alpha)
{
    return rt::construct(env, N::qxFill, { rt::num(env, colour), rt::num(env, alpha), rt::Ai(env, 0) });
}

void drawRoundFillRect(
    MethodEnv* env, Atom graphics, double x, double y, double width, double height, int32_t radius, Atom fill)
{
    rt::callMethod(env, rt::A(rt::courseClass(env, N::qxArt)), "DrawRoundFillRect",
        { graphics, rt::num(env, x), rt::num(env, y), rt::num(env, width), rt::num(env, height), rt::Ai(env, radius),
            fill });
}

void lineStyle(MethodEnv* env, Atom graphics, double thickness, uint32_t colour)
{
    rt::callMethod(env, graphics, "lineStyle",
        { rt::num(env, thickness), rt::num(env, colour), rt::num(env, 1), mvmplus::falseAtom,
            rt::textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, rt::num(env, 3) });
}

Atom newSprite(MethodEnv* env) { return newPlatform(env, "lumen.display", "Sprite"); }
Atom newShape(MethodEnv* env) { return newPlatform(env, "lumen.display", "Shape"); }
Atom newTextField(MethodEnv* env) { return newPlatform(env, "lumen.text", "TextField"); }
Atom newTextFormat(MethodEnv* env) { return newPlatform(env, "lumen.text", "TextFormat"); }
Atom newDebugText(MethodEnv* env) { return rt::construct(env, N::qxDebugText); }
Atom graphicsOf(MethodEnv* env, Atom displayObject) { return rt::getProperty(env, displayObject, "graphics"); }

int32_t panelWidth(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_nWidth; }
int32_t panelHeight(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_nHeight; }

void setPanelSize(MethodEnv* env, Atom panel, double width, double height)
{
    rt::setProperty(env, panel, "width", rt::num(env, width));
    rt::setProperty(env, panel, "height", rt::num(env, height));
}

void queueRedraw(MethodEnv* env, BaseObject* self)
{
    tapestry::engine::callVirtual(env, self->toAtom(), D::qxSprite_QueueRedraw);
}

void redrawNow(MethodEnv* env, Atom panel) { tapestry::engine::callVirtual(env, panel, D::qxSprite_Redraw); }

bool isDirty(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_bDirty; }

bool isChildOf(MethodEnv* env, Atom object, Atom container)
{
    return !rt::isNothing(object) && rt::getProperty(env, object, "parent") == container;
}

bool hasParent(MethodEnv* env, Atom object)
{
    return !rt::isNothing(object) && !rt::isNothing(rt::getProperty(env, object, "parent"));
}

void removeFromParent(MethodEnv* env, Atom object)
{
    if (!hasParent(env, object))
        return;
    rt::callMethod(env, rt::getProperty(env, object, "parent"), "removeChild", { object });
}

int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }
Atom intAtom(MethodEnv* env, int32_t value) { return rt::Ai(env, value); }
Atom numberAtom(MethodEnv* env, double value) { return rt::num(env, value); }
Atom text(MethodEnv* env, std::u16string_view units) { return rt::textAtom(env, units); }
Atom text(MethodEnv* env, const char* ascii) { return rt::textAtom(env, ascii); }

} // namespace tapestry::debugpanels
