// qxVectorImage: a picture of a vector shape loaded as a bitmap (shown image, then its hot copy), as a
// vector-data file or from inline path data (both drawn by a nested factory), reported once per load
// chain through the owner's callback.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Slots/qdVectorData.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxVectorImage.h"
#include "generated/courseplayer/vector/qxVectorImage.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;

// The three loaders of this class (bitmap, hot copy, vector data) all announce their end under
// this one event type, so adding and removing a listener must both go through it.
constexpr const char* kLoadComplete = "evt_load_complete";

qxVectorImageInstanceSlots* imageSlots(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxVectorImageInstanceSlots>(env, self);
}

// The address passed through the action handler's AdjustPath, when there is a handler.
Atom adjustedImageUrl(MethodEnv* env, BaseObject* self, Atom url)
{
    // The handler is read from the slots, so it has to be stored before the first call. A handler
    // that does not answer AdjustPath leaves the address as it came.
    Atom handler = imageSlots(env, self)->m_oActionHandler;
    if (!kit::answers(env, Member::qxActionHandler_AdjustPath, handler))
        return url;
    return kit::call(env, Member::qxActionHandler_AdjustPath, handler, url);
}

// The one way a result reaches the owner: the callback gets this object and the outcome. With no
// callback, or after Destroy has cleared it, the result is dropped silently.
void reportImage(MethodEnv* env, BaseObject* self, bool success)
{
    Atom callback = kit::A(imageSlots(env, self)->m_pfnCallback);
    if (!kit::isNothing(callback))
        kit::callFunction(env, callback, { self->toAtom(), booleanAtom(success) });
}

// Adds or removes one of this object's methods as the loader's completion listener. A dispatcher
// finds a listener by its type and function, so a removal must name the same handler that was
// added.
template <class Handler>
void listenToLoader(MethodEnv* env, BaseObject* self, Atom target, const Handler& handler, bool add)
{
    Atom type = kit::textAtom(env, kLoadComplete);
    Atom listener = kit::boundMethod(env, self, nullObjectAtom, handler);
    if (add)
        kit::call(env, P::EventDispatcher_addEventListener, target, type, listener);
    else
        kit::call(env, P::EventDispatcher_removeEventListener, target, type, listener);
}

// Both switches are needed: mouseChildren off keeps the loaded content from being a mouse target,
// and mouseEnabled off keeps the sprite itself from becoming the target in its place.
void quietImageSprite(MethodEnv* env, Atom sprite)
{
    kit::set(env, P::DisplayObjectContainer_mouseChildren, sprite, falseAtom);
    kit::set(env, P::InteractiveObject_mouseEnabled, sprite, falseAtom);
}

// A missing loader counts as a failure, so callers may pass a slot that was never filled. The
// vector-data loader is asked through the same property.
bool imageLoadSucceeded(MethodEnv* env, Atom loader)
{
    return !kit::isNothing(loader) && atomToBoolean(kit::get(env, Member::qxLoader_LoadSuccess, loader));
}

// Takes a loader's content out of its container. It must run while the loader still exists,
// because the content is reached through it.
void removeLoadedImage(MethodEnv* env, Atom loader, Atom container)
{
    // Content is put into a container only after a successful load, so a failed or still running
    // loader has nothing to take out.
    if (!imageLoadSucceeded(env, loader) || kit::isNothing(container))
        return;
    // removeChild throws for an object that is not a child, hence the question to contains first.
    Atom content = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    if (!kit::isNothing(content)
        && atomToBoolean(kit::call(env, P::DisplayObjectContainer_contains, container, content)))
        kit::call(env, P::DisplayObjectContainer_removeChild, container, content);
}

// The parent is asked of the sprite itself, so it comes off whichever container the owner put it
// in; a sprite that was never placed is left alone.
void detachImageSprite(MethodEnv* env, Atom sprite)
{
    if (kit::isNothing(sprite))
        return;
    Atom parent = kit::get(env, P::DisplayObject_parent, sprite);
    if (!kit::isNothing(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, sprite);
}

// Draws m_dataVectorData with a nested factory and puts the drawing's top-left corner at the
// containers' origin.
void createVectorImageShape(MethodEnv* env, BaseObject* self)
{
    Atom factory = kit::construct(env, Type::qxVectorFactory, imageSlots(env, self)->m_oActionHandler, nullObjectAtom,
        nullObjectAtom, nullObjectAtom, nullObjectAtom, trueAtom, nullObjectAtom, falseAtom, kit::textAtom(env, ""));
    // Kept in a slot so that Destroy can dispose of the factory along with its sprites.
    kit::store(self, &imageSlots(env, self)->m_oVectorFactory, factory);
    // Redraw comes before the sprites are fetched and measured, since the bounds below are those
    // of the finished drawing.
    kit::call(
        env, Member::qxVectorFactory_Redraw, factory, imageSlots(env, self)->m_dataVectorData, falseAtom, falseAtom);
    Atom display = kit::get(env, Member::qxVectorFactory_DisplaySprite, factory);
    Atom hot = kit::get(env, Member::qxVectorFactory_HotSprite, factory);
    kit::call(env, P::DisplayObjectContainer_addChild, kit::A(imageSlots(env, self)->m_spImage), display);
    kit::call(env, P::DisplayObjectContainer_addChild, kit::A(imageSlots(env, self)->m_spHotImage), hot);
    // Measured in the drawing's own coordinates, so the position and scale of any parent play no
    // part.
    Atom bounds = kit::call(env, P::DisplayObject_getBounds, display, display);
    // Moving by the negated corner brings it to zero: bounds with left -12 and top 5 give x 12 and
    // y -5.
    Atom x = kit::num(env, -kit::toNumber(kit::get(env, P::Rectangle_left, bounds)));
    Atom y = kit::num(env, -kit::toNumber(kit::get(env, P::Rectangle_top, bounds)));
    // The hot sprite takes the shown drawing's offset, not one from its own bounds; otherwise the
    // two would drift apart whenever their outlines differ.
    for (Atom sprite : { display, hot }) {
        kit::set(env, P::DisplayObject_x, sprite, x);
        kit::set(env, P::DisplayObject_y, sprite, y);
    }
    reportImage(env, self, true);
}

} // namespace

void script_qxVectorImage_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxVectorImage });
}

void qxVectorImage_classInit(ClassClosure*, MethodEnv*) { }

// Fills the slots and starts loading at once. A null id or address becomes an empty text and a
// null type becomes "normal", so the later code can compare and pass them without checks.
void qxVectorImage_constructor(BaseObject* self, Atom handler, String* id, String* url, double width, double height,
    String* type, FunctionObject* callback, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    qxVectorImageInstanceSlots* f = imageSlots(env, self);
    kit::store(self, &f->m_oActionHandler, handler);
    kit::store(self, &f->m_strId, id ? id : kit::newText(env, ""));
    String* address = url ? url : kit::newText(env, "");
    kit::store(self, &f->m_strUrl, address);
    f->m_nWidth = width;
    f->m_nHeight = height;
    kit::store(self, &f->m_strType, type ? type : kit::newText(env, "normal"));
    kit::store(self, &f->m_pfnCallback, kit::A(callback));
    kit::store(self, &f->m_spImage, kit::construct(env, PT::Sprite));
    kit::store(self, &f->m_spHotImage, kit::construct(env, PT::Sprite));
    // The adjusted address is worked out once here, after the handler slot is filled, because
    // adjustedImageUrl reads that slot.
    kit::store(self, &f->m_strAdjustedUrl, kit::textOrNull(env, adjustedImageUrl(env, self, kit::A(address))));
    // Loading comes last because it needs every slot above. With the type "vectordata" the drawing
    // is made during this call, so the callback can run before the constructor has returned.
    kit::call(env, Member::qxVectorImage_Load, self->toAtom());
}

String* qxVectorImage_Id_get(BaseObject* self, MethodEnv* env) { return imageSlots(env, self)->m_strId; }

String* qxVectorImage_Url_get(BaseObject* self, MethodEnv* env) { return imageSlots(env, self)->m_strUrl; }

double qxVectorImage_Width_get(BaseObject* self, MethodEnv* env) { return imageSlots(env, self)->m_nWidth; }

double qxVectorImage_Height_get(BaseObject* self, MethodEnv* env) { return imageSlots(env, self)->m_nHeight; }

// Taken from the bitmap when its first load succeeds; the vector types do not write it.
double qxVectorImage_ContainerWidth_get(BaseObject* self, MethodEnv* env)
{
    return imageSlots(env, self)->m_nContainerWidth;
}

double qxVectorImage_ContainerHeight_get(BaseObject* self, MethodEnv* env)
{
    return imageSlots(env, self)->m_nContainerHeight;
}

// The sprite exists from construction on and is empty until something is loaded or drawn, so an
// owner can place it early. After Destroy this returns null.
tapestry::DisplayObject* qxVectorImage_DisplayImage_get(BaseObject* self, MethodEnv* env)
{
    return imageSlots(env, self)->m_spImage;
}

tapestry::DisplayObject* qxVectorImage_HotImage_get(BaseObject* self, MethodEnv* env)
{
    return imageSlots(env, self)->m_spHotImage;
}

// Chooses the source by the type text: "vector" loads a data file, "vectordata" draws at once from
// the address text, and any other value, "normal" included, loads a bitmap.
void qxVectorImage_Load(BaseObject* self, MethodEnv* env)
{
    std::u16string type = kit::textOf(env, kit::A(imageSlots(env, self)->m_strType));
    if (type == u"vector") {
        Atom address = kit::A(imageSlots(env, self)->m_strAdjustedUrl);
        std::u16string url = kit::textOf(env, address);
        // The length test guards the subtraction, which would wrap around for an address under
        // four characters. "shape.xml" is loaded as "xml"; an address with any other ending is
        // loaded as "swf".
        bool xml = url.size() >= 4 && url.compare(url.size() - 4, 4, u".xml") == 0;
        Atom loader = kit::construct(env, Type::qxDataLoader, address, kit::textAtom(env, xml ? "xml" : "swf"),
            kit::A(kit::classOf(env, Type::qdVectorData)), trueAtom);
        // Stored before the load starts, because the completion handler finds its loader through
        // this slot and gives up when it is empty.
        kit::store(self, &imageSlots(env, self)->m_oVecterDataLoader, loader);
        listenToLoader(env, self, loader, Member::qxVectorImage_OnVectorDataLoaded, true);
        kit::call(env, Member::qxDataLoader_Load, loader);
    } else if (type == u"vectordata") {
        tapestry::triggers::trace(env, u"Create VectorData Shape");
        kit::call(env, Member::qxVectorImage_CreateVectorImage, self->toAtom());
    } else {
        kit::call(env, Member::qxVectorImage_LoadImage, self->toAtom());
    }
}

// First step of the bitmap chain: load the shown image, and let its completion handler start the
// hot copy. ReloadImage enters here directly, whatever the type is.
void qxVectorImage_LoadImage(BaseObject* self, MethodEnv* env)
{
    Atom loader = kit::construct(env, Type::qxImageLoader, kit::A(imageSlots(env, self)->m_strAdjustedUrl));
    kit::store(self, &imageSlots(env, self)->m_ldrImage, loader);
    listenToLoader(env, self, loader, Member::qxVectorImage_HandleImageLoadEvent, true);
    kit::call(env, Member::qxLoader_Load, loader);
}

// Places the shown image and starts the second load. Success is not reported yet, only when the
// hot copy has arrived; a failure ends the chain here with one report.
void qxVectorImage_HandleImageLoadEvent(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = imageSlots(env, self)->m_ldrImage;
    if (kit::isNothing(loader))
        return;
    // The listener goes first on every outcome, so one load cannot run this handler twice.
    listenToLoader(env, self, loader, Member::qxVectorImage_HandleImageLoadEvent, false);
    if (!imageLoadSucceeded(env, loader)) {
        reportImage(env, self, false);
        return;
    }
    imageSlots(env, self)->m_nContainerWidth = kit::toNumber(kit::get(env, Member::qxImageLoader_width, loader));
    imageSlots(env, self)->m_nContainerHeight = kit::toNumber(kit::get(env, Member::qxImageLoader_height, loader));
    Atom image = kit::A(imageSlots(env, self)->m_spImage);
    kit::call(env, P::DisplayObjectContainer_addChild, image, kit::get(env, Member::qxSwfLoader_LoaderObj, loader));
    quietImageSprite(env, image);
    // A display object can have only one parent, so the hot sprite needs its own instance of the
    // picture, loaded from the same address. That address is adjusted afresh from the original
    // one.
    Atom hot = kit::construct(
        env, Type::qxImageLoader, adjustedImageUrl(env, self, kit::A(imageSlots(env, self)->m_strUrl)));
    kit::store(self, &imageSlots(env, self)->m_ldrHotImage, hot);
    listenToLoader(env, self, hot, Member::qxVectorImage_HandleHotLoadEvent, true);
    kit::call(env, Member::qxLoader_Load, hot);
}

// Last step of the bitmap chain. A failure here reports false although the shown image is already
// in place.
void qxVectorImage_HandleHotLoadEvent(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = imageSlots(env, self)->m_ldrHotImage;
    if (kit::isNothing(loader))
        return;
    listenToLoader(env, self, loader, Member::qxVectorImage_HandleHotLoadEvent, false);
    if (!imageLoadSucceeded(env, loader)) {
        reportImage(env, self, false);
        return;
    }
    Atom hot = kit::A(imageSlots(env, self)->m_spHotImage);
    kit::call(env, P::DisplayObjectContainer_addChild, hot, kit::get(env, Member::qxSwfLoader_LoaderObj, loader));
    quietImageSprite(env, hot);
    reportImage(env, self, true);
}

void qxVectorImage_OnVectorDataLoaded(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = imageSlots(env, self)->m_oVecterDataLoader;
    if (kit::isNothing(loader))
        return;
    listenToLoader(env, self, loader, Member::qxVectorImage_OnVectorDataLoaded, false);
    // The outcome and the data are both taken before the loader is destroyed below.
    bool success = imageLoadSucceeded(env, loader);
    if (success) {
        Atom data = kit::get(env, Member::qxDataLoader_Data, loader);
        // An undefined result is stored as null, so the slot holds either data or null.
        kit::store(self, &imageSlots(env, self)->m_dataVectorData, kit::isNothing(data) ? nullObjectAtom : data);
    }
    kit::call(env, Member::qxDataLoader_Destroy, loader);
    kit::store(self, &imageSlots(env, self)->m_oVecterDataLoader, nullObjectAtom);
    // The drawing step reports success itself, so only the failure is reported here; otherwise the
    // owner would be called twice.
    if (success)
        createVectorImageShape(env, self);
    else
        reportImage(env, self, false);
}

void qxVectorImage_CreateVectorImage(BaseObject* self, MethodEnv* env)
{
    // Inline path data has no record of its own: one is made holding the path.
    Atom data = imageSlots(env, self)->m_dataVectorData;
    if (kit::isNothing(data)) {
        data = kit::newPlainObject(env);
        kit::store(self, &imageSlots(env, self)->m_dataVectorData, data);
    }
    // The original address is used, not the adjusted one: for this type it holds the path data
    // itself, which is no location to adjust.
    String* url = imageSlots(env, self)->m_strUrl;
    // A qdVectorData record has a fixed slot for the path, while the plain object made above takes
    // it as a dynamic property.
    if (auto* record = kit::optionalSlotsOf<qdVectorDataInstanceSlots>(env, data))
        kit::store(atomObject(data), &record->path, url);
    else
        kit::setDynamicProperty(env, data, "path", kit::A(url));
    createVectorImageShape(env, self);
}

// Undoes the bitmap chain at whatever step it stands. Contents come out first, while their loaders
// can still name them. The vector-data loader and the factory are left to Destroy.
void qxVectorImage_UnloadImage(BaseObject* self, MethodEnv* env)
{
    removeLoadedImage(env, imageSlots(env, self)->m_ldrImage, kit::A(imageSlots(env, self)->m_spImage));
    removeLoadedImage(env, imageSlots(env, self)->m_ldrHotImage, kit::A(imageSlots(env, self)->m_spHotImage));
    // Each slot is paired with the handler that was added for it; a swapped pair would leave the
    // listener attached.
    const std::pair<Atom qxVectorImageInstanceSlots::*, decltype(Member::qxVectorImage_HandleImageLoadEvent)> loaders[]
        = { { &qxVectorImageInstanceSlots::m_ldrImage, Member::qxVectorImage_HandleImageLoadEvent },
              { &qxVectorImageInstanceSlots::m_ldrHotImage, Member::qxVectorImage_HandleHotLoadEvent } };
    for (const auto& [field, handler] : loaders) {
        Atom loader = imageSlots(env, self)->*field;
        if (kit::isNothing(loader))
            continue;
        // Detached before the loader is destroyed, so an unfinished load cannot call back. For a
        // finished load the listener is already gone and the removal does nothing.
        listenToLoader(env, self, loader, handler, false);
        kit::call(env, Member::qxLoader_Destroy, loader);
        kit::store(self, &(imageSlots(env, self)->*field), nullObjectAtom);
    }
}

// The two sprites stay the same objects, so places where the owner put them remain valid; the
// callback runs again for the new chain.
void qxVectorImage_ReloadImage(BaseObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxVectorImage_UnloadImage, self->toAtom());
    kit::call(env, Member::qxVectorImage_LoadImage, self->toAtom());
}

// Stops loading first, then drops references, the factory and the sprites. Emptied slots are
// skipped, so a second call finds nothing left to release.
void qxVectorImage_Destroy(BaseObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxVectorImage_UnloadImage, self->toAtom());
    Atom dataLoader = imageSlots(env, self)->m_oVecterDataLoader;
    if (!kit::isNothing(dataLoader)) {
        listenToLoader(env, self, dataLoader, Member::qxVectorImage_OnVectorDataLoaded, false);
        kit::call(env, Member::qxDataLoader_Destroy, dataLoader);
        kit::store(self, &imageSlots(env, self)->m_oVecterDataLoader, nullObjectAtom);
    }
    qxVectorImageInstanceSlots* f = imageSlots(env, self);
    kit::store(self, &f->m_oActionHandler, nullObjectAtom);
    kit::store(self, &f->m_dataVectorData, nullObjectAtom);
    // From here on reportImage has nobody to call.
    kit::store(self, &f->m_pfnCallback, nullObjectAtom);
    Atom factory = kit::A(f->m_oVectorFactory);
    if (!kit::isNothing(factory)) {
        kit::call(env, Member::qxVectorFactory_Destroy, factory);
        kit::store(self, &imageSlots(env, self)->m_oVectorFactory, nullObjectAtom);
    }
    for (tapestry::SpriteObject* qxVectorImageInstanceSlots::*sprite :
        { &qxVectorImageInstanceSlots::m_spHotImage, &qxVectorImageInstanceSlots::m_spImage }) {
        detachImageSprite(env, kit::A(imageSlots(env, self)->*sprite));
        kit::store(self, &(imageSlots(env, self)->*sprite), nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
