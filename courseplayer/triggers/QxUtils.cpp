// qxUtils: the engine's registry and its text, time, array, font, trace, device and network
// operations. The registry slots are plain static slots, read and written late-bound.

#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/DebugTrace.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/api/ApiLibrary/Ids/NetworkInterface.h"
#include "generated/api/ApiLibrary/Ids/StageOrientation.h"
#include "generated/api/ApiLibrary/Slots/NetworkInterface.h"
#include "generated/api/ApiLibrary/Slots/StageOrientation.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Math.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/triggers/qxUtils.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tapestry::course {

namespace {
TraceSink& currentSink()
{
    static TraceSink sink;
    return sink;
}
} // namespace

TraceSink setTraceSink(TraceSink sink) { return std::exchange(currentSink(), std::move(sink)); }

void writeTraceLine(const std::string& line)
{
    if (currentSink())
        currentSink()(line);
}

bool traceSinkSet() { return bool(currentSink()); }

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;
namespace B = mvmplus::builtin::Member;
namespace P = mvmplus::api::Member;

namespace {

// The registry: the static slots of qxUtils.
qxUtilsClassSlots* registry(ClassClosure* self) { return classSlots<qxUtilsClassSlots>(self); }

// The six entities, ampersand first: {entity, character as a regular expression, character}.
struct Entity {
    const char* entity;
    const char* pattern;
    const char* character;
};
constexpr Entity kEntities[] = { { "&amp;", "\\&", "&" }, { "&gt;", ">", ">" }, { "&lt;", "<", "<" },
    { "&quot;", "\"", "\"" }, { "&apos;", "'", "'" }, { "&nbsp;", " ", " " } };

Atom newRegExp(MethodEnv* env, const char* pattern, const char* flags)
{
    return constructClass(
        env, env->toplevel()->builtinClass(kClassRegExp), { textAtom(env, pattern), textAtom(env, flags) });
}

// A replacement rule: a plain record {regex, replace}.
Atom replacement(MethodEnv* env, const char* pattern, const char* replace)
{
    Atom record = newPlainObject(env);
    setDynamicProperty(env, record, "regex", newRegExp(env, pattern, "g"));
    setDynamicProperty(env, record, "replace", textAtom(env, replace));
    return record;
}

// Each entity's rule of the way (`member`: "encode" or "decode") applied in turn.
String* applyEntities(ClassClosure* self, String* text, const char* member, MethodEnv* env)
{
    Atom entities = A(registry(self)->HTML_ENTITIES);
    Atom result = stringAtom(text);
    if (!text)
        get(env, B::String_length, result); // the null-reference error
    uint32_t count = lengthOf(env, entities);
    for (uint32_t i = 0; i < count; ++i) {
        Atom rule = dynamicProperty(env, itemOf(env, entities, i), member);
        result = call(
            env, B::String_replace, result, dynamicProperty(env, rule, "regex"), dynamicProperty(env, rule, "replace"));
    }
    return atomToString(env->core(), result);
}

// Codes 96 to 105 and 112 to 126 are runs; the rest are single entries.
void fillKeyLookup(MethodEnv* env, Atom map)
{
    static constexpr std::pair<int, const char*> kKeys[] = { { 8, "BACKSPACE" }, { 9, "TAB" }, { 13, "ENTER" },
        { 20, "CAPS_LOCK" }, { 27, "ESCAPE" }, { 32, "SPACE" }, { 33, "PAGE_UP" }, { 34, "PAGE_DOWN" }, { 35, "END" },
        { 36, "HOME" }, { 37, "LEFT" }, { 38, "UP" }, { 39, "RIGHT" }, { 40, "DOWN" }, { 45, "INSERT" },
        { 46, "DELETE" }, { 106, "*" }, { 107, "+" }, { 108, "ENTER" }, { 109, "-" }, { 110, "." }, { 111, "/" },
        { 186, ";" }, { 187, "=" }, { 188, "," }, { 189, "-" }, { 190, "." }, { 191, "/" }, { 192, "'" }, { 219, "[" },
        { 221, "]" }, { 222, "\\" }, { 223, "`" } };
    auto put = [&](int code, const std::string& name) {
        setDynamicProperty(env, map, newText(env, std::to_string(code).c_str()), textAtom(env, name.c_str()));
    };
    for (const auto& [code, name] : kKeys)
        put(code, name);
    for (int digit = 0; digit <= 9; ++digit)
        put(96 + digit, std::to_string(digit));
    for (int key = 1; key <= 15; ++key)
        put(111 + key, "F" + std::to_string(key));
}

std::u16string twoDigits(int32_t value)
{
    std::u16string text = u(std::to_string(value).c_str());
    return text.size() < 2 ? u"0" + text : text;
}

bool isInstanceOfArray(MethodEnv* env, Atom value)
{
    return atomIsObject(value) && env->toplevel()->builtinClass(kClassArray)->isInstance(value);
}

Atom sliceOf(MethodEnv* env, Atom items, Atom from) { return call(env, B::Array_slice, items, from); }
Atom sliceOf(MethodEnv* env, Atom items, Atom from, Atom to) { return call(env, B::Array_slice, items, from, to); }

// The stage orientation names: the platform's own, or its values where the platform library is not
// loaded (as for the data model alone).
void setRotations(ClassClosure* self, MethodEnv* env)
{
    auto* s = registry(self);
    if (isNothing(definitionIfAny(env, "lumen.display", "StageOrientation"))) {
        store(self, &s->ROTATION_DEFAULT, textAtom(env, "default"));
        store(self, &s->ROTATION_LEFT, textAtom(env, "rotatedLeft"));
        store(self, &s->ROTATION_RIGHT, textAtom(env, "rotatedRight"));
        store(self, &s->ROTATION_UPSIDE_DOWN, textAtom(env, "upsideDown"));
        return;
    }
    auto* orientations = statics<mvmplus::api::StageOrientationClassSlots>(env);
    store(self, &s->ROTATION_DEFAULT, A(orientations->DEFAULT));
    store(self, &s->ROTATION_LEFT, A(orientations->ROTATED_LEFT));
    store(self, &s->ROTATION_RIGHT, A(orientations->ROTATED_RIGHT));
    store(self, &s->ROTATION_UPSIDE_DOWN, A(orientations->UPSIDE_DOWN));
}

} // namespace

void qxUtils_constructor(BaseObject*, MethodEnv*) { }

void qxUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = registry(self);
    s->MAX_BITMAP_PIXELS = 16777215;
    s->MAX_BITMAP_DIM = 8191;
    store(self, &s->SLIDE_BANK, newText(env, "_slidebank"));
    store(self, &s->DEFAULT_STATE, newText(env, "_default"));
    store(self, &s->HIDDEN_STATE, newText(env, "_hidden"));
    s->KEYBLOCK_PRIORITY = -50;
    store(self, &s->NET_WIFI, newText(env, "wifi"));
    store(self, &s->NET_MOBILE, newText(env, "mobile"));
    // Slots hold what the initialiser stores: every registry slot starts explicitly.
    for (Atom* slot : { &s->ActionHandler, &s->AssetManager, &s->LoadManager, &s->GlobalClock, &s->StageManager,
             &s->ZORUtilsRef, &s->DebugWnd, &s->ProjectExplorer, &s->InstalledFonts, &s->RandomSource })
        store(self, slot, nullObjectAtom);
    store(self, &s->m_dict64to10, nullObjectAtom);
    store(self, &s->FontSource, nullObjectAtom);
    store(self, &s->AndroidBuildProperties, nullptr);
    store(self, &s->AndroidNetworkInterfaces, nullObjectAtom);
    for (uint32_t* flag : { &s->DebugEnabled, &s->ProjectExplorerEnabled, &s->MouseDown, &s->Dragging, &s->IsAndroid,
             &s->_IsKindleFire, &s->_IsOrientationFlipped, &s->_AndroidChecked })
        *flag = false;
    s->XMLVersion = 2;
    store(self, &s->DebugQueue, newArray(env));
    store(self, &s->LastProjectURL, newText(env, ""));
    store(self, &s->AndroidModel, newText(env, "unknown"));
    s->IsIOS = true;
    // The entity rules: plain records {decode, encode}.
    Atom entities = newArray(env);
    for (const Entity& entity : kEntities) {
        Atom record = newPlainObject(env);
        setDynamicProperty(env, record, "decode", replacement(env, entity.entity, entity.character));
        setDynamicProperty(env, record, "encode", replacement(env, entity.pattern, entity.entity));
        push(env, entities, record);
    }
    store(self, &registry(self)->HTML_ENTITIES, entities);
    Atom keys = newPlainObject(env);
    fillKeyLookup(env, keys);
    store(self, &registry(self)->KEY_LOOKUP, keys);
    setRotations(self, env);
}

String* qxUtils_static_EncodeHtmlEntities(ClassClosure* self, String* text, MethodEnv* env)
{
    return applyEntities(self, text, "encode", env);
}

String* qxUtils_static_DecodeHtmlEntities(ClassClosure* self, String* text, MethodEnv* env)
{
    return applyEntities(self, text, "decode", env);
}

String* qxUtils_static_Trim(ClassClosure*, String* text, MethodEnv* env)
{
    if (!text)
        get(env, B::String_length, nullStringAtom);
    std::u16string value = units(text);
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\n'))
        value.pop_back();
    return newText(env, value);
}

// Scheme and host: the text before the first "/" after the slashes of the first "//". Without
// a "//" after the first character, or without a path, the URL is answered unchanged.
String* qxUtils_static_ExtractBaseUrl(ClassClosure*, String* url, MethodEnv* env)
{
    if (!url)
        get(env, B::String_length, nullStringAtom);
    std::u16string value = units(url);
    size_t slashes = value.find(u"//");
    if (slashes == std::u16string::npos || slashes == 0)
        return url;
    size_t host = value.find_first_not_of(u'/', slashes);
    if (host == std::u16string::npos)
        return url;
    size_t path = value.find(u'/', host + 1);
    if (path == std::u16string::npos)
        return url;
    return newText(env, value.substr(0, path));
}

String* qxUtils_static_ConvertMSToISO(ClassClosure*, int32_t milliseconds, MethodEnv* env)
{
    int32_t c = milliseconds / 10;
    int32_t days = c / 8640000;
    c -= days * 8640000;
    int32_t hours = c / 360000;
    c -= hours * 360000;
    int32_t minutes = c / 6000;
    c -= minutes * 6000;
    std::u16string text = u"P";
    if (days > 0)
        text += u(std::to_string(days).c_str()) + u"D";
    text += u"T" + u(std::to_string(hours).c_str()) + u"H" + u(std::to_string(minutes).c_str()) + u"M"
        + numberText(env, c / 100.0) + u"S";
    return newText(env, text);
}

String* qxUtils_static_GetCurrentTimeString(ClassClosure*, MethodEnv* env)
{
    Atom now = constructClass(env, env->toplevel()->builtinClass(kClassDate), {});
    auto part = [&](const auto& method) { return twoDigits(atomToInt32(call(env, method, now))); };
    return newText(env, part(B::Date_getHours) + u":" + part(B::Date_getMinutes) + u":" + part(B::Date_getSeconds));
}

String* qxUtils_static_GetTimeString(ClassClosure*, double milliseconds, bool roundDown, MethodEnv* env)
{
    double s = roundDown ? std::floor(milliseconds / 1000) : std::ceil(milliseconds / 1000);
    double m = std::floor(s / 60);
    double h = std::floor(m / 60);
    auto padded = [&](double value) {
        std::u16string text = numberText(env, value);
        return text.size() < 2 ? u"0" + text : text;
    };
    std::u16string text = padded(m - 60 * h) + u":" + padded(s - 60 * m);
    if (h > 0)
        text = numberText(env, h) + u":" + text;
    return newText(env, text);
}

int32_t qxUtils_static_GetTime(ClassClosure* self, MethodEnv* env)
{
    return atomToInt32(getAbove(env, registry(self)->GlobalClock, "Time"));
}

double qxUtils_static_GetRandom(ClassClosure* self, Atom, MethodEnv* env)
{
    Atom source = registry(self)->RandomSource;
    if (isInstanceOfArray(env, source))
        return toNumber(call(env, B::Array_shift, source));
    if (!isNothing(source))
        return toNumber(callFunction(env, source));
    return toNumber(callStatic(env, B::Math_static_random));
}

ArrayObject* qxUtils_static_ShuffleArray(ClassClosure* self, ArrayObject* items, Atom object, MethodEnv* env)
{
    Atom list = items ? items->toAtom() : nullObjectAtom;
    uint32_t count = lengthOf(env, list);
    Atom pool = newArray(env);
    for (uint32_t i = 0; i < count; ++i)
        push(env, pool, integerAtom(static_cast<int32_t>(i)));
    Atom result = newArray(env);
    while (lengthOf(env, pool) > 0) {
        double last = lengthOf(env, pool) - 1;
        double k = tapestry::roundHalfUp(qxUtils_static_GetRandom(self, object, env) * last);
        // A source outside [0, 1) must not draw past the pool (or loop forever on NaN).
        k = std::isnan(k) ? 0 : std::clamp(k, 0.0, last);
        push(env, result, itemOf(env, list, atomToUint32(itemOf(env, pool, static_cast<uint32_t>(k)))));
        pool = qxUtils_static_RemoveArrayItem(self, static_cast<ArrayObject*>(atomObject(pool)), k, env)->toAtom();
    }
    return static_cast<ArrayObject*>(atomObject(result));
}

ArrayObject* qxUtils_static_InsertArrayItem(ClassClosure*, ArrayObject* items, Atom item, double index, MethodEnv* env)
{
    Atom list = items ? items->toAtom() : nullObjectAtom;
    uint32_t count = lengthOf(env, list);
    Atom one = newArray(env);
    push(env, one, item);
    Atom result;
    if (index == 0)
        result = call(env, B::Array_concat, one, list);
    else if (index >= count)
        result = call(env, B::Array_concat, list, one);
    else {
        Atom head = sliceOf(env, list, integerAtom(0), num(env, index));
        result = call(env, B::Array_concat, head, one, sliceOf(env, list, num(env, index)));
    }
    return static_cast<ArrayObject*>(atomObject(result));
}

ArrayObject* qxUtils_static_RemoveArrayItem(ClassClosure*, ArrayObject* items, double index, MethodEnv* env)
{
    Atom list = items ? items->toAtom() : nullObjectAtom;
    uint32_t count = lengthOf(env, list);
    Atom result;
    if (index == 0)
        result = sliceOf(env, list, integerAtom(1));
    else if (index == static_cast<double>(count) - 1)
        result = sliceOf(env, list, integerAtom(0), num(env, index));
    else {
        Atom head = sliceOf(env, list, integerAtom(0), num(env, index));
        result = call(env, B::Array_concat, head, sliceOf(env, list, num(env, index + 1)));
    }
    return static_cast<ArrayObject*>(atomObject(result));
}

String* qxUtils_static_ResolveFontFamily(ClassClosure* self, ArrayObject* families, MethodEnv* env)
{
    qxUtils_static_BuildDeviceFontList(self, env);
    Atom list = families ? families->toAtom() : nullObjectAtom;
    // The installed fonts: a plain object whose keys are the device fonts' names in lower case.
    Atom installed = registry(self)->InstalledFonts;
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom name = itemOf(env, list, i);
        Atom lower = call(env, B::String_toLowerCase, name);
        if (hasDynamicProperty(env, installed, atomToString(env->core(), lower)))
            return atomToString(env->core(), name);
    }
    return newText(env, "_sans");
}

void qxUtils_static_BuildDeviceFontList(ClassClosure* self, MethodEnv* env)
{
    if (!isNothing(registry(self)->InstalledFonts))
        return;
    Atom installed = newPlainObject(env);
    store(self, &registry(self)->InstalledFonts, installed);
    Atom source = A(registry(self)->FontSource);
    Atom fonts = isNothing(source) ? callStatic(env, P::Font_static_enumerateFonts, trueAtom) : source;
    uint32_t count = lengthOf(env, fonts);
    for (uint32_t i = 0; i < count; ++i) {
        Atom font = itemOf(env, fonts, i);
        if (textOf(env, get(env, P::Font_fontType, font)) != u"device")
            continue;
        Atom lower = call(env, B::String_toLowerCase, get(env, P::Font_fontName, font));
        setDynamicProperty(env, installed, atomToString(env->core(), lower), trueAtom);
    }
}

void qxUtils_static_debug_trace(ClassClosure* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    std::u16string message;
    for (uint32_t i = 0; i < restCount; ++i) {
        if (i)
            message += u' ';
        message += textOf(env, rest[i]);
    }
    // The entities are decoded only for a reader: the sink or the debug window.
    Atom window = registry(self)->DebugWnd;
    bool toWindow = registry(self)->DebugEnabled && !isNothing(window);
    if (!toWindow && !tapestry::course::traceSinkSet())
        return;
    String* decoded = qxUtils_static_DecodeHtmlEntities(self, newText(env, message), env);
    std::string line;
    appendStringText(line, decoded);
    tapestry::course::writeTraceLine(line);
    if (toWindow)
        callAbove(env, window, "debug_trace", { stringAtom(decoded) });
}

void qxUtils_static_debug_stack(ClassClosure* self, String* message, MethodEnv* env)
{
    Atom error = constructClass(env, env->toplevel()->builtinClass(kClassError),
        { message ? stringAtom(message) : nullStringAtom, integerAtom(0) });
    Atom line
        = textAtom(env, u"ERROR: " + textOf(env, slotsOf<mvmplus::builtin::ErrorInstanceSlots>(env, error)->message));
    qxUtils_static_debug_trace(self, &line, 1, env);
    Atom stack = call(env, B::Error_getStackTrace, error);
    if (!isNothing(stack))
        qxUtils_static_debug_trace(self, &stack, 1, env);
}

void qxUtils_static_debug_clear(ClassClosure* self, MethodEnv* env)
{
    store(self, &registry(self)->DebugQueue, newArray(env));
    Atom explorer = registry(self)->ProjectExplorer;
    if (!isNothing(explorer))
        callAbove(env, explorer, "ClearDebug", { nullObjectAtom });
}

void qxUtils_static_CreateGlobalVars(ClassClosure* self, MethodEnv* env)
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    Atom dictionary = constructClass(env, env->toplevel()->builtinClass(builtin::ClassNumber::Dictionary), {});
    for (int32_t i = 0; i < 64; ++i) {
        char digit[2] = { kDigits[i], 0 };
        setDynamicProperty(env, dictionary, newText(env, digit), integerAtom(i));
    }
    store(self, &registry(self)->m_dict64to10, dictionary);
}

// 0 not connected, 1 Wi-Fi, 2 cellular.
int32_t qxUtils_static_GetNetworkStatus(ClassClosure* self, MethodEnv* env)
{
    if (registry(self)->IsIOS)
        return atomToInt32(callAbove(env, registry(self)->ZORUtilsRef, "GetNetworkStatus"));
    if (!registry(self)->IsAndroid)
        return 1;
    return qxUtils_static_GetNetworkStatusAndroid(self, env);
}

int32_t qxUtils_static_GetNetworkStatusAndroid(ClassClosure* self, MethodEnv* env)
{
    int32_t result = 1;
    // The interfaces the platform lists (or objects made alike).
    Atom interfaces = A(registry(self)->AndroidNetworkInterfaces);
    bool supported = !isNothing(interfaces);
    trace(env, u"NetworkInfo Supported? " + u(supported ? "true" : "false"));
    if (!supported)
        return result;
    uint32_t count = lengthOf(env, interfaces);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, interfaces, i);
        // An interface record keeps its values in private fields behind getters of the public names.
        using S = mvmplus::api::NetworkInterfaceInstanceSlots;
        Atom active = fieldOf(env, entry, &S::_active, "active");
        trace(env,
            u"Display Name: " + textOf(env, fieldOf(env, entry, &S::_displayName, "displayName")) + u"\n\tname: "
                + textOf(env, fieldOf(env, entry, &S::_name, "name")) + u"\n\tactive? " + textOf(env, active)
                + u"\n\tmtu: " + textOf(env, fieldOf(env, entry, &S::_mtu, "mtu")) + u"\n\tmac: "
                + textOf(env, fieldOf(env, entry, &S::_hardwareAddress, "hardwareAddress")));
        if (!atomToBoolean(active))
            continue;
        std::u16string name = textOf(env, fieldOf(env, entry, &S::_name, "name"));
        if (name == u"wifi")
            return 1;
        if (name == u"mobile")
            result = 2;
    }
    return result;
}

bool qxUtils_static_IsKindleFireHDX_get(ClassClosure* self, MethodEnv* env)
{
    if (!registry(self)->_AndroidChecked)
        qxUtils_static_SniffAndoidExceptions(self, env);
    return registry(self)->_IsKindleFire;
}

bool qxUtils_static_IsOrientationFlipped_get(ClassClosure* self, MethodEnv* env)
{
    if (!registry(self)->_AndroidChecked)
        qxUtils_static_SniffAndoidExceptions(self, env);
    return registry(self)->_IsOrientationFlipped;
}

void qxUtils_static_SniffAndoidExceptions(ClassClosure* self, MethodEnv* env)
{
    if (registry(self)->IsAndroid && !registry(self)->_AndroidChecked) {
        Atom properties = A(registry(self)->AndroidBuildProperties);
        if (!isNothing(properties)) {
            Atom match
                = call(env, B::String_match, properties, newRegExp(env, "ro.product.model=([a-zA-Z0-9_ -]+)", ""));
            Atom model = isNothing(match) ? nullStringAtom : itemOf(env, match, lengthOf(env, match) - 1);
            trace(env, u"Model: " + textOf(env, model));
            store(self, &registry(self)->AndroidModel, textOrNull(env, model));
            static constexpr const char16_t* kKindleFires[] = { u"KFAPWA", u"KFAPWI", u"KFTHWA", u"KFTHWI", u"KFSOWI" };
            for (const char16_t* code : kKindleFires)
                if (isText(model) && textOf(env, model) == code)
                    registry(self)->_IsKindleFire = true;
        }
    }
    registry(self)->_AndroidChecked = true;
}

void qxUtils_static_FlipOrientation(ClassClosure* self, MethodEnv* env)
{
    auto* s = registry(self);
    if (!s->IsAndroid)
        return;
    s->_IsOrientationFlipped = true;
    store(self, &s->ROTATION_DEFAULT, textAtom(env, "rotatedLeft"));
    store(self, &s->ROTATION_UPSIDE_DOWN, textAtom(env, "rotatedRight"));
    store(self, &s->ROTATION_LEFT, textAtom(env, "default"));
    store(self, &s->ROTATION_RIGHT, textAtom(env, "upsideDown"));
}

} // namespace mvmplus::courseplayer::compiled
