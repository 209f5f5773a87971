// qxVectorShape: a stage object drawn by its own vector factory from the vector data of its current
// state, with its text layer above the drawing, readiness while its pictures load, its accessible
// role and state, the sprite lists of its last drawing and the debug tools' path operations.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/courseplayer/engine/Ids/qxCompoundMask.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdPathRef.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/model/Slots/qdAnimation.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdPathRef.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdVectorData.h"
#include "generated/courseplayer/model/Slots/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxTextChildSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
using ob::part;
using ob::textPart;
using so::present;
using tapestry::SpriteObject;

// ReloadAnimatedGifs compares against this constant directly; the class slot filled in classInit
// is a copy for script code, and changing that copy doesn't alter the comparison.
constexpr int32_t kAnimatedPictureFudge = 40;
// The constructor listens under this name and ImagesLoaded stops listening under it, so both must
// use the same one.
const char* const kImagesLoaded = "qx_evt_vector_images_loaded";

// Null before the constructor has stored the factory and again after Destroy, so callers test the
// result before using it.
Atom shapeFactory(MethodEnv* env, SpriteObject* self)
{
    return kit::A(ob::vectorShapeFields(env, self)->m_oVectorFactory);
}

// A list the factory answers, or a new empty one when it has none.
Atom factoryList(MethodEnv* env, Atom factory, const mvmplus::PropertyRef<LibraryTag, true, false>& list,
    bool emptyWhenMissing = true)
{
    Atom value = kit::get(env, list, factory);
    if (present(value))
        return value;
    // Redraw asks for null instead of an empty list only for the animated pictures, where
    // ReloadAnimatedGifs takes null as nothing to restart.
    return emptyWhenMissing ? kit::newArray(env) : nullObjectAtom;
}

// The method called on every item of the list that answers it (pictures, shape texts).
void eachItem(MethodEnv* env, Atom list, const mvmplus::MethodRef<LibraryTag, 0, 0>& method)
{
    if (!present(list))
        return;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::itemOf(env, list, i);
        if (atomIsObject(item) && kit::answers(env, method, item))
            kit::call(env, method, item);
    }
}

Atom stateData(MethodEnv* env, SpriteObject* self, Atom name)
{
    return kit::callWithFrame(env, Member::qxStageObject_GetStateData, self->toAtom(), name);
}

// One row of the accessibility table: accType is the authored word that is looked up, passed is
// the word given to SetAccProperties. They differ for "image", which is passed on as "graphic". A
// null defaultAction means the kind has none.
struct AccKind {
    const char16_t* accType;
    const char16_t* passed;
    uint32_t role;
    const char16_t* defaultAction;
};

// The accessible kind of each authored type; anything else is a graphic without a type.
const AccKind kAccKinds[] = {
    { u"text", u"text", 41, nullptr },
    { u"image", u"graphic", 40, nullptr },
    { u"button", u"button", 43, u"Press" },
    { u"slider", u"slider", 51, nullptr },
    { u"dial", u"dial", 51, nullptr },
    { u"radio", u"radio", 45, u"Check" },
    { u"checkbox", u"checkbox", 44, u"Check" },
};

// Every field at its declared initial value.
void initialShapeFields(MethodEnv* env, BaseObject* self)
{
    // Runs first in the constructor. Run later, it would wipe the mask, factory and text layer
    // that are built before the base constructor is called.
    ob::vectorShapeFields(env, self)->m_bDrawn = false;
    kit::store(self, &ob::vectorShapeFields(env, self)->m_dataVectorShape, nullObjectAtom);
    ob::vectorShapeFields(env, self)->m_bTextAnimations = false;
    kit::store(self, &ob::vectorShapeFields(env, self)->m_dataVectorData, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_oVectorFactory, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_spShape, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_spCompoundMask, nullObjectAtom);
    ob::vectorShapeFields(env, self)->m_bPNGFallback = false;
    ob::vectorShapeFields(env, self)->m_bTextOnly = false;
    ob::vectorShapeFields(env, self)->m_bZeroXScale = false;
    ob::vectorShapeFields(env, self)->m_bZeroYScale = false;
    kit::store(self, &ob::vectorShapeFields(env, self)->m_oTextLayer, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecTextSprites, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecCharSprites, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecWordSprites, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecBorderShapes, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecFillSprites, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecReflectionSprites, nullObjectAtom);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_vecAnimatedGifImages, nullObjectAtom);
}

} // namespace

void script_qxVectorShape_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxVectorShape });
}

void qxVectorShape_classInit(ClassClosure* self, MethodEnv*)
{
    kit::classSlots<qxVectorShapeClassSlots>(self)->ANIMATED_GIF_TIMELINE_FUDGE_FACTOR = kAnimatedPictureFudge;
}

// Builds the drawing parts first, then the base object, then the display tree. The factory has to
// precede the base constructor because its answer about loaded pictures is one of the base's
// arguments; the children are added last, once the base sprite is constructed.
void qxVectorShape_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, bool messageScene, MethodEnv* env)
{
    initialShapeFields(env, self);
    kit::store(
        self, &ob::vectorShapeFields(env, self)->m_spCompoundMask, kit::construct(env, ClassNumber::qxCompoundMask));
    auto* f = ob::vectorShapeFields(env, self);
    // Six lists start out empty rather than null, so they can be read before the first Redraw. The
    // animated picture list is left null on purpose of the null test in ReloadAnimatedGifs.
    for (ArrayObject** list : { &f->m_vecTextSprites, &f->m_vecCharSprites, &f->m_vecWordSprites, &f->m_vecBorderShapes,
             &f->m_vecFillSprites, &f->m_vecReflectionSprites })
        kit::store(self, list, kit::newArray(env));
    kit::store(self, &ob::vectorShapeFields(env, self)->m_dataVectorShape, data);
    Atom defaultData = part(env, data, &qdStageObjectInstanceSlots::data);
    Atom defaultVector = part(env, defaultData, &qdObjectDataInstanceSlots::vectordata);
    // Only a message scene hands the factory an alternative text, and only if its default data has
    // vector data; otherwise the factory gets an empty string.
    std::u16string altText = messageScene && present(defaultVector)
        ? textPart(env, defaultVector, &qdVectorDataInstanceSlots::alttext)
        : u"";
    double width = so::numberOf(part(env, data, &qdDisplayObjectInstanceSlots::width));
    double height = so::numberOf(part(env, data, &qdDisplayObjectInstanceSlots::height));
    // The rotation centre as a fraction of the size: a rotatexpos of 50 in a width of 200 gives
    // 0.25.
    Atom ratio = kit::construct(env, mvmplus::api::Type::Point,
        kit::num(env, so::numberOf(part(env, data, &qdStageObjectInstanceSlots::rotatexpos)) / width),
        kit::num(env, so::numberOf(part(env, data, &qdStageObjectInstanceSlots::rotateypos)) / height));
    Atom images = part(env, data, &qdVectorShapeInstanceSlots::imagelib);
    Atom texts = part(env, data, &qdVectorShapeInstanceSlots::textlib);
    Atom factory = kit::construct(env, ClassNumber::qxVectorFactory,
        { handler, self->toAtom(), present(images) ? images : nullObjectAtom, present(texts) ? texts : nullObjectAtom,
            ratio, trueAtom, nullObjectAtom, kit::A(messageScene), kit::textAtom(env, altText) });
    kit::store(self, &ob::vectorShapeFields(env, self)->m_oVectorFactory, factory);
    // Asked once, right after construction, and used twice: as the base constructor's ready
    // argument and to decide whether to wait for the loaded event.
    bool ready = atomToBoolean(kit::get(env, Member::qxVectorFactory_ImagesLoaded, factory));
    kit::store(self, &ob::vectorShapeFields(env, self)->m_oTextLayer,
        kit::construct(env, ClassNumber::qxTextLayer, { self->toAtom() }));
    // The factory and text layer are already stored, so an override reached from the base
    // constructor would find them; m_spShape is still null at this point.
    kit::constructBase(env, self, { handler, parent, data, slide, kit::A(ready), nullStringAtom });
    // A single animation by letter or word is enough to set the flag. Redraw and GetVectorInfo
    // pass it to the factory.
    Atom animations = part(env, data, &qdStageObjectInstanceSlots::animations);
    uint32_t count = present(animations) ? kit::lengthOf(env, animations) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string by = textPart(env, kit::itemOf(env, animations, i), &qdAnimationInstanceSlots::animateby);
        if (by == u"letter" || by == u"word") {
            ob::vectorShapeFields(env, self)->m_bTextAnimations = true;
            break;
        }
    }
    // Needed only when pictures are outstanding. The listener then ends in DecrementReadyCount,
    // the counterpart of the false passed to the base above.
    if (!ready)
        ob::listenOn(env, self, factory, kImagesLoaded, Member::qxVectorShape_ImagesLoaded);
    Atom shape = kit::get(env, Member::qxVectorFactory_DisplaySprite, factory);
    kit::store(self, &ob::vectorShapeFields(env, self)->m_spShape, shape);
    // This field belongs to the base class, so it is written only after the base constructor has
    // run.
    kit::store(self, &ob::stageObjectFields(env, self)->m_spHotArea,
        kit::get(env, Member::qxVectorFactory_HotSprite, factory));
    Atom me = self->toAtom();
    if (present(shape)) {
        // The drawing sprite itself takes no mouse events; mouseEnabled affects only that sprite,
        // not its children.
        kit::set(env, P::InteractiveObject_mouseEnabled, shape, falseAtom);
        kit::call(env, Member::qxSprite_addChild, me, shape);
    }
    // Children added later lie in front, so this order puts the text layer above the drawing and
    // the compound mask after both.
    kit::call(env, Member::qxSprite_addChild, me, kit::A(ob::vectorShapeFields(env, self)->m_oTextLayer));
    kit::call(env, Member::qxSprite_addChild, me, kit::A(ob::vectorShapeFields(env, self)->m_spCompoundMask));
}

// Fills the base fields from the record once the base has done its own setup, then announces the
// accessible role. The "_default" state supplies the vector data and the alternative text.
void qxVectorShape_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = so::record(env, self);
    kit::store(self, &ob::stageObjectFields(env, self)->m_strDefaultAction,
        kit::newText(env, textPart(env, data, &qdVectorShapeInstanceSlots::defaultaction)));
    std::u16string accType = textPart(env, data, &qdVectorShapeInstanceSlots::acctype);
    kit::store(self, &ob::stageObjectFields(env, self)->m_strAccType, kit::newText(env, accType));
    Atom state = stateData(env, self, kit::textAtom(env, "_default"));
    Atom vector = part(env, state, &qdObjectDataInstanceSlots::vectordata);
    // A missing state leaves m_dataVectorData as it was, while a state without vector data clears
    // it. The alternative text is replaced only when there is vector data to read it from.
    if (present(state)) {
        kit::store(
            self, &ob::vectorShapeFields(env, self)->m_dataVectorData, present(vector) ? vector : nullObjectAtom);
        if (present(vector))
            kit::store(self, &ob::stageObjectFields(env, self)->m_strAltText,
                kit::newText(env, textPart(env, vector, &qdVectorDataInstanceSlots::alttext)));
    }
    // The fallback when no row matches: an empty type, role 40 and no default action. An authored
    // "button" instead ends as "button", 43 and "Press".
    AccKind kind { u"", u"", 40, nullptr };
    for (const AccKind& k : kAccKinds) {
        // The loop needs no break, as each authored type occurs once in the table.
        if (accType == k.accType)
            kind = k;
    }
    kit::call(env, Member::qxStageObject_SetAccProperties, self->toAtom(), kit::textAtom(env, kind.passed),
        mvmplus::uintAtom(env->core(), kind.role),
        kind.defaultAction ? kit::textAtom(env, kind.defaultAction) : nullStringAtom, nullObjectAtom, falseAtom);
}

// Draws the current state through the factory and then copies the factory's results into the
// shape's fields, which the getters and text methods read until the next Redraw.
void qxVectorShape_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // An object that isn't ready only queues another redraw. Nothing is drawn and m_bDrawn keeps
    // its value, so Drawn doesn't report true too early.
    if (!bool(ob::objectSpriteFields(env, self)->m_bObjectReady)) {
        kit::callWithFrame(env, Member::qxSprite_QueueRedraw, me);
        return;
    }
    // Set before the state is looked up, so Drawn turns true even when the state can't be drawn.
    ob::vectorShapeFields(env, self)->m_bDrawn = true;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    Atom stateName = kit::A(ob::stageObjectFields(env, self)->m_strCurrentState);
    Atom state = stateData(env, self, stateName);
    Atom vector = part(env, state, &qdObjectDataInstanceSlots::vectordata);
    Atom factory = shapeFactory(env, self);
    if (present(state) && present(vector) && present(factory)) {
        ob::vectorShapeFields(env, self)->m_bPNGFallback
            = kit::optionalFlag(env, vector, &qdVectorDataInstanceSlots::pngfb);
        // The last argument is false here for a normal drawing; GetVectorInfo passes true and uses
        // the positions that the call then returns.
        kit::call(env, Member::qxVectorFactory_Redraw, factory, vector,
            kit::A(bool(ob::vectorShapeFields(env, self)->m_bTextAnimations)), falseAtom);
        // This and the lists below must be read after the factory's Redraw, since they describe
        // the drawing it has just made. When the state can't be drawn, the previous values stay.
        ob::vectorShapeFields(env, self)->m_bTextOnly
            = atomToBoolean(kit::get(env, Member::qxVectorFactory_TextOnly, factory));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecTextSprites,
            factoryList(env, factory, Member::qxVectorFactory_TextSprites));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecCharSprites,
            factoryList(env, factory, Member::qxVectorFactory_CharSprites));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecWordSprites,
            factoryList(env, factory, Member::qxVectorFactory_WordSprites));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecBorderShapes,
            factoryList(env, factory, Member::qxVectorFactory_BorderShapes));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecFillSprites,
            factoryList(env, factory, Member::qxVectorFactory_FillSprites));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecReflectionSprites,
            factoryList(env, factory, Member::qxVectorFactory_ReflectionSprites));
        kit::store(self, &ob::vectorShapeFields(env, self)->m_vecAnimatedGifImages,
            factoryList(env, factory, Member::qxVectorFactory_AnimatedGifImages, false));
        // The text sprite lists have just been replaced, so a mask in use has to be copied to the
        // new sprites. This is done only while the animation mask lies inside the compound mask.
        Atom mask = kit::get(env, Member::qxSprite_AnimationMask, me);
        Atom compound = kit::A(ob::vectorShapeFields(env, self)->m_spCompoundMask);
        if (present(mask) && present(compound)
            && atomToBoolean(kit::call(env, P::DisplayObjectContainer_contains, compound, mask)))
            kit::call(env, Member::qxVectorShape_CopyAnimateMaskToTextSprites, me);
    } else {
        // Also reached when the state exists but has no vector data, or when the factory is gone.
        tapestry::triggers::trace(env,
            u"ERROR: The state " + so::textOf(env, stateName) + u" does not exist : "
                + tapestry::stageobjects::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, me)));
    }
    // With null in place of event information the timing test is skipped, so each redraw restarts
    // the animated pictures.
    kit::call(env, Member::qxVectorShape_ReloadAnimatedGifs, me, nullObjectAtom);
}

// The base shows the object first; then the event information goes to ReloadAnimatedGifs, which
// may leave pictures running when the timeline event comes late enough after its start.
void qxVectorShape_ShowObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    kit::callSuper(env, Member::qxStageObject_ShowObject, self, kit::A(transition), kit::Ai(env, duration),
        kit::Ai(env, direction), kit::A(animationId), kit::A(reverse), info);
    kit::call(env, Member::qxVectorShape_ReloadAnimatedGifs, self->toAtom(), info);
}

String* qxVectorShape_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return kit::newText(env, so::textOf(env, base) + u"/vectorshape");
}

// Takes the drawing parts down before the base sprite. The factory is destroyed while the shape
// still holds it, then the fields are cleared, so later calls find null and do nothing.
void qxVectorShape_Destroy(SpriteObject* self, MethodEnv* env)
{
    // Once the object is marked destroyed, only the base call is repeated and the factory isn't
    // touched again.
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bObjectDestroyed) {
        kit::callSuper(env, Member::qxSprite_Destroy, self);
        return;
    }
    Atom factory = shapeFactory(env, self);
    if (present(factory))
        kit::call(env, Member::qxVectorFactory_Destroy, factory);
    auto* f = ob::vectorShapeFields(env, self);
    kit::store(self, &f->m_oVectorFactory, nullObjectAtom);
    kit::store(self, &f->m_spShape, nullObjectAtom);
    for (ArrayObject** list : { &f->m_vecCharSprites, &f->m_vecWordSprites, &f->m_vecTextSprites, &f->m_vecBorderShapes,
             &f->m_vecFillSprites })
        kit::store(self, list, nullObjectAtom);
    kit::callSuper(env, Member::qxSprite_Destroy, self);
}

// The text layer is repositioned only after the base has handled the arrival on the stage.
void qxVectorShape_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_HandleAddToStage, self, kit::A(event));
    kit::call(env, Member::qxVectorShape_RepositionTextLayer, self->toAtom());
}

uint32_t qxVectorShape_GetAccStateImpl(SpriteObject* self, MethodEnv* env)
{
    Atom stage = kit::get(env, P::DisplayObject_stage, self->toAtom());
    if (!present(stage))
        return 65536; // off screen
    uint32_t state = ob::stageObjectFields(env, self)->m_nAccState;
    // Only the shape itself counts as focused, not one of its children. The bit is added to the
    // stored state for this answer alone, so a stored 16 is returned as 20 and the field stays 16.
    if (kit::get(env, P::Stage_focus, stage) == self->toAtom())
        state |= 4; // focused
    return state;
}

// True from the first Redraw that got past the ready test, and not reset afterwards by the methods
// here.
bool qxVectorShape_Drawn_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::vectorShapeFields(env, self)->m_bDrawn);
}
// The factory's answer from the last successful drawing; false before that.
bool qxVectorShape_TextOnly_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::vectorShapeFields(env, self)->m_bTextOnly);
}
bool qxVectorShape_PNGFallback_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::vectorShapeFields(env, self)->m_bPNGFallback);
}
// Hands out the shape's own list, not a copy. Each successful Redraw replaces the list, and
// Destroy clears it, so a caller shouldn't keep it across either.
ArrayObject* qxVectorShape_WordSprites_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(ob::vectorShapeFields(env, self)->m_vecWordSprites));
}
ArrayObject* qxVectorShape_CharSprites_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(ob::vectorShapeFields(env, self)->m_vecCharSprites));
}
// True as soon as the last drawing split its text into characters or words. Both lists are tested
// for null because Destroy clears them.
bool qxVectorShape_HasTextChildren_get(SpriteObject* self, MethodEnv* env)
{
    auto* f = ob::vectorShapeFields(env, self);
    for (ArrayObject* sprites : { f->m_vecCharSprites, f->m_vecWordSprites }) {
        Atom list = kit::A(sprites);
        if (present(list) && kit::lengthOf(env, list) > 0)
            return true;
    }
    return false;
}

// Stops listening before counting down, so a further event from the factory can't lower the ready
// count twice. The count is lowered even if the factory is already gone.
void qxVectorShape_ImagesLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom factory = shapeFactory(env, self);
    if (present(factory))
        ob::stopListening(env, self, factory, kImagesLoaded, Member::qxVectorShape_ImagesLoaded);
    kit::callWithFrame(env, Member::qxStageObject_DecrementReadyCount, self->toAtom());
}

// The shape carries out no action itself: it wraps the link's id in an event and dispatches that
// from itself, leaving the response to whoever listens on the shape.
void qxVectorShape_DoLinkActions(SpriteObject* self, String* type, String* linkId, MethodEnv* env)
{
    Atom event = kit::construct(env, ClassNumber::qxLinkActionEvent, { kit::A(type), self->toAtom(), kit::A(linkId) });
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// Every animated picture restarts, unless a timeline event that is not a seek from before it asks
// at least the fudge time after its start.
void qxVectorShape_ReloadAnimatedGifs(SpriteObject* self, Atom info, MethodEnv* env)
{
    Atom pictures = kit::A(ob::vectorShapeFields(env, self)->m_vecAnimatedGifImages);
    if (!present(pictures))
        return;
    // Without event information, or for an event that isn't from the timeline, the times are not
    // consulted and the pictures restart.
    if (present(info) && atomToBoolean(kit::get(env, Member::qxEventInfo_TimelineEvent, info))) {
        int32_t start = so::intOf(kit::get(env, Member::qxEventInfo_StartTime, info));
        int32_t seek = so::intOf(kit::get(env, Member::qxEventInfo_SeekStartTime, info));
        int32_t now = so::intOf(kit::get(env, Member::qxEventInfo_CurrentTime, info));
        // With start 1000 and seek 1000, a current time of 1030 still restarts the pictures, while
        // 1040 leaves them running. With seek 500, before the start, they restart at either time.
        if (seek >= start && now - start >= kAnimatedPictureFudge)
            return;
    }
    eachItem(env, pictures, Member::qxVectorImage_ReloadImage);
}

// Collects the display sprites of the shape texts into a new array, so a caller can change it
// without affecting the shape. Texts without such a sprite are left out, and the result is empty
// rather than null when there are none.
ArrayObject* qxVectorShape_GetNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    Atom out = kit::newArray(env);
    Atom texts = kit::A(ob::vectorShapeFields(env, self)->m_vecTextSprites);
    uint32_t count = present(texts) ? kit::lengthOf(env, texts) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom text = kit::itemOf(env, texts, i);
        Atom display = kit::answers(env, Member::qxShapeText_DisplaySprite, text)
            ? kit::get(env, Member::qxShapeText_DisplaySprite, text)
            : undefinedAtom;
        if (present(display))
            kit::push(env, out, display);
    }
    return kit::objectOf<ArrayObject>(out);
}

// Applies to every text of the last drawing that offers the method, and does nothing once Destroy
// has cleared the list.
void qxVectorShape_ShowNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    eachItem(env, kit::A(ob::vectorShapeFields(env, self)->m_vecTextSprites), Member::qxShapeText_ShowNonTextGraphics);
}
void qxVectorShape_HideNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    eachItem(env, kit::A(ob::vectorShapeFields(env, self)->m_vecTextSprites), Member::qxShapeText_HideNonTextGraphics);
}

void qxVectorShape_RepositionTextLayer(SpriteObject* self, MethodEnv* env)
{
    Atom layer = kit::A(ob::vectorShapeFields(env, self)->m_oTextLayer);
    if (present(layer))
        kit::call(env, Member::qxTextLayer_Reposition, layer);
}

// Moves a text child into the text layer above the drawing. ReturnTextToTextSprite is the way
// back.
void qxVectorShape_TakeTextFromTextSprite(SpriteObject* self, Atom child, MethodEnv* env)
{
    Atom layer = kit::A(ob::vectorShapeFields(env, self)->m_oTextLayer);
    if (!present(child) || !present(layer))
        return;
    // A child already in the layer is left alone: adding it again would move it to the front of
    // its siblings, and its rotation is already set.
    if (kit::get(env, P::DisplayObject_parent, child) != layer) {
        kit::call(env, P::DisplayObjectContainer_addChild, layer, child);
        Atom textSprite = kit::answers(env, Member::qxTextChildSprite_TextSprite, child)
            ? kit::get(env, Member::qxTextChildSprite_TextSprite, child)
            : undefinedAtom;
        double own = present(textSprite) ? so::numberOf(kit::get(env, Member::qxSpriteBase_rotation, textSprite)) : 0;
        double global = so::numberOf(kit::get(env, Member::qxSprite_GlobalRotation, self->toAtom()));
        // Under its new parent the child is given the shape's global rotation plus that of its
        // text sprite: 30 and 15 make 45. A child without a text sprite gets the shape's rotation
        // alone.
        kit::set(env, Member::qxSprite_rotation, child, kit::num(env, global + own));
    }
    // Done on every call, even for a child that was already in the layer, and for all texts of the
    // shape rather than just this one.
    qxVectorShape_HideNonTextGraphics(self, env);
    kit::call(env, Member::qxVectorShape_UpdateHidingFromZeroScale, self->toAtom());
}

// Gives one child back without showing the non-text graphics again; that is left to
// ReturnTextsToTextSprite. The zero-scale hiding is updated even when the child is null.
void qxVectorShape_ReturnTextToTextSprite(SpriteObject* self, Atom child, MethodEnv* env)
{
    if (present(child))
        kit::call(env, Member::qxTextChildSprite_ReturnToParent, child);
    kit::call(env, Member::qxVectorShape_UpdateHidingFromZeroScale, self->toAtom());
}

void qxVectorShape_ReturnTextsToTextSprite(SpriteObject* self, Atom children, MethodEnv* env)
{
    uint32_t count = present(children) ? kit::lengthOf(env, children) : 0;
    for (uint32_t i = 0; i < count; ++i)
        qxVectorShape_ReturnTextToTextSprite(self, kit::itemOf(env, children, i), env);
    // Shown once, after all the children are back, and also when the list is null or empty.
    qxVectorShape_ShowNonTextGraphics(self, env);
}

// Draws a bare path through the factory, for which it builds new vector data with nothing else
// filled in. The data of the current state isn't changed, so the next Redraw brings the authored
// drawing back. The fields taken from the last Redraw are not refreshed here.
void qxVectorShape_UpdateVectorPath(SpriteObject* self, String* path, String*, MethodEnv* env)
{
    Atom data = kit::construct(env, ClassNumber::qdVectorData);
    // A null path is stored as an empty string, so the factory gets a string in either case.
    kit::store(atomObject(data), &kit::slotsOf<qdVectorDataInstanceSlots>(env, data)->path,
        path ? path : kit::newText(env, ""));
    Atom factory = shapeFactory(env, self);
    if (present(factory))
        kit::call(env, Member::qxVectorFactory_Redraw, factory, data, falseAtom, falseAtom);
}

// Describes a state's path as a flat list with three entries per command: its description, its
// data and its text. Returns null, not an empty list, when the state, its vector data or the
// factory is missing.
ArrayObject* qxVectorShape_GetVectorInfo(SpriteObject* self, String* state, MethodEnv* env)
{
    Atom data = stateData(env, self, kit::A(state));
    Atom vector = part(env, data, &qdObjectDataInstanceSlots::vectordata);
    Atom factory = shapeFactory(env, self);
    if (!present(data) || !present(vector) || !present(factory))
        return nullptr;
    std::u16string path = textPart(env, vector, &qdVectorDataInstanceSlots::path);
    // The path may be given by reference instead of inline. Then the action handler is asked for
    // it, provided it has GetPath; otherwise the path stays empty.
    if (path.empty()) {
        Atom reference = part(env, vector, &qdVectorDataInstanceSlots::pr);
        Atom handler = ob::objectSpriteFields(env, self)->m_oActionHandler;
        if (present(reference) && kit::answers(env, Member::qxActionHandler_GetPath, handler))
            path = so::textOf(env,
                kit::call(env, Member::qxActionHandler_GetPath, handler,
                    part(env, reference, &qdPathRefInstanceSlots::l),
                    part(env, reference, &qdPathRefInstanceSlots::i)));
    }
    // With true as the last argument the factory's Redraw answers the command positions used to
    // cut the path below.
    Atom positions = kit::call(env, Member::qxVectorFactory_Redraw, factory, vector,
        kit::A(bool(ob::vectorShapeFields(env, self)->m_bTextAnimations)), trueAtom);
    Atom out = kit::newArray(env);
    // The positions start with a 0 of their own, then the position of every command letter.
    uint32_t count = present(positions) ? kit::lengthOf(env, positions) : 0;
    // Starting at 1 skips the leading 0. For "M0 0L10 0" with positions 0, 0, 4 the first command
    // runs from 0 to 4, "M0 0", and the last from 4 to the end, "L10 0".
    for (uint32_t i = 1; i < count; ++i) {
        size_t from = static_cast<size_t>(std::max(0, so::intOf(kit::itemOf(env, positions, i))));
        size_t to = i + 1 < count ? static_cast<size_t>(std::max(0, so::intOf(kit::itemOf(env, positions, i + 1))))
                                  : path.size();
        // The positions come from the factory and the path from the data, so both ends are held
        // within the path; substr would throw for a start past its end. The start is limited first
        // because clamp needs its lower bound not to exceed the upper.
        from = std::min(from, path.size());
        to = std::clamp(to, from, path.size());
        std::u16string command = path.substr(from, to - from);
        // The description is looked up by the command letter alone, while GetCommandData receives
        // the whole command. An empty command gives an empty letter here, not an error.
        kit::push(env, out,
            kit::call(
                env, Member::qxVectorFactory_GetCommandDescription, factory, kit::textAtom(env, command.substr(0, 1))));
        kit::push(
            env, out, kit::call(env, Member::qxVectorFactory_GetCommandData, factory, kit::textAtom(env, command)));
        kit::push(env, out, kit::textAtom(env, command));
    }
    return kit::objectOf<ArrayObject>(out);
}

} // namespace mvmplus::courseplayer::compiled
