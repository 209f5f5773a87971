// String's pattern natives: match, replace, search and split over a RegExp or a plain text.
// Patterns run on the subject's UTF-8 bytes; only reported positions become string indexes.

#include "generated/builtin/BuiltinLibrary/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/RegExpClass.h"
#include "runtime/vm/builtins/StringClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/RegexEngine.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus::builtin::native {

namespace {

// A null subject is searched as the four characters "null", the text ToString gives for it.
String* subjectOf(StringClass* self, String* s) { return s ? s : self->core()->internConstantString("null"); }

ArrayObject* newArray(StringClass* self, uint32_t capacity)
{
    // The capacity only reserves room: the array starts with length 0 and callers push, which lets
    // the split helpers compare length() with their limit.
    return ArrayClass::of(&raisingToplevel(self->toplevel()))->newArrayWithCapacity(capacity);
}

// The pattern as a RegExp: any other value becomes a RegExp of its text with no flags, so that its
// text is the pattern as written, slashes included.
RegExpObject* patternOf(StringClass* self, Atom pattern)
{
    // A RegExp is used itself, not copied, so the changes match makes to lastIndex stay visible to
    // the script that owns it.
    if (RegExpObject* regExp = asRegExp(pattern))
        return regExp;
    MvmCore* core = self->core();
    return RegExpClass::of(self->toplevel())->newRegExp(atomToString(core, pattern), core->emptyString());
}

void appendUtf8(std::string& out, String* text)
{
    Utf8StringBuffer buffer(text);
    out.append(buffer.data(), static_cast<size_t>(buffer.length()));
}

String* stringOfUtf8(StringClass* self, const std::string& bytes)
{
    if (bytes.empty())
        return self->core()->emptyString();
    return stringFromUtf8(
        self->core()->gc(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Adds the bytes of one group, group 0 being the whole match. A group that took no part has a
// negative start and adds nothing.
void appendGroup(std::string& out, const RegexSubject& subject, const RegexMatch& match, int32_t group)
{
    int32_t start = match.start(group);
    if (start >= 0)
        out.append(subject.bytes() + start, static_cast<size_t>(match.end(group) - start));
}

// The replacement text with its "$" forms: $$, $&, $`, $' and group numbers of one or two digits
// up to the number of groups; any other "$" stands for itself.
void appendExpansion(std::string& out, const std::string& replacement, const RegexSubject& subject,
    const RegexMatch& match, int32_t groups)
{
    // Working byte by byte is enough here: "$" and the digits are ASCII, and in UTF-8 such bytes
    // never occur inside a longer sequence, so other characters are copied through unchanged.
    size_t length = replacement.size();
    for (size_t index = 0; index < length; ++index) {
        char c = replacement[index];
        // A "$" in last place sees '\0' as its next byte and is copied like ordinary text.
        char next = index + 1 < length ? replacement[index + 1] : '\0';
        if (c != '$' || !next) {
            out += c;
            continue;
        }
        if (next == '$') {
            out += '$';
            ++index;
        } else if (next == '&') {
            appendGroup(out, subject, match, 0);
            ++index;
        } else if (next == '`') {
            out.append(subject.bytes(), static_cast<size_t>(match.start(0)));
            ++index;
        } else if (next == '\'') {
            out.append(subject.bytes() + match.end(0), static_cast<size_t>(subject.byteLength() - match.end(0)));
            ++index;
        } else if (next >= '0' && next <= '9') {
            int32_t one = next - '0';
            char second = index + 2 < length ? replacement[index + 2] : '\0';
            // Two digits win over one when they name a reported group. groups counts the whole
            // match too, so with groups 3 the text "$12" fails as 12, expands group 1 and leaves
            // the "2" to be copied; with groups 13 it is group 12. "$01" is group 1.
            int32_t two = second >= '0' && second <= '9' ? one * 10 + (second - '0') : 0;
            if (two >= 1 && two < groups) {
                appendGroup(out, subject, match, two);
                index += 2;
            } else if (one >= 1 && one < groups) {
                appendGroup(out, subject, match, one);
                ++index;
            } else {
                // Only the "$" is written and index stays on it, so the digit after it is copied
                // by the next round: "$0" comes out as "$0".
                out += '$';
            }
        } else {
            out += '$';
        }
    }
}

// Calls the replacement function with receiver undefined and the arguments argv[1..]; ToString of
// its result.
String* callReplacer(StringClass* self, Atom function, StackAtoms& argv)
{
    // Slot 0 is the receiver, which the argument count leaves out: an argv of 4 slots passes 3
    // arguments. Callers fill the slots from 1 on.
    argv[0] = undefinedAtom;
    Atom result = raisingToplevel(self->toplevel())
                      .callObjectAtom(function, static_cast<int32_t>(argv.size() - 1), argv.data());
    return atomToString(self->core(), result);
}

// Exactly one of function and replacement is given; a function of 0 means the text form.
// Throughout the loop, position is the byte offset up to which the subject has been dealt with,
// and out holds the finished text for that part.
String* replaceByPattern(StringClass* self, RegExpObject* pattern, String* s, Atom function, String* replacement)
{
    RegexSubject subject(s);
    int32_t length = subject.byteLength();
    std::string expansion;
    // Converted once, before the loop, since each match expands the same replacement bytes.
    if (replacement)
        appendUtf8(expansion, replacement);
    std::string out;
    int32_t position = 0;
    bool replaced = false;
    int32_t groups = function ? pattern->groupCount() : 0;
    // A replacement function is never asked for an empty subject nor at the very end.
    while (function ? position < length : position <= length) {
        RegexMatch match;
        // A positive result is the number of groups reported, the whole match included, so valid
        // group numbers run from 0 to result - 1.
        int32_t result = pattern->execRaw(subject, position, match);
        if (result <= 0)
            break;
        replaced = true;
        int32_t start = match.start(0);
        int32_t end = match.end(0);
        // The text between the previous match and this one goes out before the replacement, which
        // keeps out in subject order.
        out.append(subject.bytes() + position, static_cast<size_t>(start - position));
        if (function) {
            // One argument per group of the pattern: the engine reports none past the last group
            // that took part, and those give the empty string as any other that did not.
            // The receiver, the groups, the match's index and the subject.
            StackAtoms argv(self->core()->gc(), size_t(groups) + 4);
            // With 2 groups argv has 6 slots: 0 the receiver, 1 the whole match, 2 and 3 the
            // groups, 4 the index and 5 the subject.
            for (int32_t group = 0; group <= groups; ++group) {
                int32_t groupStart = group < result ? match.start(group) : -1;
                String* text
                    = groupStart >= 0 ? subject.text(groupStart, match.end(group)) : self->core()->emptyString();
                argv[size_t(group) + 1] = stringAtom(text);
            }
            // start counts UTF-8 bytes while scripts count string units: in "éa" a match of "a"
            // starts at byte 2 but is reported as index 1.
            argv[size_t(groups) + 2] = numberAtom(self->core(), subject.indexOf(start));
            argv[size_t(groups) + 3] = stringAtom(s);
            appendUtf8(out, callReplacer(self, function, argv));
        } else {
            appendExpansion(out, expansion, subject, match, result);
        }
        position = end;
        if (end == start && pattern->isGlobal()) {
            // Past an empty match the next character is copied, so the next match starts after it.
            if (position < length) {
                int32_t step = subject.sequenceLength(position);
                out.append(subject.bytes() + position, static_cast<size_t>(step));
                position += step;
            } else {
                // Moves position beyond length, which ends the loop; without it the empty match at
                // the end would be found again and again.
                ++position;
            }
        }
        if (!pattern->isGlobal())
            break;
    }
    // Without a match the subject itself is returned and no new string is built.
    if (!replaced)
        return s;
    // Adds what follows the last match. The test also covers position being length + 1 after an
    // empty match at the end, where the subtraction would be negative.
    if (position < length)
        out.append(subject.bytes() + position, static_cast<size_t>(length - position));
    return stringOfUtf8(self, out);
}

// Cuts the subject at each match, pieceStart being the byte where the current piece begins.
// Splitting "a1b2" by /\d/ gives "a", "b" and, from the final push, an empty piece.
ArrayObject* splitByPattern(StringClass* self, RegExpObject* pattern, String* s, uint32_t limit)
{
    RegexSubject subject(s);
    int32_t length = subject.byteLength();
    ArrayObject* pieces = newArray(self, 0);
    RegexMatch match;
    int32_t result = pattern->execRaw(subject, 0, match);
    int32_t pieceStart = 0;
    // The length is compared for equality after each push, so limit must be at least 1; a limit of
    // 0 would never be met.
    auto full = [&] { return pieces->length() == limit; };
    while (result > 0) {
        int32_t start = match.start(0);
        int32_t end = match.end(0);
        if (start == end) {
            // An empty match ends the split, unless the pattern is empty: that one cuts after every
            // character.
            if (!pattern->source()->isEmpty())
                break;
            // The match offsets are replaced by a cut after the character at pieceStart, so "ab"
            // gives "a" and then "b". Advancing by the sequence length keeps a multi-byte
            // character in one piece.
            start = end = pieceStart + subject.sequenceLength(pieceStart);
        }
        // Returning here skips the final push, so the empty pattern leaves no empty piece after
        // the last character.
        if (end > length)
            return pieces;
        pieces->push(stringAtom(subject.text(pieceStart, start)));
        if (full())
            return pieces;
        // Captured groups go between the pieces and count towards the limit: "a1b" split by /(\d)/
        // gives "a", "1", "b". A group that took no part gives undefined, not an empty string.
        for (int32_t group = 1; group < result; ++group) {
            int32_t groupStart = match.start(group);
            pieces->push(groupStart >= 0 ? stringAtom(subject.text(groupStart, match.end(group))) : undefinedAtom);
            if (full())
                return pieces;
        }
        result = pattern->execRaw(subject, end, match);
        // Moved on even when the search just made has failed, because the final push starts from
        // here.
        pieceStart = end;
    }
    pieces->push(stringAtom(subject.text(pieceStart, length)));
    return pieces;
}

// Works on string indexes, not UTF-8 bytes. Like the pattern form it needs a limit of at least 1
// for its test after each push.
ArrayObject* splitByText(StringClass* self, String* s, String* delimiter, uint32_t limit)
{
    int32_t length = s->length();
    // An empty delimiter needs its own path, since the loop below moves on by the delimiter's
    // length and would stand still. It gives one piece per string unit, up to the limit.
    if (delimiter->isEmpty()) {
        uint32_t count = std::min(limit, static_cast<uint32_t>(length));
        ArrayObject* pieces = newArray(self, count);
        for (uint32_t index = 0; index < count; ++index)
            pieces->push(stringAtom(s->substring(static_cast<int32_t>(index), static_cast<int32_t>(index) + 1)));
        return pieces;
    }
    ArrayObject* pieces = newArray(self, 0);
    int32_t start = 0;
    // start may equal length, which gives the empty piece after a closing delimiter: "a,b,"
    // becomes "a", "b", "". When nothing more is found, end is length and the next start lies
    // beyond it, ending the loop.
    while (start <= length) {
        int32_t end = s->indexOf(delimiter, start);
        if (end < 0)
            end = length;
        pieces->push(stringAtom(s->substring(start, end)));
        if (pieces->length() == limit)
            break;
        start = end + delimiter->length();
    }
    return pieces;
}

} // namespace

int32_t String_static__search(StringClass* self, String* s, Atom pattern)
{
    RegExpObject* regExp = patternOf(self, pattern);
    RegexSubject subject(subjectOf(self, s));
    RegexMatch match;
    // The search begins at byte 0 whatever the RegExp's global flag or lastIndex, and lastIndex is
    // not written here.
    if (regExp->execRaw(subject, 0, match) < 0)
        return -1;
    return subject.indexOf(match.start(0));
}

ArrayObject* String_static__match(StringClass* self, String* s, Atom pattern)
{
    RegExpObject* regExp = patternOf(self, pattern);
    RegexSubject subject(subjectOf(self, s));
    int32_t matchStart = 0;
    int32_t matchLength = 0;
    // Without the global flag the result is that of a single match from the start; the two offsets
    // are only needed by the loop below.
    if (!regExp->isGlobal())
        return regExp->matchAt(subject, 0, matchStart, matchLength);
    ArrayObject* matches = newArray(self, 0);
    int32_t saved = regExp->lastIndex();
    regExp->setLastIndex(0);
    // start and lastIndex are string indexes while matchStart and matchLength are bytes, hence the
    // conversions on both sides of matchAt.
    int32_t start = 0;
    for (;;) {
        ArrayObject* found = regExp->matchAt(subject, subject.byteOffsetOf(start), matchStart, matchLength);
        regExp->setLastIndex(found ? subject.indexOf(matchStart + matchLength) : 0);
        // A match that ends where its search began is empty and would repeat forever, so it ends
        // the loop and is not added to the result.
        if (!found || regExp->lastIndex() == start)
            break;
        matches->push(stringAtom(subject.text(matchStart, matchStart + matchLength)));
        start = regExp->lastIndex();
    }
    // When the loop leaves lastIndex at its value from before the call, it is moved on by one: a
    // RegExp that stood at 0 is set back to 0 by the last failed search and ends at 1.
    if (regExp->lastIndex() == saved)
        regExp->setLastIndex(saved + 1);
    return matches;
}

String* String_static__replace(StringClass* self, String* s, Atom pattern, Atom replacement)
{
    s = subjectOf(self, s);
    MvmCore* core = self->core();
    BaseObject* object = atomIsObject(replacement) && !atomIsNull(replacement) ? atomObject(replacement) : nullptr;
    // Either function holds the replacement and text is null, or function is undefined and text is
    // set; the code below tells the two cases apart by these values.
    Atom function = object && self->toplevel()->isFunctionObject(object) ? replacement : undefinedAtom;
    // The replacement is converted before the pattern, an order a script can observe through its
    // own toString methods.
    String* text = atomIsUndefined(function) ? atomToString(core, replacement) : nullptr;
    if (RegExpObject* regExp = asRegExp(pattern))
        return replaceByPattern(self, regExp, s, atomIsUndefined(function) ? 0 : function, text);

    // A text pattern: its first occurrence only, the replacement taken literally.
    String* search = atomToString(core, pattern);
    int32_t at = s->indexOf(search, 0);
    if (at < 0)
        return s;
    if (!text) {
        // Slot 0 is left for callReplacer to fill; the function receives the found text, its index
        // and the subject.
        StackAtoms argv(core->gc(), 4);
        argv[1] = stringAtom(search);
        argv[2] = numberAtom(core, at);
        argv[3] = stringAtom(s);
        text = callReplacer(self, function, argv);
    }
    String* result = concatStrings(s->substring(0, at), text);
    // The rest begins after the found text: replacing "-" by "+" in "a-b-c" joins "a", "+" and
    // "b-c", leaving the second "-" alone.
    return concatStrings(result, s->substring(at + search->length(), s->length()));
}

ArrayObject* String_static__split(StringClass* self, String* s, Atom delimiter, uint32_t limit)
{
    // Handled before everything else because the split helpers test the limit only after a push.
    if (limit == 0)
        return newArray(self, 0);
    s = subjectOf(self, s);
    // An empty subject gives one empty piece for any delimiter, even the empty one, for which
    // splitByText would give no pieces. The delimiter is not converted in this case.
    if (s->isEmpty()) {
        ArrayObject* pieces = newArray(self, 1);
        pieces->push(stringAtom(s));
        return pieces;
    }
    if (RegExpObject* regExp = asRegExp(delimiter))
        return splitByPattern(self, regExp, s, limit);
    return splitByText(self, s, atomToString(self->core(), delimiter), limit);
}

} // namespace mvmplus::builtin::native
