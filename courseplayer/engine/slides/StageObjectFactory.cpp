// The stage-object factory of a slide base: every element of its course data becomes an object of
// the class its kind's room registered (slides/StageObjectKinds.h; nested containers create their
// own children, a shuffle group makes its elements itself), every object gets its trigger
// controller and its index, videos and audio join the media list. An element of a kind no room
// registered makes no object.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/engine/slides/StageObjectKinds.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlideBase.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjRadio.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdStageObjectList.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdObjGroup.h"
#include "generated/courseplayer/model/Slots/qdObjRadio.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdStageObjectList.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <string_view>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// An absent value reads as empty text, so the node-name, style and id tests below can compare
// strings without a null check of their own.
std::u16string factoryText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }

// The owner slide's parent's id contains "MsgScene".
bool messageScene(MethodEnv* env, BaseObject* self)
{
    Atom owner = kit::get(env, Member::qxSlideBase_SlideOwner, self->toAtom());
    if (!present(owner))
        return false;
    Atom parent = kit::get(env, Member::qxIObject_ObjectParent, owner);
    return present(parent)
        && factoryText(env, kit::get(env, Member::qxIObject_Id, parent)).find(u"MsgScene") != std::u16string::npos;
}

// An object keeps the first controller it is given. CreateObject relies on this: it calls here for
// every object it constructs, and for a groupFirst container, which already got one before its
// children, the second call does nothing.
void giveController(MethodEnv* env, BaseObject* self, Atom object, Atom data)
{
    if (present(kit::get(env, Member::qxIObject_EventController, object)))
        return;
    // Without an action handler the controller is still built, with a null router.
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    Atom router = present(handler) ? kit::get(env, Member::qxActionHandler_ActionRouter, handler) : nullObjectAtom;
    kit::set(env, Member::qxIObject_EventController, object,
        kit::construct(env, Type::qxEventController, router, object,
            kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events))));
}

void factoryIndex(MethodEnv* env, BaseObject* self, Atom object)
{
    // The index is the list's length before the push, so it equals the object's position: with
    // three objects listed, the new one gets index 3 and becomes element 3. Setting it after the
    // push would give 4.
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    kit::set(env, Member::qxStageObject_ObjectIndex, object,
        kit::Ai(env, static_cast<int32_t>(kit::lengthOf(env, objects))));
    kit::push(env, objects, object);
}

// The class for the data's style: the kind's only class when it has no styles.
const KindClass* madeClass(MethodEnv* env, const StageObjectKind& kind, Atom data)
{
    // An empty style on the first entry means the kind has no styles, and that entry is taken
    // without reading the data. Otherwise a style that matches no entry yields null, and the
    // element makes no object.
    if (kind.classes.empty() || kind.classes.front().style.empty())
        return kind.classes.empty() ? nullptr : &kind.classes.front();
    std::u16string style = factoryText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjRadioInstanceSlots, style)));
    for (const KindClass& each : kind.classes) {
        if (each.style == style)
            return &each;
    }
    return nullptr;
}

} // namespace

// Fills the slide base's flat object list. It runs once for the base itself and again, through
// CreateObject, for each container; the container argument tells the two apart.
void qxSlideBase_CreateObjects(SpriteObject* self, Atom list, Atom container, MethodEnv* env)
{
    // Only a repeated call for the base itself stops here. A call for a nested container arrives
    // while the flag is already set and must go on.
    if (container == self->toAtom() && slideBaseFields(env, self)->m_bObjectsExist)
        return;
    if (!present(list))
        return;
    // The array is made by the first call alone, so nested calls append to the same list instead
    // of discarding what was collected.
    if (!slideBaseFields(env, self)->m_bObjectsExist)
        kit::store(self, &slideBaseFields(env, self)->m_arrObjects, kit::newArray(env));
    // Set before the loop, because nested calls made during it test this flag. A call with no list
    // returns earlier and leaves the flag clear, so a later call can still create the objects.
    slideBaseFields(env, self)->m_bObjectsExist = true;
    Atom elements = kit::fieldIfAny(env, list, TAPESTRY_SLOT(qdStageObjectListInstanceSlots, stageobjects));
    if (!present(elements))
        return;
    for (uint32_t i = 0; i < kit::lengthOf(env, elements); ++i)
        kit::call(env, Member::qxSlideBase_CreateObject, self->toAtom(), kit::itemOf(env, elements, i), container);
}

// Looks the element's kind up by node name, constructs the object and enters it in the slide
// base's lists. Null comes back for absent data, an unknown kind, an unmatched style or a failed
// construction, and then nothing has been listed.
Atom qxSlideBase_CreateObject(SpriteObject* self, Atom data, Atom container, MethodEnv* env)
{
    if (!present(data))
        return nullObjectAtom;
    bool message = messageScene(env, self);
    std::u16string name
        = factoryText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDataBaseInstanceSlots, nodeName)));
    const StageObjectKind* kind = stageObjectKind(name);
    if (!kind)
        return nullObjectAtom;
    // A kind with its own maker leaves here, before any controller, index or media step below, so
    // the maker has to see to those. It is called only with data of the kind's class, whereas a
    // constructed kind is still made with null data when the class differs.
    if (kind->make)
        return kit::isInstanceOf(env, data, kind->dataClass) ? kind->make(env, self, data, container) : nullObjectAtom;
    const KindClass* made = madeClass(env, *kind, data);
    if (!made)
        return nullObjectAtom;
    Atom typed = kit::isInstanceOf(env, data, kind->dataClass) ? data : nullObjectAtom;
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    Atom object = kind->takesMessageScene
        ? kit::construct(env, made->objectClass, { handler, container, typed, self->toAtom(), kit::A(message) })
        : kit::construct(env, made->objectClass, { handler, container, typed, self->toAtom() });
    if (!present(object))
        return nullObjectAtom;
    bool indexed = false;
    // A container is indexed before its children are made, so its index is lower than theirs: with
    // four objects listed, it gets 4 and its first child, if constructed and not itself a
    // container, gets 5.
    if (kind->container != KindContainer::none) {
        factoryIndex(env, self, object);
        indexed = true;
        if (kind->container == KindContainer::groupFirst)
            giveController(env, self, object, data);
        // The new object is passed as the container, so the repeat check in CreateObjects does not
        // apply and the children land in the same flat list.
        kit::call(env, Member::qxSlideBase_CreateObjects, self->toAtom(),
            kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjGroupInstanceSlots, objects)), object);
    }
    if (name == u"video") {
        kit::push(env, kit::A(slideBaseFields(env, self)->m_arrMedia), object);
        Atom timeline = slideBaseFields(env, self)->m_oTimeline;
        // The timeline's flag is only ever raised here: one video that asks for key-frame seeking
        // is enough, and a later video without it does not clear it.
        if (atomToBoolean(kit::get(env, Member::qxTimeline_SeekKeyFrame, object)) && present(timeline))
            kit::set(env, Member::qxTimeline_SeekKeyFrame, timeline, trueAtom);
    }
    if (name == u"textinput") {
        Atom inputs = kit::A(slideBaseFields(env, self)->m_arrTextInputs);
        // The list is created with the first text input, so a slide without one keeps the slot
        // empty.
        if (!present(inputs)) {
            inputs = kit::newArray(env);
            kit::store(self, &slideBaseFields(env, self)->m_arrTextInputs, inputs);
        }
        kit::push(env, inputs, object);
        listen(env, self, object, "keyDown", Member::qxSlideBase_OnKeyPress);
    }
    // Reaches plain objects and childrenFirst containers, the latter after their children exist.
    // Objects that are not containers also take their index now, after the controller.
    giveController(env, self, object, data);
    if (!indexed)
        factoryIndex(env, self, object);
    return object;
}

// One flat pass is enough for nested objects too, since CreateObjects puts children in the same
// list as their containers. The length is read again on each turn, so objects appended during the
// pass are also reached.
void qxSlideBase_InitObjectEvents(SpriteObject* self, MethodEnv* env)
{
    Atom objects = kit::A(slideBaseFields(env, self)->m_arrObjects);
    if (!present(objects))
        return;
    for (uint32_t i = 0; i < kit::lengthOf(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (present(object))
            kit::call(env, Member::qxObjectSprite_InitEvents, object);
    }
}

// Audio objects have the slide base as both container and slide. They join the media list beside
// the videos but not the object list, so they get no index and InitObjectEvents does not visit
// them.
void qxSlideBase_CreateAudio(SpriteObject* self, Atom audio, MethodEnv* env)
{
    if (!present(audio))
        return;
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    Atom router = present(handler) ? kit::get(env, Member::qxActionHandler_ActionRouter, handler) : nullObjectAtom;
    for (uint32_t i = 0; i < kit::lengthOf(env, audio); ++i) {
        Atom data = kit::itemOf(env, audio, i);
        Atom made = kit::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::Audio),
            { handler, self->toAtom(), data, self->toAtom() });
        if (!present(made))
            continue;
        kit::set(env, Member::qxIObject_EventController, made,
            kit::construct(env, Type::qxEventController, router, made,
                kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events))));
        kit::push(env, kit::A(slideBaseFields(env, self)->m_arrMedia), made);
    }
}

} // namespace mvmplus::courseplayer::compiled
