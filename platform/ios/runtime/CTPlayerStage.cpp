/*
 * Joins one display list, its view and at most one root movie, and lends them to the player.
 * Construction registers the display list and a refit callback with the player. Attaching gives
 * the player a display and a movie wrapper to own, while plain pointers to the movie and the
 * wrapper stay here. Detaching undoes those links, and both a new attach and the destructor go
 * through it.
 */
#include "platform/ios/runtime/CTPlayerStage.h"

#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/view/View.h"
#include "platform/ios/view/ViewDisplay.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/render/display/DisplayTreeMaintenance.h"
#include "runtime/render/gpu/DisplayContext.h"

namespace tapestry {

namespace {

// White, until the root movie sets its background colour.
constexpr int32_t kDefaultBackground = static_cast<int32_t>(0xFFFFFFFFu);

} // namespace

CTPlayerStage::CTPlayerStage(CTPlayer& player)
    : m_player(player)
    , m_rasterHost(player)
    , m_displayList(&player, &m_rasterHost)
    , m_timelineHost(m_displayList)
    , m_view(std::make_unique<View>(&player, &m_displayList))
{
    StageRenderer::installRendererHooks();
    m_displayList.setRenderer(&m_renderer);
    m_displayList.setBackgroundColor(kDefaultBackground, -1);
    m_player.setWindowDisplayList(&m_displayList);
    m_player.setResizeToView([this] { fitToView(); });
}

CTPlayerStage::~CTPlayerStage()
{
    detachRootMovie();
    // The refit callback captures this stage, so it must be gone from the player before the stage
    // is.
    m_player.setResizeToView(nullptr);
    // Another stage may have registered its own display list since, and that one must stay.
    if (m_player.windowDisplayList() == &m_displayList)
        m_player.setWindowDisplayList(nullptr);
    // The view releases its display while the display list is still there.
    m_view.reset();
}

void CTPlayerStage::attachRootMovie(ScriptPlayer& movie)
{
    // A second movie replaces the first; without one attached this does nothing.
    detachRootMovie();
    m_rootMovie = &movie;
    movie.setHost(&m_timelineHost);
    auto playerMovie = std::make_unique<ScriptPlayerMovie>(movie);
    // The plain pointer is taken before the move below empties the unique_ptr.
    m_rootPlayerMovie = playerMovie.get();
    m_player.attachStage(std::make_unique<ViewDisplay>(*m_view), std::move(playerMovie));
    m_player.setReadyToPlay(true);
}

int32_t CTPlayerStage::rootMovieSteps() const { return m_rootPlayerMovie ? m_rootPlayerMovie->stepsRun() : 0; }

void CTPlayerStage::fitToView()
{
    // Before the header is parsed there is no frame to fit, so the old matrix stays.
    if (!m_rootMovie || !m_rootMovie->headerParsed())
        return;
    const SRECT& frame = m_rootMovie->frameRect();
    // The frame is in twips, 20 to a pixel: xmin 0 and xmax 11000 give a width of 550. The
    // division drops any fraction.
    m_player.setStageContentSize((frame.xmax - frame.xmin) / 20, (frame.ymax - frame.ymin) / 20);
    int32_t width = 0;
    int32_t height = 0;
    m_player.getViewSizeInPixels(width, height);
    m_displayList.updateStageMatrix(
        frame, SRECT { 0, width, 0, height }, kSupersampleShift, m_displayList.scaleModeFlags());
}

void CTPlayerStage::detachRootMovie()
{
    if (!m_rootMovie)
        return;
    // The player is only cleared while it still plays this stage's wrapper; a movie attached by
    // someone else is left running.
    if (m_rootPlayerMovie && m_player.rootMovie() == m_rootPlayerMovie) {
        m_player.setReadyToPlay(false);
        m_player.attachStage(nullptr, nullptr);
    }
    // The player owned the wrapper, so the pointer may dangle from here on.
    m_rootPlayerMovie = nullptr;
    if (SObject* root = m_displayList.getRoot())
        DisplayTreeMaintenance::removeAllChildren(root, nullptr, true);
    if (m_rootMovie->rootObject() == m_displayList.getRoot())
        m_rootMovie->setRootObject(nullptr);
    m_rootMovie->setHost(nullptr);
    m_rootMovie = nullptr;
}

PixelBuffer* CTPlayerStage::paintNow()
{
    // Painting comes first because it makes a missing display; the context asked for earlier could
    // be null.
    m_view->paintRect(nullptr, true);
    DisplayContext* context = m_view->displayContext();
    return context ? context->screenPixels() : nullptr;
}

} // namespace tapestry
