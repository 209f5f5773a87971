#pragma once

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <string_view>

namespace mvmplus {
class BaseObject;
class MethodEnv;
} // namespace mvmplus

// What the debug panels' bodies share: handlers bound once per panel (also its protected and private
// ones) and listened to through the panel's qxSprite listener registry, the fills and drawing
// helpers of the vector room, new platform display objects, the qxSprite size and dirty state, and
// the floating window's parts. Handlers are typed references (`Member::C_m`); a panel with a handler
// cache (`m_oHandlers`) passes it, another passes null.
namespace tapestry::debugpanels {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// qxSprite.AddListener(target, type, listener, 0) and RemoveListener(target, type, listener) on
// the panel.
void addListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom listener);
void removeListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom listener);
template <class Handler>
void listen(MethodEnv* env, BaseObject* self, Atom cache, Atom target, const char* type, const Handler& handler)
{
    addListener(env, self, target, type, kit::boundMethod(env, self, cache, handler));
}
template <class Handler>
void unlisten(MethodEnv* env, BaseObject* self, Atom cache, Atom target, const char* type, const Handler& handler)
{
    removeListener(env, self, target, type, kit::boundMethod(env, self, cache, handler));
}

// new qxFill(colour), a single colour at alpha 1 and ratio 0.
Atom solidFill(MethodEnv* env, uint32_t colour);
// new qxFill(colour, alpha, 0).
Atom fillWithAlpha(MethodEnv* env, uint32_t colour, double alpha);
// qxArt.DrawRoundFillRect(graphics, x, y, width, height, radius, fill).
void drawRoundFillRect(
    MethodEnv* env, Atom graphics, double x, double y, double width, double height, int32_t radius, Atom fill);
// graphics.lineStyle(thickness, colour, 1, false, "normal", null, null, 3).
void lineStyle(MethodEnv* env, Atom graphics, double thickness, uint32_t colour);

// A label's style: Brightlane 13, not bold, black, sized to its text, selectable and taking the
// pointer.
void styleLabel(MethodEnv* env, Atom debugText);

Atom newSprite(MethodEnv* env);
Atom newShape(MethodEnv* env);
Atom newTextField(MethodEnv* env);
Atom newTextFormat(MethodEnv* env);
Atom newDebugText(MethodEnv* env);
// The graphics of a Sprite or a Shape.
Atom graphicsOf(MethodEnv* env, Atom displayObject);

// The qxSprite size (integers) and dirty state of a panel.
int32_t panelWidth(MethodEnv* env, BaseObject* self);
int32_t panelHeight(MethodEnv* env, BaseObject* self);
void setPanelSize(MethodEnv* env, Atom panel, double width, double height);
void queueRedraw(MethodEnv* env, BaseObject* self);
void redrawNow(MethodEnv* env, Atom panel);
bool isDirty(MethodEnv* env, BaseObject* self);

// Whether a display object is a child of `container` / has a parent at all.
bool isChildOf(MethodEnv* env, Atom object, Atom container);
bool hasParent(MethodEnv* env, Atom object);
// container.addChild(child).
void addChildTo(MethodEnv* env, Atom container, Atom child);
// Removes the object from its parent when it has one.
void removeFromParent(MethodEnv* env, Atom object);

// A number property through its typed reference, read and written.
template <class Property> double numberOf(MethodEnv* env, Atom object, const Property& property)
{
    return mvmplus::atomToNumber(kit::get(env, property, object));
}
Atom numberAtom(MethodEnv* env, double value);
template <class Property> void setNumber(MethodEnv* env, Atom object, const Property& property, double value)
{
    kit::set(env, property, object, numberAtom(env, value));
}
// The stage the panel is on; null when it is on none.
Atom stageOf(MethodEnv* env, BaseObject* self);
// Adds (`add`) or removes the panel's stage listeners: "mouseUp" with `upHandler` and, where given,
// "mouseMove" with `moveHandler`; nothing while the panel is on no stage.
template <class Up> void stageTrack(MethodEnv* env, BaseObject* self, Atom cache, const Up& upHandler, bool add)
{
    Atom stage = stageOf(env, self);
    if (mvmplus::atomIsNullOrUndefined(stage))
        return;
    if (add)
        listen(env, self, cache, stage, "mouseUp", upHandler);
    else
        unlisten(env, self, cache, stage, "mouseUp", upHandler);
}
template <class Up, class Move>
void stageTrack(MethodEnv* env, BaseObject* self, Atom cache, const Up& upHandler, const Move& moveHandler, bool add)
{
    Atom stage = stageOf(env, self);
    if (mvmplus::atomIsNullOrUndefined(stage))
        return;
    if (add) {
        listen(env, self, cache, stage, "mouseUp", upHandler);
        listen(env, self, cache, stage, "mouseMove", moveHandler);
    } else {
        unlisten(env, self, cache, stage, "mouseUp", upHandler);
        unlisten(env, self, cache, stage, "mouseMove", moveHandler);
    }
}

// ---- the floating window's parts (project explorer, vector inspector) ----
// The height of the window's title area; the panes start below it.
constexpr int32_t kWindowTitleHeight = 22;
// The title bar (the window keeps it as `m_spTitle`): a press on it starts dragging the window
// (`StartWindowDrag`, the handler given).
template <class Start> Atom makeTitleBar(MethodEnv* env, BaseObject* self, Atom cache, const Start& startDrag)
{
    Atom title = newSprite(env);
    listen(env, self, cache, title, "mouseDown", startDrag);
    return title;
}
// The resize grip (`m_spResize`), a corner triangle: a press on it starts resizing (`StartResize`).
Atom newResizeGrip(MethodEnv* env);
void drawResizeGrip(MethodEnv* env, Atom grip);
template <class Start> Atom makeResizeGrip(MethodEnv* env, BaseObject* self, Atom cache, const Start& startResize)
{
    Atom grip = newResizeGrip(env);
    listen(env, self, cache, grip, "mouseDown", startResize);
    drawResizeGrip(env, grip);
    return grip;
}
// The title bar's band and the bordered white body, at the window's size.
void drawWindowFrame(MethodEnv* env, Atom titleBar, Atom body, double width, double height);
// The grip in the window's bottom right corner.
void placeResizeGrip(MethodEnv* env, Atom grip, double width, double height);
// StartWindowDrag: the window comes to the top of the stage and follows the pointer until the
// stage's "mouseUp" (EndWindowDrag, which ends it; both do nothing to the listeners off the stage).
void startDragging(MethodEnv* env, BaseObject* self);
void stopDragging(MethodEnv* env, BaseObject* self);
template <class End> void startWindowDrag(MethodEnv* env, BaseObject* self, Atom cache, const End& endDrag)
{
    Atom stage = stageOf(env, self);
    if (mvmplus::atomIsNullOrUndefined(stage))
        return;
    addChildTo(env, stage, self->toAtom());
    stageTrack(env, self, cache, endDrag, true);
    startDragging(env, self);
}
template <class End> void endWindowDrag(MethodEnv* env, BaseObject* self, Atom cache, const End& endDrag)
{
    stageTrack(env, self, cache, endDrag, false);
    stopDragging(env, self);
}
// ResizeWindow: the window sized to the pointer, at least 100 x 100, and redrawn at once.
void resizeToPointer(MethodEnv* env, BaseObject* self);

// A number as an integer the way a script's int conversion takes it.
int32_t toInt(double value);
Atom intAtom(MethodEnv* env, int32_t value);
Atom text(MethodEnv* env, std::u16string_view units);
Atom text(MethodEnv* env, const char* ascii);

} // namespace tapestry::debugpanels
