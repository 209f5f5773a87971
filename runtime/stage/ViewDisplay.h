#pragma once

#include "runtime/player/PlayerStage.h"

namespace tapestry {

class Stage;
class View;

// The stage display of a player as its frame tick sees it: a repaint is the view's repaint entry
// (the stage's dirty rectangles drawn into the view's display and presented); the bitmap cache it
// ages, trims and releases is the stage's (when given). The view is not owned
// and must outlive the display (or be detached from the player first).
class ViewDisplay final : public PlayerDisplay {
public:
    // A display of the stage's view fits the stage (when given) at each resize of the window.
    explicit ViewDisplay(View& view, Stage* stage = nullptr)
        : m_view(view)
        , m_stage(stage)
    {
    }

    bool hasWindowHost() const override { return true; }
    void repaint() override;
    DisplayList* displayList() const override;
    bool rendersOnGpu() const override;
    void frameTick() override;
    void resizeToView(int32_t kind) override;
    void setRedrawRegionColor(uint32_t argb, bool erase) override;
    void releaseCaches() override;
    void trimBitmapCache() override;
    void ageBitmapCache() override;
    // The window's part of a reset of the player's movies: its stage videos are released.
    void resetForNewMovies() override;
    // One plane: the view's system-player plane.
    int32_t stageVideoPlaneCount() const override { return 1; }
    View* stageView() const override { return &m_view; }
    const LumenKey* currentKey() const override;

private:
    View& m_view;
    Stage* m_stage;
};

} // namespace tapestry
