// qxVectorShape: a stage object drawn by its own vector factory from the vector data of its current
// state, with its text layer above the drawing, readiness while its pictures load, its accessible
// role and state, the sprite lists of its last drawing and the debug tools' path operations.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/engine/Ids/qxCompoundMask.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

constexpr int32_t kAnimatedPictureFudge = 40;
const char* const kImagesLoaded = "qx_evt_vector_images_loaded";

Atom shapeFactory(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oVectorFactory"); }

// A list the factory answers, or a new empty one when it has no such list.
Atom factoryList(MethodEnv* env, Atom factory, const char* name, bool emptyWhenMissing = true)
{
    Atom list = memberOf(env, factory, name);
    if (present(list))
        return list;
    return emptyWhenMissing ? rt::newArray(env) : nullObjectAtom;
}

void eachItem(MethodEnv* env, Atom list, const char* method)
{
    if (!present(list))
        return;
    uint32_t count = rt::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = rt::itemOf(env, list, i);
        if (atomIsObject(item) && rt::hasPublicMember(env, item, rt::newText(env, method)))
            rt::callMethod(env, item, method);
    }
}

Atom stateData(MethodEnv* env, SpriteObject* self, Atom name)
{
    return tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_GetStateData, { name });
}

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
    rt::setField(env, self, "m_bDrawn", rt::A(false));
    rt::setField(env, self, "m_dataVectorShape", nullObjectAtom);
    rt::setField(env, self, "m_bTextAnimations", rt::A(false));
    rt::setField(env, self, "m_dataVectorData", nullObjectAtom);
    rt::setField(env, self, "m_oVectorFactory", nullObjectAtom);
    rt::setField(env, self, "m_spShape", nullObjectAtom);
    rt::setField(env, self, "m_spCompoundMask", nullObjectAtom);
    rt::setField(env, self, "m_bPNGFallback", rt::A(false));
    rt::setField(env, self, "m_bTextOnly", rt::A(false));
    rt::setField(env, self, "m_bZeroXScale", rt::A(false));
    rt::setField(env, self, "m_bZeroYScale", rt::A(false));
    rt::setField(env, self, "m_oTextLayer", nullObjectAtom);
    rt::setField(env, self, "m_vecTextSprites", nullObjectAtom);
    rt::setField(env, self, "m_vecCharSprites", nullObjectAtom);
    rt::setField(env, self, "m_vecWordSprites", nullObjectAtom);
    rt::setField(env, self, "m_vecBorderShapes", nullObjectAtom);
    rt::setField(env, self, "m_vecFillSprites", nullObjectAtom);
    rt::setField(env, self, "m_vecReflectionSprites", nullObjectAtom);
    rt::setField(env, self, "m_vecAnimatedGifImages", nullObjectAtom);
}

} // namespace

void script_qxVectorShape_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxVectorShape });
}

void qxVectorShape_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "ANIMATED_GIF_TIMELINE_FUDGE_FACTOR", rt::Ai(env, kAnimatedPictureFudge));
}

void qxVectorShape_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, bool messageScene, MethodEnv* env)
{
    initialShapeFields(env, self);
    rt::setField(env, self, "m_spCompoundMask", rt::construct(env, ClassNumber::qxCompoundMask));
    for (const char* name : { "m_vecTextSprites", "m_vecCharSprites", "m_vecWordSprites", "m_vecBorderShapes",
             "m_vecFillSprites", "m_vecReflectionSprites" })
        rt::setField(env, self, name, rt::newArray(env));
    rt::setField(env, self, "m_dataVectorShape", data);
    Atom defaultData = memberOf(env, data, "data");
    Atom defaultVector = memberOf(env, defaultData, "vectordata");
    std::u16string altText
        = messageScene && present(defaultVector) ? so::textOf(env, memberOf(env, defaultVector, "alttext")) : u"";
    double width = so::numberOf(memberOf(env, data, "width"));
    double height = so::numberOf(memberOf(env, data, "height"));
    Atom ratio = rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Point),
        { rt::num(env, so::numberOf(memberOf(env, data, "rotatexpos")) / width),
            rt::num(env, so::numberOf(memberOf(env, data, "rotateypos")) / height) });
    Atom images = memberOf(env, data, "imagelib");
    Atom texts = memberOf(env, data, "textlib");
    Atom factory = rt::construct(env, ClassNumber::qxVectorFactory,
        { handler, self->toAtom(), present(images) ? images : nullObjectAtom, present(texts) ? texts : nullObjectAtom,
            ratio, trueAtom, nullObjectAtom, rt::A(messageScene), rt::textAtom(env, altText) });
    rt::setField(env, self, "m_oVectorFactory", factory);
    bool ready = rt::flag(env, factory, "ImagesLoaded");
    rt::setField(env, self, "m_oTextLayer", rt::construct(env, ClassNumber::qxTextLayer, { self->toAtom() }));
    rt::constructBase(env, self, { handler, parent, data, slide, rt::A(ready), nullStringAtom });
    Atom animations = memberOf(env, data, "animations");
    uint32_t count = present(animations) ? rt::lengthOf(env, animations) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string by = so::textOf(env, memberOf(env, rt::itemOf(env, animations, i), "animateby"));
        if (by == u"letter" || by == u"word") {
            so::setBool(env, self, "m_bTextAnimations", true);
            break;
        }
    }
    if (!ready)
        so::listenOn(env, self, factory, kImagesLoaded, "ImagesLoaded");
    Atom shape = rt::getProperty(env, factory, "DisplaySprite");
    rt::setField(env, self, "m_spShape", shape);
    rt::setField(env, self, "m_spHotArea", rt::getProperty(env, factory, "HotSprite"));
    Atom me = self->toAtom();
    if (present(shape)) {
        rt::setProperty(env, shape, "mouseEnabled", falseAtom);
        rt::callMethod(env, me, "addChild", { shape });
    }
    rt::callMethod(env, me, "addChild", { rt::field(env, self, "m_oTextLayer") });
    rt::callMethod(env, me, "addChild", { rt::field(env, self, "m_spCompoundMask") });
}

void qxVectorShape_InitData(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = so::record(env, self);
    rt::setField(
        env, self, "m_strDefaultAction", rt::textAtom(env, so::textOf(env, memberOf(env, data, "defaultaction"))));
    std::u16string accType = so::textOf(env, memberOf(env, data, "acctype"));
    rt::setField(env, self, "m_strAccType", rt::textAtom(env, accType));
    Atom state = stateData(env, self, rt::textAtom(env, "_default"));
    Atom vector = memberOf(env, state, "vectordata");
    if (present(state)) {
        rt::setField(env, self, "m_dataVectorData", present(vector) ? vector : nullObjectAtom);
        if (present(vector))
            rt::setField(
                env, self, "m_strAltText", rt::textAtom(env, so::textOf(env, memberOf(env, vector, "alttext"))));
    }
    AccKind kind { u"", u"", 40, nullptr };
    for (const AccKind& k : kAccKinds) {
        if (accType == k.accType)
            kind = k;
    }
    rt::callMethod(env, self->toAtom(), "SetAccProperties",
        { rt::textAtom(env, kind.passed), mvmplus::uintAtom(env->core(), kind.role),
            kind.defaultAction ? rt::textAtom(env, kind.defaultAction) : nullStringAtom, nullObjectAtom, falseAtom });
}

void qxVectorShape_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!so::boolField(env, self, "m_bObjectReady")) {
        tapestry::engine::callVirtual(env, me, Dispatch::qxSprite_QueueRedraw);
        return;
    }
    so::setBool(env, self, "m_bDrawn", true);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom stateName = rt::field(env, self, "m_strCurrentState");
    Atom state = stateData(env, self, stateName);
    Atom vector = memberOf(env, state, "vectordata");
    Atom factory = shapeFactory(env, self);
    if (present(state) && present(vector) && present(factory)) {
        so::setBool(env, self, "m_bPNGFallback", so::boolOf(memberOf(env, vector, "pngfb")));
        rt::callMethod(env, factory, "Redraw", { vector, rt::field(env, self, "m_bTextAnimations"), falseAtom });
        so::setBool(env, self, "m_bTextOnly", rt::flag(env, factory, "TextOnly"));
        rt::setField(env, self, "m_vecTextSprites", factoryList(env, factory, "TextSprites"));
        rt::setField(env, self, "m_vecCharSprites", factoryList(env, factory, "CharSprites"));
        rt::setField(env, self, "m_vecWordSprites", factoryList(env, factory, "WordSprites"));
        rt::setField(env, self, "m_vecBorderShapes", factoryList(env, factory, "BorderShapes"));
        rt::setField(env, self, "m_vecFillSprites", factoryList(env, factory, "FillSprites"));
        rt::setField(env, self, "m_vecReflectionSprites", factoryList(env, factory, "ReflectionSprites"));
        rt::setField(env, self, "m_vecAnimatedGifImages", factoryList(env, factory, "AnimatedGifImages", false));
        Atom mask = rt::getProperty(env, me, "AnimationMask");
        Atom compound = rt::field(env, self, "m_spCompoundMask");
        if (present(mask) && present(compound) && atomToBoolean(rt::callMethod(env, compound, "contains", { mask })))
            rt::callMethod(env, me, "CopyAnimateMaskToTextSprites");
    } else {
        rt::trace(env,
            u"ERROR: The state " + so::textOf(env, stateName) + u" does not exist : "
                + rt::textField(env, me, "AbsoluteId"));
    }
    rt::callMethod(env, me, "ReloadAnimatedGifs", { nullObjectAtom });
}

void qxVectorShape_ShowObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ShowObject,
        { rt::A(transition), rt::Ai(env, duration), rt::Ai(env, direction), rt::A(animationId), rt::A(reverse), info });
    rt::callMethod(env, self->toAtom(), "ReloadAnimatedGifs", { info });
}

String* qxVectorShape_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return rt::newText(env, so::textOf(env, base) + u"/vectorshape");
}

void qxVectorShape_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed) {
        tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
        return;
    }
    Atom factory = shapeFactory(env, self);
    if (present(factory))
        rt::callMethod(env, factory, "Destroy");
    for (const char* name : { "m_oVectorFactory", "m_spShape", "m_vecCharSprites", "m_vecWordSprites",
             "m_vecTextSprites", "m_vecBorderShapes", "m_vecFillSprites" })
        rt::setField(env, self, name, nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
}

void qxVectorShape_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleAddToStage, { rt::A(event) });
    rt::callMethod(env, self->toAtom(), "RepositionTextLayer");
}

uint32_t qxVectorShape_GetAccStateImpl(SpriteObject* self, MethodEnv* env)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!present(stage))
        return 65536; // off screen
    uint32_t state = mvmplus::atomToUint32(rt::field(env, self, "m_nAccState"));
    if (rt::getProperty(env, stage, "focus") == self->toAtom())
        state |= 4; // focused
    return state;
}

bool qxVectorShape_Drawn_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bDrawn"); }
bool qxVectorShape_TextOnly_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bTextOnly"); }
bool qxVectorShape_PNGFallback_get(SpriteObject* self, MethodEnv* env)
{
    return so::boolField(env, self, "m_bPNGFallback");
}
ArrayObject* qxVectorShape_WordSprites_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_vecWordSprites"));
}
ArrayObject* qxVectorShape_CharSprites_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_vecCharSprites"));
}
bool qxVectorShape_HasTextChildren_get(SpriteObject* self, MethodEnv* env)
{
    for (const char* name : { "m_vecCharSprites", "m_vecWordSprites" }) {
        Atom list = rt::field(env, self, name);
        if (present(list) && rt::lengthOf(env, list) > 0)
            return true;
    }
    return false;
}

void qxVectorShape_ImagesLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom factory = shapeFactory(env, self);
    if (present(factory))
        so::stopListening(env, self, factory, kImagesLoaded, "ImagesLoaded");
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_DecrementReadyCount);
}

void qxVectorShape_DoLinkActions(SpriteObject* self, String* type, String* linkId, MethodEnv* env)
{
    Atom event = rt::construct(env, ClassNumber::qxLinkActionEvent, { rt::A(type), self->toAtom(), rt::A(linkId) });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

// Every animated picture restarts, unless a timeline event that is not a seek from before it asks
// at least the fudge time after its start.
void qxVectorShape_ReloadAnimatedGifs(SpriteObject* self, Atom info, MethodEnv* env)
{
    Atom pictures = rt::field(env, self, "m_vecAnimatedGifImages");
    if (!present(pictures))
        return;
    if (present(info) && rt::flag(env, info, "TimelineEvent")) {
        int32_t start = so::intOf(rt::getProperty(env, info, "StartTime"));
        int32_t seek = so::intOf(rt::getProperty(env, info, "SeekStartTime"));
        int32_t now = so::intOf(rt::getProperty(env, info, "CurrentTime"));
        if (seek >= start && now - start >= kAnimatedPictureFudge)
            return;
    }
    eachItem(env, pictures, "ReloadImage");
}

ArrayObject* qxVectorShape_GetNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    Atom out = rt::newArray(env);
    Atom texts = rt::field(env, self, "m_vecTextSprites");
    uint32_t count = present(texts) ? rt::lengthOf(env, texts) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom display = memberOf(env, rt::itemOf(env, texts, i), "DisplaySprite");
        if (present(display))
            rt::push(env, out, display);
    }
    return rt::objectOf<ArrayObject>(out);
}

void qxVectorShape_ShowNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    eachItem(env, rt::field(env, self, "m_vecTextSprites"), "ShowNonTextGraphics");
}
void qxVectorShape_HideNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    eachItem(env, rt::field(env, self, "m_vecTextSprites"), "HideNonTextGraphics");
}

void qxVectorShape_RepositionTextLayer(SpriteObject* self, MethodEnv* env)
{
    Atom layer = rt::field(env, self, "m_oTextLayer");
    if (present(layer))
        rt::callMethod(env, layer, "Reposition");
}

void qxVectorShape_TakeTextFromTextSprite(SpriteObject* self, Atom child, MethodEnv* env)
{
    Atom layer = rt::field(env, self, "m_oTextLayer");
    if (!present(child) || !present(layer))
        return;
    if (rt::getProperty(env, child, "parent") != layer) {
        rt::callMethod(env, layer, "addChild", { child });
        Atom textSprite = memberOf(env, child, "TextSprite");
        double own = present(textSprite) ? so::numberOf(rt::getProperty(env, textSprite, "rotation")) : 0;
        double global = so::numberOf(rt::getProperty(env, self->toAtom(), "GlobalRotation"));
        rt::setProperty(env, child, "rotation", rt::num(env, global + own));
    }
    qxVectorShape_HideNonTextGraphics(self, env);
    rt::callMethod(env, self->toAtom(), "UpdateHidingFromZeroScale");
}

void qxVectorShape_ReturnTextToTextSprite(SpriteObject* self, Atom child, MethodEnv* env)
{
    if (present(child))
        rt::callMethod(env, child, "ReturnToParent");
    rt::callMethod(env, self->toAtom(), "UpdateHidingFromZeroScale");
}

void qxVectorShape_ReturnTextsToTextSprite(SpriteObject* self, Atom children, MethodEnv* env)
{
    uint32_t count = present(children) ? rt::lengthOf(env, children) : 0;
    for (uint32_t i = 0; i < count; ++i)
        qxVectorShape_ReturnTextToTextSprite(self, rt::itemOf(env, children, i), env);
    qxVectorShape_ShowNonTextGraphics(self, env);
}

void qxVectorShape_UpdateVectorPath(SpriteObject* self, String* path, String*, MethodEnv* env)
{
    Atom data = rt::construct(env, ClassNumber::qdVectorData);
    rt::setProperty(env, data, "path", path ? rt::A(path) : rt::textAtom(env, ""));
    Atom factory = shapeFactory(env, self);
    if (present(factory))
        rt::callMethod(env, factory, "Redraw", { data, falseAtom, falseAtom });
}

ArrayObject* qxVectorShape_GetVectorInfo(SpriteObject* self, String* state, MethodEnv* env)
{
    Atom data = stateData(env, self, rt::A(state));
    Atom vector = memberOf(env, data, "vectordata");
    Atom factory = shapeFactory(env, self);
    if (!present(data) || !present(vector) || !present(factory))
        return nullptr;
    std::u16string path = so::textOf(env, memberOf(env, vector, "path"));
    if (path.empty()) {
        Atom reference = memberOf(env, vector, "pr");
        Atom handler = rt::field(env, self, "m_oActionHandler");
        Atom getPath = present(handler) ? memberOf(env, handler, "GetPath") : undefinedAtom;
        if (present(reference) && present(getPath))
            path = so::textOf(
                env, rt::callFunction(env, getPath, { memberOf(env, reference, "l"), memberOf(env, reference, "i") }));
    }
    Atom positions
        = rt::callMethod(env, factory, "Redraw", { vector, rt::field(env, self, "m_bTextAnimations"), trueAtom });
    Atom out = rt::newArray(env);
    // The positions start with a 0 of their own, then the position of every command letter.
    uint32_t count = present(positions) ? rt::lengthOf(env, positions) : 0;
    for (uint32_t i = 1; i < count; ++i) {
        size_t from = static_cast<size_t>(std::max(0, so::intOf(rt::itemOf(env, positions, i))));
        size_t to = i + 1 < count ? static_cast<size_t>(std::max(0, so::intOf(rt::itemOf(env, positions, i + 1))))
                                  : path.size();
        from = std::min(from, path.size());
        to = std::clamp(to, from, path.size());
        std::u16string command = path.substr(from, to - from);
        rt::push(env, out,
            rt::callMethod(env, factory, "GetCommandDescription", { rt::textAtom(env, command.substr(0, 1)) }));
        rt::push(env, out, rt::callMethod(env, factory, "GetCommandData", { rt::textAtom(env, command) }));
        rt::push(env, out, rt::textAtom(env, command));
    }
    return rt::objectOf<ArrayObject>(out);
}

} // namespace mvmplus::courseplayer::compiled
