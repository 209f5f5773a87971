// The course file road's script: it defines the error dialog, the local-folder, file-stream, file-loader and
// load-manager classes, then the data loaders the slide asset preloading and the native extension's wrappers, bases
// before the classes that extend them.

#include "generated/courseplayer/library/Ids/IZORUtils.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/qxAssetLoader.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/Ids/qxGZLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSlideAsset.h"
#include "generated/courseplayer/library/Ids/qxSlideAssets.h"
#include "generated/courseplayer/library/Ids/qxSwfDataLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/library/Scripts.h"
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
