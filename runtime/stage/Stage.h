#pragma once

#include "runtime/display/StageRenderer.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/ClassicMovieLoads.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterHost.h"
#include "runtime/movie/StageHost.h"
#include "runtime/stage/RootMovieFile.h"
#include "runtime/stage/StageTimelineHost.h"

#include <functional>
#include <memory>

namespace tapestry {

class CorePlayer;
class FrameClock;
class GLPlatformSurface;
struct LumenKey;
class PixelBuffer;
class ScriptPlayer;
class ScriptPlayerMovie;
class StageClient;
class View;
struct GestureEventData;
struct TouchEventData;

// What the shell gives the stage it shows: the client that shows the stage's frames and the clock
// of the display they are shown on. Both outlive the stage.
struct StageShell {
    StageClient& client;
    FrameClock& clock;
};

// The stage of a player's window: its display list (drawn by the stage renderer, on a white
// background until the root movie colours it; registered with the player's display-list manager
// while the stage lives), the raster host, the window host (View) that paints
// it into the window's display, and the root movie's place on it. Making a stage installs the
// renderers of text and video once per process. Attaching the root movie makes its main timeline
// draw into the stage's root node and hands the player the movie and the display its frame tick
// steps and repaints. The stage ticks on its shell's clock: each tick is the player's frame tick,
// then the present of the finished frame to the shell's client. The player and the shell outlive
// the stage. Main thread only.
class Stage {
public:
    // The stage is drawn at a supersample factor of 1 << kSupersampleShift.
    static constexpr int32_t kSupersampleShift = 2;
    // The stage's colour until the root movie sets its background: white.
    static constexpr int32_t kDefaultBackground = static_cast<int32_t>(0xFFFFFFFFu);

    Stage(CorePlayer& player, const StageShell& shell);
    // Detaches the root movie first when it is still attached.
    virtual ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    CorePlayer& player() const { return m_player; }
    DisplayList& displayList() { return m_displayList; }
    // The player's bitmap cache: the stage display list's surface bitmaps are registered with it; the
    // frame tick ages it and memory pressure trims it.
    BitmapCache& bitmapCache() { return m_bitmapCache; }
    View& view() { return *m_view; }

    // Plays the opened root movie on the stage: attaches it, delivers the file's data to it (as the
    // main movie of the given version) and fits the stage to the view. Ok when its header was read.
    RootMovieStatus playRootMovie(ScriptPlayer& movie, RootMovieFile& file, int32_t version);
    // Before the movie's data arrives: its timelines draw onto this stage and the player plays it.
    void attachRootMovie(ScriptPlayer& movie);
    // Once the attached root movie's load has ended: the script objects of its first frame are made
    // (its frame scripts run) and the stage is fitted to the view.
    void rootMovieLoaded();
    // The root movie's steps so far (0 without one); once the player has unloaded it (an aborted
    // movie), the steps it had run.
    int32_t rootMovieSteps() const;
    bool hasRootMovie() const { return m_rootMovie != nullptr; }
    // Once its header is read: the view takes the movie's size and the stage matrix maps the movie
    // onto the view's pixels.
    void fitToView();
    // Fits the stage to the window after any change of its size: the stage size (onResize), then the
    // stage matrix, then the native views over the stage (web views) are placed for the new layout;
    // kind 1 also repaints the window at once, kind 2 invalidates all of it.
    void resizeToView(int32_t kind);
    // The stage size in pixels: the movie's own size for content above version 8 unless the stage
    // does not scale; otherwise the window's size, and a new size (or the first) sends "resize" to
    // the stage's script object, except while the player resets its movies.
    void onResize();
    int32_t stageWidth() const { return m_stageWidth; }
    int32_t stageHeight() const { return m_stageHeight; }
    // Takes the movie off the stage: the player forgets movie and display, the stage's nodes are
    // removed and the movie no longer reaches the stage.
    void detachRootMovie();
    // The nodes below the list's root let go of their render objects and host timelines, and are
    // removed (script may still hold them).
    static void takeDownStageTree(DisplayList& list);
    // Paints all of the stage into the view's display (made first when there is none), so nothing is
    // left waiting for the next tick's paint: the pixels of the stage as the display holds them, or
    // null when the view has no display.
    PixelBuffer* paintNow();
    // Paints all of the stage now and finishes the frame as the window shows it (what a GL display
    // presents, read back; the video planes under the stage, the native views over it): the frame,
    // or null when the view has no display.
    PixelBuffer* finishedFrame();
    // Hands the client the finished frame with the rectangles painted since the last present (all of
    // it after requestFullPresent, or when the frame was composed or read back); nothing without a
    // display, when nothing was painted, or for a GL display that presents on the screen itself, so
    // an unchanged stage costs the shell nothing.
    void present();
    // The shell lost what it showed (its window was resized or made again): the next present hands
    // over every pixel.
    void requestFullPresent() { m_fullPresentRequested = true; }

    // ---- Input ----
    // The window's input reaches the stage one raw event at a time (a touch, a key, typed text, a
    // timer of the shell's touch tracking): input opens the player's entry bracket once for the event
    // and runs the shell's delivery, whose calls of the entries below hand the event's parts to the
    // view, in the view's pixels. False when the bracket did not open or an abort ended the delivery.
    bool input(const std::function<void()>& deliver);
    // Whether a delivery of input runs now (the entries take input only then).
    bool inInput() const { return m_inputDepth > 0; }
    // The entries answer whether the view was given the input (a test's stage may take the input
    // itself).
    enum class Mouse : int32_t { Down = 0, Up = 1, Move = 2 };
    // Only while touches map to the mouse: a press is a forced move to the point, then the press.
    // Points are truncated toward zero.
    virtual bool mouseEvent(Mouse kind, float x, float y);
    // Whether or not touches map to the mouse.
    virtual bool doubleClick(float x, float y);
    // Only in touch-point input mode.
    virtual bool touchEvent(const TouchEventData& sample);
    // Only in gesture input mode; an update or an end continues the gesture its begin found.
    virtual bool gestureEvent(GestureEventData& record);
    // A key going down (a special key is pressed with it) or up; a typed character's press.
    virtual bool keyEvent(const LumenKey& key, bool down);
    virtual bool keyPress(const LumenKey& key);

private:
    // One tick of the clock: the player's frame tick, then the present; native views whose look
    // changed show with the whole frame.
    void tick();
    // The frame of the display's pixels as the window shows it: for a GL display what its surface
    // read back at its last present (null on the screen, where it showed itself); whole when it is not
    // the display's own buffer.
    PixelBuffer* windowFrame(PixelBuffer* painted, bool& whole);
    // What the GL surface read back at its last present, as pixels; null when it has none.
    PixelBuffer* readBackFrame(GLPlatformSurface& surface);
    // The frame with the view's video planes composed under it and the client's native views drawn
    // over it (a copy, so that the display keeps its own pixels), or the frame itself while neither
    // shows.
    PixelBuffer* withNativeViews(PixelBuffer* frame);
    // Presents all of the frame.
    void presentWhole(PixelBuffer& frame);

    // What the stage's display list asks of the view: buttons change state once the view has a client.
    class DisplayHost final : public StageHost {
    public:
        explicit DisplayHost(const Stage& stage)
            : m_stage(stage)
        {
        }
        bool hasViewClient() override;
        void updateCursor() override;
        void textFocusChanged(SObject* field) override;
        bool supportsSoftKeyboard() override;
        bool requestSoftKeyboard() override;
        NativeTextInput* nativeTextInput() override;
        bool textEntryState(bool& input) override;
        void setTextEntryState(bool input) override;
        bool viewSize(int32_t& width, int32_t& height) override;
        double screenScale() override;
        void startDrag(SObject& node, int32_t touchPoint, bool lockCenter, bool hasBounds, int32_t left, int32_t top,
            int32_t right, int32_t bottom) override;
        void stopDrag(int32_t touchPoint) override;

    private:
        const Stage& m_stage;
    };

    CorePlayer& m_player;
    StageClient& m_client;
    FrameClock& m_clock;
    uint64_t m_tickSubscription = 0;
    PlayerRasterHost m_rasterHost;
    DisplayHost m_displayHost { *this };
    // Before the display list, whose surface bitmaps leave it when they go.
    BitmapCache m_bitmapCache;
    DisplayList m_displayList;
    StageRenderer m_renderer;
    StageTimelineHost m_timelineHost;
    // The movies the older model's scripts load into levels and clips of the stage; after the display
    // list, so that they leave it before it goes.
    ClassicMovieLoads m_classicLoads { m_player };
    std::unique_ptr<View> m_view;
    ScriptPlayer* m_rootMovie = nullptr;
    // Owned by the player while attached: read only while the player still holds it.
    ScriptPlayerMovie* m_rootPlayerMovie = nullptr;
    mutable int32_t m_rootStepsSeen = 0;
    // The frame as composed for the client, and as a GL display read it back.
    std::unique_ptr<PixelBuffer> m_composed;
    std::unique_ptr<PixelBuffer> m_readBack;
    bool m_fullPresentRequested = false;
    int32_t m_inputDepth = 0;
    int32_t m_stageWidth = 0;
    int32_t m_stageHeight = 0;
};

} // namespace tapestry
