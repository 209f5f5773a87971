// qxVectorFactory: one command stream drawn into the factory's display sprite (and its hot area) by
// the interpreter, through script Sprites, Shapes and Graphics.

#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/vector/ScriptVectorDisplay.h"
#include "courseplayer/vector/VectorInterpreter.h"
#include "courseplayer/vector/VectorRoles.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/qxVectorFactory.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
namespace vec = tapestry::vector;
using tapestry::EventDispatcherObject;
using tapestry::SpriteObject;

Atom factoryField(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return rt::getProperty(env, self->toAtom(), name);
}

void setFactoryField(MethodEnv* env, EventDispatcherObject* self, const char* name, Atom value)
{
    rt::setProperty(env, self->toAtom(), name, value);
}

Atom newDisplaySprite(MethodEnv* env)
{
    Atom cls = rt::definition(env, "lumen.display", "Sprite");
    Atom sprite = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
    rt::setProperty(env, sprite, "mouseEnabled", falseAtom);
    return sprite;
}

void emptySprite(MethodEnv* env, Atom sprite)
{
    while (rt::toNumber(rt::getProperty(env, sprite, "numChildren")) > 0)
        rt::callMethod(env, sprite, "removeChildAt", { rt::num(env, 0) });
}

void removeFromParent(MethodEnv* env, Atom sprite)
{
    Atom parent = rt::getProperty(env, sprite, "parent");
    if (!rt::isNothing(parent))
        rt::callMethod(env, parent, "removeChild", { sprite });
}

void destroyItems(MethodEnv* env, Atom list)
{
    uint32_t count = rt::isNothing(list) ? 0 : rt::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = rt::itemOf(env, list, i);
        if (!rt::isNothing(item) && !rt::isNothing(rt::optionalMember(env, item, "Destroy")))
            rt::callMethod(env, item, "Destroy");
    }
}

bool isShapeText(MethodEnv* env, Atom object)
{
    return !rt::isNothing(object)
        && rt::isInstanceOf(env, object, tapestry::course::classFor(tapestry::course::VectorRole::ShapeText));
}

// The texts of the last run go: text boxes in the drawing are destroyed, the text, letter and word
// lists start again empty.
void clearTexts(MethodEnv* env, EventDispatcherObject* self)
{
    Atom shape = factoryField(env, self, "m_spShape");
    while (!rt::isNothing(shape) && rt::toNumber(rt::getProperty(env, shape, "numChildren")) > 0) {
        Atom child = rt::callMethod(env, shape, "getChildAt", { rt::num(env, 0) });
        if (isShapeText(env, child))
            rt::callMethod(env, child, "Destroy");
        if (rt::getProperty(env, child, "parent") == shape)
            rt::callMethod(env, shape, "removeChild", { child });
    }
    for (const char* name : { "m_vecTextSprites", "m_vecCharSprites", "m_vecWordSprites" }) {
        destroyItems(env, factoryField(env, self, name));
        setFactoryField(env, self, name, rt::newArray(env));
    }
    setFactoryField(env, self, "m_arrReflectionShapes", rt::newArray(env));
}

} // namespace

void script_qxVectorFactory_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxVectorFactory });
}

void qxVectorFactory_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "EVT_VECTOR_IMAGES_LOADED", rt::textAtom(env, "qx_evt_vector_images_loaded"));
    rt::initConstant(env, self, "DEGREE_MULTIPLIER", rt::num(env, vec::kDegreeMultiplier));
}

void qxVectorFactory_constructor(EventDispatcherObject* self, Atom handler, Atom owner, Atom images, Atom texts,
    Atom midRatio, bool createHotArea, Atom vectorChars, bool iosText, String* iosAltText, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    setFactoryField(env, self, "m_oActionHandler", handler);
    setFactoryField(env, self, "m_oObjectOwner", owner);
    setFactoryField(env, self, "m_vectImageData", images);
    setFactoryField(env, self, "m_vectTextData", texts);
    setFactoryField(env, self, "m_ptMidRatio", midRatio);
    setFactoryField(env, self, "m_oVectorChars", vectorChars);
    setFactoryField(env, self, "m_bCreateHotArea", mvmplus::booleanAtom(createHotArea));
    setFactoryField(env, self, "m_bIOSText", mvmplus::booleanAtom(iosText));
    setFactoryField(env, self, "m_strIOSAltText", iosAltText ? mvmplus::stringAtom(iosAltText) : rt::textAtom(env, ""));
    // Declared initial values are not given to a new object's slots: these start as declared.
    setFactoryField(env, self, "m_bImagesLoaded", mvmplus::trueAtom);
    setFactoryField(env, self, "m_bPixelHinting", mvmplus::trueAtom);
    setFactoryField(env, self, "m_nReflectionIndex", rt::num(env, -1));
    setFactoryField(env, self, "m_strStream", rt::textAtom(env, ""));
    setFactoryField(env, self, "m_nLoadIndex", rt::num(env, 0));
    setFactoryField(env, self, "m_bUseHtml5Assets", mvmplus::trueAtom);
    setFactoryField(env, self, "m_listImages", nullObjectAtom);
    setFactoryField(env, self, "m_vecAnimatedGifImages", nullObjectAtom);
    for (const char* name :
        { "m_vecTextSprites", "m_vecCharSprites", "m_vecWordSprites", "m_arrReflectionShapes", "m_spReflection" })
        setFactoryField(env, self, name, nullObjectAtom);
    bool hasImages = !rt::isNothing(images) && rt::lengthOf(env, images) > 0;
    setFactoryField(env, self, "m_bHasImages", mvmplus::booleanAtom(hasImages));
    setFactoryField(env, self, "m_spShape", newDisplaySprite(env));
    if (createHotArea)
        setFactoryField(env, self, "m_spHotArea", newDisplaySprite(env));
    if (hasImages) {
        setFactoryField(env, self, "m_listImages", rt::newPlainObject(env));
        setFactoryField(env, self, "m_bImagesLoaded", mvmplus::falseAtom);
        qxVectorFactory_LoadNextImage(self, env);
    }
}

void qxVectorFactory_LoadNextImage(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factoryField(env, self, "m_vectImageData");
    uint32_t index = static_cast<uint32_t>(rt::toNumber(factoryField(env, self, "m_nLoadIndex")));
    if (rt::isNothing(list) || index >= rt::lengthOf(env, list))
        return;
    Atom d = rt::itemOf(env, list, index);
    Atom url = rt::getProperty(env, d, "url");
    if (rt::isNothing(url) || rt::textOf(env, url).empty()) {
        rt::trace(env, u"WARNING: Fallingback to Lumen Image");
        url = rt::getProperty(env, d, "url");
    }
    Atom handler = factoryField(env, self, "m_oActionHandler");
    if (!rt::isNothing(handler)) {
        Atom adjust = rt::optionalMember(env, handler, "AdjustPath");
        if (!rt::isNothing(adjust))
            url = rt::callFunction(env, adjust, { url });
    }
    Atom id = rt::getProperty(env, d, "id");
    Atom type = rt::getProperty(env, d, "type");
    Atom picture = rt::construct(env, ClassNumber::qxVectorImage,
        { handler, id, url, rt::getProperty(env, d, "width"), rt::getProperty(env, d, "height"), type,
            rt::getProperty(env, self->toAtom(), "HandleImageLoaded") });
    // Registered now: a picture whose load fails stays registered.
    rt::setPublicMember(env, factoryField(env, self, "m_listImages"), rt::newText(env, rt::textOf(env, id)), picture);
    if (!rt::isNothing(type) && rt::textOf(env, type) == u"animatedgif") {
        Atom animated = factoryField(env, self, "m_vecAnimatedGifImages");
        if (rt::isNothing(animated)) {
            animated = rt::newArray(env);
            setFactoryField(env, self, "m_vecAnimatedGifImages", animated);
        }
        rt::push(env, animated, picture);
    }
}

void qxVectorFactory_HandleImageLoaded(EventDispatcherObject* self, BaseObject* image, bool success, MethodEnv* env)
{
    if (!success)
        rt::trace(env,
            u"ERROR: Cannot load the file "
                + (image ? rt::textOf(env, rt::getProperty(env, image->toAtom(), "Url")) : std::u16string(u"null")));
    double next = rt::toNumber(factoryField(env, self, "m_nLoadIndex")) + 1;
    setFactoryField(env, self, "m_nLoadIndex", rt::num(env, next));
    Atom list = factoryField(env, self, "m_vectImageData");
    if (!rt::isNothing(list) && next < rt::lengthOf(env, list)) {
        qxVectorFactory_LoadNextImage(self, env);
        return;
    }
    setFactoryField(env, self, "m_bImagesLoaded", mvmplus::trueAtom);
    Atom event
        = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(rt::definition(env, "lumen.events", "Event"))),
            { rt::textAtom(env, "qx_evt_vector_images_loaded") });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

ArrayObject* qxVectorFactory_AnimatedGifImages_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom animated = factoryField(env, self, "m_vecAnimatedGifImages");
    return rt::isNothing(animated) ? nullptr : static_cast<ArrayObject*>(atomObject(animated));
}

ArrayObject* qxVectorFactory_Redraw(
    EventDispatcherObject* self, Atom data, bool textAnimations, bool collectPositions, MethodEnv* env)
{
    setFactoryField(env, self, "m_bTextAnimations", mvmplus::booleanAtom(textAnimations));
    std::u16string stream;
    if (!rt::isNothing(data)) {
        Atom path = rt::optionalMember(env, data, "path");
        Atom reference = rt::optionalMember(env, data, "pr");
        if (!rt::isNothing(reference)) {
            Atom handler = factoryField(env, self, "m_oActionHandler");
            // The course's path libraries answer through the action handler, when it has them.
            Atom getPath = rt::isNothing(handler) ? undefinedAtom : rt::optionalMember(env, handler, "GetPath");
            if (!rt::isNothing(getPath)) {
                Atom found = rt::callFunction(
                    env, getPath, { rt::optionalMember(env, reference, "l"), rt::optionalMember(env, reference, "i") });
                if (!rt::isNothing(found))
                    stream = rt::textOf(env, found);
            }
        } else if (!rt::isNothing(path)) {
            stream = rt::textOf(env, path);
        }
    }
    if (stream.empty()) {
        rt::trace(env, u"ERROR: VectorData is null");
        return nullptr;
    }
    vec::RedrawOptions options;
    options.version
        = rt::toNumber(rt::getProperty(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
    options.collectPositions = collectPositions;
    qxVectorFactory_RemoveReflection(self, env);
    qxVectorFactory_DestroyReflectionText(self, env);
    clearTexts(env, self);
    vec::VectorInterpreter interpreter;
    interpreter.setPixelHinting(atomToBoolean(factoryField(env, self, "m_bPixelHinting")));
    Atom fills = rt::newArray(env);
    Atom borders = rt::newArray(env);
    setFactoryField(env, self, "m_oVectorFills", fills);
    setFactoryField(env, self, "m_oVectorBorders", borders);
    vec::ScriptVectorDisplay display(
        env, factoryField(env, self, "m_spShape"), factoryField(env, self, "m_spHotArea"), fills, borders);
    display.images(factoryField(env, self, "m_listImages"));
    display.owner(factoryField(env, self, "m_oObjectOwner"));
    display.fonts(factoryField(env, self, "m_oActionHandler"));
    display.letters(factoryField(env, self, "m_oVectorChars"), textAnimations);
    display.factory(self->toAtom());
    vec::RedrawResult result = interpreter.redraw(stream, display, options);
    setFactoryField(env, self, "m_bPixelHinting", mvmplus::booleanAtom(interpreter.pixelHinting()));
    setFactoryField(env, self, "m_bHasText", mvmplus::booleanAtom(result.hasText));
    setFactoryField(env, self, "m_bHasNonTextShapes", mvmplus::booleanAtom(result.hasNonTextShapes));
    setFactoryField(env, self, "m_nReflectionIndex", rt::num(env, interpreter.reflectionIndex()));
    // The stream stays while a reflection may read its parameters again.
    setFactoryField(env, self, "m_strStream",
        rt::textAtom(env, interpreter.reflectionIndex() >= 0 ? std::u16string_view(stream) : std::u16string_view()));
    if (!collectPositions)
        return nullptr;
    Atom positions = rt::newArray(env);
    for (int32_t position : result.positions)
        rt::push(env, positions, rt::num(env, position));
    return static_cast<ArrayObject*>(atomObject(positions));
}

ArrayObject* qxVectorFactory_TextSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factoryField(env, self, "m_vecTextSprites");
    return rt::isNothing(list) ? nullptr : static_cast<ArrayObject*>(atomObject(list));
}

ArrayObject* qxVectorFactory_CharSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factoryField(env, self, "m_vecCharSprites");
    return rt::isNothing(list) ? nullptr : static_cast<ArrayObject*>(atomObject(list));
}

ArrayObject* qxVectorFactory_WordSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factoryField(env, self, "m_vecWordSprites");
    return rt::isNothing(list) ? nullptr : static_cast<ArrayObject*>(atomObject(list));
}

// The text box class lives with the stage objects; the library makes it by its number.
Atom qxVectorFactory_GetTextWithId(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    std::u16string wanted = id ? rt::units(id) : u"";
    Atom texts = factoryField(env, self, "m_vectTextData");
    Atom found = nullObjectAtom;
    uint32_t count = rt::isNothing(texts) ? 0 : rt::lengthOf(env, texts);
    for (uint32_t i = 0; i < count && rt::isNothing(found); ++i) {
        Atom text = rt::itemOf(env, texts, i);
        if (!rt::isNothing(text) && rt::textOf(env, rt::getProperty(env, text, "id")) == wanted)
            found = text;
    }
    if (rt::isNothing(found)) {
        rt::trace(env, u"ERROR: The vector text with text id " + wanted + u" does not exist for this shape.");
        return nullObjectAtom;
    }
    Atom owner = factoryField(env, self, "m_oObjectOwner");
    auto side = [&](const char* name) {
        double value = rt::isNothing(owner) ? 0 : rt::toNumber(rt::getProperty(env, owner, name));
        return rt::num(env, std::isfinite(value) ? std::trunc(value) : 0);
    };
    Atom mid = factoryField(env, self, "m_ptMidRatio");
    return rt::construct(env, tapestry::course::classFor(tapestry::course::VectorRole::ShapeText),
        { self->toAtom(), found, factoryField(env, self, "m_vectImageData"),
            factoryField(env, self, "m_oActionHandler"), factoryField(env, self, "m_bIOSText"),
            factoryField(env, self, "m_strIOSAltText"), side("width"), side("height"),
            rt::isNothing(mid) ? nullObjectAtom : rt::callMethod(env, mid, "clone"),
            factoryField(env, self, "m_bTextAnimations") });
}

SpriteObject* qxVectorFactory_DisplaySprite_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom sprite = factoryField(env, self, "m_spShape");
    return rt::isNothing(sprite) ? nullptr : static_cast<SpriteObject*>(atomObject(sprite));
}

SpriteObject* qxVectorFactory_HotSprite_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom sprite = factoryField(env, self, "m_spHotArea");
    return rt::isNothing(sprite) ? nullptr : static_cast<SpriteObject*>(atomObject(sprite));
}

bool qxVectorFactory_TextOnly_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(factoryField(env, self, "m_bHasText"))
        && !atomToBoolean(factoryField(env, self, "m_bHasNonTextShapes"))
        && !atomToBoolean(factoryField(env, self, "m_bHasImages"));
}

bool qxVectorFactory_HasImages_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(factoryField(env, self, "m_bHasImages"));
}

bool qxVectorFactory_ImagesLoaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(factoryField(env, self, "m_bImagesLoaded"));
}

Atom qxVectorFactory_StageObject_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factoryField(env, self, "m_oObjectOwner");
}

bool qxVectorFactory_HasLinkText_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(factoryField(env, self, "m_bHasLinkText"));
}

void qxVectorFactory_HasLinkText_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setFactoryField(env, self, "m_bHasLinkText", mvmplus::booleanAtom(value));
}

String* qxVectorFactory_AbsoluteId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom owner = factoryField(env, self, "m_oObjectOwner");
    if (rt::isNothing(owner))
        return rt::newText(env, "");
    return rt::newText(env, rt::textOf(env, rt::getProperty(env, owner, "AbsoluteId")));
}

ArrayObject* qxVectorFactory_FillSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factoryField(env, self, "m_oVectorFills");
    return rt::isNothing(list) ? nullptr : static_cast<ArrayObject*>(atomObject(list));
}

ArrayObject* qxVectorFactory_BorderShapes_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factoryField(env, self, "m_oVectorBorders");
    return rt::isNothing(list) ? nullptr : static_cast<ArrayObject*>(atomObject(list));
}

bool qxVectorFactory_VarResumeDirty_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom owner = factoryField(env, self, "m_oObjectOwner");
    return !rt::isNothing(owner) && atomToBoolean(rt::getProperty(env, owner, "VarResumeDirty"));
}

void qxVectorFactory_VarResumeDirty_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    Atom owner = factoryField(env, self, "m_oObjectOwner");
    if (!rt::isNothing(owner))
        rt::setProperty(env, owner, "VarResumeDirty", booleanAtom(value));
}

void qxVectorFactory_DoLinkActions(EventDispatcherObject* self, String* eventName, String* linkId, MethodEnv* env)
{
    Atom owner = factoryField(env, self, "m_oObjectOwner");
    if (rt::isNothing(owner))
        return;
    Atom event = rt::construct(env, ClassNumber::qxLinkActionEvent,
        { eventName ? stringAtom(eventName) : nullStringAtom, owner, linkId ? stringAtom(linkId) : nullStringAtom });
    rt::callMethod(env, owner, "dispatchEvent", { event });
}

tapestry::RectangleObject* qxVectorFactory_GetSkewedRect(
    EventDispatcherObject*, tapestry::RectangleObject* rect, tapestry::MatrixObject* matrix, MethodEnv* env)
{
    // The four corners (top left, left bottom, right top, bottom right) through the matrix; the first
    // gives a rectangle of no size, each further one widens it.
    Atom r = rect->toAtom();
    double x = rt::toNumber(rt::getProperty(env, r, "x")), y = rt::toNumber(rt::getProperty(env, r, "y"));
    double w = rt::toNumber(rt::getProperty(env, r, "width")), h = rt::toNumber(rt::getProperty(env, r, "height"));
    Atom m = matrix->toAtom();
    auto field = [&](const char* name) { return rt::toNumber(rt::getProperty(env, m, name)); };
    double a = field("a"), b = field("b"), c = field("c"), d = field("d"), tx = field("tx"), ty = field("ty");
    const double corners[4][2] = { { x, y }, { x, y + h }, { x + w, y }, { x + w, y + h } };
    double left = 0, right = 0, top = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        double px = a * corners[i][0] + c * corners[i][1] + tx;
        double py = b * corners[i][0] + d * corners[i][1] + ty;
        if (i == 0) {
            left = right = px;
            top = bottom = py;
            continue;
        }
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    Atom cls = rt::definition(env, "lumen.geom", "Rectangle");
    Atom result = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)),
        { rt::num(env, left), rt::num(env, top), rt::num(env, right - left), rt::num(env, bottom - top) });
    return static_cast<tapestry::RectangleObject*>(atomObject(result));
}

String* qxVectorFactory_GetCommandDescription(EventDispatcherObject*, String* letter, MethodEnv* env)
{
    std::u16string text = letter ? rt::units(letter) : std::u16string();
    return rt::newText(env, vec::commandDescription(text.empty() ? char16_t(0) : text[0]));
}

String* qxVectorFactory_GetCommandData(EventDispatcherObject*, String*, MethodEnv* env) { return rt::newText(env, ""); }

// The cubic split adaptively, one curveTo per piece to the piece's end through its quadratic
// control point; the pen is expected at the curve's start.
void qxVectorFactory_DrawCurvePath(
    EventDispatcherObject*, tapestry::GraphicsObject* g, BaseObject* curve, int32_t, MethodEnv* env)
{
    Atom c = curve ? curve->toAtom() : nullObjectAtom;
    Atom pieces = rt::callMethod(env, c, "SplitCurve", { trueAtom, rt::num(env, 0) });
    Atom graphics = g ? g->toAtom() : nullObjectAtom;
    uint32_t count = rt::lengthOf(env, pieces);
    for (uint32_t i = 0; i < count; ++i) {
        Atom piece = rt::itemOf(env, pieces, i);
        Atom q = rt::callMethod(env, piece, "GetQuadControlPoint");
        rt::callMethod(env, graphics, "curveTo",
            { rt::getProperty(env, q, "x"), rt::getProperty(env, q, "y"), rt::getProperty(env, piece, "AnchorBX"),
                rt::getProperty(env, piece, "AnchorBY") });
    }
}

ArrayObject* qxVectorFactory_ReflectionSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom out = rt::newArray(env);
    Atom objects = factoryField(env, self, "m_arrReflectionShapes");
    if (!rt::isNothing(objects)) {
        Atom reflection = factoryField(env, self, "m_spReflection");
        if (!rt::isNothing(reflection))
            rt::push(env, out, reflection);
        uint32_t count = rt::lengthOf(env, objects);
        for (uint32_t i = 0; i < count; ++i)
            rt::push(env, out, rt::itemOf(env, objects, i));
    }
    return static_cast<ArrayObject*>(atomObject(out));
}

void qxVectorFactory_RedrawReflection(EventDispatcherObject* self, MethodEnv* env)
{
    int32_t index = static_cast<int32_t>(rt::toNumber(factoryField(env, self, "m_nReflectionIndex")));
    std::u16string stream = rt::textOf(env, factoryField(env, self, "m_strStream"));
    if (index <= 0 || stream.empty())
        return;
    vec::drawReflection(env, self->toAtom(), factoryField(env, self, "m_spShape"), vec::readReflection(stream, index));
}

void qxVectorFactory_RemoveReflection(EventDispatcherObject* self, MethodEnv* env)
{
    Atom reflection = factoryField(env, self, "m_spReflection");
    if (rt::isNothing(reflection))
        return;
    removeFromParent(env, reflection);
    emptySprite(env, reflection);
    setFactoryField(env, self, "m_spReflection", nullObjectAtom);
}

void qxVectorFactory_DestroyReflectionText(EventDispatcherObject* self, MethodEnv* env)
{
    Atom objects = factoryField(env, self, "m_arrReflectionShapes");
    uint32_t count = rt::isNothing(objects) ? 0 : rt::lengthOf(env, objects);
    for (uint32_t i = 0; i < count; ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (isShapeText(env, object))
            rt::callMethod(env, object, "Destroy");
        rt::callMethod(env, objects, "splice", { rt::num(env, i), rt::num(env, 1), nullObjectAtom });
    }
}

void qxVectorFactory_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxVectorFactory_RemoveReflection(self, env);
    qxVectorFactory_DestroyReflectionText(self, env);
    Atom pictures = factoryField(env, self, "m_listImages");
    if (!rt::isNothing(pictures)) {
        for (Atom key : rt::keysOf(env, pictures)) {
            Atom picture = rt::getPublicMember(env, pictures, static_cast<String*>(atomString(key)));
            if (!rt::isNothing(picture))
                rt::callMethod(env, picture, "Destroy");
        }
        setFactoryField(env, self, "m_listImages", nullObjectAtom);
    }
    Atom hot = factoryField(env, self, "m_spHotArea");
    if (!rt::isNothing(hot)) {
        emptySprite(env, hot);
        rt::callMethod(env, rt::getProperty(env, hot, "graphics"), "clear");
        removeFromParent(env, hot);
    }
    Atom shape = factoryField(env, self, "m_spShape");
    if (!rt::isNothing(shape)) {
        emptySprite(env, shape);
        removeFromParent(env, shape);
        rt::setProperty(env, shape, "filters", rt::newArray(env));
    }
}

} // namespace mvmplus::courseplayer::compiled
