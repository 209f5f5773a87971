/*
 * Gives an extra window its own display list and root movie, joined to the player on construction
 * and taken apart in roughly the reverse order on destruction; painting waits until the list has a
 * display context.
 */
#include "runtime/stage/WindowDisplay.h"

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/stage/Stage.h"

namespace tapestry {

WindowDisplay::WindowDisplay(CorePlayer& player)
    : m_player(player)
    , m_rasterHost(player)
    , m_rootMovie(std::make_unique<ScriptPlayer>(&player))
    , m_displayList(&player, &m_rasterHost)
    , m_timelineHost(m_displayList, player)
{
    m_displayList.setRenderer(&m_renderer);
    m_displayList.setBackgroundColor(Stage::kDefaultBackground, -1);
    m_rootMovie->setDisplayList(&m_displayList);
    m_rootMovie->setHost(&m_timelineHost);
    m_displayList.initRootMovie(m_rootMovie.get());
    player.displayListManager().add(&m_displayList);
}

WindowDisplay::~WindowDisplay()
{
    // The list leaves the manager first, so the manager no longer holds it while its tree is taken
    // down.
    m_player.displayListManager().remove(&m_displayList);
    Stage::takeDownStageTree(m_displayList);
    m_displayList.initRootMovie(nullptr);
    m_rootMovie->setHost(nullptr);
    m_rootMovie->setDisplayList(nullptr);
}

void WindowDisplay::repaint()
{
    if (m_displayList.displayContext())
        m_displayList.paint();
}

} // namespace tapestry
