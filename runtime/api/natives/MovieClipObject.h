#pragma once

#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus {
class ArrayObject;
}
namespace mvmplus::api::generated {
class SceneObject;
}

namespace tapestry {

class ScriptThread;
struct SceneData;

// The native part of lumen.display::MovieClip: navigation of the timeline (ScriptThread) that the
// clip's node points to. Scripts count frames from 1 inside a scene; the timeline counts them from 0
// over all scenes. A goto asked for while one of the clip's frame scripts runs waits until the player
// applies it after the frame's scripts (applyPendingGoto); the last such goto wins.
class MovieClipObject : public SpriteObject {
public:
    MovieClipObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~MovieClipObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static MovieClipObject* fromAtom(mvmplus::Atom atom);

    // The node's timeline (a loaded movie's root: that movie's main timeline), or null.
    ScriptThread* timeline() const;

    // ---- the natives ----
    void play();
    void stop();
    // frame: a 1-based frame number of the scene (a number or a string of a whole number) or a label;
    // scene: a scene name or null (the current scene). ArgumentError 2108 or 2109 when not found.
    void gotoFrame(mvmplus::Atom frame, mvmplus::String* scene, bool andPlay);
    // Goes to the frame index (0-based, over all scenes), stopped or playing; deferred inside a frame
    // script.
    void gotoIndex(int32_t target, bool andPlay);
    void nextFrame();
    void prevFrame();
    void nextScene();
    void prevScene();
    int32_t currentFrame() const;
    int32_t totalFrames() const;
    int32_t framesLoaded() const;
    bool isPlaying() const;
    // The label of the current frame or of the last frame before it that has one, or null.
    mvmplus::String* currentLabel();
    // The label placed exactly on the current frame, or null.
    mvmplus::String* currentFrameLabel();
    // A new Scene of the current scene (null without one) and a new Array of Scenes of all scenes;
    // without a scene table the timeline is one scene with an empty name and its tags' labels.
    mvmplus::api::generated::SceneObject* currentScene();
    mvmplus::ArrayObject* allScenes();
    // (frame, function) pairs; ArgumentError 2001 for fewer than two or an odd count.
    void addFrameScript(const mvmplus::Atom* pairs, uint32_t count);

    // ---- the frame-script operations of the player ----
    bool hasFrameScript() override;
    mvmplus::BaseObject* frameScriptFor(int32_t frame) override;
    // Calls the frame's script; an exception stops the clip and is reported as uncaught.
    void runFrameScript(int32_t frame) override;
    void applyPendingGoto() override;

    bool inFrameScript() const { return m_inFrameScript; }
    int32_t pendingFrame() const { return m_pendingFrame; }

private:
    const SceneData* scenes() const;
    // The index of the scene holding the current frame; -1 without scenes.
    int32_t currentSceneIndex() const;
    // The first frame index of the scene named (ArgumentError 2108 when there is none) or, for null,
    // of the current scene; sceneIndex is the scene's index (-1 without a scene table).
    int32_t sceneBase(mvmplus::String* scene, int32_t& sceneIndex);
    int32_t labelTarget(mvmplus::String* label, int32_t base, int32_t sceneIndex);
    // A new Scene of the scene index (-1 without a scene table: the whole timeline), or null.
    mvmplus::api::generated::SceneObject* newScene(int32_t sceneIndex);
    // Seeks the timeline, then lets the player run the frame's queued actions at once (content of
    // version 10 and later).
    void seek(int32_t target, bool andPlay);
    mvmplus::String* newString(const char* text) const;
    mvmplus::String* newString(std::string_view text) const;

    // Frame scripts by frame index (an Array made on first use; negative frames are never run).
    tbgc::GCMember<mvmplus::BaseObject> m_frameScripts;
    int32_t m_pendingFrame = -1;
    bool m_playing = false;
    bool m_pendingPlay = false;
    bool m_inFrameScript = false;
};

class MovieClipClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

// The construction check of the display classes only the timeline makes (MorphShape, StaticText):
// without a node it parked on the VM core, ArgumentError 2012 as the refusing creator raises it.
void requireTimelineNode(mvmplus::ClassClosure* cls);

// lumen.display::MorphShape: made only for the node the timeline prepared for it.
class MorphShapeObject final : public DisplayObject {
public:
    using DisplayObject::DisplayObject;
};

class MorphShapeClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
