// The String class (251): constructor, conversions, character access, search, extraction,
// splitting and fromCharCode.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// The string a value is: its own for strings and String objects (keeping its old-content mark),
// else its conversion.
StringRep16* stringOfValue(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    // A string atom with a null pointer falls through to the conversion below.
    if (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kKind5) {
        if (auto* own = static_cast<StringRep16*>(plain.getPointer()))
            return own;
    }
    // For this kind nativeData holds the string that constructString attached, so the cast relies
    // on kind and data being set together.
    if (ScriptObject* object = objectOf(plain); object && object->kind() == ScriptObject::kString) {
        if (auto* own = static_cast<StringRep16*>(object->auxData().nativeData))
            return own;
    }
    StringRep16* converted = scriptAtomToStringObject(player, plain);
    // The fallback to the shared empty string lets callers use the result without a null check.
    return converted ? converted : player.classic().name.empty;
}

// Arguments are converted in place before the method runs, and missing ones are skipped. The cases
// must stay in step with the switch in stringClassRoutine, because the methods read the converted
// slots.
void coerceArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    int32_t argc = info->argc;
    auto toString = [&](int32_t i) {
        if (i < argc)
            coerceScriptAtomToString(player, info->args[i]);
    };
    auto toNumber = [&](int32_t i) {
        if (i < argc)
            coerceScriptAtomToNumber(player, info->args[i]);
    };
    switch (info->methodIndex) {
    case 0:
        toString(0);
        break;
    case 5:
    case 6:
        toNumber(0);
        break;
    case 7:
        for (int32_t i = 0; i < argc; ++i)
            toString(i);
        break;
    case 8:
    case 9:
    case 12:
        toString(0);
        toNumber(1);
        break;
    case 10:
    case 11:
    case 13:
        toNumber(0);
        toNumber(1);
        break;
    case 14:
        for (int32_t i = 0; i < argc; ++i)
            toNumber(i);
        break;
    default:
        break;
    }
}

// An argument that is still undefined after coerceArguments counts as left out, so the method's
// default applies.
bool present(const NativeCallInfo* info, int32_t index)
{
    return index < info->argc && !info->args[index].unboxed().isUndefined();
}

int32_t intArgument(NativeCallInfo* info, int32_t index) { return info->args[index].toInt(*info->player); }

ScriptAtom stringResult(ClassicPlayer& player, const char16_t* units, int32_t length, bool oldContent)
{
    ScriptAtom atom;
    // An empty result is the shared empty string. The units are not read, so they may be null, and
    // the old-content mark is not kept.
    if (length <= 0) {
        atom.setStringRep(player.classic().name.empty);
        return atom;
    }
    atom.setStringRep(StringRep16::create(player.collector(), units, length, oldContent));
    return atom;
}

// The caller must already have brought start and end within the string; only an empty or reversed
// range is handled here. The piece inherits the old-content mark of its source.
ScriptAtom substringOf(ClassicPlayer& player, StringRep16* s, int32_t start, int32_t end)
{
    if (end <= start)
        return stringResult(player, nullptr, 0, false);
    return stringResult(player, s->chars() + start, end - start, s->isOldContent());
}

bool matchesAt(const StringRep16* s, const StringRep16* search, int32_t i)
{
    int32_t n = s->length();
    int32_t m = search->length();
    // An empty search string matches at any position, even at or past the end, and a non-empty one
    // never matches there. This is settled first, so the comparison below always has units to
    // compare.
    if (i >= n || m == 0 || n == 0)
        return m == 0;
    // The last possible start is n - m: with 5 units and a search of 2, index 3 can match and
    // index 4 cannot.
    if (i < 0 || i > n - m)
        return false;
    return std::equal(search->chars(), search->chars() + m, s->chars() + i);
}

void splitString(NativeCallInfo* info, StringRep16* s)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom arrayAtom;
    // The local atom holds the array while elements are appended, which allocates. It is released
    // only after the array has been copied to the result.
    arrayAtom.setObjectRetained(ScriptObject::newScriptArray(player, 0), player);
    ScriptObject* array = objectOf(arrayAtom);
    if (!array)
        return;
    auto append = [&](ScriptAtom value) { array->appendElement(value, 0); };
    // The old rules need both a calling movie and content below version 6.
    bool oldRules = info->movie && player.contentVersion() < 6;
    bool hasSeparator = present(info, 0);
    StringRep16* separator = hasSeparator ? stringOfValue(player, info->args[0]) : nullptr;
    int32_t n = s->length();
    bool done = false;
    if (oldRules) {
        // Under the old rules an empty separator does not split: the whole string is the only
        // element. This and the two shortcuts below do not look at the limit.
        if (hasSeparator && separator->length() == 0) {
            append(ScriptAtom::fromPointer(s, ScriptAtom::kString));
            done = true;
        }
    } else if (n == 0) {
        // Splitting an empty string by an empty separator gives an empty array; with any other
        // separator, or none, it gives one empty string.
        if (!(hasSeparator && separator->length() == 0))
            append(stringResult(player, nullptr, 0, false));
        done = true;
    } else if (!hasSeparator) {
        append(ScriptAtom::fromPointer(s, ScriptAtom::kString));
        done = true;
    }
    if (!done) {
        // Only the old rules get here without a separator, and they then split at commas.
        const char16_t comma = u',';
        const char16_t* sep = separator ? separator->chars() : &comma;
        int32_t k = separator ? separator->length() : 1;
        bool limited = present(info, 1);
        int32_t limit = limited ? intArgument(info, 1) : 0;
        // The limit is tested before each append, so a limit of 0 or less gives an empty array.
        auto full = [&] { return limited && array->getLength() >= limit; };
        const char16_t* units = s->chars();
        int32_t d = 0;
        // The loop runs to n inclusive because the step at n appends the last piece. For "a," that
        // piece is [2, 2), so the result is "a" and "".
        for (int32_t i = 0; i <= n;) {
            if (full())
                break;
            // An empty separator gives one element for each UTF-16 unit, so a surrogate pair is
            // split in two. The step at n appends nothing.
            if (!oldRules && k == 0) {
                if (i < n)
                    append(substringOf(player, s, i, i + 1));
                ++i;
                continue;
            }
            if (!oldRules) {
                // The comparison needs k units left, so it is skipped near the end to avoid
                // reading past the string. For "a,b", i = 1 appends [0, 1), d and i become 2, and
                // i = 3 appends [2, 3).
                int32_t available = std::min(k, n - i);
                if (i == n || (available == k && std::equal(sep, sep + k, units + i))) {
                    append(substringOf(player, s, d, i));
                    d = i + k;
                    i += k;
                    continue;
                }
            } else if (i == n || (k == 1 && units[i] == sep[0])) {
                append(substringOf(player, s, d, i));
                d = i + 1;
            }
            ++i;
        }
    }
    info->result.copyRaw(arrayAtom);
    arrayAtom.release();
}

void fromCharCode(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    std::vector<char16_t> units;
    if (player.contentVersion() >= 6) {
        for (int32_t i = 0; i < info->argc; ++i) {
            auto unit = static_cast<char16_t>(intArgument(info, i) & 0xFFFF);
            // A code whose low 16 bits are 0 ends the string, and later arguments are ignored.
            if (unit == 0)
                break;
            units.push_back(unit);
        }
    } else {
        std::string bytes;
        for (int32_t i = 0; i < info->argc; ++i) {
            uint32_t code = static_cast<uint32_t>(intArgument(info, i)) & 0xFFFF;
            // Before version 6 the codes make a byte string, with the high byte first when the
            // code needs two. It is decoded only after all arguments are in, up to the first zero
            // byte: 65, 256, 66 gives 41 01 00 42 in hex, and only 41 01 is kept.
            if (code >= 256)
                bytes.push_back(static_cast<char>(code >> 8));
            bytes.push_back(static_cast<char>(code & 0xFF));
        }
        size_t end = bytes.find('\0');
        if (end != std::string::npos)
            bytes.resize(end);
        units = decodeText(bytes.data(), bytes.size(), true);
    }
    info->result = stringResult(player, units.data(), static_cast<int32_t>(units.size()), player.contentVersion() <= 5);
}

void constructString(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    StringRep16* value = info->argc > 0 ? stringOfValue(player, info->args[0]) : player.classic().name.empty;
    ScriptObject* self = objectOf(info->thisAtom);
    // Called as a plain function, this returns the string itself and attaches nothing.
    if (!info->isConstruct) {
        info->result.setStringRep(value);
        if (self)
            player.reportGetterValues(self);
        return;
    }
    if (!self)
        return;
    // Objects that fail this test keep their kind and data, and get no length member.
    bool attachable = self->kind() != ScriptObject::kSharedObjectData && !self->auxData().listenerList
        && (isPlainObject(self) || self->kind() == ScriptObject::kString);
    if (attachable) {
        // The string, the kind and the length member are set together: stringOfValue finds the
        // string through the first two. The length is stored as an ordinary member, 3 for "abc",
        // and is hidden from enumeration and protected from deletion.
        self->setNativeObject(value);
        self->setKind(ScriptObject::kString);
        ScriptAtom length;
        length.setInt(value->length(), player);
        SetMember(self, player.classic().name.length, length, kDontEnum | kDontDelete);
    }
    player.reportGetterValues(self);
}

} // namespace

void stringClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    coerceArguments(info);
    int32_t method = info->methodIndex;
    if (method == 0) {
        constructString(info);
        return;
    }
    // This method and the constructor are handled before the this value is turned into a string,
    // since neither reads it that way.
    if (method == 14) {
        fromCharCode(info);
        return;
    }
    // Method 2 leaves the result untouched for an object that is not a String object. Method 1
    // accepts any this value and returns its conversion.
    if (method == 2) {
        ScriptObject* object = objectOf(info->thisAtom);
        if (object && object->kind() != ScriptObject::kString)
            return;
    }
    StringRep16* s = stringOfValue(player, info->thisAtom);
    int32_t n = s->length();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    switch (method) {
    case 1:
    case 2:
        info->result.setStringRep(s);
        return;
    case 3:
    case 4: {
        if (n == 0) {
            info->result.setStringRep(s);
            return;
        }
        // The mapping is one unit to one unit, so the result has the same length n as the source.
        std::u16string text(s->chars(), static_cast<size_t>(n));
        for (char16_t& unit : text)
            unit = method == 3 ? upperCaseUnit(unit) : lowerCaseUnit(unit);
        info->result = stringResult(player, text.data(), n, s->isOldContent());
        return;
    }
    case 5: {
        int32_t index = info->argc > 0 ? intArgument(info, 0) : 0;
        info->result = index < 0 || index >= n ? stringResult(player, nullptr, 0, false)
                                               : substringOf(player, s, index, index + 1);
        return;
    }
    case 6: {
        int32_t index = info->argc > 0 ? intArgument(info, 0) : 0;
        double code;
        // The order matters. A negative index is always NaN. An empty string is decided by content
        // version, because the shared empty string does not carry the mark of its source. Only
        // then can the string's own mark choose between 0 and NaN past the end.
        if (index < 0)
            code = kNaN;
        else if (n == 0)
            code = player.contentVersion() <= 5 ? 0 : kNaN;
        else if (index >= n)
            code = s->isOldContent() ? 0 : kNaN;
        else
            code = s->chars()[index];
        info->result.setNumber(player, code);
        return;
    }
    case 7: {
        std::u16string text(s->chars(), static_cast<size_t>(n));
        for (int32_t i = 0; i < info->argc; ++i) {
            StringRep16* part = stringOfValue(player, info->args[i]);
            text.append(part->chars(), static_cast<size_t>(part->length()));
        }
        // The joined string takes its mark from the content version, whatever marks its parts had.
        info->result
            = stringResult(player, text.data(), static_cast<int32_t>(text.size()), player.contentVersion() <= 5);
        return;
    }
    case 8:
    case 9: {
        if (info->argc < 1)
            return;
        StringRep16* search = stringOfValue(player, info->args[0]);
        // This is the last index where the search string fits. It is negative when the search is
        // longer than the string, so neither loop runs and the answer stays -1.
        int32_t last = n - search->length();
        bool hasFrom = present(info, 1);
        int32_t found = -1;
        if (method == 8) {
            int32_t from = hasFrom ? intArgument(info, 1) : 0;
            // In "abcabc", "bc" has last = 4: this loop goes up from 0 and finds 1, while the one
            // below goes down from 4 and finds 4. An empty search is found at the starting index
            // if that is not past n.
            for (int32_t i = std::max(from, 0); i <= last; ++i) {
                if (matchesAt(s, search, i)) {
                    found = i;
                    break;
                }
            }
        } else {
            int32_t from = hasFrom ? intArgument(info, 1) : last;
            for (int32_t i = std::min(from, last); i >= 0; --i) {
                if (matchesAt(s, search, i)) {
                    found = i;
                    break;
                }
            }
        }
        info->result.setInt(found, player);
        return;
    }
    case 10:
    case 11:
    case 13: {
        if (info->argc < 1)
            return;
        int32_t start = intArgument(info, 0);
        int32_t second = present(info, 1) ? intArgument(info, 1) : n;
        int32_t end = second;
        // Here the second argument is a length, not an end. With n = 6, start -2 becomes 4 and a
        // length of 1 gives the range 4 to 5. Without a length, end can pass n, and
        // normaliseSliceRange has to bring it back.
        if (method == 13) {
            if (start < 0)
                start = std::max(0, n + start);
            end = start + second;
            normaliseSliceRange(n, start, end);
        } else if (method == 10) {
            normaliseSliceRange(n, start, end);
        } else {
            end = std::clamp(end, 0, n);
            start = std::max(start, 0);
            // Method 11 treats negative positions as 0 and swaps reversed ones: with n = 6, (4, 1)
            // gives 1 to 4. The test for a start at or past n comes before the swap, so (6, 2)
            // gives an empty string rather than 2 to 6.
            if (start >= n)
                start = end = 0;
            if (end < start)
                std::swap(start, end);
        }
        info->result = substringOf(player, s, start, end);
        return;
    }
    case 12:
        splitString(info, s);
        return;
    default:
        return;
    }
}

} // namespace tapestry
