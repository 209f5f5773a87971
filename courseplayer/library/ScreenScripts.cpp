// The library screen's script: the tiles, pages and board, the switch, the screen and the empty view,
// then the details card's controls and the card, and the bulk importer.

#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosDownloadProgress.h"
#include "generated/courseplayer/library/Ids/iosFavorite.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "generated/courseplayer/library/Ids/iosNoContent.h"
#include "generated/courseplayer/library/Ids/iosProjectThumb.h"
#include "generated/courseplayer/library/Ids/iosRadioSlider.h"
#include "generated/courseplayer/library/Ids/iosSpringBoard.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/iosViewToggle.h"
#include "generated/courseplayer/library/Ids/qxBulkImporter.h"
#include "generated/courseplayer/library/Scripts.h"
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
