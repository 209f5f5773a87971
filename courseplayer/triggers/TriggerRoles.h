#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The classes of the rooms above the trigger engine that the course controller, the action router
// and their helpers make or test objects of (bound by courseplayer/app).
enum class TriggerRole {
    // The engine's interfaces of what actions act on, and its stage object and sprite classes.
    StageObjectInterface,
    SlideObjectInterface,
    SlideBaseInterface,
    SlideLayerInterface,
    SlideInterface,
    SlideDrawInterface,
    StageObject,
    Sprite,
    // The stage object whose states a state condition asks for by "ContainsActionState" (any other
    // stage object answers "ContainsState").
    StateObject,
    // The slide base a display path is followed up to.
    SlideBase,
    // What the controller makes from the course data: scenes (handler, data), bank slides (handler,
    // data, draw), shared layers (handler, data, slide, slide), the window manager (handler,
    // windows), the spanning videos and the audio playlists manager (handler, data), quizzes and
    // the scoring (handler, parent, data), the font manager (handler, file), path libraries (data),
    // the asset loader (handler, slide map, entry id) and the web objects' manager (data folder,
    // package folder, handler).
    Scene,
    Slide,
    SlideLayer,
    WindowManager,
    SpanningVideos,
    AudioPlaylistsManager,
    Quiz,
    Scoring,
    FontManager,
    PathLib,
    AssetLoader,
    WebObjectManager,
    // The device store of a project's values (its static GetLocalStorage).
    LocalStorage,
    // The events the controller sends the player and the frame: the player event (type, data,
    // bubbles, cancelable) and the volume event (type, volume).
    PlayerEvent,
    VolumeEvent,
    // The interfaces of media, questions and quizzes, and the scrollable objects.
    MediaInterface,
    QuestionInterface,
    QuizInterface,
    ScrollableInterface,
    // The debug tools: the project explorer (its static OpenForCourse) and the debug window (title,
    // draggable).
    ProjectExplorer,
    DebugWindow,
    Count
};

} // namespace tapestry::course
