#pragma once

#include "runtime/display/StageRenderer.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterHost.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/stage/StageTimelineHost.h"

#include <memory>

namespace tapestry {

class CorePlayer;
class ScriptPlayer;

// The display of a native window after the first: a display list of its own, made as the main
// stage's is (its root node showing the list's stage character, drawn by the stage renderer on a
// white background), bound to a new root movie of the player (empty until something plays on it; its
// timeline would draw under the list's root) and registered with the player's display-list manager
// while it lives. The platform window that shows it gives the list its display context and paints
// it. Going, it takes the nodes off its root (script may still hold them) and leaves the manager.
// The player outlives the display. Main thread only.
class WindowDisplay final : public PlayerDisplay {
public:
    explicit WindowDisplay(CorePlayer& player);
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    DisplayList* displayList() const override { return &m_displayList; }
    ScriptPlayer& rootMovie() const { return *m_rootMovie; }
    // Shown once a platform window gave the list its display context.
    bool hasWindowHost() const override { return m_displayList.displayContext() != nullptr; }
    // Paints the list's dirty areas into its display context (nothing without one).
    void repaint() override;

private:
    CorePlayer& m_player;
    PlayerRasterHost m_rasterHost;
    StageRenderer m_renderer;
    std::unique_ptr<ScriptPlayer> m_rootMovie;
    mutable DisplayList m_displayList;
    StageTimelineHost m_timelineHost;
};

} // namespace tapestry
