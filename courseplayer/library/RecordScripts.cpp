// The course library records' script: the key/value stores, the course metadata and the version
// check, then the course records, the lesson manager and the library's two events.

#include "generated/courseplayer/library/Ids/iosCheckVersion.h"
#include "generated/courseplayer/library/Ids/iosDownloadLocal.h"
#include "generated/courseplayer/library/Ids/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosEvtSpringBoard.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Scripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_qxIOSLocalStorage_init(Atom self, MethodEnv* env)
{
    using namespace ClassNumber;
    builtin::defineClasses(self, env,
        { qxIOSLocalStorage, iosMetaData, iosCheckVersion, iosLessonData, iosLessonManager, iosEvtCourseExplorer,
            iosEvtSpringBoard, iosDownloadLocal });
}

} // namespace mvmplus::courseplayer::compiled
