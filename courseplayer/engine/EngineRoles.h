#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The classes of the rooms above the slide engine that its root, slides and stage objects make or
// test objects of (bound by courseplayer/app).
enum class EngineRole {
    // The root's pieces. The stage video manager (root, pad flag), published as "StageManager".
    StageVideoManager,
    // The frame's static utilities ("Retina"), the frame made by the course start (no arguments)
    // and the frame's button the diagnostic buttons are (one argument: null).
    FrameUtils,
    Frame,
    FrameButton,
    // The xAPI configuration (course id, endpoint), the xAPI client (root, configuration) and the
    // online quiz service's client (path, base URL).
    TinCanConfig,
    TinCan,
    ZQSoapLib,
    // The debug window: its statics ("Path", "DebugURL") and the window (title, draggable).
    DebugWindow,

    // The slide's pieces. A slide's, layer's or the course's audio (handler, owner, data, owner),
    // the video object and the presenter video (handler, container, data, slide base).
    Audio,
    Video,
    PresenterVideo,
    // The slide's collision manager (slide) and caption manager (handler, slide).
    CollisionManager,
    CaptionManager,
    // The questions: every question is a Question; a question definition of a type makes one of
    // the five kinds (handler, definition, slide).
    Question,
    ChoiceQuestion,
    MatchingQuestion,
    FillinQuestion,
    NumericQuestion,
    CustomQuestion,

    // The stage objects' containers and helpers the stage object base treats apart: the picture
    // (its zoom image), the group and the state object (fly-ins and drags inside them), the scroll
    // area, the drag path and the drag rotation (object, data) and the drop row (no arguments).
    Image,
    ObjectGroup,
    StateObject,
    ScrollArea,
    DragPath,
    DragRotation,
    DropRow,
    Count
};

} // namespace tapestry::course
