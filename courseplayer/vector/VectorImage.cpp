// qxVectorImage: a picture of a vector shape loaded as a bitmap (shown image, then its hot copy), as a
// vector-data file or from inline path data (both drawn by a nested factory), reported once per load
// chain through the owner's callback.

#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/qxVectorImage.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;

constexpr const char* kLoadComplete = "evt_load_complete";
constexpr const char* kLoaders = "com.brightlane.qx.v3_0.loaders";

Atom imageField(MethodEnv* env, BaseObject* self, const char* name)
{
    return rt::getProperty(env, self->toAtom(), name);
}

void setImageField(MethodEnv* env, BaseObject* self, const char* name, Atom value)
{
    rt::setProperty(env, self->toAtom(), name, value);
}

Atom makeImageSprite(MethodEnv* env, const char* className)
{
    Atom cls = rt::definition(env, "lumen.display", className);
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
}

Atom makeImageLoader(MethodEnv* env, const char* className, std::initializer_list<Atom> arguments)
{
    Atom cls = rt::definition(env, kLoaders, className);
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), arguments);
}

// The address passed through the action handler's AdjustPath, when there is a handler that has it.
Atom adjustedImageUrl(MethodEnv* env, BaseObject* self, Atom url)
{
    Atom handler = imageField(env, self, "m_oActionHandler");
    if (rt::isNothing(handler))
        return url;
    Atom adjust = rt::optionalMember(env, handler, "AdjustPath");
    return rt::isNothing(adjust) ? url : rt::callFunction(env, adjust, { url });
}

void reportImage(MethodEnv* env, BaseObject* self, bool success)
{
    Atom callback = imageField(env, self, "m_pfnCallback");
    if (!rt::isNothing(callback))
        rt::callFunction(env, callback, { self->toAtom(), booleanAtom(success) });
}

void listenToLoader(MethodEnv* env, BaseObject* self, Atom target, const char* handler, bool add)
{
    rt::callMethod(env, target, add ? "addEventListener" : "removeEventListener",
        { rt::textAtom(env, kLoadComplete), rt::getProperty(env, self->toAtom(), handler) });
}

void quietImageSprite(MethodEnv* env, Atom sprite)
{
    rt::setProperty(env, sprite, "mouseChildren", falseAtom);
    rt::setProperty(env, sprite, "mouseEnabled", falseAtom);
}

bool imageLoadSucceeded(MethodEnv* env, Atom loader)
{
    return !rt::isNothing(loader) && atomToBoolean(rt::getProperty(env, loader, "LoadSuccess"));
}

void removeLoadedImage(MethodEnv* env, Atom loader, Atom container)
{
    if (!imageLoadSucceeded(env, loader) || rt::isNothing(container))
        return;
    Atom content = rt::getProperty(env, loader, "LoaderObj");
    if (!rt::isNothing(content) && atomToBoolean(rt::callMethod(env, container, "contains", { content })))
        rt::callMethod(env, container, "removeChild", { content });
}

void detachImageSprite(MethodEnv* env, Atom sprite)
{
    if (rt::isNothing(sprite))
        return;
    Atom parent = rt::getProperty(env, sprite, "parent");
    if (!rt::isNothing(parent))
        rt::callMethod(env, parent, "removeChild", { sprite });
}

// Draws m_dataVectorData with a nested factory and puts the drawing's top-left corner at the
// containers' origin.
void createVectorImageShape(MethodEnv* env, BaseObject* self)
{
    Atom factory = rt::construct(env, ClassNumber::qxVectorFactory,
        { imageField(env, self, "m_oActionHandler"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom,
            trueAtom, nullObjectAtom, falseAtom, rt::textAtom(env, "") });
    setImageField(env, self, "m_oVectorFactory", factory);
    rt::callMethod(env, factory, "Redraw", { imageField(env, self, "m_dataVectorData"), falseAtom, falseAtom });
    Atom display = rt::getProperty(env, factory, "DisplaySprite");
    Atom hot = rt::getProperty(env, factory, "HotSprite");
    rt::callMethod(env, imageField(env, self, "m_spImage"), "addChild", { display });
    rt::callMethod(env, imageField(env, self, "m_spHotImage"), "addChild", { hot });
    Atom bounds = rt::callMethod(env, display, "getBounds", { display });
    Atom x = rt::num(env, -rt::toNumber(rt::getProperty(env, bounds, "left")));
    Atom y = rt::num(env, -rt::toNumber(rt::getProperty(env, bounds, "top")));
    for (Atom sprite : { display, hot }) {
        rt::setProperty(env, sprite, "x", x);
        rt::setProperty(env, sprite, "y", y);
    }
    reportImage(env, self, true);
}

} // namespace

void script_qxVectorImage_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxVectorImage });
}

void qxVectorImage_classInit(ClassClosure*, MethodEnv*) { }

void qxVectorImage_constructor(BaseObject* self, Atom handler, String* id, String* url, double width, double height,
    String* type, FunctionObject* callback, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    setImageField(env, self, "m_oActionHandler", handler);
    setImageField(env, self, "m_strId", id ? stringAtom(id) : rt::textAtom(env, ""));
    Atom address = url ? stringAtom(url) : rt::textAtom(env, "");
    setImageField(env, self, "m_strUrl", address);
    setImageField(env, self, "m_nWidth", rt::num(env, width));
    setImageField(env, self, "m_nHeight", rt::num(env, height));
    setImageField(env, self, "m_strType", type ? stringAtom(type) : rt::textAtom(env, "normal"));
    setImageField(env, self, "m_pfnCallback", callback ? callback->toAtom() : nullObjectAtom);
    setImageField(env, self, "m_spImage", makeImageSprite(env, "Sprite"));
    setImageField(env, self, "m_spHotImage", makeImageSprite(env, "Sprite"));
    setImageField(env, self, "m_strAdjustedUrl", adjustedImageUrl(env, self, address));
    rt::callMethod(env, self->toAtom(), "Load");
}

String* qxVectorImage_Id_get(BaseObject* self, MethodEnv* env) { return atomString(imageField(env, self, "m_strId")); }

String* qxVectorImage_Url_get(BaseObject* self, MethodEnv* env)
{
    return atomString(imageField(env, self, "m_strUrl"));
}

double qxVectorImage_Width_get(BaseObject* self, MethodEnv* env)
{
    return rt::toNumber(imageField(env, self, "m_nWidth"));
}

double qxVectorImage_Height_get(BaseObject* self, MethodEnv* env)
{
    return rt::toNumber(imageField(env, self, "m_nHeight"));
}

double qxVectorImage_ContainerWidth_get(BaseObject* self, MethodEnv* env)
{
    return rt::toNumber(imageField(env, self, "m_nContainerWidth"));
}

double qxVectorImage_ContainerHeight_get(BaseObject* self, MethodEnv* env)
{
    return rt::toNumber(imageField(env, self, "m_nContainerHeight"));
}

tapestry::DisplayObject* qxVectorImage_DisplayImage_get(BaseObject* self, MethodEnv* env)
{
    Atom sprite = imageField(env, self, "m_spImage");
    return rt::isNothing(sprite) ? nullptr : static_cast<tapestry::DisplayObject*>(atomObject(sprite));
}

tapestry::DisplayObject* qxVectorImage_HotImage_get(BaseObject* self, MethodEnv* env)
{
    Atom sprite = imageField(env, self, "m_spHotImage");
    return rt::isNothing(sprite) ? nullptr : static_cast<tapestry::DisplayObject*>(atomObject(sprite));
}

void qxVectorImage_Load(BaseObject* self, MethodEnv* env)
{
    std::u16string type = rt::textOf(env, imageField(env, self, "m_strType"));
    if (type == u"vector") {
        std::u16string url = rt::textOf(env, imageField(env, self, "m_strAdjustedUrl"));
        bool xml = url.size() >= 4 && url.compare(url.size() - 4, 4, u".xml") == 0;
        Atom loader = makeImageLoader(env, "qxDataLoader",
            { imageField(env, self, "m_strAdjustedUrl"), rt::textAtom(env, xml ? "xml" : "swf"),
                rt::definition(env, "com.brightlane.qx.v3_0.data.player.objects.data", "qdVectorData"), trueAtom });
        setImageField(env, self, "m_oVecterDataLoader", loader);
        listenToLoader(env, self, loader, "OnVectorDataLoaded", true);
        rt::callMethod(env, loader, "Load");
    } else if (type == u"vectordata") {
        rt::trace(env, u"Create VectorData Shape");
        rt::callMethod(env, self->toAtom(), "CreateVectorImage");
    } else {
        rt::callMethod(env, self->toAtom(), "LoadImage");
    }
}

void qxVectorImage_LoadImage(BaseObject* self, MethodEnv* env)
{
    Atom loader = makeImageLoader(env, "qxImageLoader", { imageField(env, self, "m_strAdjustedUrl") });
    setImageField(env, self, "m_ldrImage", loader);
    listenToLoader(env, self, loader, "HandleImageLoadEvent", true);
    rt::callMethod(env, loader, "Load");
}

void qxVectorImage_HandleImageLoadEvent(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = imageField(env, self, "m_ldrImage");
    if (rt::isNothing(loader))
        return;
    listenToLoader(env, self, loader, "HandleImageLoadEvent", false);
    if (!imageLoadSucceeded(env, loader)) {
        reportImage(env, self, false);
        return;
    }
    setImageField(env, self, "m_nContainerWidth", rt::getProperty(env, loader, "width"));
    setImageField(env, self, "m_nContainerHeight", rt::getProperty(env, loader, "height"));
    Atom image = imageField(env, self, "m_spImage");
    rt::callMethod(env, image, "addChild", { rt::getProperty(env, loader, "LoaderObj") });
    quietImageSprite(env, image);
    Atom hot
        = makeImageLoader(env, "qxImageLoader", { adjustedImageUrl(env, self, imageField(env, self, "m_strUrl")) });
    setImageField(env, self, "m_ldrHotImage", hot);
    listenToLoader(env, self, hot, "HandleHotLoadEvent", true);
    rt::callMethod(env, hot, "Load");
}

void qxVectorImage_HandleHotLoadEvent(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = imageField(env, self, "m_ldrHotImage");
    if (rt::isNothing(loader))
        return;
    listenToLoader(env, self, loader, "HandleHotLoadEvent", false);
    if (!imageLoadSucceeded(env, loader)) {
        reportImage(env, self, false);
        return;
    }
    Atom hot = imageField(env, self, "m_spHotImage");
    rt::callMethod(env, hot, "addChild", { rt::getProperty(env, loader, "LoaderObj") });
    quietImageSprite(env, hot);
    reportImage(env, self, true);
}

void qxVectorImage_OnVectorDataLoaded(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = imageField(env, self, "m_oVecterDataLoader");
    if (rt::isNothing(loader))
        return;
    listenToLoader(env, self, loader, "OnVectorDataLoaded", false);
    bool success = imageLoadSucceeded(env, loader);
    if (success)
        setImageField(env, self, "m_dataVectorData", rt::getProperty(env, loader, "Data"));
    rt::callMethod(env, loader, "Destroy");
    setImageField(env, self, "m_oVecterDataLoader", nullObjectAtom);
    if (success)
        createVectorImageShape(env, self);
    else
        reportImage(env, self, false);
}

void qxVectorImage_CreateVectorImage(BaseObject* self, MethodEnv* env)
{
    // Inline path data has no record of its own: one is made holding the path.
    Atom data = imageField(env, self, "m_dataVectorData");
    if (rt::isNothing(data)) {
        data = rt::newPlainObject(env);
        setImageField(env, self, "m_dataVectorData", data);
    }
    rt::setProperty(env, data, "path", imageField(env, self, "m_strUrl"));
    createVectorImageShape(env, self);
}

void qxVectorImage_UnloadImage(BaseObject* self, MethodEnv* env)
{
    removeLoadedImage(env, imageField(env, self, "m_ldrImage"), imageField(env, self, "m_spImage"));
    removeLoadedImage(env, imageField(env, self, "m_ldrHotImage"), imageField(env, self, "m_spHotImage"));
    const std::pair<const char*, const char*> loaders[]
        = { { "m_ldrImage", "HandleImageLoadEvent" }, { "m_ldrHotImage", "HandleHotLoadEvent" } };
    for (const auto& entry : loaders) {
        Atom loader = imageField(env, self, entry.first);
        if (rt::isNothing(loader))
            continue;
        listenToLoader(env, self, loader, entry.second, false);
        rt::callMethod(env, loader, "Destroy");
        setImageField(env, self, entry.first, nullObjectAtom);
    }
}

void qxVectorImage_ReloadImage(BaseObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "UnloadImage");
    rt::callMethod(env, self->toAtom(), "LoadImage");
}

void qxVectorImage_Destroy(BaseObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "UnloadImage");
    Atom dataLoader = imageField(env, self, "m_oVecterDataLoader");
    if (!rt::isNothing(dataLoader)) {
        listenToLoader(env, self, dataLoader, "OnVectorDataLoaded", false);
        rt::callMethod(env, dataLoader, "Destroy");
        setImageField(env, self, "m_oVecterDataLoader", nullObjectAtom);
    }
    setImageField(env, self, "m_oActionHandler", nullObjectAtom);
    setImageField(env, self, "m_dataVectorData", nullObjectAtom);
    setImageField(env, self, "m_pfnCallback", nullObjectAtom);
    Atom factory = imageField(env, self, "m_oVectorFactory");
    if (!rt::isNothing(factory)) {
        rt::callMethod(env, factory, "Destroy");
        setImageField(env, self, "m_oVectorFactory", nullObjectAtom);
    }
    for (const char* name : { "m_spHotImage", "m_spImage" }) {
        detachImageSprite(env, imageField(env, self, name));
        setImageField(env, self, name, nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
