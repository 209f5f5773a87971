// The stage-object factory of a slide base: every element of its course data becomes an object of
// the class its kind's room registered (slides/StageObjectKinds.h; nested containers create their
// own children, a shuffle group makes its elements itself), every object gets its trigger
// controller and its index, videos and audio join the media list. An element of a kind no room
// registered makes no object.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/engine/slides/StageObjectKinds.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "runtime/api/natives/SpriteObject.h"

#include <string_view>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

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

// The class for the data's style: the kind's only class when it has no styles.
const KindClass* madeClass(MethodEnv* env, const StageObjectKind& kind, Atom data)
{
    if (kind.classes.empty() || kind.classes.front().style.empty())
        return kind.classes.empty() ? nullptr : &kind.classes.front();
    std::u16string style = factoryText(env, dataField(env, data, "style"));
    for (const KindClass& each : kind.classes) {
        if (each.style == style)
            return &each;
    }
    return nullptr;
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
    const StageObjectKind* kind = stageObjectKind(name);
    if (!kind)
        return nullObjectAtom;
    if (kind->make)
        return rt::isInstanceOf(env, data, kind->dataClass) ? kind->make(env, self, data, container) : nullObjectAtom;
    const KindClass* made = madeClass(env, *kind, data);
    if (!made)
        return nullObjectAtom;
    Atom typed = rt::isInstanceOf(env, data, kind->dataClass) ? data : nullObjectAtom;
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom object = kind->takesMessageScene
        ? rt::construct(env, made->objectClass, { handler, container, typed, self->toAtom(), rt::A(message) })
        : rt::construct(env, made->objectClass, { handler, container, typed, self->toAtom() });
    if (!present(object))
        return nullObjectAtom;
    bool indexed = false;
    if (kind->container != KindContainer::none) {
        factoryIndex(env, self, object);
        indexed = true;
        if (kind->container == KindContainer::groupFirst)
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
        Atom made = rt::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::Audio),
            { handler, self->toAtom(), data, self->toAtom() });
        if (!present(made))
            continue;
        rt::setProperty(env, made, "EventController",
            rt::construct(env, ClassNumber::qxEventController, { router, made, dataField(env, data, "events") }));
        rt::push(env, rt::field(env, self, "m_arrMedia"), made);
    }
}

} // namespace mvmplus::courseplayer::compiled
