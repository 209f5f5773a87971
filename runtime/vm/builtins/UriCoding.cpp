#include "runtime/vm/builtins/UriCoding.h"

#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/base/UtfTranscoding.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstring>
#include <string>

namespace mvmplus {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kUriUnreserved[] = "-_.!~*'()";
constexpr char kUriReserved[] = ";/?:&=+$,#@";

bool isAsciiAlphanumeric(char16_t unit)
{
    return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9');
}

bool isOneOf(char16_t unit, const char* set) { return unit != 0 && unit < 128 && std::strchr(set, unit); }

int32_t hexValue(char16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    return -1;
}

// The value of `count` hexadecimal digits at `position`, or -1.
int32_t hexAt(const String* text, int32_t position, int32_t count)
{
    int32_t value = 0;
    for (int32_t index = 0; index < count; ++index) {
        int32_t digit = hexValue(text->charCodeAtUnchecked(position + index));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendHex(std::u16string& out, uint32_t value, int32_t digits)
{
    for (int32_t shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(static_cast<char16_t>(kHexDigits[(value >> shift) & 0xf]));
}

String* textOrNull(MvmCore* core, String* text) { return text ? text : core->internConstantString("null"); }

String* makeString(MvmCore* core, const std::u16string& units)
{
    if (units.empty())
        return core->emptyString();
    return stringFromUtf16(core->gc(), units.data(), static_cast<int32_t>(units.size()));
}

} // namespace

String* escapeText(MvmCore* core, String* text)
{
    text = textOrNull(core, text);
    std::u16string out;
    out.reserve(static_cast<size_t>(text->length()));
    for (int32_t index = 0; index < text->length(); ++index) {
        char16_t unit = text->charCodeAtUnchecked(index);
        if (isAsciiAlphanumeric(unit) || isOneOf(unit, "@*_+-./")) {
            out.push_back(unit);
        } else if (unit > 0xff) {
            out += u"%u";
            appendHex(out, unit, 4);
        } else {
            out.push_back(u'%');
            appendHex(out, unit, 2);
        }
    }
    return makeString(core, out);
}

String* unescapeText(MvmCore* core, String* text)
{
    text = textOrNull(core, text);
    int32_t length = text->length();
    std::u16string out;
    out.reserve(static_cast<size_t>(length));
    for (int32_t index = 0; index < length; ++index) {
        char16_t unit = text->charCodeAtUnchecked(index);
        if (unit == '%') {
            int32_t value;
            if (index + 5 < length && text->charCodeAtUnchecked(index + 1) == 'u'
                && (value = hexAt(text, index + 2, 4)) >= 0) {
                out.push_back(static_cast<char16_t>(value));
                index += 5;
                continue;
            }
            if (index + 2 < length && (value = hexAt(text, index + 1, 2)) >= 0) {
                out.push_back(static_cast<char16_t>(value));
                index += 2;
                continue;
            }
        }
        out.push_back(unit);
    }
    return makeString(core, out);
}

String* encodeUriText(MvmCore* core, String* text, bool component)
{
    text = textOrNull(core, text);
    int32_t length = text->length();
    std::u16string out;
    out.reserve(static_cast<size_t>(length));
    for (int32_t index = 0; index < length; ++index) {
        char16_t unit = text->charCodeAtUnchecked(index);
        if (isAsciiAlphanumeric(unit) || isOneOf(unit, kUriUnreserved) || (!component && isOneOf(unit, kUriReserved))) {
            out.push_back(unit);
            continue;
        }
        uint32_t codePoint = unit;
        if (unit >= 0xdc00 && unit <= 0xdfff)
            return nullptr;
        if (unit >= 0xd800 && unit <= 0xdbff) {
            char16_t low = index + 1 < length ? text->charCodeAtUnchecked(index + 1) : 0;
            if (low < 0xdc00 || low > 0xdfff)
                return nullptr;
            codePoint = 0x10000 + (uint32_t(unit) - 0xd800) * 1024 + (uint32_t(low) - 0xdc00);
            ++index;
        }
        uint8_t bytes[6];
        int32_t count = utf8EncodeCodePoint(codePoint, bytes);
        for (int32_t byte = 0; byte < count; ++byte) {
            out.push_back(u'%');
            appendHex(out, bytes[byte], 2);
        }
    }
    return makeString(core, out);
}

String* decodeUriText(MvmCore* core, String* text, bool component)
{
    text = textOrNull(core, text);
    int32_t length = text->length();
    bool longForms = core->currentCompatibilityFlags() & kCompatibilityLaxUtf8;
    std::u16string out;
    out.reserve(static_cast<size_t>(length));
    for (int32_t index = 0; index < length; ++index) {
        char16_t unit = text->charCodeAtUnchecked(index);
        if (unit != '%') {
            out.push_back(unit);
            continue;
        }
        int32_t start = index;
        int32_t lead = index + 2 < length ? hexAt(text, index + 1, 2) : -1;
        if (lead < 0)
            return nullptr;
        index += 2;
        if (lead < 0x80) {
            // A whole URI keeps its escaped delimiters escaped, as written.
            if (!component && isOneOf(static_cast<char16_t>(lead), kUriReserved)) {
                for (int32_t position = start; position <= index; ++position)
                    out.push_back(text->charCodeAtUnchecked(position));
            } else {
                out.push_back(static_cast<char16_t>(lead));
            }
            continue;
        }
        // The count of leading one bits gives the length of the sequence: 2 to 4 bytes.
        int32_t count = 0;
        while (count < 8 && (lead & (0x80 >> count)))
            ++count;
        if (count < 2 || count > 4)
            return nullptr;
        uint8_t bytes[4] = { static_cast<uint8_t>(lead) };
        for (int32_t byte = 1; byte < count; ++byte) {
            int32_t value
                = index + 3 < length && text->charCodeAtUnchecked(index + 1) == '%' ? hexAt(text, index + 2, 2) : -1;
            if (value < 0 || (value & 0xc0) != 0x80)
                return nullptr;
            bytes[byte] = static_cast<uint8_t>(value);
            index += 3;
        }
        uint32_t codePoint = 0;
        if (utf8DecodeCodePoint(bytes, count, codePoint, longForms) != count || codePoint > 0x10ffff)
            return nullptr;
        if (codePoint > 0xffff) {
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (codePoint & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return makeString(core, out);
}

} // namespace mvmplus
