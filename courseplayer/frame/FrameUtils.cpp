// iosUtils: the device font (chosen once from the installed families), the high-density flag,
// whether a press is in progress on the stage, time texts, copy-making array edits, solid tinting,
// the folder of a path and assets made by class name.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/ColorTransform.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosUtils.h"
#include "generated/courseplayer/frame/iosUtils.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;

using tapestry::kit::classSlots;
using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;

// Gives the frame its shared helpers, with what they must remember kept in class slots that
// iosUtils_classInit sets up. Setting the stage starts a small cycle: a press sets a flag and
// begins listening for the release, and the release clears the flag and stops listening, until
// Destroy lets go of the stage. The font name is chosen on first request and then kept. The other
// helpers hold no state: array edits return new arrays, and time texts, paths, tints and assets
// are made from their arguments alone.
iosUtilsClassSlots* statics(ClassClosure* cls) { return classSlots<iosUtilsClassSlots>(cls); }

// Returns one and the same function object for a handler each time it is asked. Removing a
// listener works by the identity of the function, so the object given to removeEventListener has
// to be the one that was added. The cache is keyed by the handler's name, so two handlers passed
// here must not share a name.
template <class L, uint32_t Min, uint32_t Max>
Atom stageHandler(ClassClosure* self, MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& handler)
{
    Atom cache = statics(self)->m_oHandlers;
    Atom key = kit::textAtom(env, handler.name);
    Atom bound = atomObject(cache)->getAtomProperty(key);
    if (atomIsNullOrUndefined(bound)) {
        bound = kit::boundStatic(env, handler);
        atomObject(cache)->setAtomProperty(key, bound);
    }
    return bound;
}

// The families of the installed fonts, device fonts included; FontSource stands in for them when set.
std::vector<std::u16string> fontFamilies(ClassClosure* self, MethodEnv* env)
{
    // Declared outside the try block, so names gathered before an error are still returned. If
    // listing the fonts fails at the start, the result is empty and FontName_get falls back to
    // "_sans".
    std::vector<std::u16string> names;
    Atom source = statics(self)->FontSource;
    ExceptionFrame frame(env->core());
    try {
        Atom fonts = nullObjectAtom;
        if (!atomIsNullOrUndefined(source)) {
            fonts = source;
            // FontSource may be a list or a function that returns one. Its items are read as
            // family names directly, while the items from enumerateFonts are font objects whose
            // fontName has to be fetched.
            if (atomIsObject(fonts) && dynamic_cast<FunctionObject*>(atomObject(fonts)))
                fonts = kit::callFunction(env, fonts);
            for (uint32_t i = 0; i < kit::lengthOf(env, fonts); ++i)
                names.push_back(kit::textOf(env, kit::itemOf(env, fonts, i)));
        } else {
            fonts = kit::callStatic(env, api::Member::Font_static_enumerateFonts, trueAtom);
            for (uint32_t i = 0; i < kit::lengthOf(env, fonts); ++i)
                names.push_back(
                    kit::textOf(env, kit::get(env, api::Member::Font_fontName, kit::itemOf(env, fonts, i))));
        }
        // The exception frame has to be closed on both ways out: endTryFrame after normal
        // completion, beginCatchFrame once an error was caught.
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    }
    return names;
}

// Folds just A to Z, which is enough because the names it is compared with are plain ASCII; other
// characters pass through unchanged.
std::u16string lowered(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string numberUnits(int32_t value)
{
    // Widening char by char is correct here because to_string yields nothing but ASCII digits and
    // perhaps a minus sign.
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Meant for minute and second parts from 0 to 59: 5 becomes "05" and 42 stays "42".
std::u16string twoDigits(int32_t value) { return (value < 10 ? u"0" : u"") + numberUnits(value); }

// The cast is unchecked, so pass it nothing but arrays; the callers here hand it results of slice
// and concat or an array they have just built.
ArrayObject* asArray(Atom value) { return static_cast<ArrayObject*>(atomObject(value)); }

} // namespace

void iosUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    iosUtilsClassSlots* s = statics(self);
    s->m_bMouseDown = false;
    s->Retina = false;
    storeAtom(self, &s->m_strFontName, kit::textAtom(env, ""));
    storeAtom(self, &s->FontSource, nullObjectAtom);
    Atom fonts = kit::newArray(env);
    for (const char* name : { "helvetica", "helvetica neue", "arial", "verdana" })
        kit::push(env, fonts, kit::textAtom(env, name));
    storeObject(self, &statics(self)->m_arrFonts, atomObject(fonts));
    // stageHandler reads this object without a null check, so it must exist before a stage is set.
    storeAtom(self, &statics(self)->m_oHandlers, kit::newPlainObject(env));
}

void iosUtils_constructor(BaseObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

// Turns a class name into a new movie clip, or null when the name is unknown, names something
// other than a class, or the made object is not a movie clip. Callers have to expect null.
tapestry::MovieClipObject* iosUtils_static_CreateAsset(ClassClosure*, String* className, MethodEnv* env)
{
    Atom found = undefinedAtom;
    ExceptionFrame frame(env->core());
    try {
        Atom lookup = kit::definition(env, "lumen.utils", "getDefinitionByName");
        // An unknown name makes the lookup raise an error, which is caught here and treated as
        // nothing found.
        found = kit::callFunction(env, lookup, { className ? stringAtom(className) : nullStringAtom });
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        found = undefinedAtom;
    }
    if (!atomIsObject(found) || atomIsNullOrUndefined(found))
        return nullptr;
    auto* cls = dynamic_cast<ClassClosure*>(atomObject(found));
    if (!cls)
        return nullptr;
    // This runs after the try block has ended, so an error raised by the asset's own constructor
    // reaches the caller instead of turning into null.
    Atom made = kit::constructClass(env, cls, {});
    return atomIsObject(made) ? dynamic_cast<tapestry::MovieClipObject*>(atomObject(made)) : nullptr;
}

String* iosUtils_static_FontName_get(ClassClosure* self, MethodEnv* env)
{
    Atom chosen = statics(self)->m_strFontName;
    // Once a name is stored it is returned at once and the fonts are not listed again. FontSource
    // therefore has to be set before the first read; setting it later does not change the choice.
    if (!atomIsNullOrUndefined(chosen) && kit::textOf(env, chosen) != u"")
        return atomToString(env->core(), chosen);
    const char* choice = nullptr;
    bool neue = false;
    bool arial = false;
    bool verdana = false;
    for (const std::u16string& family : fontFamilies(self, env)) {
        std::u16string name = lowered(family);
        if (name == u"helvetica") {
            // Nothing outranks Helvetica, so the search can stop here. The other families are just
            // noted, since a better one may still follow in the list.
            choice = "Helvetica";
            break;
        }
        neue = neue || name == u"helvetica neue";
        arial = arial || name == u"arial";
        verdana = verdana || name == u"verdana";
    }
    // The ranking decides, not the order in which the fonts are listed: with Verdana first and
    // Arial second, the choice is Arial.
    if (!choice)
        choice = neue ? "Helvetica Neue" : arial ? "Arial" : verdana ? "Verdana" : "_sans";
    String* text = kit::newText(env, choice);
    storeAtom(self, &statics(self)->m_strFontName, stringAtom(text));
    return text;
}

bool iosUtils_static_MouseDown_get(ClassClosure* self, MethodEnv*) { return statics(self)->m_bMouseDown; }

tapestry::StageObject* iosUtils_static_StageRef_get(ClassClosure* self, MethodEnv*) { return statics(self)->m_oStage; }

void iosUtils_static_StageRef_set(ClassClosure* self, tapestry::StageObject* value, MethodEnv* env)
{
    // Setting the stage already held changes nothing, so its listener is not registered a second
    // time. Null is stored too, but without a listener.
    if (value == statics(self)->m_oStage)
        return;
    storeObject(self, &statics(self)->m_oStage, value);
    if (value)
        kit::call(env, api::Member::EventDispatcher_addEventListener, value->toAtom(), kit::textAtom(env, "mouseDown"),
            stageHandler(self, env, Member::iosUtils_static_SetMouseDown));
}

void iosUtils_static_SetMouseDown(ClassClosure* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    statics(self)->m_bMouseDown = true;
    // The release is listened for on the stage, not on the object pressed, so the flag is also
    // cleared when the pointer has moved off that object. The listener exists just for the length
    // of a press.
    if (tapestry::StageObject* stage = statics(self)->m_oStage)
        kit::call(env, api::Member::EventDispatcher_addEventListener, stage->toAtom(), kit::textAtom(env, "mouseUp"),
            stageHandler(self, env, Member::iosUtils_static_SetMouseUp));
}

void iosUtils_static_SetMouseUp(ClassClosure* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    statics(self)->m_bMouseDown = false;
    if (tapestry::StageObject* stage = statics(self)->m_oStage)
        kit::call(env, api::Member::EventDispatcher_removeEventListener, stage->toAtom(), kit::textAtom(env, "mouseUp"),
            stageHandler(self, env, Member::iosUtils_static_SetMouseUp));
}

// Keeps everything up to and including the last slash or backslash, so a file name can be appended
// directly: "media/img/a.png" gives "media/img/". A path without a separator gives the empty text.
String* iosUtils_static_GetPath(ClassClosure*, String* path, MethodEnv* env)
{
    std::u16string text = kit::units(path);
    size_t cut = text.find_last_of(u"/\\");
    return kit::newText(env, cut == std::u16string::npos ? std::u16string() : text.substr(0, cut + 1));
}

void iosUtils_static_SetColor(ClassClosure*, tapestry::DisplayObject* target, BaseObject* fill, MethodEnv* env)
{
    Atom fillAtom = fill ? fill->toAtom() : nullObjectAtom;
    Atom transform = kit::construct(env, api::Type::ColorTransform);
    // Setting color on a ColorTransform zeroes its red, green and blue multipliers and puts the
    // colour into the offsets, so the target's own colours drop out.
    kit::set(env, api::Member::ColorTransform_color, transform, kit::get(env, Member::wgIFill_Color, fillAtom));
    // The same is done for alpha: with a multiplier of 0 the offset alone decides. A fill alpha of
    // 0.5 gives an offset of 127.5 on the scale of 0 to 255.
    kit::slotsOf<api::ColorTransformInstanceSlots>(env, transform)->alphaMultiplier = 0;
    double alphaOffset = kit::toNumber(kit::get(env, Member::wgIFill_Alpha, fillAtom)) * 255;
    kit::slotsOf<api::ColorTransformInstanceSlots>(env, transform)->alphaOffset = alphaOffset;
    Atom targetTransform
        = kit::get(env, api::Member::DisplayObject_transform, target ? target->toAtom() : nullObjectAtom);
    // Up to here the new transform belongs to no display object; this assignment is what makes the
    // tint show.
    kit::set(env, api::Member::Transform_colorTransform, targetTransform, transform);
}

// Returns a new array without the item at index and leaves the source untouched, so a caller must
// store the result. The index is expected to be a whole number from 0 up.
ArrayObject* iosUtils_static_RemoveArrayItem(ClassClosure*, ArrayObject* array, double index, MethodEnv* env)
{
    Atom source = array ? array->toAtom() : nullObjectAtom;
    // Held as a double, so that length - 1 is -1 for an empty array and does not wrap round as an
    // unsigned value would.
    double length = kit::lengthOf(env, source);
    Atom at = kit::num(env, index);
    if (index == 0)
        return asArray(kit::call(env, builtin::Member::Array_slice, source, kit::num(env, 1)));
    if (index == length - 1)
        return asArray(kit::call(env, builtin::Member::Array_slice, source, kit::num(env, 0), at));
    // An index past the end removes nothing, yet the caller still gets a copy and not the source
    // itself.
    if (index >= length)
        return asArray(kit::call(env, builtin::Member::Array_slice, source));
    // For a, b, c, d and index 1 the parts are slice(0, 1) = a and slice(2) = c, d, joined to a,
    // c, d.
    Atom before = kit::call(env, builtin::Member::Array_slice, source, kit::num(env, 0), at);
    Atom after = kit::call(env, builtin::Member::Array_slice, source, kit::num(env, index + 1));
    return asArray(kit::call(env, builtin::Member::Array_concat, before, after));
}

ArrayObject* iosUtils_static_InsertArrayItem(ClassClosure*, ArrayObject* array, Atom item, double index, MethodEnv* env)
{
    Atom source = array ? array->toAtom() : nullObjectAtom;
    double length = kit::lengthOf(env, source);
    if (index == 0) {
        Atom made = kit::newArray(env);
        // The item is pushed into an array of its own before concat. Passed to concat directly, an
        // item that is itself an array would be spread out into its elements.
        kit::push(env, made, item);
        return asArray(kit::call(env, builtin::Member::Array_concat, made, source));
    }
    // An index at or past the end appends, so no gaps arise. The push goes to a copy, which keeps
    // the source unchanged.
    if (index >= length) {
        Atom made = kit::call(env, builtin::Member::Array_slice, source);
        kit::push(env, made, item);
        return asArray(made);
    }
    // Inserting x at index 1 of a, b, c builds a, x from the first slice and the push, then joins
    // b, c to it.
    Atom made = kit::call(env, builtin::Member::Array_slice, source, kit::num(env, 0), kit::num(env, index));
    kit::push(env, made, item);
    return asArray(kit::call(env, builtin::Member::Array_concat, made,
        kit::call(env, builtin::Member::Array_slice, source, kit::num(env, index))));
}

String* iosUtils_static_GetTimeString(ClassClosure*, double milliseconds, bool floor, MethodEnv* env)
{
    double seconds = milliseconds / 1000;
    // Rounding to whole seconds comes before the split, so a carry reaches every part: 3599200 ms
    // rounded up is 3600 s and reads 1:00:00, not 59:60.
    int32_t s = doubleToInt32(floor ? std::floor(seconds) : std::ceil(seconds));
    int32_t m = static_cast<int32_t>(std::floor(s / 60.0));
    int32_t h = static_cast<int32_t>(std::floor(m / 60.0));
    int32_t mm = m - h * 60;
    int32_t ss = s - m * 60;
    // The leading part is not padded, and hours appear from 1 up: 65 s gives 1:05, while 3725 s
    // splits into h 1, mm 2, ss 5 and gives 1:02:05.
    std::u16string text
        = h <= 0 ? numberUnits(m) + u":" + twoDigits(ss) : numberUnits(h) + u":" + twoDigits(mm) + u":" + twoDigits(ss);
    return kit::newText(env, text);
}

void iosUtils_static_Destroy(ClassClosure* self, MethodEnv* env)
{
    tapestry::StageObject* stage = statics(self)->m_oStage;
    if (!stage)
        return;
    kit::call(env, api::Member::EventDispatcher_removeEventListener, stage->toAtom(), kit::textAtom(env, "mouseDown"),
        stageHandler(self, env, Member::iosUtils_static_SetMouseDown));
    // Removed as well because a press may be in progress; when none is, removing a listener that
    // is not registered does nothing.
    kit::call(env, api::Member::EventDispatcher_removeEventListener, stage->toAtom(), kit::textAtom(env, "mouseUp"),
        stageHandler(self, env, Member::iosUtils_static_SetMouseUp));
    // Cleared last, after both listeners are off. With the slot empty a second Destroy returns at
    // once, and setting the same stage again registers its listener anew.
    storeObject(self, &statics(self)->m_oStage, nullptr);
}

} // namespace mvmplus::courseplayer::compiled
