// qxSmoothWordDragItem and qxSmoothWordDropArea: the word bank. A word is dragged on the slide's
// drag layer; touching its blank it lights the blank up, and released there it leaves the display
// while the blank takes over its text. A word released elsewhere always goes home. A placed word
// comes back only when another word is dropped on the blank. Both are drawn as pills.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/DragDropSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDropArea.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/Slots/qxSmoothWordDropArea.h"
#include "generated/courseplayer/controls/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/qxSmoothWordDropArea.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdObjDragItem.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
namespace ctl = tapestry::controls;
using so::present;

// Reaches the slots the word declares itself. State inherited from the text, stage object or
// object sprite classes is read through kit::slots with that class's own struct instead.
qxSmoothWordDragItemInstanceSlots* wordFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSmoothWordDragItemInstanceSlots>(env, self);
}
qxSmoothWordDropAreaInstanceSlots* blankFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSmoothWordDropAreaInstanceSlots>(env, self);
}
using tapestry::SpriteObject;

// Smallest left and right text margin, in effect for pills below a height of 32, where half the
// height less the inset drops under 10.
constexpr int32_t kWordMarginFloor = 10;
constexpr double kWordEndInset = 6;

// The names are keys: wordBackground and the word's Redraw look their fills up by these strings,
// so renaming an entry means changing the lookups too. There is no entry for a wrong answer
// because the word's Redraw never asks for one.
constexpr ctl::ColorDefault kWordItemColors[] = {
    ctl::solidColor("stroke", 0xC7C7C7),
    ctl::solidColor("inner", 0xFFFFFF),
    ctl::gradientColor("bg", 0xFDFDFD, 0xE9E9E9),
    ctl::gradientColor("hover", 0xBAFBFB, 0xA6E9E9),
    ctl::solidColor("correct_stroke", 0x008520),
};

// The blank has an extra "incorrect_stroke", since in review it shows either outcome. Its "hover"
// colour is used for an outline and not for a filled pill as on the word.
constexpr ctl::ColorDefault kWordAreaColors[] = {
    ctl::gradientColor("stroke", 0x6C6C6C, 0xDBDBDB),
    ctl::solidColor("inner", 0xFFFFFF),
    ctl::gradientColor("bg", 0xFDFDFD, 0xE9E9E9),
    ctl::solidColor("hover", 0x6BF4FE),
    ctl::solidColor("correct_stroke", 0x008520),
    ctl::solidColor("incorrect_stroke", 0xDB0000),
};

void pillFill(MethodEnv* env, Atom g, int32_t x, int32_t y, int32_t w, int32_t h, Atom fill)
{
    kit::callStatic(env, Member::qxArt_static_DrawPillFill, g, kit::Ai(env, x), kit::Ai(env, y), kit::Ai(env, w),
        kit::Ai(env, h), fill);
}

void pillBorder(MethodEnv* env, Atom g, int32_t x, int32_t y, int32_t w, int32_t h, Atom fill)
{
    kit::callStatic(env, Member::qxArt_static_DrawPillBorderFill, g, kit::Ai(env, x), kit::Ai(env, y), kit::Ai(env, w),
        kit::Ai(env, h), kit::Ai(env, 1), fill);
}

// The text of a pill clears its rounded ends: margins of half the height less 6, at least 10.
void wordMargins(MethodEnv* env, SpriteObject* self)
{
    // A height of 40 gives 20 - 6 = 14 on both sides; a height of 24 gives 6, which the floor
    // lifts to 10. The result depends on the current height, so it must be worked out again
    // whenever the height changes, which wordRedrawText does.
    int32_t h = tapestry::engine::spriteFields(self, env)->m_nHeight;
    int32_t end = doubleToInt32(h * 0.5 - kWordEndInset);
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginLeft = std::max(end, kWordMarginFloor);
    kit::slots<qxTextInstanceSlots>(env, self)->m_nMarginRight = std::max(end, kWordMarginFloor);
}

// The pill's fill and its two outlines, in `outer` and `inner`.
template <class Fields> void wordBackground(MethodEnv* env, SpriteObject* self, const char* outer, const char* inner)
{
    // Works for both classes because their slot structs each have an m_shWordBg and an
    // m_listColors; a rename in one of them breaks its instantiation.
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight;
    Atom bg = kit::A(kit::slots<Fields>(env, self)->m_shWordBg);
    // Clearing first keeps repeated redraws from piling new pills on top of those drawn at an
    // earlier size or in other colours.
    ctl::clearGraphics(env, bg);
    Atom g = ctl::graphicsOf(env, bg);
    Atom colors = kit::slots<Fields>(env, self)->m_listColors;
    // The fill goes down before the outlines, which would otherwise be covered by it.
    pillFill(env, g, 0, 0, w, h, ctl::namedFill(env, colors, "bg"));
    pillBorder(env, g, 0, 0, w, h, ctl::namedFill(env, colors, outer));
    // The second outline sits one unit inside the first, so it loses two units in each direction:
    // a 100 by 30 pill gets its inner line at (1, 1) with size 98 by 28.
    pillBorder(env, g, 1, 1, w - 2, h - 2, ctl::namedFill(env, colors, inner));
}

// Runs the inherited Redraw twice around the margin calculation. The margins are taken from the
// height as it stands after the first pass, and the second pass draws the text with them; without
// it the text would keep the layout made with the earlier margins.
void wordRedrawText(MethodEnv* env, SpriteObject* self)
{
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bHasMouseTrigger = true;
    kit::callSuper(env, Member::qxText_Redraw, self);
    wordMargins(env, self);
    kit::callSuper(env, Member::qxText_Redraw, self);
}

// Builds the text object that both constructors hand to the base constructor. Absent data gives
// null without calling CreateTextObj.
Atom wordTextData(MethodEnv* env, Atom data)
{
    return present(data) ? kit::callStatic(env, Member::qdDataUtils_static_CreateTextObj, data) : nullObjectAtom;
}

// Swaps `from` for `to` at `from`'s place among the object's children (nothing when `from` is not one).
void swapShape(MethodEnv* env, SpriteObject* self, Atom from, Atom to)
{
    // The child test makes a repeated swap harmless: once `from` has been replaced, a second call
    // finds it gone and leaves `to` where it is.
    Atom me = self->toAtom();
    if (!ctl::isChildOf(env, me, from))
        return;
    // The index has to be read before the removal, as afterwards `from` has no place among the
    // children. Putting `to` at the same index keeps it at the same depth relative to the text.
    int32_t at = ctl::childIndex(env, me, from);
    kit::call(env, Member::qxSprite_removeChild, me, from);
    kit::call(env, Member::qxSprite_addChildAt, me, to, kit::Ai(env, at));
}

// Shared by the hover update and the release, so the blank lights up and accepts a word by the
// same test.
bool touchesArea(MethodEnv* env, SpriteObject* self, Atom area) { return ctl::hitsObject(env, area, self->toAtom()); }

// The placed word's text members copied onto the area (its vector text drawn).
void copyWordText(MethodEnv* env, SpriteObject* self, Atom textData)
{
    // Each field is fetched on its own through fieldIfAny from the word's data. The type string
    // decides the two flags below; for any type other than these two both end up false, which also
    // clears what an earlier word left behind.
    std::u16string type = so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, type)));
    kit::slots<qxTextInstanceSlots>(env, self)->m_bVectorText = type == u"vectortext";
    kit::slots<qxTextInstanceSlots>(env, self)->m_bVarText = type == u"vartext";
    kit::storeString(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_strLMSText,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, lmstext)))));
    kit::storeString(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_strLinkId,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, linkid)))));
    kit::storeString(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_strVTextAlign,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, valign)))));
    kit::storeString(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_strVarText,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, vartext)))));
    // Position and size are taken from the word along with the content, so the blank lays the text
    // out with the word's values and not with its own.
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextXPos
        = so::intOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, xpos)));
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextYPos
        = so::intOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, ypos)));
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth
        = so::numberOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, width)));
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextHeight
        = so::numberOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, height)));
    kit::slots<qxTextInstanceSlots>(env, self)->m_bDevice
        = so::boolOf(kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, device)));
    Atom me = self->toAtom();
    // These calls come last because they work on the object itself, whose type flags, variable
    // text and geometry must already be those of the placed word.
    if (type == u"vartext") {
        kit::call(env, Member::qxText_AddVarListeners, me);
    } else if (type == u"vectortext") {
        // The factory is created on the first vector text and then kept. This function runs again
        // on each text state update while a word is placed, so an unconditional construct would
        // replace the factory every time.
        if (!present(kit::A(kit::slots<qxTextInstanceSlots>(env, self)->m_oVectorFactory)))
            kit::storeCoerced(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_oVectorFactory,
                kit::construct(env, Type::qxVectorFactory,
                    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, nullObjectAtom,
                    nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom, nullObjectAtom, falseAtom,
                    kit::textAtom(env, "")));
        Atom vector = kit::fieldIfAny(env, textData, TAPESTRY_SLOT(qdTextDataInstanceSlots, vectortext));
        kit::call(env, Member::qxText_DrawVectorText, me, present(vector) ? vector : nullObjectAtom);
    }
}

// Answers for the blank whether there is placed text to show. Null covers both an empty blank and
// a word that carries no text data, so callers need a single test.
Atom placedTextData(MethodEnv* env, SpriteObject* self)
{
    Atom word = blankFields(env, self)->m_spCurrentDragItem;
    if (!present(word))
        return nullObjectAtom;
    Atom textData = kit::get(env, Member::qxSmoothWordDragItem_TextData, word);
    return present(textData) ? textData : nullObjectAtom;
}

} // namespace

// One script defines both classes, so the word and the blank become available together.
void script_qxSmoothWord_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothWordDragItem, ClassNumber::qxSmoothWordDropArea });
}

// ================= the word =================

void qxSmoothWordDragItem_classInit(ClassClosure*, MethodEnv*) { }

// Builds the word and links it to a blank that is already on the slide. The opposite creation
// order is handled by the blank's constructor, which sets itself as DropArea on the words it
// finds.
void qxSmoothWordDragItem_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Stored before the base constructor runs, so that an override called from there already finds
    // it; InitData, TextData and BuildColorList all read this field.
    kit::storeCoerced(self, &wordFields(env, self)->m_dataDragItem, data);
    kit::constructBase(
        env, self, { handler, parent, wordTextData(env, data), slide, trueAtom, nullStringAtom, trueAtom });
    ctl::listenToRolls(env, self, Member::qxSmoothWordDragItem_OnRollout, Member::qxSmoothWordDragItem_OnRollover);
    kit::storeCoerced(self, &wordFields(env, self)->m_shWordBg, ctl::newShape(env));
    // The hover pill is created but not added to the display. StartHover puts it in place of the
    // normal pill.
    kit::storeCoerced(self, &wordFields(env, self)->m_shWordHover, ctl::newShape(env));
    // With an inherited background present the pill goes in at index 1, directly above it;
    // otherwise it goes to index 0. Children from that index upwards move up and stay in front of
    // the pill.
    kit::call(env, Member::qxSprite_addChildAt, me, kit::A(wordFields(env, self)->m_shWordBg),
        kit::Ai(env, present(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_spBg) ? 1 : 0));
    ctl::setMargins(env, self, 2, 2, 10, 10);
    kit::call(env, Member::qxSmoothWordDragItem_BuildColorList, me);
    // The first area found is taken. With none on the slide yet the field stays null, and the
    // hover and release code treat that as nothing to drop on.
    Atom areas = ctl::slideObjectsOfType(env, self, "smoothworddroparea");
    kit::storeCoerced(self, &wordFields(env, self)->m_spDropArea,
        kit::lengthOf(env, areas) > 0 ? kit::itemOf(env, areas, 0) : nullObjectAtom);
    ctl::createSelectedItem(env, self);
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragEnabled = true;
}

// The text placement flag is set here: the base constructors give the text fields their first values.
void qxSmoothWordDragItem_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    ctl::handleMouseInternally(env, self);
    Atom data = wordFields(env, self)->m_dataDragItem;
    kit::storeString(self, &wordFields(env, self)->m_strConnectData,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjDragItemInstanceSlots, connectdata)))));
    // Exactly 1 marks the word as the right answer; 0, 2 or any other number counts as wrong.
    // Redraw of the word and of the blank both depend on this flag in review mode.
    wordFields(env, self)->m_bReviewData
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjDragItemInstanceSlots, reviewdata))) == 1;
    kit::callSuper(env, Member::qxText_InitData, self);
}

// Appends the word's own segment to the inherited type path. The blank's constructor searches the
// slide with the same name, so the two strings must be kept in step.
String* qxSmoothWordDragItem_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxText_ObjectType, self);
    return kit::newText(env, so::textOf(env, base) + u"/smoothworddragitem");
}

Atom qxSmoothWordDragItem_DropArea_get(SpriteObject* self, MethodEnv* env)
{
    return wordFields(env, self)->m_spDropArea;
}

// Called by the blank's constructor to link words that were built before it. A value that is not
// present is stored as null.
void qxSmoothWordDragItem_DropArea_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &wordFields(env, self)->m_spDropArea, present(value) ? value : nullObjectAtom);
}

// Follows the item's data to its textdata, with a missing link at either step ending in null. This
// is the data given to the word, so the blank can read it while the word itself is off the
// display.
Atom qxSmoothWordDragItem_TextData_get(SpriteObject* self, MethodEnv* env)
{
    Atom textData = kit::fieldIfAny(env,
        kit::fieldIfAny(env, wordFields(env, self)->m_dataDragItem, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data)),
        TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata));
    return present(textData) ? textData : nullObjectAtom;
}

String* qxSmoothWordDragItem_ConnectData_get(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(env, so::textOf(env, kit::A(wordFields(env, self)->m_strConnectData)));
}

bool qxSmoothWordDragItem_ReviewData_get(SpriteObject* self, MethodEnv* env)
{
    return (wordFields(env, self)->m_bReviewData != 0);
}

// On the word the selected item serves as a placed flag: StopObjectDrag sets 1 and DetachDropArea
// sets -1. The id is therefore empty until the word has been dropped on the blank, even though
// m_spDropArea is known from the start.
String* qxSmoothWordDragItem_DropTargetId_get(SpriteObject* self, MethodEnv* env)
{
    Atom area = wordFields(env, self)->m_spDropArea;
    if (!present(area) || ctl::selectedItem(env, self) < 0)
        return kit::newText(env, u"");
    return kit::newText(env, so::textOf(env, kit::get(env, Member::qxObjectSprite_Id, area)));
}

void qxSmoothWordDragItem_OnRollout(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothWordDragItem_EndHover, self->toAtom());
}

void qxSmoothWordDragItem_OnRollover(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothWordDragItem_StartHover, self->toAtom());
}

// Another word took the blank: this one is displayed again at its home.
void qxSmoothWordDragItem_DetachDropArea(SpriteObject* self, MethodEnv* env)
{
    // Undoes what a drop or a restored state did to the word. It goes back through its object
    // parent and not through m_spObjectContainer, which is tied to a drag, and a word restored as
    // placed may not have been dragged at all.
    Atom me = self->toAtom();
    Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    if (present(container))
        kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
    // SetResumeData clears this flag for a word restored as placed, so adding it to the stage
    // would not be enough to show it.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bVisible = true;
    // From here on DropTargetId reports no target again.
    ctl::setSelectedItem(env, self, -1);
    // The shuffle position is the word's home; StopObjectDrag returns a missed word to the same
    // coordinates.
    kit::set(env, Member::qxStageObject_x, me,
        kit::Ai(env, kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShuffleXPos));
    kit::set(env, Member::qxStageObject_y, me,
        kit::Ai(env, kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShuffleYPos));
    so::dispatchAction(env, self, "ondragdisconnect");
}

// Together with EndHover this keeps one of the two pills among the children, at the same depth.
// Calling it while the hover pill is already shown changes nothing.
void qxSmoothWordDragItem_StartHover(SpriteObject* self, MethodEnv* env)
{
    swapShape(env, self, kit::A(wordFields(env, self)->m_shWordBg), kit::A(wordFields(env, self)->m_shWordHover));
}

void qxSmoothWordDragItem_EndHover(SpriteObject* self, MethodEnv* env)
{
    swapShape(env, self, kit::A(wordFields(env, self)->m_shWordHover), kit::A(wordFields(env, self)->m_shWordBg));
}

// Begins a drag, with a second start during a running drag ignored. From then on the stage's
// enterFrame event drives UpdateDragHover.
void qxSmoothWordDragItem_StartObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if ((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging != 0))
        return;
    Atom me = self->toAtom();
    // Gets the address of m_spObjectContainer, which StopObjectDrag reads to put a missed word
    // back. It runs before moveToDragLayer changes the word's parent.
    ctl::beginItemDrag(env, self, &wordFields(env, self)->m_spObjectContainer);
    ctl::moveToDragLayer(env, self);
    ctl::objectListen(env, self, ctl::stageOf(env, me), "enterFrame", Member::qxSmoothWordDragItem_UpdateDragHover);
    so::dispatchAction(env, self, "ondragstart");
    // Updates once right away instead of waiting for the next frame. The null event keeps this
    // call from sending a drag event.
    kit::call(env, Member::qxSmoothWordDragItem_UpdateDragHover, me, nullObjectAtom, falseAtom);
}

// Runs once per frame during a drag. It goes no further when followPointerWhileDragged returns
// false; otherwise it compares the word with the blank and reports entering and leaving.
void qxSmoothWordDragItem_UpdateDragHover(SpriteObject* self, tapestry::EventObject* event, bool force, MethodEnv* env)
{
    if (!ctl::followPointerWhileDragged(env, self, force))
        return;
    Atom area = wordFields(env, self)->m_spDropArea;
    if (present(area)) {
        if (touchesArea(env, self, area)) {
            // m_bDragOver remembers the last result, so a word resting on the blank for many
            // frames lights it and sends "ondragover" once, on the first of them.
            if (!(wordFields(env, self)->m_bDragOver != 0)) {
                kit::call(env, Member::qxSmoothWordDropArea_StartDragHover, area);
                wordFields(env, self)->m_bDragOver = true;
                so::dispatchAction(env, self, "ondragover");
            }
        } else {
            // This runs on every frame away from the blank. EndDragHover returns early when the
            // highlight is not shown, so the blank's "ondragout" is sent once per exit, just as
            // the flag below limits the word's own.
            kit::call(env, Member::qxSmoothWordDropArea_EndDragHover, area, trueAtom);
            if ((wordFields(env, self)->m_bDragOver != 0)) {
                wordFields(env, self)->m_bDragOver = false;
                so::dispatchAction(env, self, "ondragout");
            }
        }
    }
    if (event)
        ctl::dispatchDragEvent(env, self, false);
}

// Ends a drag with one of two results: the word is placed and taken off the display, or it goes
// back to its container and home position. When endItemDrag returns false nothing is changed.
void qxSmoothWordDragItem_StopObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (!ctl::endItemDrag(env, self))
        return;
    Atom me = self->toAtom();
    Atom area = wordFields(env, self)->m_spDropArea;
    if (present(area) && touchesArea(env, self, area)) {
        // False removes the highlight without "ondragout", because the word is being dropped here
        // and has not left the blank.
        kit::call(env, Member::qxSmoothWordDropArea_EndDragHover, area, falseAtom);
        // The blank first sends home any word it holds, then takes this one's text. The word's own
        // placed state is set afterwards.
        kit::call(env, Member::qxSmoothWordDropArea_AttachDragItem, area, me);
        ctl::setSelectedItem(env, self, 1);
        // The word may come back later through DetachDropArea; resetting the pill now means it
        // reappears in its normal look.
        kit::call(env, Member::qxSmoothWordDragItem_EndHover, me);
        ctl::removeFromParent(env, me);
        so::dispatchAction(env, self, "ondragconnect");
    } else {
        // The container goes first, since the word is still on the drag layer and its home
        // coordinates belong to the place it was dragged from.
        Atom container = wordFields(env, self)->m_spObjectContainer;
        if (present(container))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, container, me);
        kit::set(env, Member::qxStageObject_x, me,
            kit::Ai(env, kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShuffleXPos));
        kit::set(env, Member::qxStageObject_y, me,
            kit::Ai(env, kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShuffleYPos));
        // Checked after the move, so it concerns the home position: a word that lands under the
        // pointer keeps its hover pill, any other loses it.
        if (!ctl::pointerOnShape(env, me))
            kit::call(env, Member::qxSmoothWordDragItem_EndHover, me);
    }
    // Reset on both paths; a flag left set would suppress "ondragover" at the first contact of the
    // next drag.
    wordFields(env, self)->m_bDragOver = false;
}

// A word restored as placed stays off the display.
void qxSmoothWordDragItem_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    // The inherited restore comes first because the selected item tested next is part of the
    // restored state. The blank finds its word on its own from the index it saved, so nothing is
    // attached here.
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    if (ctl::selectedItem(env, self) < 0)
        return;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bVisible = false;
    ctl::removeFromParent(env, self->toAtom());
}

// Redraws the text, then both pills. The hover pill is redrawn even while it is not displayed, so
// that StartHover merely has to swap it in at the right size.
void qxSmoothWordDragItem_Redraw(SpriteObject* self, MethodEnv* env)
{
    wordRedrawText(env, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight;
    Atom hover = kit::A(wordFields(env, self)->m_shWordHover);
    ctl::clearGraphics(env, hover);
    Atom g = ctl::graphicsOf(env, hover);
    // The fill leaves a gap of two units to the outer edge: a 100 by 30 word gets a 96 by 26 fill
    // at (2, 2), with an outline in the same colour at full size.
    pillFill(env, g, 2, 2, w - 4, h - 4, ctl::namedFill(env, wordFields(env, self)->m_listColors, "hover"));
    pillBorder(env, g, 0, 0, w, h, ctl::namedFill(env, wordFields(env, self)->m_listColors, "hover"));
    // Needs both review mode and a right word. A wrong word keeps its ordinary outlines in review;
    // the blank is where a wrong answer is marked.
    bool correct = (kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0)
        && (wordFields(env, self)->m_bReviewData != 0);
    wordBackground<qxSmoothWordDragItemInstanceSlots>(
        env, self, correct ? "correct_stroke" : "stroke", correct ? "correct_stroke" : "inner");
}

// Colours come from the item's data, with kWordItemColors as the defaults. The constructor calls
// this after the base constructor, and the fills used by Redraw are looked up in the resulting
// list.
void qxSmoothWordDragItem_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    ctl::buildColorList(env, self, &wordFields(env, self)->m_listColors,
        kit::fieldIfAny(env, wordFields(env, self)->m_dataDragItem, TAPESTRY_SLOT(qdStageObjectInstanceSlots, colors)),
        kWordItemColors);
}

// ================= the blank =================

void qxSmoothWordDropArea_classInit(ClassClosure*, MethodEnv*) { }

// Follows the word's constructor, including the storing of the data ahead of the base constructor.
// The highlight shape is likewise created without being added; StartDragHover shows it.
void qxSmoothWordDropArea_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::storeCoerced(self, &blankFields(env, self)->m_dataDropArea, data);
    kit::constructBase(
        env, self, { handler, parent, wordTextData(env, data), slide, trueAtom, nullStringAtom, trueAtom });
    kit::storeCoerced(self, &blankFields(env, self)->m_shWordBg, ctl::newShape(env));
    kit::storeCoerced(self, &blankFields(env, self)->m_shDockHover, ctl::newShape(env));
    kit::call(env, Member::qxSprite_addChild, me, kit::A(blankFields(env, self)->m_shWordBg));
    ctl::setMargins(env, self, 2, 2, 10, 10);
    kit::call(env, Member::qxSmoothWordDropArea_BuildColorList, me);
    ctl::createSelectedItem(env, self);
    // Covers words built before this blank, whose own search could not find it. Words built later
    // find the blank themselves, so the link does not depend on the order of objects on the slide.
    Atom words = ctl::slideObjectsOfType(env, self, "smoothworddragitem");
    for (uint32_t i = 0; i < kit::lengthOf(env, words); ++i)
        kit::set(env, Member::qxSmoothWordDragItem_DropArea, kit::itemOf(env, words, i), me);
}

void qxSmoothWordDropArea_InitData(SpriteObject* self, MethodEnv* env)
{
    // Set before the inherited InitData so that it runs with the flag in place.
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    kit::callSuper(env, Member::qxText_InitData, self);
}

// The state's text, unless a word is placed: then the placed word's text stays, so that a redraw or
// a state change does not bring the blank's own text back.
void qxSmoothWordDropArea_UpdateTextState(SpriteObject* self, MethodEnv* env)
{
    // The inherited update goes first and may write the blank's own text; the placed word's text
    // is then copied over it. In the opposite order the blank's text would win.
    kit::callSuper(env, Member::qxText_UpdateTextState, self);
    Atom textData = placedTextData(env, self);
    if (present(textData))
        copyWordText(env, self, textData);
}

// The type name passed here is the one the word's constructor searches the slide for, so both must
// change together.
TAPESTRY_DROP_AREA_ACCESSORS(qxSmoothWordDropArea, qxSmoothWordDragItem, "smoothworddroparea")

void qxSmoothWordDropArea_StartDragHover(SpriteObject* self, MethodEnv* env)
{
    // Shows the highlight directly above the pill: with the pill at index 1 it goes in at 2,
    // pushing whatever was there further up. If the pill is not a child, the highlight is added on
    // top.
    Atom me = self->toAtom();
    Atom bg = kit::A(blankFields(env, self)->m_shWordBg);
    Atom dock = kit::A(blankFields(env, self)->m_shDockHover);
    if (ctl::isChildOf(env, me, bg))
        kit::call(env, Member::qxSprite_addChildAt, me, dock, kit::Ai(env, ctl::childIndex(env, me, bg) + 1));
    else
        kit::call(env, Member::qxSprite_addChild, me, dock);
    so::dispatchAction(env, self, "ondragover");
}

// `fire` tells leaving from dropping: UpdateDragHover passes true, StopObjectDrag false. When the
// highlight is not shown the call does nothing and sends no event.
void qxSmoothWordDropArea_EndDragHover(SpriteObject* self, bool fire, MethodEnv* env)
{
    Atom dock = kit::A(blankFields(env, self)->m_shDockHover);
    if (!ctl::isChildOf(env, self->toAtom(), dock))
        return;
    kit::call(env, Member::qxSprite_removeChild, self->toAtom(), dock);
    if (fire)
        so::dispatchAction(env, self, "ondragout");
}

// Makes `word` the blank's current word, for a drop as well as for a restored state. An absent
// word is ignored and leaves the held one in place.
void qxSmoothWordDropArea_AttachDragItem(SpriteObject* self, Atom word, MethodEnv* env)
{
    if (!present(word))
        return;
    // A blank holds one word. The previous one is sent home before the field is overwritten, since
    // this is the reference used to reach it. The word and the blank each send their own
    // "ondragdisconnect".
    Atom held = blankFields(env, self)->m_spCurrentDragItem;
    if (present(held)) {
        kit::call(env, Member::qxSmoothWordDragItem_DetachDropArea, held);
        so::dispatchAction(env, self, "ondragdisconnect");
    }
    // Must be stored before UpdateSelectedText, which gets its text through this field.
    kit::storeCoerced(self, &blankFields(env, self)->m_spCurrentDragItem, word);
    // On the blank the selected item is the word's object index, unlike the plain 1 used on the
    // word. SetResumeData passes this number to GetObjectByIndex to find the word again.
    ctl::setSelectedItem(env, self, so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, word)));
    kit::call(env, Member::qxSmoothWordDropArea_UpdateSelectedText, self->toAtom());
    so::dispatchAction(env, self, "ondragconnect");
}

void qxSmoothWordDropArea_UpdateSelectedText(SpriteObject* self, MethodEnv* env)
{
    // A word without text data leaves the blank's text as it was and causes no redraw.
    Atom textData = placedTextData(env, self);
    if (!present(textData))
        return;
    // The state is marked dirty and the text copied before Redraw is called, so that the redraw
    // works with the new content.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bStateDirty = true;
    copyWordText(env, self, textData);
    kit::call(env, Member::qxSmoothWordDropArea_Redraw, self->toAtom());
}

// A blank restored with a placed word shows that word; an index that names no word of the bank
// leaves the blank as it is.
void qxSmoothWordDropArea_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    // Negative means that no word was placed when the state was saved.
    int32_t index = ctl::selectedItem(env, self);
    if (index < 0)
        return;
    Atom slide = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner;
    Atom word = present(slide) ? kit::call(env, Member::qxSlideBase_GetObjectByIndex, slide, kit::Ai(env, index))
                               : nullObjectAtom;
    // The index may belong to some other object on the slide, so the type is checked before
    // attaching. Attaching goes the same way as a drop, so "ondragconnect" is sent during a
    // restore too.
    if (kit::isA(env, word, Type::qxSmoothWordDragItem))
        kit::call(env, Member::qxSmoothWordDropArea_AttachDragItem, self->toAtom(), word);
}

// Redraws the text, the highlight and the pill. Whether a word is right matters in review mode
// alone; before that the blank keeps its neutral outlines whatever it holds.
void qxSmoothWordDropArea_Redraw(SpriteObject* self, MethodEnv* env)
{
    wordRedrawText(env, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t w = f->m_nWidth, h = f->m_nHeight;
    Atom dock = kit::A(blankFields(env, self)->m_shDockHover);
    ctl::clearGraphics(env, dock);
    // The highlight is an outline without a fill and takes the place of the inner line: on a 100
    // by 30 blank it is 98 by 28 at (1, 1).
    pillBorder(env, ctl::graphicsOf(env, dock), 1, 1, w - 2, h - 2,
        ctl::namedFill(env, blankFields(env, self)->m_listColors, "hover"));
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0)) {
        wordBackground<qxSmoothWordDropAreaInstanceSlots>(env, self, "stroke", "inner");
        return;
    }
    Atom word = blankFields(env, self)->m_spCurrentDragItem;
    // An empty blank counts as incorrect, as does one holding a word whose ReviewData is false.
    // The word is tested for presence first, so the getter is not called on null.
    const char* review
        = present(word) && mvmplus::atomToBoolean(kit::get(env, Member::qxSmoothWordDragItem_ReviewData, word))
        ? "correct_stroke"
        : "incorrect_stroke";
    // Both outlines get the result colour, which makes the mark stand out more than a single line
    // would.
    wordBackground<qxSmoothWordDropAreaInstanceSlots>(env, self, review, review);
}

// Works as on the word, but with the blank's own data and defaults, which include the colour for a
// wrong answer.
void qxSmoothWordDropArea_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    ctl::buildColorList(env, self, &blankFields(env, self)->m_listColors,
        kit::fieldIfAny(env, blankFields(env, self)->m_dataDropArea, TAPESTRY_SLOT(qdStageObjectInstanceSlots, colors)),
        kWordAreaColors);
}

} // namespace mvmplus::courseplayer::compiled
