// What the debug panels' bodies share: bound handlers, fills, drawing and display helpers, stage
// listeners and the floating window's parts.

#include "courseplayer/debug/DebugPanelSupport.h"

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"

#include <algorithm>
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

} // namespace

Atom boundHandler(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name)
{
    mvmplus::String* key = rt::newText(env, name);
    Atom cache = rt::hasPublicMember(env, self->toAtom(), rt::newText(env, "m_oHandlers"))
        ? rt::field(env, self, "m_oHandlers")
        : mvmplus::nullObjectAtom;
    if (!rt::isNothing(cache) && rt::hasPublicMember(env, cache, key))
        return rt::getPublicMember(env, cache, key);
    Atom bound = rt::declaredMember(env, self, classNumber, name);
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

double numberOf(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}

Atom stageOf(MethodEnv* env, BaseObject* self) { return rt::getProperty(env, self->toAtom(), "stage"); }

void stageTrack(
    MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* upHandler, const char* moveHandler, bool add)
{
    Atom stage = stageOf(env, self);
    if (rt::isNothing(stage))
        return;
    if (add) {
        listen(env, self, stage, "mouseUp", classNumber, upHandler);
        if (moveHandler)
            listen(env, self, stage, "mouseMove", classNumber, moveHandler);
    } else {
        unlisten(env, self, stage, "mouseUp", classNumber, upHandler);
        if (moveHandler)
            unlisten(env, self, stage, "mouseMove", classNumber, moveHandler);
    }
}

Atom makeTitleBar(MethodEnv* env, BaseObject* self, uint32_t classNumber)
{
    Atom title = newSprite(env);
    rt::setField(env, self, "m_spTitle", title);
    listen(env, self, title, "mouseDown", classNumber, "StartWindowDrag");
    return title;
}

Atom makeResizeGrip(MethodEnv* env, BaseObject* self, uint32_t classNumber)
{
    Atom grip = newSprite(env);
    rt::setField(env, self, "m_spResize", grip);
    rt::setProperty(env, grip, "mouseEnabled", mvmplus::trueAtom);
    listen(env, self, grip, "mouseDown", classNumber, "StartResize");
    Atom g = graphicsOf(env, grip);
    lineStyle(env, g, 1, 0xB8B9BF);
    rt::callMethod(env, g, "moveTo", { rt::num(env, 15), rt::num(env, 0) });
    rt::callMethod(env, g, "beginFill", { rt::num(env, 0xFFDAE1), rt::num(env, 1) });
    rt::callMethod(env, g, "lineTo", { rt::num(env, 15), rt::num(env, 15) });
    rt::callMethod(env, g, "lineTo", { rt::num(env, 0), rt::num(env, 15) });
    rt::callMethod(env, g, "lineTo", { rt::num(env, 15), rt::num(env, 0) });
    rt::callMethod(env, g, "endFill");
    return grip;
}

void drawWindowFrame(MethodEnv* env, BaseObject* self, double width, double height)
{
    Atom title = graphicsOf(env, rt::field(env, self, "m_spTitle"));
    rt::callMethod(env, title, "clear");
    drawRoundFillRect(env, title, 1, 1, width - 1, 20, 0, solidFill(env, 0x0889EF));

    Atom body = graphicsOf(env, rt::field(env, self, "m_spBg"));
    rt::callMethod(env, body, "clear");
    lineStyle(env, body, 1, 0xB8B9BF);
    rt::callMethod(env, body, "beginFill", { rt::num(env, 0xFFFFFF), rt::num(env, 1) });
    rt::callMethod(
        env, body, "drawRect", { rt::num(env, 0), rt::num(env, 0), rt::num(env, width), rt::num(env, height) });
    rt::callMethod(env, body, "endFill");
}

void placeResizeGrip(MethodEnv* env, BaseObject* self, double width, double height)
{
    Atom grip = rt::field(env, self, "m_spResize");
    rt::setProperty(env, grip, "x", rt::num(env, width - numberOf(env, grip, "width")));
    rt::setProperty(env, grip, "y", rt::num(env, height - numberOf(env, grip, "height")));
}

void startWindowDrag(MethodEnv* env, BaseObject* self, uint32_t classNumber)
{
    Atom stage = stageOf(env, self);
    if (rt::isNothing(stage))
        return;
    rt::callMethod(env, stage, "addChild", { self->toAtom() });
    stageTrack(env, self, classNumber, "EndWindowDrag", nullptr, true);
    rt::callMethod(env, self->toAtom(), "startDrag", { mvmplus::falseAtom, mvmplus::nullObjectAtom });
}

void endWindowDrag(MethodEnv* env, BaseObject* self, uint32_t classNumber)
{
    stageTrack(env, self, classNumber, "EndWindowDrag", nullptr, false);
    rt::callMethod(env, self->toAtom(), "stopDrag");
}

void resizeToPointer(MethodEnv* env, BaseObject* self)
{
    Atom me = self->toAtom();
    int32_t width = std::max(toInt(numberOf(env, me, "mouseX")), 100);
    int32_t height = std::max(toInt(numberOf(env, me, "mouseY")), 100);
    setPanelSize(env, me, width, height);
    redrawNow(env, me);
}

int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }
Atom intAtom(MethodEnv* env, int32_t value) { return rt::Ai(env, value); }
Atom numberAtom(MethodEnv* env, double value) { return rt::num(env, value); }
Atom text(MethodEnv* env, std::u16string_view units) { return rt::textAtom(env, units); }
Atom text(MethodEnv* env, const char* ascii) { return rt::textAtom(env, ascii); }

} // namespace tapestry::debugpanels
