/*
 * Enters the kind name "video" in the slide engine's stage-object factory, tying the data class
 * qdObjVideo to the class qxVideo that shows it.
 */
#include "courseplayer/media/MediaKinds.h"
#include "courseplayer/engine/slides/StageObjectKinds.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"

namespace tapestry::course {

void registerMediaKinds()
{
    namespace N = mvmplus::courseplayer::ClassNumber;
    tapestry::slides::registerStageObjectKinds(
        { { .name = u"video", .dataClass = N::qdObjVideo, .classes = { { {}, N::qxVideo } } } });
}

} // namespace tapestry::course
