// qxIOSPathUtils: the course player's two local folders and the resolution of a relative path
// below one of them. A path that could reach outside its folder resolves to no file.

#include "courseplayer/library/LoaderSupport.h"
#include "generated/courseplayer/library/Scripts.h"
#include "generated/courseplayer/library/Slots/qxIOSPathUtils.h"
#include "generated/courseplayer/library/qxIOSPathUtils.h"
#include "runtime/api/natives/FileReferenceObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;

namespace {

// A File for the joined path, or null when the path resolves to no file.
tapestry::FileReferenceObject* resolvedFile(MethodEnv* env, bool documents, String* path)
{
    std::optional<std::string> joined = tapestry::course::resolveIn(env, documents, path);
    if (!joined)
        return nullptr;
    Atom file = definition(env, "lumen.filesystem", "File");
    return objectOf<tapestry::FileReferenceObject>(constructClass(env, static_cast<ClassClosure*>(atomObject(file)),
        { stringAtom(tapestry::course::textFromUtf8(env, *joined)) }));
}

} // namespace

void qxIOSPathUtils_constructor(BaseObject*, MethodEnv*) { }

void qxIOSPathUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    qxIOSPathUtilsClassSlots* folders = classSlots<qxIOSPathUtilsClassSlots>(self);
    storeString(self, &folders->CacheFolder, newText(env, ""));
    storeString(self, &folders->DocumentsFolder, newText(env, ""));
}

tapestry::FileReferenceObject* qxIOSPathUtils_static_ResolveDocPath(ClassClosure*, String* path, MethodEnv* env)
{
    return resolvedFile(env, true, path);
}

tapestry::FileReferenceObject* qxIOSPathUtils_static_ResolveCachePath(ClassClosure*, String* path, MethodEnv* env)
{
    return resolvedFile(env, false, path);
}

} // namespace mvmplus::courseplayer::compiled
