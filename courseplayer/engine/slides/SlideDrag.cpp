// qxSlide's side of dragging: the drag layer above its objects, the click areas that cover a drop
// target from above (none while a modal layer is shown), the drop zones of its shown layers, and
// the collision triggers its objects hand to the slide's collision watcher.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

uint32_t dragCount(MethodEnv* env, Atom list) { return present(list) ? rt::lengthOf(env, list) : 0; }

bool rectanglesMeet(MethodEnv* env, Atom a, Atom b)
{
    return present(a) && present(b) && atomToBoolean(rt::callMethod(env, a, "intersects", { b }));
}

} // namespace

tapestry::DisplayObjectContainer* qxSlide_GetDragLayer(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<tapestry::DisplayObjectContainer>(rt::field(env, self, "m_spDragLayer"));
}

ArrayObject* qxSlide_GetCollidingObjectsDrop(
    SpriteObject* self, Atom dragged, tapestry::RectangleObject* rect, MethodEnv* env)
{
    Atom result = rt::newArray(env);
    std::vector<Atom> candidates;
    Atom objects = rt::field(env, self, "m_arrObjects");
    for (uint32_t i = 0; i < dragCount(env, objects); ++i)
        candidates.push_back(rt::itemOf(env, objects, i));
    Atom layers = rt::field(env, self, "m_arrActiveLayers");
    for (uint32_t i = 0; i < dragCount(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        if (!present(layer))
            continue;
        if (rt::flag(env, layer, "Modal"))
            return rt::objectOf<ArrayObject>(rt::newArray(env));
        int32_t count = atomToInt32(rt::callMethod(env, layer, "GetObjectCount"));
        for (int32_t k = 0; k < count; ++k)
            candidates.push_back(rt::callMethod(env, layer, "GetObjectByIndex", { rt::Ai(env, k) }));
    }
    if (!present(dragged))
        return rt::objectOf<ArrayObject>(result);
    std::u16string draggedId = rt::textField(env, dragged, "Id");
    for (Atom candidate : candidates) {
        if (!rt::isInstanceOf(env, candidate, ClassNumber::qxStageObject) || candidate == dragged
            || !present(rt::getProperty(env, candidate, "stage"))
            || rt::textField(env, candidate, "DropTargetId") == draggedId)
            continue;
        if (!atomToBoolean(rt::callMethod(env, dragged, "IsObjectAbove", { candidate })))
            continue;
        Atom areas = rt::callMethod(env, candidate, "GetClickAreas");
        for (uint32_t k = 0; k < dragCount(env, areas); ++k) {
            Atom area = rt::itemOf(env, areas, k);
            if (present(area) && rectanglesMeet(env, rt::callMethod(env, area, "getBounds", { dragged }), rt::A(rect)))
                rt::push(env, result, area);
        }
    }
    return rt::objectOf<ArrayObject>(result);
}

void qxSlide_UpdateDropZones(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_UpdateDropZones);
    Atom layers = rt::field(env, self, "m_arrActiveLayers");
    for (uint32_t i = 0; i < dragCount(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        if (present(layer))
            rt::callMethod(env, layer, "UpdateDropZones");
    }
}

void qxSlide_AddCollisionSet(SpriteObject* self, Atom object, Atom event, MethodEnv* env)
{
    Atom manager = rt::field(env, self, "m_oCollisionManager");
    if (present(manager))
        rt::callMethod(env, manager, "AddCollisionSet", { object, event });
}

} // namespace mvmplus::courseplayer::compiled
