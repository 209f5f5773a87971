// iosImage: one picture of the application's assets, in its standard or double-resolution variant
// (shown at half scale so that both take the same size on screen). Every load ends with one
// "ios_evt_loaded", also when the picture could not be read.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Slots/LoaderContext.h"
#include "generated/courseplayer/frame/Ids/iosEvent.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosImage.h"
#include "generated/courseplayer/frame/Slots/iosUtils.h"
#include "generated/courseplayer/frame/iosImage.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;

using tapestry::kit::instanceSlots;
using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

iosImageInstanceSlots* imageSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosImageInstanceSlots>(self, env);
}

// Makes the bound LoadComplete once and keeps it in the object, so both listeners of a load, and
// those of later loads, get the same function object.
Atom completeHandler(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom bound = imageSlots(self, env)->m_oCompleteHandler;
    if (atomIsNullOrUndefined(bound)) {
        bound = kit::boundMethod(env, self, nullObjectAtom, Member::iosImage_LoadComplete);
        storeAtom(self, &imageSlots(self, env)->m_oCompleteHandler, bound);
    }
    return bound;
}

} // namespace

void iosImage_classInit(ClassClosure*, MethodEnv*) { }

// Only records what to load; no file is touched until LoadImage. The fields are set before the
// base constructor runs.
void iosImage_constructor(tapestry::SpriteObject* self, String* fileName, bool cacheImage, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosImageInstanceSlots* f = imageSlots(self, env);
    storeString(self, &f->PATH_STANDARD, core->internConstantString("assets/standard/"));
    storeString(self, &f->PATH_RETINA, core->internConstantString("assets/retina/"));
    storeString(self, &f->m_strFileName, fileName);
    // The variant is fixed here: a later change of the shared setting does not affect this image,
    // so the folder chosen in LoadImage and the scale chosen in LoadComplete agree.
    f->m_bRetina = (kit::statics<iosUtilsClassSlots>(env)->Retina != 0);
    storeString(self, &f->m_strRetinaPath, core->internConstantString("assets/retina/"));
    storeString(self, &f->m_strStandardPath, core->internConstantString("assets/standard/"));
    storeObject(self, &f->m_oLoader, nullptr);
    storeString(self, &f->m_strPath, core->internConstantString(""));
    f->m_bLoading = false;
    f->m_bLoaded = false;
    // When true, LoadComplete leaves the loader off the display list and callers fetch it through
    // ImageLoader.
    f->m_bCacheImage = cacheImage;
    storeAtom(self, &f->m_oCompleteHandler, nullObjectAtom);
    kit::constructBase(env, self, {});
}

// Builds the path, turns it into a file URL and starts an asynchronous load whose result arrives
// in LoadComplete. A call during a running load is ignored; once that load has ended, a further
// call starts a new one with a new Loader.
void iosImage_LoadImage(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (imageSlots(self, env)->m_bLoading)
        return;
    imageSlots(self, env)->m_bLoading = true;
    iosImageInstanceSlots* f = imageSlots(self, env);
    // The folder already ends in a slash, so plain joining is enough: "a.png" becomes
    // "assets/retina/a.png" or "assets/standard/a.png".
    std::u16string path
        = kit::units(f->m_bRetina ? f->m_strRetinaPath : f->m_strStandardPath) + kit::units(f->m_strFileName);
    storeString(self, &imageSlots(self, env)->m_strPath, kit::newText(env, path));
    // The path is relative, so it is resolved against the application's own folder and the request
    // takes the resulting URL.
    Atom folder = kit::getStatic(env, api::Member::File_static_applicationDirectory);
    Atom file = kit::call(env, api::Member::File_resolvePath, folder, kit::textAtom(env, path));
    Atom request = kit::construct(env, api::Type::URLRequest, kit::get(env, api::Member::File_url, file));
    Atom loader = kit::construct(env, api::Type::Loader);
    // The false turns off the policy file check, and the domain makes loaded classes part of the
    // current application domain.
    Atom domain = kit::getStatic(env, api::Member::ApplicationDomain_static_currentDomain);
    Atom context = kit::construct(env, api::Type::LoaderContext, falseAtom, domain);
    kit::slotsOf<api::LoaderContextInstanceSlots>(env, context)->allowCodeImport = true;
    // Stored before the load starts, because LoadComplete takes the loader from this field and not
    // from the event.
    storeObject(self, &imageSlots(self, env)->m_oLoader, atomObject(loader));
    // The player reports loading progress and failure on the loader's info object, not on the
    // Loader itself.
    Atom info = kit::get(env, api::Member::Loader_contentLoaderInfo, loader);
    kit::call(env, api::Member::EventDispatcher_addEventListener, info, kit::textAtom(env, "complete"),
        completeHandler(self, env));
    // A failure goes to the same handler, which tells the two apart by the event's type. This is
    // what brings a missing picture to "ios_evt_loaded" as well.
    kit::call(env, api::Member::EventDispatcher_addEventListener, info, kit::textAtom(env, "ioError"),
        completeHandler(self, env));
    // Comes last, with both listeners in place, so neither outcome can be missed.
    kit::call(env, api::Member::Loader_load, loader, request, context);
}

// Success, failure and cached images all pass through here and end in the same event.
void iosImage_LoadComplete(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    imageSlots(self, env)->m_bLoading = false;
    // Means that loading has ended, not that there is a picture: it is set after an error too.
    imageSlots(self, env)->m_bLoaded = true;
    Atom type = event ? kit::get(env, api::Member::Event_type, event->toAtom()) : nullObjectAtom;
    Atom loader = A(imageSlots(self, env)->m_oLoader);
    // An error is only traced and the loader is not shown. A call without an event counts as
    // success.
    if (!atomIsNullOrUndefined(type) && kit::textOf(env, type) == u"ioError") {
        tapestry::frame::frameTrace(env, u"Error Loading image " + kit::units(imageSlots(self, env)->m_strFileName));
    } else if (!imageSlots(self, env)->m_bCacheImage && !atomIsNullOrUndefined(loader)) {
        // The scale is put on the loader, so it applies whatever kind of content was loaded. A 200
        // by 100 double-resolution picture then takes 100 by 50, like its standard variant.
        if (imageSlots(self, env)->m_bRetina) {
            kit::set(env, api::Member::DisplayObject_scaleX, loader, kit::num(env, 0.5));
            kit::set(env, api::Member::DisplayObject_scaleY, loader, kit::num(env, 0.5));
        }
        if ((kit::statics<qxUtilsClassSlots>(env)->IsAndroid != 0)) {
            Atom content = kit::get(env, api::Member::Loader_content, loader);
            // Smoothing is a property of Bitmap, and a loader can hold other content, so the type
            // is checked first.
            if (kit::isA(env, content, api::Type::Bitmap))
                kit::set(env, api::Member::Bitmap_smoothing, content, trueAtom);
        }
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), loader);
    }
    // Sent last, so that listeners find the flags updated and a picture that is to be shown
    // already in place.
    Atom loaded = kit::construct(env, Type::iosEvent, kit::textAtom(env, "ios_evt_loaded"), falseAtom, falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), loaded);
}

// Null until LoadImage has been called, then the latest Loader, even while it is still loading or
// after it failed.
tapestry::LoaderObject* iosImage_ImageLoader_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return imageSlots(self, env)->m_oLoader;
}

// Stops a load that may still be running and takes the loader off the display list. It does
// nothing if no load was ever started.
void iosImage_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom loader = A(imageSlots(self, env)->m_oLoader);
    if (atomIsNullOrUndefined(loader))
        return;
    {
        // An error raised by close is swallowed so that the removal below still happens. The frame
        // must be closed on both paths: endTryFrame after success, beginCatchFrame in the handler.
        ExceptionFrame frame(env->core());
        try {
            kit::call(env, api::Member::Loader_close, loader);
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
        }
    }
    // The parent is asked of the loader instead of assumed to be this image, because a cached
    // loader may have been placed elsewhere by its user. Without a parent there is nothing to
    // remove.
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, loader);
    if (!atomIsNullOrUndefined(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, loader);
}

} // namespace mvmplus::courseplayer::compiled
