// The course file road's script: it defines the error dialog, the local-folder, file-stream, file-loader and
// load-manager classes, then the data loaders the slide asset preloading and the native extension's wrappers, bases
// before the classes that extend them.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/IZORUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/ZORUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosError.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAssetLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxDataLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxFileStream.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxGZLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxILoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIOSLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxImageLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxLoadManager.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSlideAsset.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSlideAssets.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSwfDataLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSwfLoader.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/Scripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_iosError_init(Atom self, MethodEnv* env)
{
    using namespace ClassNumber;
    builtin::defineClasses(self, env,
        { iosError, qxIOSPathUtils, qxFileStream, qxIOSLoader, qxLoadManager, qxILoader, qxLoader, qxGZLoader,
            qxSwfLoader, qxSwfDataLoader, qxImageLoader, qxDataLoader, qxSlideAsset, qxSlideAssets, qxAssetLoader,
            IZORUtils, ZOREvtUtils, ZORUtils });
}

} // namespace mvmplus::courseplayer::compiled
