// The stage objects room's element kinds, and the shuffle group, which makes its elements into its
// own container and shuffles them.

#include "courseplayer/objects/ObjectKinds.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/engine/slides/StageObjectKinds.h"
#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjImage.h"
#include "generated/courseplayer/model/Ids/qdObjImageHotspot.h"
#include "generated/courseplayer/model/Ids/qdObjSlideFrame.h"
#include "generated/courseplayer/model/Ids/qdObjSwf.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdShuffleGroup.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/model/Ids/qdWebObject.h"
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

std::u16string kindText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }

Atom shuffleGroup(MethodEnv* env, SpriteObject* self, Atom data, Atom container)
{
    Atom list = dataField(env, data, "objects");
    if (!present(list))
        return nullObjectAtom;
    Atom elements = dataField(env, list, "stageobjects");
    Atom made = rt::newArray(env);
    uint32_t count = present(elements) ? rt::lengthOf(env, elements) : 0;
    for (uint32_t i = 0; i < count; ++i)
        rt::push(env, made,
            rt::callMethod(env, self->toAtom(), "CreateObject", { rt::itemOf(env, elements, i), container }));
    if (!atomToBoolean(dataField(env, data, "shuffle")))
        return nullObjectAtom;
    // Elements that made no object take no part in the shuffle.
    Atom objects = rt::newArray(env);
    for (uint32_t i = 0; i < rt::lengthOf(env, made); ++i) {
        Atom object = rt::itemOf(env, made, i);
        if (present(object))
            rt::push(env, objects, object);
    }
    uint32_t shuffled = rt::lengthOf(env, objects);
    if (shuffled > 0 && !kindText(env, rt::field(env, self, "m_strResumeData")).empty()
        && rt::flag(env, rt::itemOf(env, objects, shuffled - 1), "ResumeEnabled")
        && rt::flag(env, self->toAtom(), "m_bResumeEnabled"))
        return nullObjectAtom;
    rt::callMethod(
        env, rt::courseClass(env, N::qxShuffleEngine)->toAtom(), "ShuffleObjects", { objects, self->toAtom() });
    for (uint32_t i = 0; i < shuffled; ++i) {
        Atom object = rt::itemOf(env, objects, i);
        rt::callMethod(env, object, "OffsetCenter",
            { rt::getProperty(env, object, "ShuffleXPos"), rt::getProperty(env, object, "ShuffleYPos"),
                rt::getProperty(env, object, "InitXScale"), rt::getProperty(env, object, "InitYScale"),
                rt::getProperty(env, object, "InitRotation"), trueAtom });
    }
    return nullObjectAtom;
}

} // namespace

void registerObjectKinds()
{
    using C = KindContainer;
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
        { .name = u"shufflegroup", .dataClass = N::qdShuffleGroup, .make = shuffleGroup },
    });
}

} // namespace tapestry::course
