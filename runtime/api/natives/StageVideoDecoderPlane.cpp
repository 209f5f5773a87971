// The movie video decoders' side of the stage videos: their planes and the view's stage videos.
#include "runtime/api/natives/StageVideoDecoderPlane.h"

#include "runtime/display/MovieVideoDecoder.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/stage/View.h"

namespace tapestry {

namespace {

// Links a movie's video decoder to the stage videos of its node's view. The free functions walk
// from node to player to display to view, and a missing link gives null, an empty list or no
// action. A plane and its stage video point at each other: StageVideoObject::setPlane sets both
// sides, and the plane's destructor or the video's liveness flag ends the link.
View* stageVideoDecoderView(SObject* node)
{
    CorePlayer* player = node ? node->player() : nullptr;
    PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    return display ? display->stageView() : nullptr;
}

} // namespace

StageVideoDecoderPlane::~StageVideoDecoderPlane()
{
    // setPlane calls back into this plane (setShown, setBoundBy), which works because its members
    // still exist in the destructor's body.
    if (StageVideoObject* video = boundBy(); video && video->plane() == this)
        video->setPlane(nullptr);
}

void StageVideoDecoderPlane::setBoundBy(StageVideoObject* video)
{
    m_boundBy = video;
    // The shared flag outlives the video, so boundBy() gives null rather than a dangling pointer.
    m_boundAlive = video ? video->liveness() : nullptr;
}

DecoderStageVideo* findDecoderStageVideo(SObject* node)
{
    View* view = stageVideoDecoderView(node);
    if (!view)
        return nullptr;
    for (StageVideoEntry* entry : view->stageVideos())
        if (entry && entry->stageVideoNode() == node)
            if (auto* video = dynamic_cast<StageVideoObject*>(entry))
                return video;
    return nullptr;
}

std::vector<DecoderStageVideo*> listDecoderStageVideos(SObject* node)
{
    std::vector<DecoderStageVideo*> videos;
    if (View* view = stageVideoDecoderView(node))
        for (StageVideoEntry* entry : view->stageVideos())
            if (auto* video = dynamic_cast<StageVideoObject*>(entry))
                videos.push_back(video);
    return videos;
}

std::unique_ptr<DecoderVideoPlane> makeDecoderStagePlane(SObject* node)
{
    View* view = stageVideoDecoderView(node);
    if (!view || !view->displayContext())
        return nullptr;
    CTGlobals* globals = CTGlobals::instance();
    // Without an initialised CTGlobals the plane is made with a null pool.
    BackgroundThreadManager* pool = globals && globals->isInitialised() ? &globals->backgroundThreads() : nullptr;
    return std::make_unique<StageVideoDecoderPlane>(view, pool);
}

void redrawDecoderStageView(SObject* node)
{
    if (View* view = stageVideoDecoderView(node))
        view->invalidate(true);
}

} // namespace tapestry
