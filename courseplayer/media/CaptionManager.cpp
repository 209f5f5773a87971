// The caption overlay of a slide: on every frame the cues that cover each registered medium's play
// position, one box per cue, stacked upward from above the slide's bottom and centred; boxes of
// cues that stay visible are kept, not rebuilt.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "generated/courseplayer/media/Ids/qxCaption.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionManager.h"
#include "generated/courseplayer/media/Ids/qxIMedia.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxCaptionManager.h"
#include "generated/courseplayer/media/qxCaption.h"
#include "generated/courseplayer/media/qxCaptionManager.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;

namespace {

// Keeps the list of media with their parsed cues and redraws the caption layer from it on every
// enterFrame. RegisterCaptionObject fills the list, GetCurrentCaptions picks the cues due now, and
// UpdateCaptions matches them with the boxes already on the layer. The match goes by an id made of
// the medium's id and the cue's index, and m_oCurrentCaptions holds the boxes of the last frame
// under these ids. Destroy takes the listener off the layer before it empties the slots that the
// frame handler reads.
ClassClosure* managerClass(MethodEnv* env) { return kit::classOf(env, Type::qxCaptionManager); }
qxCaptionManagerClassSlots* managerStatics(MethodEnv* env) { return kit::statics<qxCaptionManagerClassSlots>(env); }

// Math.round: the nearest integer, halves toward positive infinity.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

// Drops the fraction, so 475.8 becomes 475.
int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }

// A box that has no parent is left alone, so it does not matter whether something else took it off
// the layer first.
void removeFromParent(MethodEnv* env, Atom box)
{
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, box);
    if (!isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, box);
}

} // namespace

void script_qxCaptions_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxCaptionManager, ClassNumber::qxCaption, ClassNumber::qxCaptionLoader });
}

void qxCaptionManager_classInit(ClassClosure* self, MethodEnv* env)
{
    // UpdateCaptions has 0.6, 20 and 10 written out in its own arithmetic, so a change to one of
    // these three values has to be made there as well.
    kit::storeCoerced(self, &kit::classSlots<qxCaptionManagerClassSlots>(self)->WIDTH_MULTIPLIER, num(env, 0.6));
    kit::storeCoerced(self, &kit::classSlots<qxCaptionManagerClassSlots>(self)->BOTTOM_MARGIN, Ai(env, 20));
    kit::storeCoerced(self, &kit::classSlots<qxCaptionManagerClassSlots>(self)->CAPTION_VERT_SPACE, Ai(env, 10));
    Atom replacement = newPlainObject(env);
    kit::setDynamicProperty(env, replacement, "reg", regExp(env, u"[\\\\]u0027", "g"));
    kit::setDynamicProperty(env, replacement, "replace", textAtom(env, u"'"));
    Atom list = newArray(env);
    push(env, list, replacement);
    kit::storeCoerced(self, &kit::classSlots<qxCaptionManagerClassSlots>(self)->CAPTION_REPLACE, list);
    kit::storeCoerced(
        self, &kit::classSlots<qxCaptionManagerClassSlots>(self)->REG_FULLWIDTH_COLON, regExp(env, u"[\uFF1A]", "g"));
}

void qxCaptionManager_constructor(BaseObject* self, Atom handler, Atom slide, MethodEnv* env)
{
    qxCaptionManagerInstanceSlots* fields = kit::slots<qxCaptionManagerInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_oSlideOwner, slide);
    // One record for each registered medium, with its media, data, depth and captions. The hash
    // beside it only remembers which media ids are taken.
    kit::storeCoerced(self, &fields->m_arrCaptionObjects, newArray(env));
    kit::storeCoerced(self, &fields->m_oCaptionHash, newPlainObject(env));
    kit::storeCoerced(self, &fields->m_oCurrentCaptions, newPlainObject(env));
    Atom layer = kit::call(env, Member::qxSlide_GetCaptionLayer, slide);
    kit::storeCoerced(self, &fields->m_spCaptionLayer, layer);
    Atom update = kit::boundMethod(env, self, undefinedAtom, Member::qxCaptionManager_UpdateCaptions);
    // Kept in a slot so that Destroy can remove the very function that was added as the listener.
    kit::storeCoerced(self, &fields->m_fnUpdate, update);
    // Without a layer no frame handler is set, so media can still be registered but no box is ever
    // built by a frame.
    if (!isNothing(layer))
        kit::call(env, api::Member::EventDispatcher_addEventListener, layer, textAtom(env, "enterFrame"), update);
}

// Tells whether a medium is registered, not whether a cue is due or even exists. After Destroy the
// list is null and the answer is false.
bool qxCaptionManager_HasCaptions(BaseObject* self, MethodEnv* env)
{
    Atom objects = kit::slotValue(self, &kit::slots<qxCaptionManagerInstanceSlots>(env, self)->m_arrCaptionObjects);
    return !isNothing(objects) && lengthOf(env, objects) > 0;
}

void qxCaptionManager_ClearAllCaptions(BaseObject* self, MethodEnv* env)
{
    // The record of boxes is replaced along with the boxes themselves. If it kept the old ones,
    // the next update would find them by id, take them as present and not add them to the layer
    // again.
    kit::storeCoerced(
        self, &kit::slots<qxCaptionManagerInstanceSlots>(env, self)->m_oCurrentCaptions, newPlainObject(env));
    Atom layer = kit::slotValue(self, &kit::slots<qxCaptionManagerInstanceSlots>(env, self)->m_spCaptionLayer);
    if (isNothing(layer))
        return;
    // Index 0 is removed each time because the remaining children move down by one, and the count
    // is read again on every turn. This empties the layer of all its children, whoever added them.
    while (toNumber(kit::get(env, api::Member::DisplayObjectContainer_numChildren, layer)) > 0)
        kit::call(env, api::Member::DisplayObjectContainer_removeChildAt, layer, Ai(env, 0));
}

// Gives a new list of records with text and id, in the order of the registered media and, within a
// medium, of its cues. UpdateCaptions depends on this order for the stacking.
ArrayObject* qxCaptionManager_GetCurrentCaptions(BaseObject* self, MethodEnv* env)
{
    Atom result = newArray(env);
    if (!qxCaptionManager_HasCaptions(self, env))
        return objectOf<ArrayObject>(result);
    Atom objects = kit::slotValue(self, &kit::slots<qxCaptionManagerInstanceSlots>(env, self)->m_arrCaptionObjects);
    Atom replacements = kit::slotValue(managerClass(env), &managerStatics(env)->CAPTION_REPLACE);
    for (uint32_t i = 0; i < lengthOf(env, objects); ++i) {
        Atom object = itemOf(env, objects, i);
        Atom media = kit::dynamicProperty(env, object, "media");
        // Captions can be switched off for a single medium here; the switch for all of them is the
        // action handler's, read in UpdateCaptions.
        if (!mvmplus::atomToBoolean(kit::get(env, Member::qxIMedia_DisplayCaptions, media)))
            continue;
        // The play position is compared directly with the cue times, which the parser gives in
        // milliseconds. The fraction is dropped first, so 2500.7 counts as 2500.
        Atom position = Ai(env, toInt(kit::toNumber(kit::get(env, Member::qxIMedia_PlayheadTime, media))));
        Atom cues = kit::dynamicProperty(env, object, "captions");
        uint32_t count = isNothing(cues) ? 0 : lengthOf(env, cues);
        for (uint32_t j = 0; j < count; ++j) {
            Atom cue = itemOf(env, cues, j);
            // Both ends belong to the cue. With one cue from 1000 to 2500 and the next from 2500
            // to 4000, position 2500 shows both.
            if (!kit::lessOrEqual(kit::dynamicProperty(env, cue, "timeIn"), position)
                || !kit::lessOrEqual(position, kit::dynamicProperty(env, cue, "timeOut")))
                continue;
            // The cue holds the parsed structure, and turning it into text renders its HTML.
            Atom shown = textAtom(env, textOf(env, kit::dynamicProperty(env, cue, "text")));
            // A blank cue gets no box but still uses up its index, so the ids of the cues after it
            // do not depend on it.
            if (textOf(env, kit::callStatic(env, Member::qxUtils_static_Trim, shown)).empty())
                continue;
            // The rules run in list order, each on the result of the one before.
            for (uint32_t r = 0; r < lengthOf(env, replacements); ++r) {
                Atom rule = itemOf(env, replacements, r);
                shown = replaced(
                    env, shown, kit::dynamicProperty(env, rule, "reg"), kit::dynamicProperty(env, rule, "replace"));
            }
            Atom info = newPlainObject(env);
            kit::setDynamicProperty(env, info, "text", shown);
            // The third cue of a medium with the id intro gets intro-2. The index is the place in
            // the full cue list, so the id stays the same from frame to frame while other cues
            // come and go.
            std::u16string id
                = textOf(env, kit::get(env, Member::qxIMedia_Id, media)) + u"-" + textOf(env, Ai(env, int32_t(j)));
            kit::setDynamicProperty(env, info, "id", textAtom(env, id));
            push(env, result, info);
        }
    }
    return objectOf<ArrayObject>(result);
}

// Builds the new set of boxes in current while taking each reused box out of old. What is left in
// old at the end belongs to cues that are over.
void qxCaptionManager_UpdateCaptions(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxCaptionManagerInstanceSlots* fields = kit::slots<qxCaptionManagerInstanceSlots>(env, self);
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    Atom list = A(qxCaptionManager_GetCurrentCaptions(self, env));
    bool on = mvmplus::atomToBoolean(kit::get(env, Member::qxActionHandler_DisplayCaptions, handler));
    if (!on || lengthOf(env, list) == 0) {
        kit::call(env, Member::qxCaptionManager_ClearAllCaptions, self->toAtom());
        return;
    }
    Atom slide = kit::slotValue(self, &fields->m_oSlideOwner);
    Atom layer = kit::slotValue(self, &fields->m_spCaptionLayer);
    double slideWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, slide));
    double slideHeight = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, slide));
    // On a slide 600 high the baseline starts at 580. A box 40 high then gets y 540 and moves the
    // baseline to 530, so a second box of the same height gets y 490.
    double baseline = toInt(slideHeight - 20);
    Atom old = kit::slotValue(self, &fields->m_oCurrentCaptions);
    Atom current = newPlainObject(env);
    // Runs from the last record to the first, because the stack grows upward: the last caption
    // sits at the bottom and the first ends on top.
    for (uint32_t i = lengthOf(env, list); i-- > 0;) {
        Atom info = itemOf(env, list, i);
        String* id = textOrNull(env, kit::dynamicProperty(env, info, "id"));
        Atom box = kit::dynamicProperty(env, old, id);
        // No box under this id means that the cue has just become due. A box found here is only
        // placed again; it is not given the text or the slide's size anew.
        if (!mvmplus::atomIsObject(box)) {
            // The width passed is 0.6 of the slide's less 5, so a slide 800 wide gives 475.
            box = construct(env, ClassNumber::qxCaption,
                { info, Ai(env, toInt(slideWidth * 0.6 - 5)), Ai(env, toInt(slideHeight)) });
            kit::call(env, api::Member::DisplayObjectContainer_addChild, layer, box);
        }
        // Measured on every frame and after the box is built, since the position depends on the
        // size the box really has. A box 300 wide on a slide 800 wide gets x 250.
        double boxWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, box));
        double boxHeight = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, box));
        kit::set(env, api::Member::DisplayObject_x, box, num(env, roundHalfUp((slideWidth - boxWidth) * 0.5)));
        kit::set(env, api::Member::DisplayObject_y, box, num(env, roundHalfUp(baseline - boxHeight)));
        baseline = toInt(baseline - (boxHeight + 10));
        // The box is filed under its own Id but looked up by the id in the record, so the two must
        // be equal. Otherwise the box would be built again on the next frame.
        String* boxId = textOrNull(env, kit::get(env, Member::qxCaption_Id, box));
        kit::setDynamicProperty(env, current, boxId, box);
        mvmplus::atomObject(old)->deleteAtomProperty(A(boxId));
    }
    for (Atom key : keysOf(env, old)) {
        Atom box = kit::dynamicProperty(env, old, textOrNull(env, key));
        if (mvmplus::atomIsObject(box))
            removeFromParent(env, box);
    }
    kit::storeCoerced(self, &fields->m_oCurrentCaptions, current);
}

// Parses the text once and adds the medium to the list. The first registration of a media id wins;
// a later one with the same id is ignored, which also keeps the cue ids unique.
void qxCaptionManager_RegisterCaptionObject(BaseObject* self, Atom media, String* data, MethodEnv* env)
{
    Atom colon = kit::slotValue(managerClass(env), &managerStatics(env)->REG_FULLWIDTH_COLON);
    // The timestamp patterns know only the plain colon, so a time typed with full-width colons
    // would not be read without this step. It covers the whole text, spoken words included.
    Atom text = replaced(env, A(data), colon, textAtom(env, u":"));
    Atom hash = kit::slotValue(self, &kit::slots<qxCaptionManagerInstanceSlots>(env, self)->m_oCaptionHash);
    String* id = textOrNull(env, kit::get(env, Member::qxIMedia_Id, media));
    if (!isNothing(kit::dynamicProperty(env, hash, id)))
        return;
    kit::setDynamicProperty(env, hash, id, trueAtom);
    Atom object = newPlainObject(env);
    kit::setDynamicProperty(env, object, "media", media);
    kit::setDynamicProperty(env, object, "data", text);
    // Media that are not stage objects have no depth to ask for and count as 0.
    Atom depth = Ai(env, 0);
    if (isInstanceOf(env, media, ClassNumber::qxStageObject))
        depth = kit::get(env, Member::qxStageObject_Depth, media);
    kit::setDynamicProperty(env, object, "depth", depth);
    kit::setDynamicProperty(
        env, object, "captions", kit::callStatic(env, Member::CaptionParser_static_parseCaptionData, text));
    Atom objects = kit::slotValue(self, &kit::slots<qxCaptionManagerInstanceSlots>(env, self)->m_arrCaptionObjects);
    push(env, objects, object);
    // Sorted again after each addition, so the order of the captions follows the depth of the
    // media and not the order in which their files finished loading.
    kit::call(env, builtin::Member::Array_sortOn, objects, textAtom(env, "depth"), Ai(env, 16));
}

// Works on the caller's list itself, which comes back sorted. Sorting puts equal items side by
// side, so comparing neighbours is enough.
void qxCaptionManager_RemoveDups(BaseObject*, ArrayObject* list, MethodEnv* env)
{
    Atom items = A(list);
    kit::call(env, builtin::Member::Array_sort, items);
    // The index stays where it is after a removal, so longer runs shrink to one item: a, b, b, b
    // becomes a, b, b and then a, b. Writing i + 1 on the left keeps an empty list from wrapping
    // the unsigned length.
    for (uint32_t i = 0; i + 1 < lengthOf(env, items);) {
        if (kit::looseEquals(env, itemOf(env, items, i), itemOf(env, items, i + 1)))
            kit::call(env, builtin::Member::Array_splice, items, Ai(env, int32_t(i)), Ai(env, 1));
        else
            ++i;
    }
}

// Adds to the list each character for which the field gives no boundaries. A character that occurs
// twice is added twice, and the text is taken one UTF-16 unit at a time.
void qxCaptionManager_GetMissingGlyphs(BaseObject*, tapestry::TextFieldObject* field, ArrayObject* list, MethodEnv* env)
{
    Atom textField = A(field);
    std::u16string text = textOf(env, kit::get(env, api::Member::TextField_text, textField));
    for (size_t i = 0; i < text.size(); ++i) {
        Atom bounds = kit::call(env, api::Member::TextField_getCharBoundaries, textField, Ai(env, int32_t(i)));
        if (isNothing(bounds))
            push(env, A(list), textAtom(env, std::u16string_view(&text[i], 1)));
    }
}

void qxCaptionManager_Destroy(BaseObject* self, MethodEnv* env)
{
    qxCaptionManagerInstanceSlots* fields = kit::slots<qxCaptionManagerInstanceSlots>(env, self);
    // Has to come before the slots are emptied, because it finds the boxes through the layer slot.
    kit::call(env, Member::qxCaptionManager_ClearAllCaptions, self->toAtom());
    Atom layer = kit::slotValue(self, &fields->m_spCaptionLayer);
    if (!isNothing(layer))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, layer, textAtom(env, "enterFrame"),
            kit::slotValue(self, &fields->m_fnUpdate));
    clearSlots(self,
        { &fields->m_spCaptionLayer, &fields->m_oActionHandler, &fields->m_oSlideOwner, &fields->m_arrCaptionObjects,
            &fields->m_oCaptionHash, &fields->m_oCurrentCaptions, &fields->m_fnUpdate });
}

} // namespace mvmplus::courseplayer::compiled
