// The course's composition root: which class of which room plays each role that a room below
// declares, and the rooms' stage-object kinds. Every role of every room is bound here, once.

#include "courseplayer/app/CourseRoot.h"
#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/controls/ControlKinds.h"
#include "courseplayer/controls/ControlsRoles.h"
#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/library/LibraryRoles.h"
#include "courseplayer/media/MediaKinds.h"
#include "courseplayer/model/ModelRoles.h"
#include "courseplayer/objects/ObjectKinds.h"
#include "courseplayer/objects/ObjectsRoles.h"
#include "courseplayer/triggers/ObjectFields.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "courseplayer/vector/VectorRoles.h"
#include "generated/courseplayer/controls/Ids/qxCollisionManager.h"
#include "generated/courseplayer/controls/Ids/qxDragPath.h"
#include "generated/courseplayer/controls/Ids/qxDragRotation.h"
#include "generated/courseplayer/controls/Ids/qxDropRow.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxTextLink.h"
#include "generated/courseplayer/debug/Ids/qxDebugWindow.h"
#include "generated/courseplayer/debug/Ids/qxProjectExplorer.h"
#include "generated/courseplayer/engine/Ids/qxIInteraction.h"
#include "generated/courseplayer/engine/Ids/qxIQuiz.h"
#include "generated/courseplayer/engine/Ids/qxISlide.h"
#include "generated/courseplayer/engine/Ids/qxISlideBase.h"
#include "generated/courseplayer/engine/Ids/qxISlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxISlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxISlideObject.h"
#include "generated/courseplayer/engine/Ids/qxIStageObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxVolumeEvent.h"
#include "generated/courseplayer/engine/Ids/qxWindowManager.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosEvent.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosFrameButton.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/library/Ids/qxAssetLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/media/Ids/qxAudio.h"
#include "generated/courseplayer/media/Ids/qxAudioPlaylistsManager.h"
#include "generated/courseplayer/media/Ids/qxCaptionManager.h"
#include "generated/courseplayer/media/Ids/qxIMedia.h"
#include "generated/courseplayer/media/Ids/qxPresenterVideo.h"
#include "generated/courseplayer/media/Ids/qxSpanningVideos.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/objects/Ids/qxIScrollable.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/objects/Ids/qxTextChildSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectMgr.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxScoring.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapLib.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFontManager.h"
#include "generated/courseplayer/vector/Ids/qxPathLib.h"

#include <mutex>

namespace tapestry::course {

namespace {

namespace N = mvmplus::courseplayer::ClassNumber;

// Each row in the binding functions below pairs a role on the left with a class number on the
// right, and the numbers come from the generated Ids headers included above. A new role therefore
// needs its row here and the Ids header of the class that plays it. The model room has the
// smallest table, one role played by the triggers room's qxUtils.
void bindModelRoles()
{
    ClassRoles<ModelRole>::bindAll({
        { ModelRole::Registry, N::qxUtils },
    });
}

// The engine's roles are filled by classes of the media, frame, quiz, debug, controls and objects
// rooms. Binding them here lets this file be the one that includes those rooms' Ids headers on the
// engine's behalf.
void bindEngineRoles()
{
    // The general Question role goes to qxInteraction, and the choice, matching, fill-in, numeric
    // and custom roles each go to a class of their own. Every right-hand side is just a class
    // number, so the compiler accepts two swapped rows; check a changed row by reading both names.
    ClassRoles<EngineRole>::bindAll({
        { EngineRole::StageVideoManager, N::qxStageVideoManager },
        { EngineRole::FrameUtils, N::iosUtils },
        { EngineRole::Frame, N::iosFrame },
        { EngineRole::FrameButton, N::iosFrameButton },
        { EngineRole::TinCanConfig, N::qxTinCanConfig },
        { EngineRole::TinCan, N::qxTinCan },
        { EngineRole::ZQSoapLib, N::qxZQSoapLib },
        { EngineRole::DebugWindow, N::qxDebugWindow },
        { EngineRole::Audio, N::qxAudio },
        { EngineRole::Video, N::qxVideo },
        { EngineRole::PresenterVideo, N::qxPresenterVideo },
        { EngineRole::CollisionManager, N::qxCollisionManager },
        { EngineRole::CaptionManager, N::qxCaptionManager },
        { EngineRole::Question, N::qxInteraction },
        { EngineRole::ChoiceQuestion, N::qxInteractionChoice },
        { EngineRole::MatchingQuestion, N::qxInteractionMatching },
        { EngineRole::FillinQuestion, N::qxInteractionFillin },
        { EngineRole::NumericQuestion, N::qxInteractionNumeric },
        { EngineRole::CustomQuestion, N::qxInteractionCustom },
        { EngineRole::Image, N::qxImage },
        { EngineRole::ObjectGroup, N::qxObjectGroup },
        { EngineRole::StateObject, N::qxStateObject },
        { EngineRole::ScrollArea, N::qxSmoothScrollArea },
        { EngineRole::DragPath, N::qxDragPath },
        { EngineRole::DragRotation, N::qxDragRotation },
        { EngineRole::DropRow, N::qxDropRow },
    });
}

// The trigger table lists interfaces and concrete classes as separate roles: SlideInterface is
// qxISlide while Slide is qxSlide, and QuizInterface is qxIQuiz while Quiz is qxQuiz. Keep the two
// apart when adding a row, because a class number of either sort fits in the same place.
void bindTriggerRoles()
{
    // StateObject and DebugWindow name the same classes as the engine's rows of those names. The
    // two tables are keyed by different enums, so a row in one does not stand in for the other,
    // and replacing such a class means changing both rows.
    ClassRoles<TriggerRole>::bindAll({
        { TriggerRole::StageObjectInterface, N::qxIStageObject },
        { TriggerRole::SlideObjectInterface, N::qxISlideObject },
        { TriggerRole::SlideBaseInterface, N::qxISlideBase },
        { TriggerRole::SlideLayerInterface, N::qxISlideLayer },
        { TriggerRole::SlideInterface, N::qxISlide },
        { TriggerRole::SlideDrawInterface, N::qxISlideDraw },
        { TriggerRole::StageObject, N::qxStageObject },
        { TriggerRole::StateObject, N::qxStateObject },
        { TriggerRole::Sprite, N::qxSprite },
        { TriggerRole::SlideBase, N::qxSlideBase },
        { TriggerRole::Scene, N::qxScene },
        { TriggerRole::Slide, N::qxSlide },
        { TriggerRole::SlideLayer, N::qxSlideLayer },
        { TriggerRole::WindowManager, N::qxWindowManager },
        { TriggerRole::SpanningVideos, N::qxSpanningVideos },
        { TriggerRole::AudioPlaylistsManager, N::qxAudioPlaylistsManager },
        { TriggerRole::Quiz, N::qxQuiz },
        { TriggerRole::Scoring, N::qxScoring },
        { TriggerRole::FontManager, N::qxFontManager },
        { TriggerRole::PathLib, N::qxPathLib },
        { TriggerRole::AssetLoader, N::qxAssetLoader },
        { TriggerRole::WebObjectManager, N::qxWebObjectMgr },
        { TriggerRole::LocalStorage, N::qxIOSLocalStorage },
        { TriggerRole::PlayerEvent, N::wgPlayerEvent },
        { TriggerRole::VolumeEvent, N::qxVolumeEvent },
        { TriggerRole::MediaInterface, N::qxIMedia },
        { TriggerRole::QuestionInterface, N::qxIInteraction },
        { TriggerRole::QuizInterface, N::qxIQuiz },
        { TriggerRole::ScrollableInterface, N::qxIScrollable },
        { TriggerRole::ProjectExplorer, N::qxProjectExplorer },
        { TriggerRole::DebugWindow, N::qxDebugWindow },
    });
}

// The engine object's bodies reach the fields of its display twin, the slide engine's object sprite.
void bindDisplayTwinFields()
{
    // The lambda captures nothing and finds the slots afresh from the environment and object
    // passed to it on each call. The slot layout, qxObjectSpriteInstanceSlots, is generated for
    // the engine room; naming it here lets the triggers room work with the fields through
    // objectFieldsIn instead. The object has to be one with that layout, since its atom is read as
    // an object sprite's slots.
    triggers::bindDisplayTwinFields([](mvmplus::MethodEnv* env, mvmplus::BaseObject* object) {
        return triggers::objectFieldsIn(
            object, kit::slotsOf<mvmplus::courseplayer::qxObjectSpriteInstanceSlots>(env, object->toAtom()));
    });
}

// All seven of the library's roles are played by classes of the frame room. FrameUtils recurs in
// the engine, objects and controls tables, bound to iosUtils in each of the four, so a replacement
// for that class has to be made in all of them.
void bindLibraryRoles()
{
    ClassRoles<LibraryRole>::bindAll({
        { LibraryRole::FrameFill, N::iosFill },
        { LibraryRole::FrameArt, N::iosArt },
        { LibraryRole::FrameText, N::iosText },
        { LibraryRole::FrameImage, N::iosImage },
        { LibraryRole::TouchScroll, N::iosTouchScroll },
        { LibraryRole::FrameEvent, N::iosEvent },
        { LibraryRole::FrameUtils, N::iosUtils },
    });
}

// The vector room draws on two others: qxShapeText comes from the objects room and qxSprite from
// the engine. The trigger table also binds a Sprite role to qxSprite, in a separate row.
void bindVectorRoles()
{
    ClassRoles<VectorRole>::bindAll({
        { VectorRole::ShapeText, N::qxShapeText },
        { VectorRole::Sprite, N::qxSprite },
    });
}

// Slide and StageObject are engine classes, while the vector shape, the text child sprite and the
// object group come from the objects room.
void bindAnimationRoles()
{
    ClassRoles<AnimationRole>::bindAll({
        { AnimationRole::Slide, N::qxSlide },
        { AnimationRole::StageObject, N::qxStageObject },
        { AnimationRole::VectorShape, N::qxVectorShape },
        { AnimationRole::TextChildSprite, N::qxTextChildSprite },
        { AnimationRole::ObjectGroup, N::qxObjectGroup },
    });
}

// The text link is a class of the controls room and the utilities belong to the frame room, so
// both roles reach outside the objects room.
void bindObjectsRoles()
{
    ClassRoles<ObjectsRole>::bindAll({
        { ObjectsRole::TextLink, N::qxTextLink },
        { ObjectsRole::FrameUtils, N::iosUtils },
    });
}

// These three rows cover the whole ControlsRole enum. Its last enumerator, Count, is not a role:
// FrameFill is 0, FrameArt 1 and FrameUtils 2, which makes Count 3. A new role goes before Count
// and gets a row here.
void bindControlsRoles()
{
    ClassRoles<ControlsRole>::bindAll({
        { ControlsRole::FrameFill, N::iosFill },
        { ControlsRole::FrameArt, N::iosArt },
        { ControlsRole::FrameUtils, N::iosUtils },
    });
}

} // namespace

void installCourseRoot()
{
    // The flag is a function static, so it is shared by every caller in the process. Installing
    // the library and asking for its record both come through here, and each load asks for the
    // record, so repeated calls are normal and return without binding again.
    static std::once_flag once;
    // A thread that arrives while the first call is still running waits until it finishes, so no
    // caller returns to a half-composed course. If a step throws, the flag stays unset and the
    // next call starts over from the first binding. None of the steps may call installCourseRoot
    // itself, because a nested call on the same flag would wait for itself.
    std::call_once(once, [] {
        // Roles and the display twin's fields are bound before any stage-object kind is
        // registered, so a kind is not put in the factory while the roles its classes may ask for
        // are still unbound. Keep a new room's bind call in this first group.
        bindModelRoles();
        bindEngineRoles();
        bindTriggerRoles();
        bindDisplayTwinFields();
        bindLibraryRoles();
        bindVectorRoles();
        bindAnimationRoles();
        bindObjectsRoles();
        bindControlsRoles();
        // The kinds come last, one call for each room that has them: objects, controls and media.
        // A room that gains its first kinds needs its own register call added here.
        registerObjectKinds();
        registerControlKinds();
        registerMediaKinds();
    });
}

} // namespace tapestry::course
