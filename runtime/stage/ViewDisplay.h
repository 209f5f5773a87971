#pragma once

#include "runtime/player/PlayerStage.h"

namespace tapestry {

class View;

// The stage display of a player as its frame tick sees it: a repaint is the view's repaint entry
// (the stage's dirty rectangles drawn into the view's display and presented). The view is not owned
// and must outlive the display (or be detached from the player first).
class ViewDisplay final : public PlayerDisplay {
public:
    explicit ViewDisplay(View& view)
        : m_view(view)
    {
    }

    bool hasWindowHost() const override { return true; }
    void repaint() override;

private:
    View& m_view;
};

} // namespace tapestry
