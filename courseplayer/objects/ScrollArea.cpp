// qxScrollArea: a sprite that shows a content container clipped to its own size and, while the
// content is taller than the area, a 20-pixel scroll bar at its right edge; the wheel scrolls it.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/qxScrollArea.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace scrollareaparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
using tapestry::SpriteObject;

constexpr int32_t kBarWidth = 20;

// The container shows the band of the content from the position down, narrower by the bar while
// the content is taller than the area.
void clipContainer(MethodEnv* env, BaseObject* self, double position)
{
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    bool scrolls = h < so::intField(env, self, "m_nContentHeight");
    rt::setProperty(env, rt::field(env, self, "m_spObjectContainer"), "scrollRect",
        sc::newRectangle(env, 0, position, scrolls ? w - kBarWidth : w, h));
}

constexpr sc::ScrollFamily kFamily { kBarWidth, false, false, false, clipContainer };

constexpr const char* kParts[] = { "m_spScrollBg", "m_spThumb", "m_spUp", "m_spDown" };

const sc::DefaultColour kDefaultColours[] = {
    { "scroll_track_stroke", sc::solid(0xC4C2C2) },
    { "scroll_thumb_stroke", sc::solid(0xBAB8B8) },
    { "scroll_button_bg", sc::gradient(0xE1E1E1, 1, 0, 0xCCCCCC, 1, 255) },
    { "scroll_highlight1", sc::solid(0xDBD9DA) },
    { "scroll_highlight2", sc::solid(0xCDCDCD) },
    { "scroll_button_shadow", sc::solid(0xA4A4A4) },
    { "scroll_button_icon", sc::solid(0xFFFFFF) },
    { "scroll_thumb_bg", sc::gradient(0xE2E2E2, 1, 0, 0xCBCBCB, 1, 255) },
    { "scroll_track_bg", sc::gradient(0xCFCFCF, 1, 0, 0xE9E9E9, 1, 128, 0xE0ECF6, 1, 255) },
    { "scroll_button_stroke", sc::solid(0xBAB8B8) },
};

} // namespace scrollareaparts

} // namespace

void qxScrollArea_classInit(ClassClosure*, MethodEnv*) { }

void qxScrollArea_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ap = scrollareaparts;
    namespace rt = tapestry::triggers;
    namespace sc = tapestry::scrolling;
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});
    for (const char* part : ap::kParts)
        rt::setField(env, self, part, sc::newSprite(env));
    rt::setField(env, self, "m_tPress", sc::newRepeatTimer(env));
    tapestry::scrolling::makeArrows(env, self, ap::kBarWidth);
    Atom container = sc::newSprite(env);
    rt::setField(env, self, "m_spObjectContainer", container);
    rt::callMethod(env, self->toAtom(), "addChild", { container });
    tapestry::scrolling::listenToParts(env, self);
    rt::setProperty(env, self->toAtom(), "mouseEnabled", trueAtom);
    tapestry::stageobjects::listenOn(env, self, self->toAtom(), "mouseWheel", "ScrollWheel");
    qxScrollArea_BuildColorList(self, env);
}

tapestry::DisplayObjectContainer* qxScrollArea_GetContainer(tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::DisplayObjectContainer>(
        tapestry::triggers::field(env, self, "m_spObjectContainer"));
}

int32_t qxScrollArea_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::intField(env, self, "m_nContentHeight");
}

void qxScrollArea_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    so::setInt(env, self, "m_nContentHeight", value);
    int32_t h = tapestry::engine::spriteFields(self, env)->m_nHeight;
    if (value > h) {
        so::setBool(env, self, "m_bScrolling", true);
    } else if (value < h && so::boolField(env, self, "m_bScrolling")) {
        so::setBool(env, self, "m_bScrolling", false);
    } else {
        return;
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_Redraw);
}

int32_t qxScrollArea_BarWidth_get(tapestry::SpriteObject*, MethodEnv*) { return scrollareaparts::kBarWidth; }

bool qxScrollArea_ScrollVisible_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::boolField(env, self, "m_bScrollVisible");
}

double qxScrollArea_Position_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::stageobjects::numberField(env, self, "m_nScrollPos");
}

void qxScrollArea_ScrollTo(tapestry::SpriteObject* self, double position, bool, MethodEnv* env)
{
    tapestry::scrolling::scrollTo(env, self, scrollareaparts::kFamily, position);
}

void qxScrollArea_SyncToText(tapestry::SpriteObject* self, tapestry::TextFieldObject* field, MethodEnv* env)
{
    tapestry::scrolling::syncToText(env, self, scrollareaparts::kFamily, field ? field->toAtom() : nullObjectAtom);
}

void qxScrollArea_ScrollWheel(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    tapestry::scrolling::scrollWheel(env, self, scrollareaparts::kFamily, event ? event->toAtom() : nullObjectAtom);
}

void qxScrollArea_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ap = scrollareaparts;
    auto* sprite = tapestry::engine::spriteFields(self, env);
    if (sprite->m_nHeight < 2 * ap::kBarWidth)
        sprite->m_nHeight = 2 * ap::kBarWidth;
    tapestry::stageobjects::setNumber(env, self, "m_nLastScrollPos", -1);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    tapestry::scrolling::drawBar(env, self, ap::kFamily);
}

void qxScrollArea_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::scrolling::buildColourTable(env, self, mvmplus::nullObjectAtom, scrollareaparts::kDefaultColours);
}

void qxScrollArea_SetThumbPosition(tapestry::SpriteObject* self, double y, MethodEnv* env)
{
    tapestry::scrolling::setThumbPosition(env, self, scrollareaparts::kFamily, y);
}

void qxScrollArea_NotifyScrollContent(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::scrolling::notifyScrollContent(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_UpClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollareaparts::kFamily, true);
}

void qxScrollArea_DownClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollareaparts::kFamily, false);
}

void qxScrollArea_ScrollTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::scrollTimer(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_KillTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::killTimer(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_BgClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pageTrack(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::startDrag(env, self);
}

void qxScrollArea_Dragging(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::dragging(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_StopDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::stopDrag(env, self, scrollareaparts::kFamily);
}

} // namespace mvmplus::courseplayer::compiled
