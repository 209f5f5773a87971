// The frame's course pictures: the load manager hands out one loader per course file, shared by
// everyone who shows that file, so a loader may have ended or be under way already when asked.

#include "courseplayer/frame/PictureLoading.h"

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/library/LoaderSupport.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Slots/LoaderContext.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"

namespace tapestry::frame {

namespace api = mvmplus::api;
namespace Member = mvmplus::courseplayer::Member;

Atom courseFileLoader(MethodEnv* env, Atom fileName)
{
    // Without a registered load manager the call raises the VM's TypeError of a null receiver.
    return kit::call(
        env, Member::qxLoadManager_GetLoader, course::publishedLoadManager(env), fileName, mvmplus::falseAtom);
}

void releaseCourseFileLoader(MethodEnv* env, Atom loader)
{
    Atom manager = course::publishedLoadManager(env);
    if (!kit::isNothing(manager) && !kit::isNothing(loader))
        kit::call(env, Member::qxLoadManager_ReleaseLoader, manager, loader);
}

bool courseFileLoaded(MethodEnv* env, Atom loader)
{
    return mvmplus::atomToBoolean(kit::get(env, Member::qxIOSLoader_Loaded, loader));
}

void awaitCourseFile(MethodEnv* env, Atom loader, Atom listener)
{
    course::listen(env, loader, "ioError", listener);
    course::listen(env, loader, "complete", listener);
    if (!mvmplus::atomToBoolean(kit::get(env, Member::qxIOSLoader_Loading, loader)))
        kit::call(env, Member::qxIOSLoader_Load, loader);
}

void stopAwaitingCourseFile(MethodEnv* env, Atom loader, Atom listener)
{
    if (kit::isNothing(loader))
        return;
    course::unlisten(env, loader, "ioError", listener);
    course::unlisten(env, loader, "complete", listener);
}

Atom newCoursePicture(MethodEnv* env, Atom listener)
{
    Atom picture = kit::construct(env, api::Type::Loader);
    course::listen(env, kit::get(env, api::Member::Loader_contentLoaderInfo, picture), "complete", listener);
    return picture;
}

void decodeCoursePicture(MethodEnv* env, Atom picture, Atom fileLoader)
{
    Atom domain = kit::getStatic(env, api::Member::ApplicationDomain_static_currentDomain);
    Atom context = kit::construct(env, api::Type::LoaderContext, mvmplus::falseAtom, domain, mvmplus::nullObjectAtom);
    kit::slotsOf<api::LoaderContextInstanceSlots>(env, context)->allowCodeImport = false;
    kit::call(
        env, api::Member::Loader_loadBytes, picture, kit::get(env, Member::qxIOSLoader_ByteData, fileLoader), context);
}

} // namespace tapestry::frame
