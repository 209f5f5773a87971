// The frame's course pictures: the load manager hands out one loader per course file, shared by
// everyone who shows that file, so a loader may have ended or be under way already when asked.

#include "courseplayer/frame/PictureLoading.h"

#include "courseplayer/library/LoaderSupport.h"

namespace tapestry::frame {

namespace tr = triggers;

Atom courseFileLoader(MethodEnv* env, Atom fileName)
{
    // Without a registered load manager the call raises the VM's TypeError of a null receiver.
    return tr::callMethod(env, course::publishedLoadManager(env), "GetLoader", { fileName, mvmplus::falseAtom });
}

void releaseCourseFileLoader(MethodEnv* env, Atom loader)
{
    Atom manager = course::publishedLoadManager(env);
    if (!tr::isNothing(manager) && !tr::isNothing(loader))
        tr::callMethod(env, manager, "ReleaseLoader", { loader });
}

bool courseFileLoaded(MethodEnv* env, Atom loader) { return tr::flag(env, loader, "Loaded"); }

void awaitCourseFile(MethodEnv* env, Atom loader, Atom listener)
{
    course::listen(env, loader, "ioError", listener);
    course::listen(env, loader, "complete", listener);
    if (!tr::flag(env, loader, "Loading"))
        tr::callMethod(env, loader, "Load");
}

void stopAwaitingCourseFile(MethodEnv* env, Atom loader, Atom listener)
{
    if (tr::isNothing(loader))
        return;
    course::unlisten(env, loader, "ioError", listener);
    course::unlisten(env, loader, "complete", listener);
}

Atom newCoursePicture(MethodEnv* env, Atom listener)
{
    Atom picture = makeOf(env, "lumen.display", "Loader");
    course::listen(env, tr::getProperty(env, picture, "contentLoaderInfo"), "complete", listener);
    return picture;
}

void decodeCoursePicture(MethodEnv* env, Atom picture, Atom fileLoader)
{
    Atom domain = tr::getProperty(env, tr::definition(env, "lumen.system", "ApplicationDomain"), "currentDomain");
    Atom context
        = makeOf(env, "lumen.system", "LoaderContext", { mvmplus::falseAtom, domain, mvmplus::nullObjectAtom });
    tr::setProperty(env, context, "allowCodeImport", mvmplus::falseAtom);
    tr::callMethod(env, picture, "loadBytes", { tr::getProperty(env, fileLoader, "ByteData"), context });
}

} // namespace tapestry::frame
