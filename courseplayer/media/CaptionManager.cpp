// The caption overlay of a slide: on every frame the cues that cover each registered medium's play
// position, one box per cue, stacked upward from above the slide's bottom and centred; boxes of
// cues that stay visible are kept, not rebuilt.

#include "courseplayer/media/CaptionSupport.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "generated/courseplayer/media/Ids/qxCaption.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionManager.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/qxCaption.h"
#include "generated/courseplayer/media/qxCaptionManager.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::media;

namespace {

Atom managerClass(MethodEnv* env) { return courseClass(env, ClassNumber::qxCaptionManager)->toAtom(); }

// Math.round: the nearest integer, halves toward positive infinity.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }

void removeFromParent(MethodEnv* env, Atom box)
{
    Atom parent = getProperty(env, box, "parent");
    if (!isNothing(parent))
        callMethod(env, parent, "removeChild", { box });
}

} // namespace

void script_qxCaptions_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxCaptionManager, ClassNumber::qxCaption, ClassNumber::qxCaptionLoader });
}

void qxCaptionManager_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "WIDTH_MULTIPLIER", num(env, 0.6));
    initConstant(env, self, "BOTTOM_MARGIN", Ai(env, 20));
    initConstant(env, self, "CAPTION_VERT_SPACE", Ai(env, 10));
    Atom replacement = newPlainObject(env);
    setProperty(env, replacement, "reg", regExp(env, u"[\\\\]u0027", "g"));
    setProperty(env, replacement, "replace", textAtom(env, u"'"));
    Atom list = newArray(env);
    push(env, list, replacement);
    setProperty(env, self->toAtom(), "CAPTION_REPLACE", list);
    setProperty(env, self->toAtom(), "REG_FULLWIDTH_COLON", regExp(env, u"[\uFF1A]", "g"));
}

void qxCaptionManager_constructor(BaseObject* self, Atom handler, Atom slide, MethodEnv* env)
{
    setField(env, self, "m_oActionHandler", handler);
    setField(env, self, "m_oSlideOwner", slide);
    setField(env, self, "m_arrCaptionObjects", newArray(env));
    setField(env, self, "m_oCaptionHash", newPlainObject(env));
    setField(env, self, "m_oCurrentCaptions", newPlainObject(env));
    Atom layer = callMethod(env, slide, "GetCaptionLayer");
    setField(env, self, "m_spCaptionLayer", layer);
    Atom update = getProperty(env, self->toAtom(), "UpdateCaptions");
    setField(env, self, "m_fnUpdate", update);
    if (!isNothing(layer))
        callMethod(env, layer, "addEventListener", { textAtom(env, "enterFrame"), update });
}

bool qxCaptionManager_HasCaptions(BaseObject* self, MethodEnv* env)
{
    Atom objects = field(env, self, "m_arrCaptionObjects");
    return !isNothing(objects) && lengthOf(env, objects) > 0;
}

void qxCaptionManager_ClearAllCaptions(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "m_oCurrentCaptions", newPlainObject(env));
    Atom layer = field(env, self, "m_spCaptionLayer");
    if (isNothing(layer))
        return;
    while (toNumber(getProperty(env, layer, "numChildren")) > 0)
        callMethod(env, layer, "removeChildAt", { Ai(env, 0) });
}

ArrayObject* qxCaptionManager_GetCurrentCaptions(BaseObject* self, MethodEnv* env)
{
    Atom result = newArray(env);
    if (!qxCaptionManager_HasCaptions(self, env))
        return objectOf<ArrayObject>(result);
    Atom objects = field(env, self, "m_arrCaptionObjects");
    Atom replacements = getProperty(env, managerClass(env), "CAPTION_REPLACE");
    Atom trim = definition(env, "com.brightlane.qx.v3_0.core", "qxUtils");
    for (uint32_t i = 0; i < lengthOf(env, objects); ++i) {
        Atom object = itemOf(env, objects, i);
        Atom media = getProperty(env, object, "media");
        if (!mvmplus::atomToBoolean(getProperty(env, media, "DisplayCaptions")))
            continue;
        Atom position = Ai(env, toInt(numberField(env, media, "PlayheadTime")));
        Atom cues = getProperty(env, object, "captions");
        uint32_t count = isNothing(cues) ? 0 : lengthOf(env, cues);
        for (uint32_t j = 0; j < count; ++j) {
            Atom cue = itemOf(env, cues, j);
            if (!tapestry::triggers::lessOrEqual(getProperty(env, cue, "timeIn"), position)
                || !tapestry::triggers::lessOrEqual(position, getProperty(env, cue, "timeOut")))
                continue;
            Atom shown = textAtom(env, textOf(env, getProperty(env, cue, "text")));
            if (textOf(env, callMethod(env, trim, "Trim", { shown })).empty())
                continue;
            for (uint32_t r = 0; r < lengthOf(env, replacements); ++r) {
                Atom rule = itemOf(env, replacements, r);
                shown = replaced(env, shown, getProperty(env, rule, "reg"), getProperty(env, rule, "replace"));
            }
            Atom info = newPlainObject(env);
            setProperty(env, info, "text", shown);
            std::u16string id = textOf(env, getProperty(env, media, "Id")) + u"-" + textOf(env, Ai(env, int32_t(j)));
            setProperty(env, info, "id", textAtom(env, id));
            push(env, result, info);
        }
    }
    return objectOf<ArrayObject>(result);
}

void qxCaptionManager_UpdateCaptions(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom handler = field(env, self, "m_oActionHandler");
    Atom list = A(qxCaptionManager_GetCurrentCaptions(self, env));
    bool on = mvmplus::atomToBoolean(getProperty(env, handler, "DisplayCaptions"));
    if (!on || lengthOf(env, list) == 0) {
        callMethod(env, self->toAtom(), "ClearAllCaptions");
        return;
    }
    Atom slide = field(env, self, "m_oSlideOwner");
    Atom layer = field(env, self, "m_spCaptionLayer");
    double slideWidth = numberField(env, slide, "width");
    double slideHeight = numberField(env, slide, "height");
    double baseline = toInt(slideHeight - 20);
    Atom old = field(env, self, "m_oCurrentCaptions");
    Atom current = newPlainObject(env);
    for (uint32_t i = lengthOf(env, list); i-- > 0;) {
        Atom info = itemOf(env, list, i);
        String* id = textOrNull(env, getProperty(env, info, "id"));
        Atom box = getPublicMember(env, old, id);
        if (!mvmplus::atomIsObject(box)) {
            box = construct(env, ClassNumber::qxCaption,
                { info, Ai(env, toInt(slideWidth * 0.6 - 5)), Ai(env, toInt(slideHeight)) });
            callMethod(env, layer, "addChild", { box });
        }
        double boxWidth = numberField(env, box, "width");
        double boxHeight = numberField(env, box, "height");
        setProperty(env, box, "x", num(env, roundHalfUp((slideWidth - boxWidth) * 0.5)));
        setProperty(env, box, "y", num(env, roundHalfUp(baseline - boxHeight)));
        baseline = toInt(baseline - (boxHeight + 10));
        String* boxId = textOrNull(env, getProperty(env, box, "Id"));
        setPublicMember(env, current, boxId, box);
        mvmplus::atomObject(old)->deleteAtomProperty(A(boxId));
    }
    for (Atom key : keysOf(env, old)) {
        Atom box = getPublicMember(env, old, textOrNull(env, key));
        if (mvmplus::atomIsObject(box))
            removeFromParent(env, box);
    }
    setField(env, self, "m_oCurrentCaptions", current);
}

void qxCaptionManager_RegisterCaptionObject(BaseObject* self, Atom media, String* data, MethodEnv* env)
{
    Atom text = replaced(env, A(data), getProperty(env, managerClass(env), "REG_FULLWIDTH_COLON"), textAtom(env, u":"));
    Atom hash = field(env, self, "m_oCaptionHash");
    String* id = textOrNull(env, getProperty(env, media, "Id"));
    if (!isNothing(getPublicMember(env, hash, id)))
        return;
    setPublicMember(env, hash, id, trueAtom);
    Atom object = newPlainObject(env);
    setProperty(env, object, "media", media);
    setProperty(env, object, "data", text);
    Atom depth = Ai(env, 0);
    if (isInstanceOf(env, media, ClassNumber::qxStageObject))
        depth = getProperty(env, media, "Depth");
    setProperty(env, object, "depth", depth);
    Atom parser = courseClass(env, ClassNumber::CaptionParser)->toAtom();
    setProperty(env, object, "captions", callMethod(env, parser, "parseCaptionData", { text }));
    Atom objects = field(env, self, "m_arrCaptionObjects");
    push(env, objects, object);
    callMethod(env, objects, "sortOn", { textAtom(env, "depth"), Ai(env, 16) });
}

void qxCaptionManager_RemoveDups(BaseObject*, ArrayObject* list, MethodEnv* env)
{
    Atom items = A(list);
    callMethod(env, items, "sort");
    for (uint32_t i = 0; i + 1 < lengthOf(env, items);) {
        if (tapestry::triggers::looseEquals(env, itemOf(env, items, i), itemOf(env, items, i + 1)))
            callMethod(env, items, "splice", { Ai(env, int32_t(i)), Ai(env, 1) });
        else
            ++i;
    }
}

void qxCaptionManager_GetMissingGlyphs(BaseObject*, tapestry::TextFieldObject* field, ArrayObject* list, MethodEnv* env)
{
    Atom textField = A(field);
    std::u16string text = textOf(env, getProperty(env, textField, "text"));
    for (size_t i = 0; i < text.size(); ++i) {
        Atom bounds = callMethod(env, textField, "getCharBoundaries", { Ai(env, int32_t(i)) });
        if (isNothing(bounds))
            push(env, A(list), textAtom(env, std::u16string_view(&text[i], 1)));
    }
}

void qxCaptionManager_Destroy(BaseObject* self, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "ClearAllCaptions");
    Atom layer = field(env, self, "m_spCaptionLayer");
    if (!isNothing(layer))
        callMethod(env, layer, "removeEventListener", { textAtom(env, "enterFrame"), field(env, self, "m_fnUpdate") });
    for (const char* name : { "m_spCaptionLayer", "m_oActionHandler", "m_oSlideOwner", "m_arrCaptionObjects",
             "m_oCaptionHash", "m_oCurrentCaptions", "m_fnUpdate" })
        setField(env, self, name, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
