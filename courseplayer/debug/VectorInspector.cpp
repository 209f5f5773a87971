// qxVectorInspector: a floating window listing a vector shape's drawing commands as check boxes;
// a toggle redraws the shape from the checked commands, Revert from all of them. Dragged by its
// title bar, resized by its grip.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/debug/Slots/qxVectorInspector.h"
#include "generated/courseplayer/debug/qxVectorInspector.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"

#include <algorithm>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace vectorinspectorparts {

namespace kit = tapestry::kit;
namespace dp = tapestry::debugpanels;

// Lets the user switch a shape's drawing commands on and off and see the result at once.
// SetVectorObject reads the commands as a flat array of triples and makes one box per triple,
// keeping the third item as the box's data; UpdateShape and Revert join that data into one path
// and hand it to the shape. The box array is thus the window's record of the commands, in drawing
// order. Listeners go on and off through one handler store, made first in the constructor, and
// Redraw lays the parts out again from the current panel size.
qxVectorInspectorInstanceSlots* fields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxVectorInspectorInstanceSlots>(env, self);
}

// Starting and ending a drag or a resize both pass this same store, as do listen and unlisten for
// the boxes, so a listener is taken off through the store it was put on with.
Atom handlers(MethodEnv* env, BaseObject* self) { return fields(env, self)->m_oHandlers; }

// The command string of the boxes in list order: every box, or only the checked ones.
std::u16string commandPath(MethodEnv* env, BaseObject* self, bool checkedOnly)
{
    Atom boxes = kit::A(fields(env, self)->m_arrVectorCommands);
    std::u16string path;
    for (uint32_t i = 0, n = kit::lengthOf(env, boxes); i < n; ++i) {
        Atom box = kit::itemOf(env, boxes, i);
        // The pieces are joined with nothing between them. With data A, B and C and the second box
        // unchecked, checkedOnly gives "AC" and otherwise the path is "ABC"; with no boxes it is
        // empty.
        if (!checkedOnly || atomToBoolean(kit::get(env, Member::qxDebugCheck_Checked, box)))
            path += kit::textOf(env, kit::get(env, Member::qxDebugCheck_Data, box));
    }
    return path;
}

// Hands the shape a whole path, not a change to the old one, under the same "_default" name
// SetVectorObject reads the commands from. m_oTarget is filled by SetVectorObject, so a shape has
// to be chosen first.
void redrawTarget(MethodEnv* env, BaseObject* self, const std::u16string& path)
{
    kit::call(env, Member::qxVectorShape_UpdateVectorPath, kit::A(fields(env, self)->m_oTarget),
        kit::textAtom(env, path), kit::textAtom(env, "_default"));
}

} // namespace vectorinspectorparts

} // namespace

void qxVectorInspector_classInit(ClassClosure*, MethodEnv*) { }

void qxVectorInspector_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    namespace P = mvmplus::api::Member;
    qxVectorInspectorInstanceSlots* f = vp::fields(env, self);
    // Made before any part, since the title bar, the grip and later the boxes all register their
    // listeners through it.
    kit::store(self, &f->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    kit::store(self, &f->m_arrVectorCommands, kit::newArray(env));
    kit::set(env, P::InteractiveObject_tabEnabled, me, falseAtom);
    kit::set(env, P::DisplayObjectContainer_tabChildren, me, falseAtom);
    dp::setPanelSize(env, me, 400, 300);

    Atom title = dp::makeTitleBar(env, self, f->m_oHandlers, Member::qxVectorInspector_StartWindowDrag);
    kit::store(self, &f->m_spTitle, title);

    Atom titleText = dp::newDebugText(env);
    kit::store(self, &f->m_tfTitle, titleText);
    dp::setNumber(env, titleText, P::DisplayObject_x, 5);
    dp::setNumber(env, titleText, P::DisplayObject_y, 1);
    dp::setPanelSize(env, titleText, 100, 30);
    kit::set(env, Member::qxDebugText_Align, titleText, kit::textAtom(env, "left"));
    kit::set(env, Member::qxDebugText_Autosize, titleText, trueAtom);
    kit::set(env, Member::qxDebugText_TextFill, titleText, dp::solidFill(env, 0xFFFFFF));
    kit::set(env, Member::qxDebugText_Text, titleText, kit::textAtom(env, "Vector Inspector"));
    kit::set(env, Member::qxDebugText_Bold, titleText, trueAtom);
    // The caption is a child of the title bar, so its position of 5, 1 counts from the bar's
    // corner.
    dp::addChildTo(env, title, titleText);

    Atom body = dp::newSprite(env);
    kit::store(self, &f->m_spBg, body);
    Atom grip = dp::makeResizeGrip(env, self, f->m_oHandlers, Member::qxVectorInspector_StartResize);
    kit::store(self, &f->m_spResize, grip);

    Atom area = kit::construct(env, Type::qxScrollArea);
    kit::store(self, &f->m_spScrollContent, area);
    // A starting height only: SetVectorObject replaces it with one worked out from the number of
    // boxes.
    kit::set(env, Member::qxScrollArea_ContentHeight, area, kit::Ai(env, 800));
    dp::setNumber(env, area, P::DisplayObject_x, 0);
    dp::setNumber(env, area, P::DisplayObject_y, dp::kWindowTitleHeight);
    // The boxes go into this container and not into the scroll area itself, so both are kept: the
    // area for its size and content height, the container for its children.
    kit::store(self, &f->m_doScroll, kit::call(env, Member::qxScrollArea_GetContainer, area, trueAtom));

    // Later children are drawn over earlier ones, so the order counts: the background lies at the
    // bottom and the grip on top, where the scroll area cannot cover it.
    for (Atom child : { body, title, area, grip })
        dp::addChildTo(env, me, child);
}

void qxVectorInspector_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    namespace P = mvmplus::api::Member;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    qxVectorInspectorInstanceSlots* f = vp::fields(env, self);
    double w = dp::panelWidth(env, self), h = dp::panelHeight(env, self);
    dp::drawWindowFrame(env, kit::A(f->m_spTitle), kit::A(f->m_spBg), w, h);
    dp::placeResizeGrip(env, kit::A(f->m_spResize), w, h);

    Atom area = kit::A(f->m_spScrollContent);
    // The area starts below the title bar, so it gets the window's height less the bar's. With the
    // full height its lower end would stick out of the window by the height of the bar.
    dp::setNumber(env, area, P::DisplayObject_height, h - dp::kWindowTitleHeight);
    dp::setNumber(env, area, P::DisplayObject_width, w);
}

// The end handler named here is the one EndWindowDrag passes on as well; the two have to stay the
// same for the end to undo the start.
void qxVectorInspector_StartWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    tapestry::debugpanels::startWindowDrag(env, self, vp::handlers(env, self), Member::qxVectorInspector_EndWindowDrag);
}

void qxVectorInspector_EndWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    tapestry::debugpanels::endWindowDrag(env, self, vp::handlers(env, self), Member::qxVectorInspector_EndWindowDrag);
}

// Turns pointer tracking on, with ResizeWindow for the moves and EndResize for the end. EndResize
// makes the same call with false, so a change to either handler here has to be made there too.
void qxVectorInspector_StartResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    tapestry::debugpanels::stageTrack(env, self, vp::handlers(env, self), Member::qxVectorInspector_EndResize,
        Member::qxVectorInspector_ResizeWindow, true);
}

void qxVectorInspector_ResizeWindow(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::resizeToPointer(env, self);
}

void qxVectorInspector_EndResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    tapestry::debugpanels::stageTrack(env, self, vp::handlers(env, self), Member::qxVectorInspector_EndResize,
        Member::qxVectorInspector_ResizeWindow, false);
}

// Ignores the check marks and leaves them as they are: after a revert the shape shows every
// command even where boxes are unchecked, and the next toggle applies the marks again.
void qxVectorInspector_Revert(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    vp::redrawTarget(env, self, vp::commandPath(env, self, false));
}

void qxVectorInspector_SetVectorObject(tapestry::SpriteObject* self, tapestry::SpriteObject* shape, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    namespace P = mvmplus::api::Member;
    qxVectorInspectorInstanceSlots* f = vp::fields(env, self);
    Atom target = kit::A(shape);
    // A null shape leaves the present one in place, and the same shape again keeps its boxes and
    // their marks instead of building them anew.
    if (!shape || f->m_oTarget == shape)
        return;
    kit::storeObject(self, &f->m_oTarget, shape);
    kit::set(env, Member::qxDebugText_Text, kit::A(f->m_tfTitle),
        kit::textAtom(env, u"Vector Inspector - " + kit::textOf(env, kit::get(env, Member::qxIObject_Id, target))));
    // Has to come before the array is read below: DestroyCheckboxes puts a new array in the field,
    // and boxes pushed to the old one would be lost to UpdateShape and Revert.
    qxVectorInspector_DestroyCheckboxes(self, env);
    Atom info = kit::call(env, Member::qxVectorShape_GetVectorInfo, target, kit::textAtom(env, "_default"));
    Atom container = kit::A(f->m_doScroll);
    Atom boxes = kit::A(f->m_arrVectorCommands);
    uint32_t n = kit::lengthOf(env, info);
    // Each command takes three items, hence the step. Six items give k = 0 and k = 3, so two
    // boxes.
    for (uint32_t k = 0; k < n; k += 3) {
        Atom box = kit::construct(env, Type::qxDebugCheck);
        std::u16string label = kit::textOf(env, kit::itemOf(env, info, k)) + u" : "
            + kit::textOf(env, kit::itemOf(env, info, k + 1)) + u" : "
            + kit::textOf(env, kit::itemOf(env, info, k + 2));
        kit::set(env, Member::qxDebugCheck_Text, box, kit::textAtom(env, label));
        // Only the third item is needed to draw again; the first two appear just in the label.
        kit::set(env, Member::qxDebugCheck_Data, box, kit::itemOf(env, info, k + 2));
        dp::setNumber(env, box, P::DisplayObject_x, 10);
        // k / 3 is the row: k = 0 gives y = 10, k = 3 gives 40 and k = 6 gives 70.
        dp::setNumber(env, box, P::DisplayObject_y, 10 + 30.0 * k / 3);
        dp::addChildTo(env, container, box);
        dp::listen(env, self, f->m_oHandlers, box, "qxDebugCheck_toggle", Member::qxVectorInspector_UpdateShape);
        kit::push(env, boxes, box);
    }
    // Uses the same spacing as the rows: two boxes give 10 + 30 * 2 = 70, and an empty list gives
    // 10.
    kit::set(env, Member::qxScrollArea_ContentHeight, kit::A(f->m_spScrollContent),
        kit::Ai(env, 10 + 30 * static_cast<int32_t>(kit::lengthOf(env, boxes))));
}

// Rebuilds the path from all the boxes, so the event is not needed to tell which one was toggled.
void qxVectorInspector_UpdateShape(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    vp::redrawTarget(env, self, vp::commandPath(env, self, true));
}

void qxVectorInspector_DestroyCheckboxes(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    qxVectorInspectorInstanceSlots* f = vp::fields(env, self);
    Atom boxes = kit::A(f->m_arrVectorCommands);
    for (uint32_t i = 0, n = kit::lengthOf(env, boxes); i < n; ++i) {
        Atom box = kit::itemOf(env, boxes, i);
        // Unhooked before the box is destroyed, with the same event name, method and store that
        // SetVectorObject used to hook it.
        dp::unlisten(env, self, f->m_oHandlers, box, "qxDebugCheck_toggle", Member::qxVectorInspector_UpdateShape);
        kit::call(env, Member::qxSprite_Destroy, box);
    }
    // Without a new array, commandPath would go on reading the destroyed boxes.
    kit::store(self, &f->m_arrVectorCommands, kit::newArray(env));
}

} // namespace mvmplus::courseplayer::compiled
