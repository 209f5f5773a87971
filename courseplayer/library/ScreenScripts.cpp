// The library screen's script: the tiles, pages and board, the switch, the screen and the empty view,
// then the details card's controls and the card, and the bulk importer.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosDownloadProgress.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosFavorite.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosLessonView.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosNoContent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosProjectThumb.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosRadioSlider.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosSpringBoard.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosSpringPage.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosViewToggle.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxBulkImporter.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/Scripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_iosLibraryScreen_init(Atom self, MethodEnv* env)
{
    using namespace ClassNumber;
    builtin::defineClasses(self, env,
        { iosProjectThumb, iosSpringPage, iosSpringBoard, iosViewToggle, iosCourseExplorer, iosNoContent,
            iosRadioSlider, iosFavorite, iosDownloadProgress, iosLessonView, qxBulkImporter });
}

} // namespace mvmplus::courseplayer::compiled
