// Values of the compiled bodies: texts as UTF-16 units, numbers and the VM's operators.

#include "courseplayer/kit/Values.h"

#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry::kit {

using namespace mvmplus;

// Null gives an empty text here, whereas textOf turns a null value into "null" because the
// conversion to a string comes first. Units are copied one for one, so a surrogate pair stays two
// units; the loop bound is what keeps the unchecked read in range.
std::u16string units(String* text)
{
    std::u16string out;
    if (!text)
        return out;
    out.reserve(static_cast<size_t>(text->length()));
    for (int32_t i = 0; i < text->length(); ++i)
        out.push_back(text->charCodeAtUnchecked(i));
    return out;
}

std::u16string textOf(MethodEnv* env, Atom value) { return units(atomToString(env->core(), value)); }

std::u16string textOrEmpty(MethodEnv* env, Atom value)
{
    return isNothing(value) ? std::u16string() : textOf(env, value);
}

// The length is passed explicitly, so the view need not end in a NUL.
String* newText(MethodEnv* env, std::u16string_view text)
{
    return env->core()->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

String* newText(MethodEnv* env, const char* ascii) { return env->core()->newStringLatin1(ascii); }

Atom textAtom(MethodEnv* env, std::u16string_view text) { return stringAtom(newText(env, text)); }

Atom textAtom(MethodEnv* env, const char* ascii) { return stringAtom(newText(env, ascii)); }

// The escaper works on VM strings, so the text goes into a new string and the result is copied
// back out.
std::u16string xmlAttributeText(MethodEnv* env, std::u16string_view text)
{
    return units(env->core()->escapeAttributeValue(textAtom(env, text)));
}

// One pass over the source, with the output never rescanned: "a<b" becomes "a&lt;b", while an
// existing "&lt;" becomes "&amp;lt;". Calling this twice therefore escapes twice.
std::u16string markupEscaped(std::u16string_view text, MarkupEscapes escapes)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else if (c == u'"' && escapes.quotes)
            out += u"&quot;";
        else if (c == u'\'' && escapes.apostrophes)
            out += u"&apos;";
        else
            out += c;
    }
    return out;
}

std::u16string u(const char* ascii)
{
    std::u16string out;
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed: 0xE9 would
    // become 0xFFE9 instead of 0x00E9.
    for (; *ascii; ++ascii)
        out.push_back(static_cast<unsigned char>(*ascii));
    return out;
}

bool isText(Atom value) { return atomIsString(value); }

bool isNothing(Atom value) { return atomIsNullOrUndefined(value); }

// "a.b.c" gives "a" and "b.c"; without a dot the whole text is the head.
Split splitFirst(const std::u16string& text)
{
    size_t dot = text.find(u'.');
    if (dot == std::u16string::npos)
        return { text, u"", false };
    return { text.substr(0, dot), text.substr(dot + 1), true };
}

// "a.b.c" gives "a.b" and "c". Without a dot the whole text is the rest and the head is empty, the
// reverse of splitFirst; dotted tells "abc" from ".abc", whose parts are equal.
Split splitLast(const std::u16string& text)
{
    size_t dot = text.rfind(u'.');
    if (dot == std::u16string::npos)
        return { u"", text, false };
    return { text.substr(0, dot), text.substr(dot + 1), true };
}

Atom num(MethodEnv* env, double value) { return mvmplus::numberAtom(env->core(), value); }

double toNumber(Atom value) { return atomToNumber(value); }

double parseFloatOf(MethodEnv*, String* text) { return builtin::native::global_parseFloat(undefinedAtom, text); }

// Radix 0 leaves the base to the text: "0x1F" gives 31, "12" gives 12.
double parseIntOf(MethodEnv*, String* text) { return builtin::native::global_parseInt(undefinedAtom, text, 0); }

std::u16string numberText(MethodEnv* env, double value) { return textOf(env, num(env, value)); }

bool looseEquals(MethodEnv* env, Atom a, Atom b) { return atomsEqual(env->core(), a, b) == trueAtom; }

bool lessThan(Atom a, Atom b) { return mvmplus::lessThan(a, b) == trueAtom; }

// The comparison yields undefined when a side is NaN, so testing for false, not for "other than
// true", makes NaN answer false. For 2 <= 3, 3 < 2 is false and the result is true.
bool lessOrEqual(Atom a, Atom b) { return mvmplus::lessThan(b, a) == falseAtom; }

} // namespace tapestry::kit
