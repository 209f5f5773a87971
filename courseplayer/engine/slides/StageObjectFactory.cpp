// The stage-object factory of a slide base: every element of its course data becomes an object of
// the class its kind names (nested containers create their own children, shuffle groups create
// their elements into their own container and shuffle them), every object gets its trigger
// controller and its index, videos and audio join the media list. Kinds whose classes are not
// built yet are made as the placeholder stage object.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/Ids/qxPlaceholderObject.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/media/Ids/qxAudio.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/model/Ids/qdObjButton.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjDropArea.h"
#include "generated/courseplayer/model/Ids/qdObjDroplist.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjImage.h"
#include "generated/courseplayer/model/Ids/qdObjImageHotspot.h"
#include "generated/courseplayer/model/Ids/qdObjScrollArea.h"
#include "generated/courseplayer/model/Ids/qdObjSequenceControl.h"
#include "generated/courseplayer/model/Ids/qdObjSlideFrame.h"
#include "generated/courseplayer/model/Ids/qdObjSwf.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObjTextInput.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "generated/courseplayer/model/Ids/qdShuffleGroup.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/model/Ids/qdWebObject.h"
#include "generated/courseplayer/objects/Ids/qxShuffleEngine.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "runtime/api/natives/SpriteObject.h"

#include <string_view>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

enum class Container { none, groupFirst, childrenFirst };

struct Kind {
    std::u16string_view name;
    uint32_t dataClass;
    uint32_t engineClass;
    Container container;
    // The style values that make an object (none: every style does).
    std::u16string_view styleA;
    std::u16string_view styleB;
    std::u16string_view styleC;
    // The class of the stage objects room that makes the kind, found by name when the library has
    // it (the placeholder otherwise).
    const char* objectClass = nullptr;
    // The class for the second style, when it differs from the first's.
    const char* objectClassB = nullptr;
};

// The element kinds the factory makes objects of. The classes of the stage objects and controls
// come with their own rooms; until then a kind is the placeholder. The video is the course media's
// video object.
const Kind kKinds[] = {
    { u"annotation", ClassNumber::qdAnnotation, ClassNumber::qxPlaceholderObject, Container::none, u"arrow",
        u"rectangle", u"spotlight" },
    { u"textfield", ClassNumber::qdObjText, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {}, "qxText" },
    { u"objgroup", ClassNumber::qdObjGroup, ClassNumber::qxPlaceholderObject, Container::groupFirst, {}, {}, {},
        "qxObjectGroup" },
    { u"stategroup", ClassNumber::qdStateGroup, ClassNumber::qxPlaceholderObject, Container::childrenFirst, {}, {}, {},
        "qxStateObject" },
    { u"vectorshape", ClassNumber::qdVectorShape, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxVectorShape" },
    { u"slideframe", ClassNumber::qdObjSlideFrame, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxSlideFrame" },
    { u"button", ClassNumber::qdObjButton, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxSmoothWndButton" },
    { u"scrollarea", ClassNumber::qdObjScrollArea, ClassNumber::qxPlaceholderObject, Container::childrenFirst, {}, {},
        {}, "qxSmoothScrollArea" },
    { u"droplist", ClassNumber::qdObjDroplist, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxSmoothDroplist" },
    { u"dragitem", ClassNumber::qdObjDragItem, ClassNumber::qxPlaceholderObject, Container::none, u"matching",
        u"wordbank", {}, "qxSmoothMatchDragItem", "qxSmoothWordDragItem" },
    { u"droparea", ClassNumber::qdObjDropArea, ClassNumber::qxPlaceholderObject, Container::none, u"matching",
        u"wordbank", {}, "qxSmoothMatchDropArea", "qxSmoothWordDropArea" },
    { u"sequencectrl", ClassNumber::qdObjSequenceControl, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxSmoothSequenceControl" },
    { u"video", ClassNumber::qdObjVideo, ClassNumber::qxVideo, Container::none, {}, {}, {} },
    { u"image", ClassNumber::qdObjImage, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {}, "qxImage" },
    { u"swf", ClassNumber::qdObjSwf, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {}, "qxSwfObj" },
    { u"imagehotspot", ClassNumber::qdObjImageHotspot, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxImageHotspot" },
    { u"textinput", ClassNumber::qdObjTextInput, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxSmoothTextInput" },
    { u"expandinglabel", ClassNumber::qdObjExpandingLabel, ClassNumber::qxPlaceholderObject, Container::childrenFirst,
        {}, {}, {}, "qxExpandingLabel" },
    { u"webobject", ClassNumber::qdWebObject, ClassNumber::qxPlaceholderObject, Container::none, {}, {}, {},
        "qxWebObject" },
};

const Kind* kindOf(const std::u16string& name)
{
    for (const Kind& kind : kKinds) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

std::u16string factoryText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }

// The owner slide's parent's id contains "MsgScene".
bool messageScene(MethodEnv* env, BaseObject* self)
{
    Atom owner = rt::getProperty(env, self->toAtom(), "SlideOwner");
    if (!present(owner))
        return false;
    Atom parent = rt::getProperty(env, owner, "ObjectParent");
    return present(parent)
        && factoryText(env, rt::getProperty(env, parent, "Id")).find(u"MsgScene") != std::u16string::npos;
}

void giveController(MethodEnv* env, BaseObject* self, Atom object, Atom data)
{
    if (present(rt::getProperty(env, object, "EventController")))
        return;
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom router = present(handler) ? rt::getProperty(env, handler, "ActionRouter") : nullObjectAtom;
    rt::setProperty(env, object, "EventController",
        rt::construct(env, ClassNumber::qxEventController, { router, object, dataField(env, data, "events") }));
}

void factoryIndex(MethodEnv* env, BaseObject* self, Atom object)
{
    Atom objects = rt::field(env, self, "m_arrObjects");
    setInt(env, object, "ObjectIndex", static_cast<int32_t>(rt::lengthOf(env, objects)));
    rt::push(env, objects, object);
}

Atom shuffleGroup(MethodEnv* env, BaseObject* self, Atom data, Atom container)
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
    if (shuffled > 0 && !factoryText(env, rt::field(env, self, "m_strResumeData")).empty()
        && rt::flag(env, rt::itemOf(env, objects, shuffled - 1), "ResumeEnabled")
        && rt::flag(env, self->toAtom(), "m_bResumeEnabled"))
        return nullObjectAtom;
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxShuffleEngine)->toAtom(), "ShuffleObjects",
        { objects, self->toAtom() });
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

void qxSlideBase_CreateObjects(SpriteObject* self, Atom list, Atom container, MethodEnv* env)
{
    if (container == self->toAtom() && rt::flag(env, self->toAtom(), "m_bObjectsExist"))
        return;
    if (!present(list))
        return;
    if (!rt::flag(env, self->toAtom(), "m_bObjectsExist"))
        rt::setField(env, self, "m_arrObjects", rt::newArray(env));
    rt::setField(env, self, "m_bObjectsExist", trueAtom);
    Atom elements = dataField(env, list, "stageobjects");
    if (!present(elements))
        return;
    for (uint32_t i = 0; i < rt::lengthOf(env, elements); ++i)
        rt::callMethod(env, self->toAtom(), "CreateObject", { rt::itemOf(env, elements, i), container });
}

Atom qxSlideBase_CreateObject(SpriteObject* self, Atom data, Atom container, MethodEnv* env)
{
    if (!present(data))
        return nullObjectAtom;
    bool message = messageScene(env, self);
    std::u16string name = factoryText(env, dataField(env, data, "nodeName"));
    if (name == u"shufflegroup")
        return rt::isInstanceOf(env, data, ClassNumber::qdShuffleGroup) ? shuffleGroup(env, self, data, container)
                                                                        : nullObjectAtom;
    const Kind* kind = kindOf(name);
    if (!kind)
        return nullObjectAtom;
    const char* className = kind->objectClass;
    if (!kind->styleA.empty()) {
        std::u16string style = factoryText(env, dataField(env, data, "style"));
        if (style != kind->styleA && style != kind->styleB && (kind->styleC.empty() || style != kind->styleC))
            return nullObjectAtom;
        if (kind->objectClassB && style == kind->styleB)
            className = kind->objectClassB;
    }
    Atom typed = rt::isInstanceOf(env, data, kind->dataClass) ? data : nullObjectAtom;
    Atom handler = rt::field(env, self, "m_oActionHandler");
    // An annotation's class follows its style.
    if (name == u"annotation") {
        std::u16string style = factoryText(env, dataField(env, data, "style"));
        className = style == u"arrow" ? "qxAnnotationArrow"
            : style == u"rectangle"   ? "qxAnnotationRectangle"
                                      : "qxAnnotationSpotlight";
    }
    Atom objectClass
        = className ? rt::definitionIfAny(env, "com.brightlane.qx.v3_0.objects", className) : nullObjectAtom;
    Atom object = nullObjectAtom;
    // Only a shape takes the message-scene flag; the other kinds keep their own defaults after the slide.
    if (atomIsObject(objectClass) && name == u"vectorshape")
        object = rt::constructClass(env, static_cast<mvmplus::ClassClosure*>(atomObject(objectClass)),
            { handler, container, typed, self->toAtom(), rt::A(message) });
    else if (atomIsObject(objectClass))
        object = rt::constructClass(env, static_cast<mvmplus::ClassClosure*>(atomObject(objectClass)),
            { handler, container, typed, self->toAtom() });
    else if (kind->engineClass == ClassNumber::qxVideo)
        object = rt::construct(env, kind->engineClass, { handler, container, typed, self->toAtom() });
    else
        object = rt::construct(env, kind->engineClass,
            { handler, container, typed, self->toAtom(), rt::A(message && name == u"vectorshape") });
    if (!present(object))
        return nullObjectAtom;
    bool indexed = false;
    if (kind->container != Container::none) {
        factoryIndex(env, self, object);
        indexed = true;
        if (kind->container == Container::groupFirst)
            giveController(env, self, object, data);
        rt::callMethod(env, self->toAtom(), "CreateObjects", { dataField(env, data, "objects"), object });
    }
    if (name == u"video") {
        rt::push(env, rt::field(env, self, "m_arrMedia"), object);
        Atom timeline = rt::field(env, self, "m_oTimeline");
        if (rt::flag(env, object, "SeekKeyFrame") && present(timeline))
            rt::setProperty(env, timeline, "SeekKeyFrame", trueAtom);
    }
    if (name == u"textinput") {
        Atom inputs = rt::field(env, self, "m_arrTextInputs");
        if (!present(inputs)) {
            inputs = rt::newArray(env);
            rt::setField(env, self, "m_arrTextInputs", inputs);
        }
        rt::push(env, inputs, object);
        listen(env, self, object, "keyDown", "OnKeyPress");
    }
    giveController(env, self, object, data);
    if (!indexed)
        factoryIndex(env, self, object);
    return object;
}

void qxSlideBase_InitObjectEvents(SpriteObject* self, MethodEnv* env)
{
    Atom objects = rt::field(env, self, "m_arrObjects");
    if (!present(objects))
        return;
    for (uint32_t i = 0; i < rt::lengthOf(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (present(object))
            rt::callMethod(env, object, "InitEvents");
    }
}

void qxSlideBase_CreateAudio(SpriteObject* self, Atom audio, MethodEnv* env)
{
    if (!present(audio))
        return;
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom router = present(handler) ? rt::getProperty(env, handler, "ActionRouter") : nullObjectAtom;
    for (uint32_t i = 0; i < rt::lengthOf(env, audio); ++i) {
        Atom data = rt::itemOf(env, audio, i);
        Atom made = rt::construct(env, ClassNumber::qxAudio, { handler, self->toAtom(), data, self->toAtom() });
        if (!present(made))
            continue;
        rt::setProperty(env, made, "EventController",
            rt::construct(env, ClassNumber::qxEventController, { router, made, dataField(env, data, "events") }));
        rt::push(env, rt::field(env, self, "m_arrMedia"), made);
    }
}

} // namespace mvmplus::courseplayer::compiled
