// qxVectorInspector: a floating window listing a vector shape's drawing commands as check boxes;
// a toggle redraws the shape from the checked commands, Revert from all of them. Dragged by its
// title bar, resized by its grip.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/debug/qxVectorInspector.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace vectorinspectorparts {

namespace rt = tapestry::triggers;
namespace dp = tapestry::debugpanels;

constexpr uint32_t kClass = ClassNumber::qxVectorInspector;

// The command string of the boxes in list order: every box, or only the checked ones.
std::u16string commandPath(MethodEnv* env, BaseObject* self, bool checkedOnly)
{
    Atom boxes = rt::field(env, self, "m_arrVectorCommands");
    std::u16string path;
    for (uint32_t i = 0, n = rt::lengthOf(env, boxes); i < n; ++i) {
        Atom box = rt::itemOf(env, boxes, i);
        if (!checkedOnly || rt::flag(env, box, "Checked"))
            path += rt::textOf(env, rt::getProperty(env, box, "Data"));
    }
    return path;
}

void redrawTarget(MethodEnv* env, BaseObject* self, const std::u16string& path)
{
    rt::callMethod(env, rt::field(env, self, "m_oTarget"), "UpdateVectorPath",
        { rt::textAtom(env, path), rt::textAtom(env, "_default") });
}

} // namespace vectorinspectorparts

} // namespace

void qxVectorInspector_classInit(ClassClosure*, MethodEnv*) { }

void qxVectorInspector_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    Atom me = self->toAtom();
    rt::setField(env, self, "m_arrVectorCommands", rt::newArray(env));
    rt::setProperty(env, me, "tabEnabled", falseAtom);
    rt::setProperty(env, me, "tabChildren", falseAtom);
    dp::setPanelSize(env, me, 400, 300);

    Atom title = dp::makeTitleBar(env, self, vp::kClass);

    Atom titleText = dp::newDebugText(env);
    rt::setField(env, self, "m_tfTitle", titleText);
    rt::setProperty(env, titleText, "x", rt::num(env, 5));
    rt::setProperty(env, titleText, "y", rt::num(env, 1));
    dp::setPanelSize(env, titleText, 100, 30);
    rt::setProperty(env, titleText, "Align", rt::textAtom(env, "left"));
    rt::setProperty(env, titleText, "Autosize", trueAtom);
    rt::setProperty(env, titleText, "TextFill", dp::solidFill(env, 0xFFFFFF));
    rt::setProperty(env, titleText, "Text", rt::textAtom(env, "Vector Inspector"));
    rt::setProperty(env, titleText, "Bold", trueAtom);
    rt::callMethod(env, title, "addChild", { titleText });

    Atom body = dp::newSprite(env);
    rt::setField(env, self, "m_spBg", body);
    Atom grip = dp::makeResizeGrip(env, self, vp::kClass);

    Atom area = rt::construct(env, ClassNumber::qxScrollArea);
    rt::setField(env, self, "m_spScrollContent", area);
    rt::setProperty(env, area, "ContentHeight", rt::Ai(env, 800));
    rt::setProperty(env, area, "x", rt::num(env, 0));
    rt::setProperty(env, area, "y", rt::num(env, dp::kWindowTitleHeight));
    rt::setField(env, self, "m_doScroll", rt::callMethod(env, area, "GetContainer", { trueAtom }));

    for (Atom child : { body, title, area, grip })
        rt::callMethod(env, me, "addChild", { child });
}

void qxVectorInspector_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    double w = dp::panelWidth(env, self), h = dp::panelHeight(env, self);
    dp::drawWindowFrame(env, self, w, h);
    dp::placeResizeGrip(env, self, w, h);

    Atom area = rt::field(env, self, "m_spScrollContent");
    rt::setProperty(env, area, "height", rt::num(env, h - dp::kWindowTitleHeight));
    rt::setProperty(env, area, "width", rt::num(env, w));
}

void qxVectorInspector_StartWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::startWindowDrag(env, self, vectorinspectorparts::kClass);
}

void qxVectorInspector_EndWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::endWindowDrag(env, self, vectorinspectorparts::kClass);
}

void qxVectorInspector_StartResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::stageTrack(env, self, vectorinspectorparts::kClass, "EndResize", "ResizeWindow", true);
}

void qxVectorInspector_ResizeWindow(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::resizeToPointer(env, self);
}

void qxVectorInspector_EndResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::stageTrack(env, self, vectorinspectorparts::kClass, "EndResize", "ResizeWindow", false);
}

void qxVectorInspector_Revert(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    vp::redrawTarget(env, self, vp::commandPath(env, self, false));
}

void qxVectorInspector_SetVectorObject(tapestry::SpriteObject* self, tapestry::SpriteObject* shape, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    Atom target = rt::A(shape);
    if (!shape || rt::field(env, self, "m_oTarget") == target)
        return;
    rt::setField(env, self, "m_oTarget", target);
    rt::setProperty(env, rt::field(env, self, "m_tfTitle"), "Text",
        rt::textAtom(env, u"Vector Inspector - " + rt::textOf(env, rt::getProperty(env, target, "Id"))));
    qxVectorInspector_DestroyCheckboxes(self, env);
    Atom info = rt::callMethod(env, target, "GetVectorInfo", { rt::textAtom(env, "_default") });
    if (rt::isNothing(info))
        rt::getProperty(env, info, "length"); // a missing list is the script's null reference
    Atom container = rt::field(env, self, "m_doScroll");
    Atom boxes = rt::field(env, self, "m_arrVectorCommands");
    uint32_t n = rt::lengthOf(env, info);
    for (uint32_t k = 0; k < n; k += 3) {
        Atom box = rt::construct(env, ClassNumber::qxDebugCheck);
        std::u16string label = rt::textOf(env, rt::itemOf(env, info, k)) + u" : "
            + rt::textOf(env, rt::itemOf(env, info, k + 1)) + u" : " + rt::textOf(env, rt::itemOf(env, info, k + 2));
        rt::setProperty(env, box, "Text", rt::textAtom(env, label));
        rt::setProperty(env, box, "Data", rt::itemOf(env, info, k + 2));
        rt::setProperty(env, box, "x", rt::num(env, 10));
        rt::setProperty(env, box, "y", rt::num(env, 10 + 30.0 * k / 3));
        rt::callMethod(env, container, "addChild", { box });
        dp::listen(env, self, box, "qxDebugCheck_toggle", vp::kClass, "UpdateShape");
        rt::push(env, boxes, box);
    }
    rt::setProperty(env, rt::field(env, self, "m_spScrollContent"), "ContentHeight",
        rt::Ai(env, 10 + 30 * static_cast<int32_t>(rt::lengthOf(env, boxes))));
}

void qxVectorInspector_UpdateShape(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace vp = vectorinspectorparts;
    vp::redrawTarget(env, self, vp::commandPath(env, self, true));
}

void qxVectorInspector_DestroyCheckboxes(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace vp = vectorinspectorparts;
    Atom boxes = rt::field(env, self, "m_arrVectorCommands");
    for (uint32_t i = 0, n = rt::lengthOf(env, boxes); i < n; ++i) {
        Atom box = rt::itemOf(env, boxes, i);
        dp::unlisten(env, self, box, "qxDebugCheck_toggle", vp::kClass, "UpdateShape");
        rt::callMethod(env, box, "Destroy");
    }
    rt::setField(env, self, "m_arrVectorCommands", rt::newArray(env));
}

} // namespace mvmplus::courseplayer::compiled
