// The stage objects room's element kinds, and the shuffle group, which makes its elements into its
// own container and shuffles them.

#include "courseplayer/objects/ObjectKinds.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/engine/slides/StageObjectKinds.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjImage.h"
#include "generated/courseplayer/model/Ids/qdObjImageHotspot.h"
#include "generated/courseplayer/model/Ids/qdObjSlideFrame.h"
#include "generated/courseplayer/model/Ids/qdObjSwf.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdShuffleGroup.h"
#include "generated/courseplayer/model/Ids/qdStageObjectList.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/model/Ids/qdWebObject.h"
#include "generated/courseplayer/model/Slots/qdShuffleGroup.h"
#include "generated/courseplayer/model/Slots/qdStageObjectList.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "generated/courseplayer/objects/Ids/qxImageHotspot.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxShuffleEngine.h"
#include "generated/courseplayer/objects/Ids/qxSlideFrame.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/objects/Ids/qxSwfObj.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxWebObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <string>

namespace tapestry::course {

namespace {

using namespace tapestry::slides;
using mvmplus::atomToBoolean;
using mvmplus::nullObjectAtom;
using mvmplus::trueAtom;
namespace N = mvmplus::courseplayer::ClassNumber;

namespace kit = tapestry::kit;
namespace M = mvmplus::courseplayer::Member;
using mvmplus::courseplayer::qdShuffleGroupInstanceSlots;
using mvmplus::courseplayer::qdStageObjectListInstanceSlots;
using mvmplus::courseplayer::qxSlideBaseInstanceSlots;

// From the slide base: its elements made into its container, shuffled unless the slide resumes
// with its last object's resume data.
Atom shuffleGroup(MethodEnv* env, SpriteObject* self, Atom data, Atom container)
{
    // Each path returns null: the group itself never becomes an object, and its elements are
    // handed over by being created in the container. Data without an object list makes nothing.
    Atom list = kit::optionalField(env, data, &qdShuffleGroupInstanceSlots::objects);
    if (!present(list))
        return nullObjectAtom;
    // A missing element array is treated as an empty one, giving a count of 0.
    Atom elements = kit::optionalField(env, list, &qdStageObjectListInstanceSlots::stageobjects);
    Atom made = kit::newArray(env);
    uint32_t count = present(elements) ? kit::lengthOf(env, elements) : 0;
    // The elements are created through the slide's CreateObject before the shuffle flag is looked
    // at, so a group that is not to be shuffled still gets all its elements, where their own data
    // puts them.
    for (uint32_t i = 0; i < count; ++i)
        kit::push(env, made,
            kit::call(env, M::qxSlideBase_CreateObject, self->toAtom(), kit::itemOf(env, elements, i), container));
    if (!kit::optionalFlag(env, data, &qdShuffleGroupInstanceSlots::shuffle))
        return nullObjectAtom;
    // Elements that made no object take no part in the shuffle.
    Atom objects = kit::newArray(env);
    // If three elements were made and the second gave null, two objects remain, and the indices
    // used from here on are those of this shorter list.
    for (uint32_t i = 0; i < kit::lengthOf(env, made); ++i) {
        Atom object = kit::itemOf(env, made, i);
        if (present(object))
            kit::push(env, objects, object);
    }
    uint32_t shuffled = kit::lengthOf(env, objects);
    auto* slide = kit::slots<qxSlideBaseInstanceSlots>(env, self);
    mvmplus::String* resume = slide->m_strResumeData;
    // All the conditions must hold for the shuffle to be skipped: the slide has resume text, the
    // last object has resuming enabled, and so has the slide. Shuffling then would move objects
    // whose state is to come from the resume data. The count is tested first because with no
    // objects the index shuffled - 1 would wrap round to a huge number.
    if (shuffled > 0 && resume && !kit::units(resume).empty()
        && atomToBoolean(kit::get(env, M::qxStageObject_ResumeEnabled, kit::itemOf(env, objects, shuffled - 1)))
        && slide->m_bResumeEnabled)
        return nullObjectAtom;
    // Must run before the loop below, which reads each object's ShuffleXPos and ShuffleYPos. The
    // slide is passed along with the objects.
    kit::callStatic(env, M::qxShuffleEngine_static_ShuffleObjects, objects, self->toAtom());
    for (uint32_t i = 0; i < shuffled; ++i) {
        Atom object = kit::itemOf(env, objects, i);
        // Moves the object to its shuffled position while scale and rotation are given as their
        // initial values, so the shuffle changes just the place. An element that is an object
        // group goes through its own OffsetCenter here, which also repositions the masks of its
        // vector shapes.
        kit::call(env, M::qxStageObject_OffsetCenter, object, kit::get(env, M::qxStageObject_ShuffleXPos, object),
            kit::get(env, M::qxStageObject_ShuffleYPos, object), kit::get(env, M::qxStageObject_InitXScale, object),
            kit::get(env, M::qxStageObject_InitYScale, object), kit::get(env, M::qxStageObject_InitRotation, object),
            trueAtom);
    }
    return nullObjectAtom;
}

} // namespace

// Nothing registers itself: the kinds below are known to the factory once this has been called, so
// it has to run before a slide creates objects of these kinds.
void registerObjectKinds()
{
    using C = KindContainer;
    // Each entry ties an element name and its data class to the class to create. Where the style
    // key is empty there is one class for the kind; an annotation has three, keyed by "arrow",
    // "rectangle" and "spotlight". The shuffle group has no class at all and supplies a make
    // function instead. Fields an entry leaves out keep their defaults, and those it gives must
    // stay in the order the struct declares them, as designated initializers require.
    registerStageObjectKinds({
        { .name = u"annotation",
            .dataClass = N::qdAnnotation,
            .classes = { { u"arrow", N::qxAnnotationArrow }, { u"rectangle", N::qxAnnotationRectangle },
                { u"spotlight", N::qxAnnotationSpotlight } } },
        { .name = u"textfield", .dataClass = N::qdObjText, .classes = { { {}, N::qxText } } },
        { .name = u"objgroup",
            .dataClass = N::qdObjGroup,
            .container = C::groupFirst,
            .classes = { { {}, N::qxObjectGroup } } },
        { .name = u"stategroup",
            .dataClass = N::qdStateGroup,
            .container = C::childrenFirst,
            .classes = { { {}, N::qxStateObject } } },
        { .name = u"vectorshape",
            .dataClass = N::qdVectorShape,
            .classes = { { {}, N::qxVectorShape } },
            .takesMessageScene = true },
        { .name = u"slideframe", .dataClass = N::qdObjSlideFrame, .classes = { { {}, N::qxSlideFrame } } },
        { .name = u"image", .dataClass = N::qdObjImage, .classes = { { {}, N::qxImage } } },
        { .name = u"swf", .dataClass = N::qdObjSwf, .classes = { { {}, N::qxSwfObj } } },
        { .name = u"imagehotspot", .dataClass = N::qdObjImageHotspot, .classes = { { {}, N::qxImageHotspot } } },
        { .name = u"expandinglabel",
            .dataClass = N::qdObjExpandingLabel,
            .container = C::childrenFirst,
            .classes = { { {}, N::qxExpandingLabel } } },
        { .name = u"webobject", .dataClass = N::qdWebObject, .classes = { { {}, N::qxWebObject } } },
        { .name = u"shufflegroup", .dataClass = N::qdShuffleGroup, .classes = {}, .make = shuffleGroup },
    });
}

} // namespace tapestry::course
