// qxVectorFactory: one command stream drawn into the factory's display sprite (and its hot area) by
// the interpreter, through script Sprites, Shapes and Graphics.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/vector/ScriptVectorDisplay.h"
#include "courseplayer/vector/VectorInterpreter.h"
#include "courseplayer/vector/VectorRoles.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Matrix.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdPathRef.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Slots/qdImageData.h"
#include "generated/courseplayer/model/Slots/qdPathRef.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdVectorData.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxCubicBezierPoints.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxCubicBezierPoints.h"
#include "generated/courseplayer/vector/Slots/qxVectorFactory.h"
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
#include <optional>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace vec = tapestry::vector;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using tapestry::EventDispatcherObject;
using tapestry::SpriteObject;

// The pointer reaches into the object's own slots, so a write through it changes the object
// directly. Throughout these methods object and text references are written through kit::store
// with the factory as owner, while numbers and flags are plainly assigned; a new slot has to
// follow the same split.
qxVectorFactoryInstanceSlots* factorySlots(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxVectorFactoryInstanceSlots>(env, self);
}

Atom newDisplaySprite(MethodEnv* env)
{
    Atom sprite = kit::construct(env, PT::Sprite);
    // Turning mouseEnabled off keeps the sprite itself from being a mouse target. It does not
    // reach down to its children, which can still take mouse events of their own.
    kit::set(env, P::InteractiveObject_mouseEnabled, sprite, falseAtom);
    return sprite;
}

void emptySprite(MethodEnv* env, Atom sprite)
{
    // Children are taken from index 0 and the count is read again each time round, because every
    // removal shifts the rest down. Nothing is destroyed here: a child that needs its Destroy
    // called must get it elsewhere.
    while (kit::toNumber(kit::get(env, P::DisplayObjectContainer_numChildren, sprite)) > 0)
        kit::call(env, P::DisplayObjectContainer_removeChildAt, sprite, kit::num(env, 0));
}

void removeFromParent(MethodEnv* env, Atom sprite)
{
    // removeChild is only valid on the container that holds the sprite, so the parent is asked of
    // the sprite itself. A sprite that is on no display list is left as it is, which lets callers
    // use this without checking first.
    Atom parent = kit::get(env, P::DisplayObject_parent, sprite);
    if (!kit::isNothing(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, sprite);
}

// The text boxes, letters and words of a drawing are the stage objects' (a room above): they are
// destroyed by name, when they have the method.
void destroyItems(MethodEnv* env, Atom list)
{
    // A null list counts as empty, which is its state between construction and the first Redraw.
    // The list is not shortened here; both callers replace it afterwards, so destroyed items do
    // not stay reachable through the factory.
    uint32_t count = kit::isNothing(list) ? 0 : kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::itemOf(env, list, i);
        if (!kit::isNothing(item) && kit::hasAbove(env, item, "Destroy")
            && !kit::isNothing(kit::getAbove(env, item, "Destroy")))
            kit::callAbove(env, item, "Destroy");
    }
}

bool isShapeText(MethodEnv* env, Atom object)
{
    // Nothing is ruled out before the class test, so null entries in a list, such as those
    // DestroyReflectionText leaves behind, simply answer false.
    return !kit::isNothing(object)
        && kit::isInstanceOf(env, object, tapestry::course::classFor(tapestry::course::VectorRole::ShapeText));
}

// The texts of the last run go: text boxes in the drawing are destroyed, the text, letter and word
// lists start again empty.
// Empties the sprite child by child: a child of the role's class is destroyed (which detaches it),
// any other is removed.
void emptyDestroying(MethodEnv* env, Atom sprite, tapestry::course::VectorRole role)
{
    uint32_t destroyed = tapestry::course::classFor(role);
    // The loop ends only when the sprite has no children left, so each pass has to take the first
    // child away. A null sprite is skipped altogether.
    while (!kit::isNothing(sprite) && kit::toNumber(kit::get(env, P::DisplayObjectContainer_numChildren, sprite)) > 0) {
        Atom child = kit::call(env, P::DisplayObjectContainer_getChildAt, sprite, kit::num(env, 0));
        if (!kit::isNothing(child) && kit::isInstanceOf(env, child, destroyed))
            kit::callAbove(env, child, "Destroy");
        // The parent is looked up after Destroy because a destroyed child may already have left
        // the sprite, and removing it a second time would be an error. A child that is still here,
        // of whatever class, is removed now; otherwise the loop would meet it again at index 0
        // without end.
        if (kit::get(env, P::DisplayObject_parent, child) == sprite)
            kit::call(env, P::DisplayObjectContainer_removeChild, sprite, child);
    }
}

// The lists of the texts, letters and words a run placed.
constexpr ArrayObject* qxVectorFactoryInstanceSlots::*kTextLists[] = { &qxVectorFactoryInstanceSlots::m_vecTextSprites,
    &qxVectorFactoryInstanceSlots::m_vecCharSprites, &qxVectorFactoryInstanceSlots::m_vecWordSprites };

// Runs before each new drawing. The three lists get new arrays instead of being emptied in place,
// so an array that a getter handed out earlier keeps its old, destroyed items and does not see
// those of the next run; callers must fetch it again after Redraw.
void clearTexts(MethodEnv* env, EventDispatcherObject* self)
{
    emptyDestroying(env, kit::A(factorySlots(env, self)->m_spShape), tapestry::course::VectorRole::ShapeText);
    for (ArrayObject* qxVectorFactoryInstanceSlots::*list : kTextLists) {
        destroyItems(env, kit::A(factorySlots(env, self)->*list));
        kit::store(self, &(factorySlots(env, self)->*list), kit::newArray(env));
    }
    // Only the list is replaced here, its objects are not destroyed. Redraw therefore has to call
    // DestroyReflectionText first, or the reflected texts would be dropped while still alive.
    kit::store(self, &factorySlots(env, self)->m_arrReflectionShapes, kit::newArray(env));
}

// A field of a record that the data names: a plain object made for inline path data.
Atom dataMember(MethodEnv* env, Atom record, const char* name)
{
    // A name the record lacks gives undefined, which streamOf treats the same as null: no path, or
    // no reference.
    return kit::hasDynamicProperty(env, record, name) ? kit::dynamicProperty(env, record, name) : undefinedAtom;
}

// The drawing's command stream: the record's path, or the path the action handler's path libraries
// give for its path reference (empty when they give none). None without data, or for an empty path
// without a reference.
std::optional<std::u16string> streamOf(MethodEnv* env, EventDispatcherObject* self, Atom data)
{
    // The optional tells two cases apart for Redraw: no value means there is nothing to act on and
    // the old drawing stays, while an empty text is a valid drawing with no commands, which still
    // replaces the old one.
    if (kit::isNothing(data))
        return std::nullopt;
    Atom path = undefinedAtom;
    Atom reference = undefinedAtom;
    // Typed records are read through their slots and other objects by property name. Data that is
    // neither, such as a number, leaves both values undefined and so ends as no stream.
    if (auto* record = kit::optionalSlotsOf<qdVectorDataInstanceSlots>(env, data)) {
        path = kit::A(record->path);
        reference = kit::A(record->pr);
    } else if (atomIsObject(data)) {
        path = dataMember(env, data, "path");
        reference = dataMember(env, data, "pr");
    }
    // A reference wins over the path: the record's own path is read only when there is no
    // reference. A record with path "abc" and no reference gives "abc"; with both, "abc" is
    // ignored and the libraries are asked.
    if (kit::isNothing(reference)) {
        std::u16string text = kit::isNothing(path) ? std::u16string() : kit::textOf(env, path);
        if (text.empty())
            return std::nullopt;
        return text;
    }
    // The course's path libraries answer through the action handler.
    Atom handler = factorySlots(env, self)->m_oActionHandler;
    if (!kit::answers(env, Member::qxActionHandler_GetPath, handler))
        return {};
    auto* ref = kit::optionalSlotsOf<qdPathRefInstanceSlots>(env, reference);
    // A reference that is not a typed record still leads to the call, with undefined for both
    // arguments, and leaves the answer to the handler.
    Atom found = kit::call(env, Member::qxActionHandler_GetPath, handler, ref ? kit::A(ref->l) : undefinedAtom,
        ref ? kit::Ai(env, ref->i) : undefinedAtom);
    return kit::isNothing(found) ? std::u16string() : kit::textOf(env, found);
}

} // namespace

void script_qxVectorFactory_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxVectorFactory });
}

void qxVectorFactory_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* constants = kit::classSlots<qxVectorFactoryClassSlots>(self);
    // HandleImageLoaded builds its event from the same text written out again, not from this
    // constant. The two must stay equal, or listeners that register with the constant would miss
    // the event.
    kit::store(self, &constants->EVT_VECTOR_IMAGES_LOADED, kit::newText(env, "qx_evt_vector_images_loaded"));
    constants->DEGREE_MULTIPLIER = vec::kDegreeMultiplier;
}

void qxVectorFactory_constructor(EventDispatcherObject* self, Atom handler, Atom owner, Atom images, Atom texts,
    Atom midRatio, bool createHotArea, Atom vectorChars, bool iosText, String* iosAltText, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    // Every field the image callback reads is filled before the first picture is requested at the
    // end of the constructor. LoadNextImage needs the handler, the image records, the load index
    // and the picture table, so a new field used while loading belongs above that call.
    qxVectorFactoryInstanceSlots* f = factorySlots(env, self);
    kit::store(self, &f->m_oActionHandler, handler);
    kit::store(self, &f->m_oObjectOwner, owner);
    kit::store(self, &f->m_vectImageData, images);
    kit::store(self, &f->m_vectTextData, texts);
    kit::store(self, &f->m_ptMidRatio, midRatio);
    kit::store(self, &f->m_oVectorChars, vectorChars);
    f->m_bCreateHotArea = createHotArea;
    f->m_bIOSText = iosText;
    kit::store(self, &f->m_strIOSAltText, iosAltText ? iosAltText : kit::newText(env, ""));
    // Declared initial values are not given to a new object's slots: these start as declared.
    f->m_bImagesLoaded = true;
    f->m_bPixelHinting = true;
    f->m_nReflectionIndex = -1;
    kit::store(self, &f->m_strStream, kit::newText(env, ""));
    f->m_nLoadIndex = 0;
    f->m_bUseHtml5Assets = true;
    kit::store(self, &f->m_listImages, nullObjectAtom);
    kit::store(self, &f->m_vecAnimatedGifImages, nullObjectAtom);
    kit::store(self, &f->m_vecTextSprites, nullObjectAtom);
    kit::store(self, &f->m_vecCharSprites, nullObjectAtom);
    kit::store(self, &f->m_vecWordSprites, nullObjectAtom);
    kit::store(self, &f->m_arrReflectionShapes, nullObjectAtom);
    kit::store(self, &f->m_spReflection, nullObjectAtom);
    // This flag tells whether the shape has image records, not whether a picture was drawn or
    // loaded. It is set once here and Redraw leaves it alone.
    bool hasImages = !kit::isNothing(images) && kit::lengthOf(env, images) > 0;
    f->m_bHasImages = hasImages;
    kit::store(self, &f->m_spShape, newDisplaySprite(env));
    // Without a hot area the slot is not filled, and HotSprite, Redraw and Destroy have to cope
    // with there being none.
    if (createHotArea)
        kit::store(self, &factorySlots(env, self)->m_spHotArea, newDisplaySprite(env));
    // With no image records the picture table stays null and the loaded flag keeps the true given
    // above, so no loading starts and no loaded event is sent. Callers have to look at
    // ImagesLoaded before waiting for that event.
    if (hasImages) {
        kit::store(self, &factorySlots(env, self)->m_listImages, kit::newPlainObject(env));
        factorySlots(env, self)->m_bImagesLoaded = false;
        qxVectorFactory_LoadNextImage(self, env);
    }
}

// Requests one picture, the one at the load index, and does not move the index. HandleImageLoaded
// moves it on and calls back here, so the pictures are requested one after another, in the order
// of the records.
void qxVectorFactory_LoadNextImage(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = factorySlots(env, self)->m_vectImageData;
    uint32_t index = static_cast<uint32_t>(factorySlots(env, self)->m_nLoadIndex);
    // Past the end, or without a list, nothing happens: no picture is requested and no event is
    // sent. Finishing is left to HandleImageLoaded.
    if (kit::isNothing(list) || index >= kit::lengthOf(env, list))
        return;
    Atom d = kit::itemOf(env, list, index);
    Atom url = kit::get(env, Member::qdImageData_url, d);
    if (kit::isNothing(url) || kit::textOf(env, url).empty()) {
        tapestry::triggers::trace(env, u"WARNING: Fallingback to Lumen Image");
        url = kit::get(env, Member::qdImageData_url, d);
    }
    Atom handler = factorySlots(env, self)->m_oActionHandler;
    // The handler may turn the record's address into the one to load from. When it has no such
    // method, or there is no handler, the address is used unchanged.
    if (kit::answers(env, Member::qxActionHandler_AdjustPath, handler))
        url = kit::call(env, Member::qxActionHandler_AdjustPath, handler, url);
    Atom id = kit::A(kit::slotsOf<qdImageDataInstanceSlots>(env, d)->id);
    Atom type = kit::get(env, Member::qdImageData_type, d);
    // The bound method is how the chain goes on: the picture reports success or failure to this
    // factory's HandleImageLoaded, which then requests the next one.
    Atom picture = kit::construct(env, Type::qxVectorImage, handler, id, url,
        kit::get(env, Member::qdImageData_width, d), kit::get(env, Member::qdImageData_height, d), type,
        kit::boundMethod(env, self, nullObjectAtom, Member::qxVectorFactory_HandleImageLoaded));
    // Registered now, by the picture's id: a picture whose load fails stays registered.
    kit::setDynamicProperty(
        env, factorySlots(env, self)->m_listImages, kit::newText(env, kit::textOf(env, id)), picture);
    if (!kit::isNothing(type) && kit::textOf(env, type) == u"animatedgif") {
        Atom animated = kit::A(factorySlots(env, self)->m_vecAnimatedGifImages);
        // The list is made with the first animated picture, so AnimatedGifImages gives null, not
        // an empty array, for a shape that has none. The pictures in it are the same objects as in
        // the table, and Destroy reaches them through the table.
        if (kit::isNothing(animated)) {
            animated = kit::newArray(env);
            kit::store(self, &factorySlots(env, self)->m_vecAnimatedGifImages, animated);
        }
        kit::push(env, animated, picture);
    }
}

void qxVectorFactory_HandleImageLoaded(EventDispatcherObject* self, BaseObject* image, bool success, MethodEnv* env)
{
    // A failed picture is only traced. The steps below run for it as well, so one bad picture
    // neither stops the rest from loading nor holds back the loaded event.
    if (!success)
        tapestry::triggers::trace(env,
            u"ERROR: Cannot load the file "
                + (image ? kit::textOf(env, kit::get(env, Member::qxVectorImage_Url, image->toAtom()))
                         : std::u16string(u"null")));
    // The new index equals the number of pictures that have reported. With three records the
    // reports give 1, 2 and 3: the first two request another picture, and 3 is not below the
    // length, so the factory is marked as loaded.
    double next = factorySlots(env, self)->m_nLoadIndex + 1.0;
    factorySlots(env, self)->m_nLoadIndex = doubleToInt32(next);
    Atom list = factorySlots(env, self)->m_vectImageData;
    if (!kit::isNothing(list) && next < kit::lengthOf(env, list)) {
        qxVectorFactory_LoadNextImage(self, env);
        return;
    }
    // The flag goes up before the event, so a listener that asks ImagesLoaded while handling it
    // already gets true. The event is sent on the factory itself, not on its owner.
    factorySlots(env, self)->m_bImagesLoaded = true;
    Atom event = kit::construct(env, PT::Event, kit::textAtom(env, "qx_evt_vector_images_loaded"));
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

ArrayObject* qxVectorFactory_AnimatedGifImages_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_vecAnimatedGifImages;
}

ArrayObject* qxVectorFactory_Redraw(
    EventDispatcherObject* self, Atom data, bool textAnimations, bool collectPositions, MethodEnv* env)
{
    // GetTextWithId passes this flag on to the text boxes it makes, so it has to be in place
    // before the stream is run.
    factorySlots(env, self)->m_bTextAnimations = textAnimations;
    // Reset before the data is checked: if there is no stream, RedrawReflection finds no
    // reflection to draw, even though the old drawing is still in the sprite.
    factorySlots(env, self)->m_nReflectionIndex = -1;
    std::optional<std::u16string> given = streamOf(env, self, data);
    if (!given) {
        tapestry::triggers::trace(env, u"ERROR: VectorData is null");
        // Returning here, before anything is cleared, leaves the old drawing, texts and lists in
        // place. The caller cannot tell this null from the one returned when no positions were
        // asked for.
        return nullptr;
    }
    // A path reference that finds no path draws nothing: the old drawing still goes.
    const std::u16string& stream = *given;
    vec::RedrawOptions options;
    options.version = kit::statics<qxUtilsClassSlots>(env)->XMLVersion;
    options.collectPositions = collectPositions;
    // The reflection goes first, while its slots still refer to it. clearTexts replaces the list
    // of reflected objects, so it must come after DestroyReflectionText has gone through that
    // list.
    qxVectorFactory_RemoveReflection(self, env);
    qxVectorFactory_DestroyReflectionText(self, env);
    clearTexts(env, self);
    vec::VectorInterpreter interpreter;
    // Pixel hinting carries over from one run to the next: the interpreter starts with the value
    // the last run ended with, and its final value is stored again below.
    interpreter.setPixelHinting(factorySlots(env, self)->m_bPixelHinting);
    Atom fills = kit::newArray(env);
    Atom borders = kit::newArray(env);
    // The display is given these same two arrays, so what it adds during the run shows up in
    // FillSprites and BorderShapes. They are new for each run, and arrays fetched earlier keep the
    // old entries.
    kit::store(self, &factorySlots(env, self)->m_oVectorFills, fills);
    kit::store(self, &factorySlots(env, self)->m_oVectorBorders, borders);
    qxVectorFactoryInstanceSlots* f = factorySlots(env, self);
    vec::ScriptVectorDisplay display(env, kit::A(f->m_spShape), kit::A(f->m_spHotArea), fills, borders);
    display.images(f->m_listImages);
    display.owner(f->m_oObjectOwner);
    display.fonts(f->m_oActionHandler);
    display.letters(f->m_oVectorChars, textAnimations);
    // The display gets the factory itself, so code reached during the run can call back into it
    // and change its slots. The results are therefore written only after redraw has returned.
    display.factory(self->toAtom());
    vec::RedrawResult result = interpreter.redraw(stream, display, options);
    f = factorySlots(env, self);
    f->m_bPixelHinting = interpreter.pixelHinting();
    f->m_bHasText = result.hasText;
    f->m_bHasNonTextShapes = result.hasNonTextShapes;
    f->m_nReflectionIndex = interpreter.reflectionIndex();
    // The stream stays while a reflection may read its parameters again.
    kit::store(self, &f->m_strStream,
        kit::newText(env, interpreter.reflectionIndex() >= 0 ? std::u16string_view(stream) : std::u16string_view()));
    // Null means the caller did not ask for positions. When it did, it gets an array even if the
    // run found none.
    if (!collectPositions)
        return nullptr;
    Atom positions = kit::newArray(env);
    for (int32_t position : result.positions)
        kit::push(env, positions, kit::num(env, position));
    return static_cast<ArrayObject*>(atomObject(positions));
}

ArrayObject* qxVectorFactory_TextSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_vecTextSprites;
}

ArrayObject* qxVectorFactory_CharSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_vecCharSprites;
}

ArrayObject* qxVectorFactory_WordSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_vecWordSprites;
}

// The text box class lives with the stage objects; the library makes it by its number.
Atom qxVectorFactory_GetTextWithId(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    std::u16string wanted = id ? kit::units(id) : u"";
    Atom texts = factorySlots(env, self)->m_vectTextData;
    Atom found = nullObjectAtom;
    uint32_t count = kit::isNothing(texts) ? 0 : kit::lengthOf(env, texts);
    // The search stops at the first record with a matching id, so a later duplicate is not used. A
    // null id looks for the empty text, and null records are passed over.
    for (uint32_t i = 0; i < count && kit::isNothing(found); ++i) {
        Atom text = kit::itemOf(env, texts, i);
        if (!kit::isNothing(text)
            && kit::textOf(env, kit::A(kit::slotsOf<qdTextDataInstanceSlots>(env, text)->id)) == wanted)
            found = text;
    }
    if (kit::isNothing(found)) {
        tapestry::triggers::trace(
            env, u"ERROR: The vector text with text id " + wanted + u" does not exist for this shape.");
        return nullObjectAtom;
    }
    Atom owner = factorySlots(env, self)->m_oObjectOwner;
    auto side = [&](const auto& property) {
        double value = kit::isNothing(owner) ? 0 : kit::toNumber(kit::get(env, property, owner));
        // The owner's size is cut to whole numbers toward zero: 120.7 becomes 120 and -3.5 becomes
        // -3. A missing owner or a value that is not finite, such as NaN, gives 0.
        return kit::num(env, std::isfinite(value) ? std::trunc(value) : 0);
    };
    Atom mid = factorySlots(env, self)->m_ptMidRatio;
    qxVectorFactoryInstanceSlots* f = factorySlots(env, self);
    // Each call makes a new text box, even for an id asked for before. It is not added to a list
    // here. The ratio point is cloned so that a box changing its point does not affect the
    // factory's or another box's.
    return kit::construct(env, tapestry::course::classFor(tapestry::course::VectorRole::ShapeText),
        { self->toAtom(), found, f->m_vectImageData, f->m_oActionHandler, kit::A(bool(f->m_bIOSText)),
            kit::A(f->m_strIOSAltText), side(P::DisplayObject_width), side(P::DisplayObject_height),
            kit::isNothing(mid) ? nullObjectAtom : kit::call(env, P::Point_clone, mid),
            kit::A(bool(factorySlots(env, self)->m_bTextAnimations)) });
}

SpriteObject* qxVectorFactory_DisplaySprite_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_spShape;
}

SpriteObject* qxVectorFactory_HotSprite_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_spHotArea;
}

bool qxVectorFactory_TextOnly_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxVectorFactoryInstanceSlots* f = factorySlots(env, self);
    // The first two flags describe the last run, the third the image records given at
    // construction. A shape with image records is therefore not text only, even when its stream
    // draws just text.
    return f->m_bHasText && !f->m_bHasNonTextShapes && !f->m_bHasImages;
}

bool qxVectorFactory_HasImages_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_bHasImages;
}

bool qxVectorFactory_ImagesLoaded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_bImagesLoaded;
}

Atom qxVectorFactory_StageObject_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_oObjectOwner;
}

bool qxVectorFactory_HasLinkText_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_bHasLinkText;
}

void qxVectorFactory_HasLinkText_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    factorySlots(env, self)->m_bHasLinkText = value;
}

String* qxVectorFactory_AbsoluteId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom owner = factorySlots(env, self)->m_oObjectOwner;
    if (kit::isNothing(owner))
        return kit::newText(env, "");
    return kit::newText(env, kit::textOf(env, kit::get(env, Member::qxIObject_AbsoluteId, owner)));
}

ArrayObject* qxVectorFactory_FillSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_oVectorFills;
}

ArrayObject* qxVectorFactory_BorderShapes_get(EventDispatcherObject* self, MethodEnv* env)
{
    return factorySlots(env, self)->m_oVectorBorders;
}

// The owner's flag is the stage object's (a room above).
bool qxVectorFactory_VarResumeDirty_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom owner = factorySlots(env, self)->m_oObjectOwner;
    // With no owner the answer is false, and the setter below drops the value: the factory keeps
    // no copy of the flag.
    return !kit::isNothing(owner) && atomToBoolean(kit::getAbove(env, owner, "VarResumeDirty"));
}

void qxVectorFactory_VarResumeDirty_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    Atom owner = factorySlots(env, self)->m_oObjectOwner;
    if (!kit::isNothing(owner))
        kit::setAbove(env, owner, "VarResumeDirty", booleanAtom(value));
}

void qxVectorFactory_DoLinkActions(EventDispatcherObject* self, String* eventName, String* linkId, MethodEnv* env)
{
    Atom owner = factorySlots(env, self)->m_oObjectOwner;
    if (kit::isNothing(owner))
        return;
    // The event is sent on the owner, so listeners for link actions belong on the stage object and
    // not on the factory. Without an owner the link does nothing.
    Atom event = kit::construct(env, Type::qxLinkActionEvent, kit::A(eventName), owner, kit::A(linkId));
    kit::call(env, P::EventDispatcher_dispatchEvent, owner, event);
}

// Gives the upright box around the transformed rectangle. For (0, 0, 10, 20) with a=0, b=1, c=-1,
// d=0, tx=5, ty=0 the corners land on (5, 0), (-15, 0), (5, 10) and (-15, 10), so the result is
// x=-15, y=0, width 20, height 10. Both arguments must be given; neither is changed.
tapestry::RectangleObject* qxVectorFactory_GetSkewedRect(
    EventDispatcherObject*, tapestry::RectangleObject* rect, tapestry::MatrixObject* matrix, MethodEnv* env)
{
    // The four corners (top left, left bottom, right top, bottom right) through the matrix; the first
    // gives a rectangle of no size, each further one widens it.
    auto* r = kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, rect->toAtom());
    double x = r->x, y = r->y, w = r->width, h = r->height;
    auto* m = kit::slotsOf<mvmplus::api::MatrixInstanceSlots>(env, matrix->toAtom());
    double a = m->a, b = m->b, c = m->c, d = m->d, tx = m->tx, ty = m->ty;
    const double corners[4][2] = { { x, y }, { x, y + h }, { x + w, y }, { x + w, y + h } };
    double left = 0, right = 0, top = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        double px = a * corners[i][0] + c * corners[i][1] + tx;
        double py = b * corners[i][0] + d * corners[i][1] + ty;
        // The limits start from the first corner and not from 0, which would pull the origin into
        // the box. For a box lying wholly between 100 and 150, a start at 0 would give a left edge
        // of 0.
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
    Atom result = kit::construct(env, PT::Rectangle, kit::num(env, left), kit::num(env, top),
        kit::num(env, right - left), kit::num(env, bottom - top));
    return static_cast<tapestry::RectangleObject*>(atomObject(result));
}

String* qxVectorFactory_GetCommandDescription(EventDispatcherObject*, String* letter, MethodEnv* env)
{
    std::u16string text = letter ? kit::units(letter) : std::u16string();
    // Only the first character counts. A null or empty text is looked up as character 0, so the
    // lookup is made in every case.
    return kit::newText(env, vec::commandDescription(text.empty() ? char16_t(0) : text[0]));
}

String* qxVectorFactory_GetCommandData(EventDispatcherObject*, String*, MethodEnv* env)
{
    return kit::newText(env, "");
}

// The cubic split adaptively, one curveTo per piece to the piece's end through its quadratic
// control point; the pen is expected at the curve's start.
void qxVectorFactory_DrawCurvePath(
    EventDispatcherObject*, tapestry::GraphicsObject* g, BaseObject* curve, int32_t, MethodEnv* env)
{
    Atom c = curve ? curve->toAtom() : nullObjectAtom;
    Atom pieces = kit::call(env, Member::qxCubicBezierPoints_SplitCurve, c, trueAtom, kit::num(env, 0));
    Atom graphics = g ? g->toAtom() : nullObjectAtom;
    uint32_t count = kit::lengthOf(env, pieces);
    for (uint32_t i = 0; i < count; ++i) {
        Atom piece = kit::itemOf(env, pieces, i);
        Atom q = kit::call(env, Member::qxCubicBezierPoints_GetQuadControlPoint, piece);
        auto* point = kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, q);
        // The control point is the first pair passed to curveTo and the piece's B anchor the
        // second. Each curve starts where the last one ended, so the pieces must be drawn in list
        // order with no pen move between them.
        double qx = point->x, qy = point->y;
        auto* end = kit::slotsOf<qxCubicBezierPointsInstanceSlots>(env, piece);
        kit::call(env, P::Graphics_curveTo, graphics, kit::num(env, qx), kit::num(env, qy),
            kit::num(env, end->AnchorBX), kit::num(env, end->AnchorBY));
    }
}

// Builds a new array on each call, with the reflection sprite first and the reflected objects
// after it: sprite R and objects T1, T2 give R, T1, T2. Changing the result does not touch the
// factory's list. Before the first Redraw that list is null and the result is empty.
ArrayObject* qxVectorFactory_ReflectionSprites_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom out = kit::newArray(env);
    Atom objects = kit::A(factorySlots(env, self)->m_arrReflectionShapes);
    if (!kit::isNothing(objects)) {
        Atom reflection = kit::A(factorySlots(env, self)->m_spReflection);
        if (!kit::isNothing(reflection))
            kit::push(env, out, reflection);
        uint32_t count = kit::lengthOf(env, objects);
        for (uint32_t i = 0; i < count; ++i)
            kit::push(env, out, kit::itemOf(env, objects, i));
    }
    return static_cast<ArrayObject*>(atomObject(out));
}

void qxVectorFactory_RedrawReflection(EventDispatcherObject* self, MethodEnv* env)
{
    int32_t index = factorySlots(env, self)->m_nReflectionIndex;
    std::u16string stream = kit::textOf(env, kit::A(factorySlots(env, self)->m_strStream));
    // An index of -1 means the last run met no reflection, and then the stream was stored empty as
    // well. Both are checked because readReflection needs the position and the text of the same
    // run.
    if (index <= 0 || stream.empty())
        return;
    vec::drawReflection(
        env, self->toAtom(), kit::A(factorySlots(env, self)->m_spShape), vec::readReflection(stream, index));
}

void qxVectorFactory_RemoveReflection(EventDispatcherObject* self, MethodEnv* env)
{
    Atom reflection = kit::A(factorySlots(env, self)->m_spReflection);
    // The slot is set to null at the end, so a second call returns here. Redraw and Destroy can
    // both call this whether or not there is a reflection.
    if (kit::isNothing(reflection))
        return;
    removeFromParent(env, reflection);
    // The children are only taken out, not destroyed. Reflected text boxes are destroyed by
    // DestroyReflectionText, which works from its own list and so still finds them after this.
    emptySprite(env, reflection);
    kit::store(self, &factorySlots(env, self)->m_spReflection, nullObjectAtom);
}

void qxVectorFactory_DestroyReflectionText(EventDispatcherObject* self, MethodEnv* env)
{
    Atom objects = kit::A(factorySlots(env, self)->m_arrReflectionShapes);
    uint32_t count = kit::isNothing(objects) ? 0 : kit::lengthOf(env, objects);
    for (uint32_t i = 0; i < count; ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (isShapeText(env, object))
            kit::callAbove(env, object, "Destroy");
        // splice takes out one entry and puts null in its place, so the length does not change and
        // both i and count stay valid. For T1, T2 the list becomes null, T2 and then null, null. A
        // repeated call finds only nulls, which isShapeText turns away, and destroys nothing
        // twice.
        kit::call(
            env, mvmplus::builtin::Member::Array_splice, objects, kit::num(env, i), kit::num(env, 1), nullObjectAtom);
    }
}

void qxVectorFactory_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom pictures = factorySlots(env, self)->m_listImages;
    if (!kit::isNothing(pictures)) {
        // The table is keyed by picture id, so this covers the pictures registered by
        // LoadNextImage, including those whose load failed.
        for (Atom key : kit::keysOf(env, pictures)) {
            Atom picture = kit::dynamicProperty(env, pictures, static_cast<String*>(atomString(key)));
            if (!kit::isNothing(picture))
                kit::call(env, Member::qxVectorImage_Destroy, picture);
        }
        kit::store(self, &factorySlots(env, self)->m_listImages, nullObjectAtom);
    }
    Atom hot = kit::A(factorySlots(env, self)->m_spHotArea);
    if (!kit::isNothing(hot)) {
        emptySprite(env, hot);
        // Removing the children does not erase what was drawn on the sprite itself, so its
        // graphics are cleared separately. The slot keeps the emptied sprite, and HotSprite still
        // returns it.
        kit::call(env, P::Graphics_clear, kit::get(env, P::Sprite_graphics, hot));
        removeFromParent(env, hot);
    }
    qxVectorFactory_RemoveReflection(self, env);
    qxVectorFactory_DestroyReflectionText(self, env);
    // The texts, letters and words go with the drawing: left alive they would go on following the
    // course's variables.
    for (ArrayObject* qxVectorFactoryInstanceSlots::*list : kTextLists) {
        destroyItems(env, kit::A(factorySlots(env, self)->*list));
        // The lists become null here, where clearTexts gives new arrays, so the text, letter and
        // word getters return null after Destroy. A second Destroy then finds nothing left to
        // destroy in them.
        kit::store(self, &(factorySlots(env, self)->*list), nullObjectAtom);
    }
    Atom shape = kit::A(factorySlots(env, self)->m_spShape);
    if (!kit::isNothing(shape)) {
        // This time it is the drawing's nested sprites that get their Destroy; the texts in the
        // lists have already had theirs. Children of other classes are simply removed.
        emptyDestroying(env, shape, tapestry::course::VectorRole::Sprite);
        removeFromParent(env, shape);
        // Filters are dropped by assigning an empty array, since the property hands out a copy and
        // emptying that would change nothing. The shape slot is kept, so DisplaySprite goes on
        // returning the emptied sprite.
        kit::set(env, P::DisplayObject_filters, shape, kit::newArray(env));
    }
}

} // namespace mvmplus::courseplayer::compiled
