#pragma once

#include "platform/ios/runtime/PlayerRasterHost.h"
#include "platform/ios/runtime/StageTimelineHost.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/display/StageRenderer.h"

#include <memory>

namespace tapestry {

class CTPlayer;
class PixelBuffer;
class ScriptPlayer;
class ScriptPlayerMovie;
class View;

// The stage of the player's initial window: its display list (drawn by the stage renderer, on a
// white background until the root movie colours it), the window host (View) that paints it into the
// window's display, and the root movie's place on it. Making a stage installs the renderers of text
// and video once per process. Attaching the root movie makes its main timeline draw into the stage's
// root node and hands the player the movie and the display its frame tick steps and repaints. The
// player outlives the stage. Main thread only.
class CTPlayerStage {
public:
    // The stage is drawn at a supersample factor of 1 << kSupersampleShift.
    static constexpr int32_t kSupersampleShift = 2;

    explicit CTPlayerStage(CTPlayer& player);
    // Detaches the root movie first when it is still attached.
    ~CTPlayerStage();
    CTPlayerStage(const CTPlayerStage&) = delete;
    CTPlayerStage& operator=(const CTPlayerStage&) = delete;

    DisplayList& displayList() { return m_displayList; }
    View& view() { return *m_view; }

    // Before the movie's data arrives: its timelines draw onto this stage and the player plays it.
    void attachRootMovie(ScriptPlayer& movie);
    // The root movie's steps so far (0 without one).
    int32_t rootMovieSteps() const;
    bool hasRootMovie() const { return m_rootMovie != nullptr; }
    // Once its header is read: the stage view takes the movie's size and the stage matrix maps the
    // movie onto the view's pixels.
    void fitToView();
    // Takes the movie off the stage: the player forgets movie and display, the stage's nodes are
    // removed and the movie no longer reaches the stage.
    void detachRootMovie();
    // Paints whatever is dirty into the view's display (made first when there is none): the pixels
    // of the stage as the window shows them, or null when the view has no display.
    PixelBuffer* paintNow();

private:
    CTPlayer& m_player;
    PlayerRasterHost m_rasterHost;
    DisplayList m_displayList;
    StageRenderer m_renderer;
    StageTimelineHost m_timelineHost;
    std::unique_ptr<View> m_view;
    ScriptPlayer* m_rootMovie = nullptr;
    // Owned by the player while attached.
    ScriptPlayerMovie* m_rootPlayerMovie = nullptr;
};

} // namespace tapestry
