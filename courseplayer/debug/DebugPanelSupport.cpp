// What the debug panels' bodies share: listening with bound handlers, fills, drawing and display
// helpers, stage listeners and the floating window's parts.

#include "courseplayer/debug/DebugPanelSupport.h"

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"

#include <algorithm>
#include <cmath>

namespace tapestry::debugpanels {

namespace M = mvmplus::courseplayer::Member;
namespace T = mvmplus::courseplayer::Type;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;

// Gives the debug panels short calls for work they all repeat, each passed on to the script
// objects through the kit layer. Listeners, redraws and the size readers go through the sprite
// base, while drawing and the display list use the plain display API. The window helpers work
// together: the frame is redrawn for a given size, the grip is placed by its measured size, and
// resizeToPointer turns the pointer position into a new size and redraws at once. No state is kept
// here; it all lives in the objects passed in.
void addListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom listener)
{
    kit::callWithFrame(
        env, M::qxSprite_AddListener, self->toAtom(), target, kit::textAtom(env, type), listener, kit::Ai(env, 0));
}

// Must get the same target, type and listener value as addListener. A newly made function would
// not match the one registered.
void removeListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom listener)
{
    kit::callWithFrame(env, M::qxSprite_RemoveListener, self->toAtom(), target, kit::textAtom(env, type), listener);
}

// Passes only the colour and leaves the other settings to the defaults of qxFill. Use
// fillWithAlpha when the fill must be translucent.
Atom solidFill(MethodEnv* env, uint32_t colour) { return kit::construct(env, T::qxFill, kit::num(env, colour)); }

Atom fillWithAlpha(MethodEnv* env, uint32_t colour, double alpha)
{
    return kit::construct(env, T::qxFill, kit::num(env, colour), kit::num(env, alpha), kit::Ai(env, 0));
}

// Draws into the graphics as they are, without clearing them and with the line style in force. A
// radius of 0 is what drawWindowFrame uses for its title bar.
void drawRoundFillRect(
    MethodEnv* env, Atom graphics, double x, double y, double width, double height, int32_t radius, Atom fill)
{
    kit::callStatic(env, M::qxArt_static_DrawRoundFillRect, graphics, kit::num(env, x), kit::num(env, y),
        kit::num(env, width), kit::num(env, height), kit::Ai(env, radius), fill);
}

void lineStyle(MethodEnv* env, Atom graphics, double thickness, uint32_t colour)
{
    // After the opaque alpha of 1 come no pixel hinting, normal scaling of the thickness, default
    // caps and joints, and a miter limit of 3. The style stays in force for later drawing until it
    // is set again or the graphics are cleared.
    kit::call(env, P::Graphics_lineStyle, graphics, kit::num(env, thickness), kit::num(env, colour), kit::num(env, 1),
        mvmplus::falseAtom, kit::textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
        kit::num(env, 3));
}

// Overwrites font, size, weight, colour and mouse settings, so a caller that wants a different
// look must set it after this call.
void styleLabel(MethodEnv* env, Atom debugText)
{
    kit::set(env, M::qxDebugText_Font, debugText, kit::textAtom(env, "Brightlane"));
    kit::set(env, M::qxDebugText_Autosize, debugText, mvmplus::trueAtom);
    kit::set(env, M::qxDebugText_Size, debugText, kit::Ai(env, 13));
    kit::set(env, M::qxDebugText_Bold, debugText, mvmplus::falseAtom);
    kit::set(env, M::qxDebugText_TextFill, debugText, solidFill(env, 0x000000));
    kit::set(env, M::qxDebugText_Selectable, debugText, mvmplus::trueAtom);
    kit::set(env, P::InteractiveObject_mouseEnabled, debugText, mvmplus::trueAtom);
}

Atom newSprite(MethodEnv* env) { return kit::construct(env, PT::Sprite); }
Atom newShape(MethodEnv* env) { return kit::construct(env, PT::Shape); }
Atom newTextField(MethodEnv* env) { return kit::construct(env, PT::TextField); }
Atom newTextFormat(MethodEnv* env) { return kit::construct(env, PT::TextFormat); }
Atom newDebugText(MethodEnv* env) { return kit::construct(env, T::qxDebugText); }

// Whatever is not a Sprite is read as a Shape, so only these two kinds and their subclasses may be
// passed.
Atom graphicsOf(MethodEnv* env, Atom displayObject)
{
    if (kit::isA(env, displayObject, PT::Sprite))
        return kit::get(env, P::Sprite_graphics, displayObject);
    return kit::get(env, P::Shape_graphics, displayObject);
}

// Reads the size kept in the sprite base's fields. The width and height of a plain display object
// would instead be measured from its contents.
int32_t panelWidth(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_nWidth; }
int32_t panelHeight(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_nHeight; }

// Sets the size through the width and height properties and does not write the fields that
// panelWidth and panelHeight read. It does not ask for a redraw itself.
void setPanelSize(MethodEnv* env, Atom panel, double width, double height)
{
    setNumber(env, panel, P::DisplayObject_width, width);
    setNumber(env, panel, P::DisplayObject_height, height);
}

void queueRedraw(MethodEnv* env, BaseObject* self) { kit::callWithFrame(env, M::qxSprite_QueueRedraw, self->toAtom()); }

// Calls Redraw directly, where queueRedraw leaves the drawing to the sprite base's queue.
void redrawNow(MethodEnv* env, Atom panel) { kit::callWithFrame(env, M::qxSprite_Redraw, panel); }

bool isDirty(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_bDirty; }

// Looks at the direct parent only: an object nested two levels down gives false, as does a null
// object.
bool isChildOf(MethodEnv* env, Atom object, Atom container)
{
    return !kit::isNothing(object) && kit::get(env, P::DisplayObject_parent, object) == container;
}

bool hasParent(MethodEnv* env, Atom object)
{
    return !kit::isNothing(object) && !kit::isNothing(kit::get(env, P::DisplayObject_parent, object));
}

void addChildTo(MethodEnv* env, Atom container, Atom child)
{
    kit::call(env, P::DisplayObjectContainer_addChild, container, child);
}

void removeFromParent(MethodEnv* env, Atom object)
{
    // Null objects and objects without a parent are passed over, so callers may remove something
    // twice.
    if (!hasParent(env, object))
        return;
    // The container is taken from the object itself, so the caller need not know where it was
    // added.
    kit::call(env, P::DisplayObjectContainer_removeChild, kit::get(env, P::DisplayObject_parent, object), object);
}

// The result is null while the panel is not on the display list, so test it before adding stage
// listeners.
Atom stageOf(MethodEnv* env, BaseObject* self) { return kit::get(env, P::DisplayObject_stage, self->toAtom()); }

// The new grip is empty. It has no size until drawResizeGrip has run, which placeResizeGrip
// depends on.
Atom newResizeGrip(MethodEnv* env)
{
    Atom grip = newSprite(env);
    kit::set(env, P::InteractiveObject_mouseEnabled, grip, mvmplus::trueAtom);
    return grip;
}

// Draws a triangle with corners 15,0, 15,15 and 0,15, its right angle at the bottom right to sit
// in the window's corner. The graphics are not cleared first, so each further call adds another
// copy.
void drawResizeGrip(MethodEnv* env, Atom grip)
{
    Atom g = graphicsOf(env, grip);
    lineStyle(env, g, 1, 0xB8B9BF);
    kit::call(env, P::Graphics_moveTo, g, kit::num(env, 15), kit::num(env, 0));
    kit::call(env, P::Graphics_beginFill, g, kit::num(env, 0xFFDAE1), kit::num(env, 1));
    kit::call(env, P::Graphics_lineTo, g, kit::num(env, 15), kit::num(env, 15));
    kit::call(env, P::Graphics_lineTo, g, kit::num(env, 0), kit::num(env, 15));
    kit::call(env, P::Graphics_lineTo, g, kit::num(env, 15), kit::num(env, 0));
    kit::call(env, P::Graphics_endFill, g);
}

// Both graphics are cleared first, so this can be called at each redraw without old frames piling
// up.
void drawWindowFrame(MethodEnv* env, Atom titleBar, Atom body, double width, double height)
{
    Atom title = graphicsOf(env, titleBar);
    kit::call(env, P::Graphics_clear, title);
    // The bar starts at 1,1 and is one narrower than the window: at a width of 300 it runs from 1
    // to 300, and from 1 to 21 in height.
    drawRoundFillRect(env, title, 1, 1, width - 1, 20, 0, solidFill(env, 0x0889EF));

    Atom g = graphicsOf(env, body);
    kit::call(env, P::Graphics_clear, g);
    lineStyle(env, g, 1, 0xB8B9BF);
    kit::call(env, P::Graphics_beginFill, g, kit::num(env, 0xFFFFFF), kit::num(env, 1));
    kit::call(
        env, P::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, width), kit::num(env, height));
    kit::call(env, P::Graphics_endFill, g);
}

// Aligns the grip's lower right corner with the panel's, using the measured size. In a panel 300
// wide, a grip 16 wide is placed at x 284.
void placeResizeGrip(MethodEnv* env, Atom grip, double width, double height)
{
    setNumber(env, grip, P::DisplayObject_x, width - numberOf(env, grip, P::DisplayObject_width));
    setNumber(env, grip, P::DisplayObject_y, height - numberOf(env, grip, P::DisplayObject_height));
}

void startDragging(MethodEnv* env, BaseObject* self)
{
    // False keeps the point where the panel was grabbed under the pointer instead of jumping to
    // its origin, and null sets no bounds. The drag goes on until stopDragging is called.
    kit::call(env, P::Sprite_startDrag, self->toAtom(), mvmplus::falseAtom, mvmplus::nullObjectAtom);
}

void stopDragging(MethodEnv* env, BaseObject* self) { kit::call(env, P::Sprite_stopDrag, self->toAtom()); }

void resizeToPointer(MethodEnv* env, BaseObject* self)
{
    Atom me = self->toAtom();
    // The pointer position is relative to the panel's own origin, so it serves directly as the new
    // size. A position of 240.7 gives 240, while 35 or a negative one gives the minimum of 100.
    int32_t width = std::max(toInt(numberOf(env, me, P::DisplayObject_mouseX)), 100);
    int32_t height = std::max(toInt(numberOf(env, me, P::DisplayObject_mouseY)), 100);
    setPanelSize(env, me, width, height);
    // Redraws at once so that the frame keeps up with the pointer during the drag.
    redrawNow(env, me);
}

// Drops the fraction and does not round: 99.9 becomes 99.
int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }
Atom intAtom(MethodEnv* env, int32_t value) { return kit::Ai(env, value); }
Atom numberAtom(MethodEnv* env, double value) { return kit::num(env, value); }
// Takes 16-bit text, so it can carry characters outside ASCII. The overload below is for plain
// ASCII literals.
Atom text(MethodEnv* env, std::u16string_view units) { return kit::textAtom(env, units); }
Atom text(MethodEnv* env, const char* ascii) { return kit::textAtom(env, ascii); }

} // namespace tapestry::debugpanels
