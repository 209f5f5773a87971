// qxSlide's side of dragging: the drag layer above its objects, the click areas that cover a drop
// target from above (none while a modal layer is shown), the drop zones of its shown layers, and
// the collision triggers its objects hand to the slide's collision watcher.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

uint32_t dragCount(MethodEnv* env, Atom list) { return present(list) ? kit::lengthOf(env, list) : 0; }

bool rectanglesMeet(MethodEnv* env, Atom a, Atom b)
{
    return present(a) && present(b) && atomToBoolean(kit::call(env, api::Member::Rectangle_intersects, a, b));
}

} // namespace

tapestry::DisplayObjectContainer* qxSlide_GetDragLayer(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::DisplayObjectContainer>(kit::A(slideFields(env, self)->m_spDragLayer));
}

ArrayObject* qxSlide_GetCollidingObjectsDrop(
    SpriteObject* self, Atom dragged, tapestry::RectangleObject* rect, MethodEnv* env)
{
    Atom result = kit::newArray(env);
    std::vector<Atom> candidates;
    Atom objects = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrObjects);
    for (uint32_t i = 0; i < dragCount(env, objects); ++i)
        candidates.push_back(kit::itemOf(env, objects, i));
    Atom layers = kit::A(slideFields(env, self)->m_arrActiveLayers);
    for (uint32_t i = 0; i < dragCount(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        if (!present(layer))
            continue;
        if (atomToBoolean(kit::get(env, Member::qxSlideLayer_Modal, layer)))
            return kit::objectOf<ArrayObject>(kit::newArray(env));
        int32_t count = atomToInt32(kit::call(env, Member::qxSlideBase_GetObjectCount, layer));
        for (int32_t k = 0; k < count; ++k)
            candidates.push_back(kit::call(env, Member::qxSlideBase_GetObjectByIndex, layer, kit::Ai(env, k)));
    }
    if (!present(dragged))
        return kit::objectOf<ArrayObject>(result);
    std::u16string draggedId = kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_Id, dragged));
    for (Atom candidate : candidates) {
        if (!kit::isInstanceOf(env, candidate, ClassNumber::qxStageObject) || candidate == dragged
            || !present(kit::get(env, api::Member::DisplayObject_stage, candidate))
            || kit::textOrEmpty(env, kit::get(env, Member::qxStageObject_DropTargetId, candidate)) == draggedId)
            continue;
        if (!atomToBoolean(kit::call(env, Member::qxStageObject_IsObjectAbove, dragged, candidate)))
            continue;
        Atom areas = kit::call(env, Member::qxStageObject_GetClickAreas, candidate);
        for (uint32_t k = 0; k < dragCount(env, areas); ++k) {
            Atom area = kit::itemOf(env, areas, k);
            if (present(area)
                && rectanglesMeet(
                    env, kit::call(env, api::Member::DisplayObject_getBounds, area, dragged), kit::A(rect)))
                kit::push(env, result, area);
        }
    }
    return kit::objectOf<ArrayObject>(result);
}

void qxSlide_UpdateDropZones(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSlideBase_UpdateDropZones, self);
    Atom layers = kit::A(slideFields(env, self)->m_arrActiveLayers);
    for (uint32_t i = 0; i < dragCount(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        if (present(layer))
            kit::call(env, Member::qxSlideBase_UpdateDropZones, layer);
    }
}

void qxSlide_AddCollisionSet(SpriteObject* self, Atom object, Atom event, MethodEnv* env)
{
    Atom manager = slideFields(env, self)->m_oCollisionManager;
    if (present(manager))
        kit::call(env, Member::qxSlide_AddCollisionSet, manager, object, event);
}

} // namespace mvmplus::courseplayer::compiled
