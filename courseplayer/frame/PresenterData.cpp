// iosPresenterData: one presenter of the course, read from its element of the frame XML each
// time an attribute is asked for. A presenter with a photo shows a two-word name on two lines
// beside it; the photo is fetched through the course's file loader, decoded as a picture only and
// shown at half scale. One "evt_photo_loaded" ends the photo work, shown or failed.

#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/frame/PictureLoading.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Slots/iosPresenterData.h"
#include "generated/courseplayer/frame/iosPresenterData.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/vm/builtins/XMLObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Gives direct access to the instance fields. Flags and numbers are written straight through it,
// while strings and objects are stored with kit::storeCoerced.
iosPresenterDataInstanceSlots* presenterSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosPresenterDataInstanceSlots>(self, env);
}
// Reads the attribute from the stored XML element at each call, so m_xmlData must be set before
// the first use. Callers take an empty result to mean that the presenter lacks the item.
std::u16string presenterAttribute(MethodEnv* env, BaseObject* self, std::u16string_view name)
{
    return fr::attributeText(
        fr::nodeOf(kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_xmlData)), name);
}
String* presenterText(MethodEnv* env, BaseObject* self, std::u16string_view name)
{
    return kit::newText(env, presenterAttribute(env, self, name));
}
// The listener for the end of the file load. Adding and removing both build it here, so that they
// name the same method of the same object.
Atom presenterDataHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterData_HandleImageDataLoaded);
}
Atom presenterPictureHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterData_HandleImageLoadEvent);
}
void presenterPhotoDone(MethodEnv* env, BaseObject* self)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), api::Type::Event, "evt_photo_loaded");
}

// A name of two words whose blank is not its first character goes on two lines.
std::u16string presenterTwoLineName(std::u16string name)
{
    // Equal first and last positions mean exactly one blank. "Ann Lee" gives 3 and 3 and becomes
    // "Ann", line break, "Lee"; "Ann B Lee" gives 3 and 5 and stays on one line.
    size_t blank = name.find(u' ');
    if (blank == std::u16string::npos)
        return name;
    size_t last = name.rfind(u' ');
    if (last != blank || blank == 0)
        return name;
    name[last] = u'\n';
    return name;
}

} // namespace

void iosPresenterData_classInit(ClassClosure* cls, MethodEnv* env)
{
    kit::storeString(cls, &kit::classSlots<iosPresenterDataClassSlots>(cls)->EVENT_PHOTO_LOADED,
        kit::newText(env, "evt_photo_loaded"));
}

// Sets the defaults, stores the XML, reads the photo and name attributes from it and, when there
// is a photo, starts the load. The XML must be stored before presenterAttribute is used, and the
// photo flag must be known before the name is laid out.
void iosPresenterData_constructor(tapestry::EventDispatcherObject* self, XMLObject* data, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_strName, kit::textAtom(env, ""));
    presenterSlots(self, env)->m_nScale = 0.5;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_xmlData, kit::A(data));
    presenterSlots(self, env)->m_bPhotoEnabled = !presenterAttribute(env, self, u"photo").empty();
    std::u16string name = presenterAttribute(env, self, u"name");
    // Without a photo the name has the full width, so it is kept as written and no load is
    // started.
    if (!presenterSlots(self, env)->m_bPhotoEnabled) {
        kit::storeCoerced(
            self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_strName, kit::textAtom(env, name));
        return;
    }
    kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_strName,
        kit::textAtom(env, presenterTwoLineName(name)));
    // This comes last because a file that is already loaded runs the handlers inside this call,
    // and they need the scale and the XML. The photo event may then be sent before anyone can
    // listen, so users test PhotoLoaded first.
    iosPresenterData_LoadPresenterImage(self, env);
}

String* iosPresenterData_Id_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterText(env, self, u"id");
}
// The display loader is stored before its decoding starts, so a value here does not mean that the
// picture can be shown; PhotoLoaded tells that the work has ended. After Destroy it is null.
tapestry::LoaderObject* iosPresenterData_Photo_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterSlots(self, env)->m_ldrImage;
}
// True once the photo work has ended, after a failure too. A failed photo is told apart by
// PhotoEnabled, which is then false.
bool iosPresenterData_PhotoLoaded_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterSlots(self, env)->m_bPhotoLoaded;
}
int32_t iosPresenterData_PhotoWidth_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterSlots(self, env)->m_nImageWidth;
}
int32_t iosPresenterData_PhotoHeight_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterSlots(self, env)->m_nImageHeight;
}
String* iosPresenterData_Name_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterSlots(self, env)->m_strName;
}
String* iosPresenterData_Title_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterText(env, self, u"title");
}
String* iosPresenterData_Email_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterText(env, self, u"email");
}
// The biography is the text of the child element "bioHtml", not an attribute. Without that element
// the result is empty text, which makes BioEnabled false.
String* iosPresenterData_Bio_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    XmlNode* bio = fr::firstChild(
        fr::nodeOf(kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_xmlData)), u"bioHtml");
    return kit::newText(env, bio ? fr::stringValue(env, bio) : u"");
}
// Changes just the flag: no load is started or stopped here.
void iosPresenterData_PhotoEnabled_set(tapestry::EventDispatcherObject* self, bool value, MethodEnv* env)
{
    presenterSlots(self, env)->m_bPhotoEnabled = value;
}
bool iosPresenterData_PhotoEnabled_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return presenterSlots(self, env)->m_bPhotoEnabled;
}
bool iosPresenterData_BioEnabled_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return !kit::units(iosPresenterData_Bio_get(self, env)).empty();
}
bool iosPresenterData_EmailEnabled_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return !presenterAttribute(env, self, u"email").empty();
}
bool iosPresenterData_TitleEnabled_get(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return !presenterAttribute(env, self, u"title").empty();
}

// Fetches the photo file in two ways that both end in HandleImageDataLoaded: directly when the
// shared loader has already ended, or through its events. A loader held from an earlier call is
// given back to the load manager first.
void iosPresenterData_LoadPresenterImage(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    Atom held = kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_iosLoader);
    if (!kit::isNothing(held))
        fr::releaseCourseFileLoader(env, held);
    // Cleared before the new load, so that a result from an earlier one is not taken for this one.
    presenterSlots(self, env)->m_bPhotoLoaded = false;
    Atom loader = fr::courseFileLoader(env, kit::textAtom(env, presenterAttribute(env, self, u"photo")));
    // The handler finds the loader through this slot and not through its event, so the slot must
    // be filled before either path below can reach it.
    kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_iosLoader, loader);
    // An ended loader sends no further events, so waiting for one would leave the photo pending
    // for good. The handler ignores its event argument and can take null.
    if (fr::courseFileLoaded(env, loader)) {
        iosPresenterData_HandleImageDataLoaded(self, nullptr, env);
        return;
    }
    fr::awaitCourseFile(env, loader, presenterDataHandler(env, self));
}

// Hears both "complete" and "ioError", and is also called directly for a loader that had ended. It
// asks the loader for LoadError to tell success from failure, then either ends the photo work or
// starts decoding.
void iosPresenterData_HandleImageDataLoaded(
    tapestry::EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_iosLoader);
    // The loader is shared with other users of the file, so this presenter's listeners are taken
    // off as soon as its end is known.
    fr::stopAwaitingCourseFile(env, loader, presenterDataHandler(env, self));
    if (atomToBoolean(kit::get(env, Member::qxIOSLoader_LoadError, loader))) {
        tapestry::frame::frameTrace(
            env, u"ERROR: Could not load Presenter photo: " + presenterAttribute(env, self, u"id"));
        // A failure turns the photo off but still counts as loaded: a panel drawn from these flags
        // leaves the picture out, and nobody goes on waiting. Both flags are set before the event,
        // whose listeners read them.
        presenterSlots(self, env)->m_bPhotoEnabled = false;
        presenterSlots(self, env)->m_bPhotoLoaded = true;
        presenterPhotoDone(env, self);
        return;
    }
    Atom picture = fr::newCoursePicture(env, presenterPictureHandler(env, self));
    // Stored before decoding, because decoding may end inside the call below and
    // HandleImageLoadEvent takes the picture from this slot.
    kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_ldrImage, picture);
    fr::decodeCoursePicture(env, picture, loader);
}

// The last step of a successful load: prepares the decoded picture, records its shown size and
// reports it. Width and height must be in place before the event goes out.
void iosPresenterData_HandleImageLoadEvent(
    tapestry::EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom picture = kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_ldrImage);
    kit::call(env, api::Member::EventDispatcher_removeEventListener,
        kit::get(env, api::Member::Loader_contentLoaderInfo, picture), kit::textAtom(env, "complete"),
        presenterPictureHandler(env, self));
    // With both switched off the picture takes no mouse input, neither itself nor through its
    // content.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, picture, falseAtom);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, picture, falseAtom);
    double scale = presenterSlots(self, env)->m_nScale;
    // The scale is set before measuring, since width and height of a display object include it.
    kit::set(env, api::Member::DisplayObject_scaleX, picture, kit::num(env, scale));
    kit::set(env, api::Member::DisplayObject_scaleY, picture, kit::num(env, scale));
    int32_t width = doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_width, picture)));
    int32_t height = doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_height, picture)));
    presenterSlots(self, env)->m_nImageWidth = width;
    presenterSlots(self, env)->m_nImageHeight = height;
    // Set before the event is sent: the panel redraws inside that dispatch and leaves the picture
    // out while this is false.
    presenterSlots(self, env)->m_bPhotoLoaded = true;
    presenterPhotoDone(env, self);
}

// Takes the picture off the display list, unloads it and then ends the file loader. Each slot is
// set to null afterwards, so a second call finds nothing to do.
void iosPresenterData_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    Atom picture = kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_ldrImage);
    if (!kit::isNothing(picture)) {
        // The picture may be sitting in a panel, so it is removed from whatever parent it has now;
        // one that was not shown has none.
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, picture);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, picture);
        kit::call(env, api::Member::Loader_unload, picture);
        kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_ldrImage, nullObjectAtom);
    }
    Atom loader = kit::slotValue(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_iosLoader);
    if (!kit::isNothing(loader)) {
        kit::call(env, Member::qxIOSLoader_Destroy, loader);
        kit::storeCoerced(self, &kit::slots<iosPresenterDataInstanceSlots>(env, self)->m_iosLoader, nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
