#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mvmplus {
class BaseObject;
class MethodEnv;
} // namespace mvmplus

// What the debug panels' bodies share: handlers bound once per panel (also the panel's protected
// and private ones), the fills and drawing helpers of the vector room, new platform display
// objects, and the qxSprite size and dirty state.
namespace tapestry::debugpanels {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// The member `name` that class `classNumber` declares (whatever its namespace), bound to the panel
// once and kept in the panel's handler cache (`m_oHandlers`, or a fresh binding without one).
Atom boundHandler(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name);
// Listening through the panel's qxSprite listener registry, with a bound handler.
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, uint32_t classNumber, const char* name);
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, uint32_t classNumber, const char* name);

// new qxFill(colour), a single colour at alpha 1 and ratio 0.
Atom solidFill(MethodEnv* env, uint32_t colour);
// new qxFill(colour, alpha, 0).
Atom fillWithAlpha(MethodEnv* env, uint32_t colour, double alpha);
// qxArt.DrawRoundFillRect(graphics, x, y, width, height, radius, fill).
void drawRoundFillRect(
    MethodEnv* env, Atom graphics, double x, double y, double width, double height, int32_t radius, Atom fill);
// graphics.lineStyle(thickness, colour, 1, false, "normal", null, null, 3).
void lineStyle(MethodEnv* env, Atom graphics, double thickness, uint32_t colour);

Atom newSprite(MethodEnv* env);
Atom newShape(MethodEnv* env);
Atom newTextField(MethodEnv* env);
Atom newTextFormat(MethodEnv* env);
Atom newDebugText(MethodEnv* env);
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
// Removes the object from its parent when it has one.
void removeFromParent(MethodEnv* env, Atom object);

// A number property of an object.
double numberOf(MethodEnv* env, Atom object, const char* name);
// The stage the panel is on; null when it is on none.
Atom stageOf(MethodEnv* env, BaseObject* self);
// Adds (`add`) or removes the panel's stage listeners: "mouseUp" with the handler `upHandler` and,
// with a `moveHandler`, "mouseMove" with that one; nothing while the panel is on no stage.
void stageTrack(
    MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* upHandler, const char* moveHandler, bool add);

// ---- the floating window's parts (project explorer, vector inspector) ----
// The height of the window's title area; the panes start below it.
constexpr int32_t kWindowTitleHeight = 22;
// The title bar `m_spTitle`: a press on it starts dragging the window (`StartWindowDrag`).
Atom makeTitleBar(MethodEnv* env, BaseObject* self, uint32_t classNumber);
// The resize grip `m_spResize`, a corner triangle: a press on it starts resizing (`StartResize`).
Atom makeResizeGrip(MethodEnv* env, BaseObject* self, uint32_t classNumber);
// The title bar's band and the bordered white body `m_spBg`, at the window's size.
void drawWindowFrame(MethodEnv* env, BaseObject* self, double width, double height);
// The grip in the window's bottom right corner.
void placeResizeGrip(MethodEnv* env, BaseObject* self, double width, double height);
// StartWindowDrag: the window comes to the top of the stage and follows the pointer until the
// stage's "mouseUp" (EndWindowDrag, which ends it; both do nothing to the listeners off the stage).
void startWindowDrag(MethodEnv* env, BaseObject* self, uint32_t classNumber);
void endWindowDrag(MethodEnv* env, BaseObject* self, uint32_t classNumber);
// ResizeWindow: the window sized to the pointer, at least 100 x 100, and redrawn at once.
void resizeToPointer(MethodEnv* env, BaseObject* self);

// A number as an integer the way a script's int conversion takes it.
int32_t toInt(double value);
Atom intAtom(MethodEnv* env, int32_t value);
Atom numberAtom(MethodEnv* env, double value);
Atom text(MethodEnv* env, std::u16string_view units);
Atom text(MethodEnv* env, const char* ascii);

} // namespace tapestry::debugpanels
