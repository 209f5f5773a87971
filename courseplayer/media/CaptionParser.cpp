// The caption reader: a caption file's text into its cue records, block by block, with every
// pattern matched by the VM's regular expressions. Each read starts afresh: the styles and defaults
// of one file never reach the next, and the global patterns search each file from its start.

#include "generated/courseplayer/media/CaptionParser.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/RegExp.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "generated/courseplayer/media/Ids/CaptionatorCueStructure.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/CaptionParser.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <limits>
#include <utility>
#include <vector>

namespace tapestry::media {

// Reads a caption text into a list of cue records with times in milliseconds. parseCaptionData
// evens out line breaks, tells the format, cuts the text into blocks and hands each to parseChunk,
// which returns a cue or null. Blocks with defaults or styles yield no cue but change the class
// slots cueDefaults and cueStyles, so blocks must be read in file order. The helpers at the top,
// with the pattern cache and the clock arithmetic, serve the markup code as well. Cue text goes
// through processCaptionHTML and is kept as a structure that is rendered later.
Atom regExp(MethodEnv* env, std::u16string_view pattern, const char* flags)
{
    return constructClass(
        env, env->toplevel()->builtinClass(mvmplus::kClassRegExp), { textAtom(env, pattern), textAtom(env, flags) });
}

using mvmplus::courseplayer::CaptionParserClassSlots;

mvmplus::ClassClosure* parserClass(MethodEnv* env)
{
    return kit::classOf(env, mvmplus::courseplayer::Type::CaptionParser);
}

CaptionParserClassSlots* parserStatics(MethodEnv* env) { return kit::statics<CaptionParserClassSlots>(env); }

// Gives the same RegExp object for the same flags and source, made on first use. Since it is
// shared, a pattern meant for exec should not have the g flag: exec would leave its lastIndex
// behind for the next user.
Atom pattern(MethodEnv* env, std::u16string_view source, const char* flags)
{
    Atom cache = parserSlot(env, &CaptionParserClassSlots::patternCache);
    if (!mvmplus::atomIsObject(cache)) {
        cache = newPlainObject(env);
        setParserSlot(env, &CaptionParserClassSlots::patternCache, cache);
    }
    std::u16string key;
    for (const char* f = flags; *f; ++f)
        key += char16_t(*f);
    // The slash keeps flags and source apart: flag g with source x is g/x, while no flag with
    // source gx is /gx.
    key += u'/';
    key += source;
    String* name = newText(env, key);
    Atom found = kit::dynamicProperty(env, cache, name);
    if (mvmplus::atomIsObject(found))
        return found;
    Atom made = regExp(env, source, flags);
    kit::setDynamicProperty(env, cache, name, made);
    return made;
}

Atom exec(MethodEnv* env, Atom re, Atom text)
{
    return kit::call(env, mvmplus::builtin::Member::RegExp_exec, re, text);
}
Atom splitAt(MethodEnv* env, Atom text, Atom re)
{
    return kit::call(env, mvmplus::builtin::Member::String_split, text, re);
}
Atom replaced(MethodEnv* env, Atom text, Atom re, Atom by)
{
    return kit::call(env, mvmplus::builtin::Member::String_replace, text, re, by);
}
// With a global pattern the result is a list of whole matches. Callers test it both for null and
// for length 0, so either form of "no match" is handled.
Atom matchOf(MethodEnv* env, Atom text, Atom re)
{
    return kit::call(env, mvmplus::builtin::Member::String_match, text, re);
}

// A group that took no part in the match gives empty text, which digitsValue then counts as 0.
// This is how a time without hours is read.
std::u16string group(MethodEnv* env, Atom match, uint32_t index)
{
    Atom value = itemOf(env, match, index);
    return isNothing(value) ? std::u16string() : textOf(env, value);
}

Atom newOf(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    return constructClass(env, objectOf<mvmplus::ClassClosure>(definition(env, package, name)), arguments);
}

namespace {

// Empty text gives 0, and a single character that is not a digit makes the whole value 0.
double digitsValue(const std::u16string& digits)
{
    double value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

// Reads four groups in a row, hours, minutes, seconds and fraction, starting at first.
// 01:02:03.450 gives (3600 + 120 + 3) * 1000 + 450 = 3723450.
double clockTime(MethodEnv* env, Atom match, uint32_t first)
{
    double hours = digitsValue(group(env, match, first));
    double minutes = digitsValue(group(env, match, first + 1));
    double seconds = digitsValue(group(env, match, first + 2));
    double fraction = digitsValue(group(env, match, first + 3));
    return ((hours * 3600) + (minutes * 60) + seconds) * 1000 + fraction;
}

} // namespace tapestry::media

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;

namespace {

using Slots = CaptionParserClassSlots;

// Ties a regular expression to the class slot that holds it, so that the class initialiser can
// make all of them in one loop.
struct Pattern {
    RegExpObject* Slots::*slot;
    const char16_t* source;
    const char* flags;
};
// parseChunk relies on the group numbers. In the SUB, SBV and SRT forms groups 1 to 4 are the
// start, 5 to 8 the end and 9 the settings; in the Google form they are start, length and
// settings; in the LRC form 1 to 4 are the time. A new group in front of these would shift them
// all.
constexpr Pattern kPatterns[] = {
    { &Slots::SUBTimestampParser,
        u"^(\\d{2})?:?(\\d{2}):(\\d{2})\\.(\\d+)\\,(\\d{2})?:?(\\d{2}):(\\d{2})\\.(\\d+)\\s*(.*)", "" },
    { &Slots::SBVTimestampParser, u"^(\\d+)?:?(\\d{2}):(\\d{2})\\.(\\d+)\\,(\\d+)?:?(\\d{2}):(\\d{2})\\.(\\d+)\\s*(.*)",
        "" },
    { &Slots::SRTTimestampParser,
        u"^(\\d{2})?:?(\\d{2}):(\\d{2})[\\.\\,](\\d+)\\s+\\-\\-\\>\\s+(\\d{2})?:?(\\d{2}):(\\d{2})[\\.\\,](\\d+)\\s*(.*"
        u")",
        "" },
    { &Slots::SRTChunkTimestampParser, u"(\\d{2})?:?(\\d{2}):(\\d{2})[\\.\\,](\\d+)", "" },
    { &Slots::GoogleTimestampParser, u"^([\\d\\.]+)\\s+\\+([\\d\\.]+)\\s*(.*)", "" },
    { &Slots::LRCTimestampParser, u"^\\[(\\d{2})?:?(\\d{2})\\:(\\d{2})\\.(\\d{2,3})\\]\\s*(.*?)$", "" },
    { &Slots::WebVTTDEFAULTSCueParser, u"^(DEFAULTS|DEFAULT)\\s+\\-\\-\\>\\s+(.*)", "g" },
    { &Slots::WebVTTSTYLECueParser, u"^(STYLE|STYLES)\\s+\\-\\-\\>\\s*\\n([\\s\\S]*)", "g" },
    { &Slots::WebVTTCOMMENTCueParser, u"^(COMMENT|COMMENTS)\\s+\\-\\-\\>\\s+(.*)", "g" },
    { &Slots::TTMLCheck, u"<tt\\s+xml", "ig" },
};
// The entries above with the g flag, whose lastIndex outlives a call to exec. A pattern that
// becomes global in the table belongs in this list too.
constexpr RegExpObject* Slots::*kGlobalPatterns[] = { &Slots::WebVTTDEFAULTSCueParser, &Slots::WebVTTSTYLECueParser,
    &Slots::WebVTTCOMMENTCueParser, &Slots::TTMLCheck };

// Stands for a time that was not found; it can be told apart because it is not equal to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Atom emptyText(MethodEnv* env) { return textAtom(env, u""); }

// The pieces of a split, without the empty ones, as a new list.
Atom nonEmpty(MethodEnv* env, Atom list)
{
    Atom tokens = newArray(env);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom token = itemOf(env, list, i);
        if (!isNothing(token) && !textOf(env, token).empty())
            push(env, tokens, token);
    }
    return tokens;
}

// Settings by key in the order their keys first came; a later token replaces an earlier value.
using Settings = std::vector<std::pair<std::u16string, std::u16string>>;
// The value is what lies between the first colon and the second, if there is one: align:start:x
// gives align with start. A token without a colon is all key and gets the text "undefined" as its
// value.
void addSetting(Settings& settings, const std::u16string& token)
{
    size_t colon = token.find(u':');
    std::u16string key = token.substr(0, colon);
    std::u16string value = u"undefined";
    if (colon != std::u16string::npos) {
        size_t next = token.find(u':', colon + 1);
        value = token.substr(colon + 1, next == std::u16string::npos ? std::u16string::npos : next - colon - 1);
    }
    for (auto& [k, v] : settings) {
        if (k == key) {
            v = value;
            return;
        }
    }
    settings.emplace_back(key, value);
}

// Needs a global pattern; with any other only the first run of white space would be removed.
bool onlyWhiteSpace(MethodEnv* env, Atom text, Atom whiteSpace)
{
    return textOf(env, replaced(env, text, whiteSpace, emptyText(env))).empty();
}

// Returns null for a block that holds settings, a comment, only blank lines or no usable time.
// Otherwise it goes down the lines in order: an optional identifier, the time line, then the text.
Atom parseChunk(MethodEnv* env, Atom block, int32_t objectCount)
{
    Atom defaults = exec(env, parserSlot(env, &Slots::WebVTTDEFAULTSCueParser), block);
    if (matched(defaults)) {
        // Replaces the defaults of an earlier block instead of adding to them, and holds for the
        // blocks that follow.
        setParserSlot(env, &Slots::cueDefaults,
            nonEmpty(env, splitAt(env, itemOf(env, defaults, 2), pattern(env, u"\\s+", "g"))));
        return nullObjectAtom;
    }
    Atom style = exec(env, parserSlot(env, &Slots::WebVTTSTYLECueParser), block);
    if (matched(style)) {
        // Styles add up, unlike defaults. The last group is the text below the STYLE line.
        std::u16string styles
            = textOf(env, parserSlot(env, &Slots::cueStyles)) + group(env, style, lengthOf(env, style) - 1);
        setParserSlot(env, &Slots::cueStyles, textAtom(env, styles));
        return nullObjectAtom;
    }
    if (matched(exec(env, parserSlot(env, &Slots::WebVTTCOMMENTCueParser), block)))
        return nullObjectAtom;

    // The block's lines, kept in a list of the VM so that the collector sees them.
    Atom partList;
    // A lyric line has time and words together, so it is cut after the bracket to look like the
    // two lines of other formats: [00:12.500]Hello becomes [00:12.500] and Hello. Without a
    // bracket the first part is empty.
    if (textOf(env, parserSlot(env, &Slots::fileType)) == u"LRC") {
        std::u16string text = textOf(env, block);
        size_t close = text.find(u']');
        size_t cut = close == std::u16string::npos ? 0 : close + 1;
        partList = newArray(env);
        push(env, partList, textAtom(env, text.substr(0, cut)));
        push(env, partList, textAtom(env, text.substr(cut)));
    } else {
        partList = splitAt(env, block, pattern(env, u"\\n", "g"));
    }
    const uint32_t partCount = lengthOf(env, partList);
    auto part = [&](uint32_t i) { return itemOf(env, partList, i); };
    Atom whiteSpace = pattern(env, u"\\s+", "ig");
    uint32_t next = 0;
    while (next < partCount && onlyWhiteSpace(env, part(next), whiteSpace))
        ++next;
    if (next == partCount)
        return nullObjectAtom;

    // The block's number serves as the id unless the first line is made up only of letters, digits
    // and hyphens, such as 12 or intro-1. A time line has colons and so is never taken for an
    // identifier.
    Atom id = mvmplus::intAtom(env->core(), objectCount);
    Atom identifier = matchOf(env, part(next), pattern(env, u"^\\s*[a-z0-9\\-]+\\s*$", "ig"));
    if (!isNothing(identifier) && lengthOf(env, identifier) > 0) {
        id = replaced(env, part(next), pattern(env, u"\\s*", "ig"), emptyText(env));
        ++next;
    }

    double timeIn = kNaN, timeOut = kNaN;
    std::u16string cueSettings;
    if (next < partCount) {
        Atom line = part(next++);
        Atom m = nullObjectAtom;
        // The first form that matches wins. SUB wants two digits for the hour, so
        // 0:00:01.000,0:00:03.000 falls through to SBV, which takes any number of them.
        for (auto form : { &Slots::SRTTimestampParser, &Slots::SUBTimestampParser, &Slots::SBVTimestampParser }) {
            m = exec(env, parserSlot(env, form), line);
            if (matched(m))
                break;
        }
        if (matched(m)) {
            timeIn = clockTime(env, m, 1);
            timeOut = clockTime(env, m, 5);
            cueSettings = group(env, m, 9);
        } else if (m = exec(env, parserSlot(env, &Slots::GoogleTimestampParser), line); matched(m)) {
            // This form gives seconds and a length, not an end: 12.5 +3.0 becomes 12500 to 15500.
            timeIn = toNumber(itemOf(env, m, 1)) * 1000;
            timeOut = timeIn + toNumber(itemOf(env, m, 2)) * 1000;
            cueSettings = group(env, m, 3);
        } else if (m = exec(env, parserSlot(env, &Slots::LRCTimestampParser), line); matched(m)) {
            timeIn = clockTime(env, m, 1);
            // The line tells only its start. parseCaptionData moves the end to the start of the
            // next line once all cues are known.
            timeOut = timeIn;
        }
    }
    auto nonZero = [](double t) { return t == t && t != 0; };
    // One usable time is enough, so a cue from 0 to 2000 stays although its start is 0.
    if (!nonZero(timeIn) && !nonZero(timeOut))
        return nullObjectAtom;

    Settings settings;
    // The defaults go in before the cue's own settings, so that the cue wins: align:start as
    // default and align:end on the cue give align:end, in the place of the default.
    Atom defaultsList = parserSlot(env, &Slots::cueDefaults);
    if (!isNothing(defaultsList))
        for (uint32_t i = 0; i < lengthOf(env, defaultsList); ++i)
            addSetting(settings, textOf(env, itemOf(env, defaultsList, i)));
    Atom own = nonEmpty(env, splitAt(env, textAtom(env, cueSettings), pattern(env, u"\\s+", "g")));
    for (uint32_t i = 0; i < lengthOf(env, own); ++i)
        addSetting(settings, textOf(env, itemOf(env, own, i)));
    std::u16string settingsText;
    for (const auto& [key, value] : settings) {
        if (!settingsText.empty())
            settingsText += u' ';
        settingsText += key + u':' + value;
    }

    std::u16string body;
    // The line breaks are put back because the markup step turns them into <br />.
    for (uint32_t i = next; i < partCount; ++i) {
        if (i > next)
            body += u'\n';
        body += textOf(env, part(i));
    }
    Atom html = kit::callStatic(env, Member::CaptionParser_static_processCaptionHTML, textAtom(env, body));

    Atom cue = newPlainObject(env);
    kit::setDynamicProperty(env, cue, "id", id);
    kit::setDynamicProperty(env, cue, "timeIn", num(env, timeIn));
    kit::setDynamicProperty(env, cue, "timeOut", num(env, timeOut));
    kit::setDynamicProperty(env, cue, "text", html);
    kit::setDynamicProperty(env, cue, "settings", textAtom(env, settingsText));
    kit::setDynamicProperty(env, cue, "pauseOnExit", falseAtom);
    // The styles gathered so far; a style block further down the file does not reach this cue.
    kit::setDynamicProperty(env, cue, "styleData", parserSlot(env, &Slots::cueStyles));
    return cue;
}

} // namespace

void script_CaptionParser_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::CaptionatorCueStructure, ClassNumber::CaptionParser });
}

void CaptionParser_classInit(ClassClosure* self, MethodEnv* env)
{
    setParserSlot(self, &Slots::fileType, textAtom(env, u""));
    setParserSlot(self, &Slots::cueStyles, textAtom(env, u""));
    setParserSlot(self, &Slots::cueDefaults, newArray(env));
    // Made before the patterns below so that the cache slot is in place; the patterns of the table
    // have slots of their own and do not go through it.
    setParserSlot(self, &Slots::patternCache, newPlainObject(env));
    for (const Pattern& p : kPatterns)
        setParserSlot(self, p.slot, regExp(env, p.source, p.flags));
}

void CaptionParser_constructor(BaseObject*, MethodEnv*) { }

// Reads a whole file. State is carried from block to block in class slots, so two reads must not
// be interleaved.
ArrayObject* CaptionParser_static_parseCaptionData(ClassClosure* self, String* captionData, MethodEnv* env)
{
    Atom input = A(captionData);
    if (!captionData)
        kit::get(env, builtin::Member::Array_length, input); // the null-reference error
    // Every read starts from nothing.
    setParserSlot(self, &Slots::cueStyles, textAtom(env, u""));
    setParserSlot(self, &Slots::cueDefaults, newArray(env));
    // exec on a global pattern starts at lastIndex. After a hit in one file the search in the next
    // would begin in the middle and could miss a match.
    for (auto name : kGlobalPatterns)
        kit::set(env, builtin::Member::RegExp_lastIndex, parserSlot(env, name), mvmplus::intAtom(env->core(), 0));

    // Pairs are replaced before single returns. The other way round each pair would become two
    // line breaks, and every line would be taken for a block of its own.
    Atom text = replaced(env, input, pattern(env, u"\\r\\n", "g"), textAtom(env, u"\n"));
    text = replaced(env, text, pattern(env, u"\\r", "g"), textAtom(env, u"\n"));

    Atom result = newArray(env);
    // A TTML document is not read here: the result is an empty list, not null.
    if (matched(exec(env, parserSlot(env, &Slots::TTMLCheck), input)))
        return objectOf<ArrayObject>(result);

    // One line with an LRC time is enough to treat the whole file as lyrics.
    Atom lines = splitAt(env, input, pattern(env, u"\\n+", "g"));
    bool lrc = false;
    Atom lrcLine = parserSlot(env, &Slots::LRCTimestampParser);
    for (uint32_t i = 0; i < lengthOf(env, lines) && !lrc; ++i)
        lrc = matched(exec(env, lrcLine, itemOf(env, lines, i)));

    setParserSlot(self, &Slots::fileType, textAtom(env, lrc ? u"LRC" : u""));
    // Lyrics have a cue on each line, while in the other formats a blank line ends a block.
    Atom subtitles = splitAt(env, text, pattern(env, lrc ? u"\\n+" : u"\\n\\n+", "g"));

    Atom blocks = newArray(env);
    Atom header = pattern(env, u"^WEBVTT(\\s*FILE)?", "ig");
    Atom allSpace = pattern(env, u"\\s*", "ig");
    for (uint32_t i = 0; i < lengthOf(env, subtitles); ++i) {
        Atom block = itemOf(env, subtitles, i);
        Atom found = matchOf(env, block, header);
        // The whole block that begins with the header is skipped, with any lines directly below
        // it.
        if (!isNothing(found) && lengthOf(env, found) > 0) {
            setParserSlot(self, &Slots::fileType, textAtom(env, u"WebVTT"));
            continue;
        }
        // Blank blocks are left out before numbering, so they do not shift the numbers used as
        // ids. Style and comment blocks do count.
        if (!onlyWhiteSpace(env, block, allSpace))
            push(env, blocks, block);
    }
    for (uint32_t i = 0; i < lengthOf(env, blocks); ++i) {
        Atom cue = parseChunk(env, itemOf(env, blocks, i), static_cast<int32_t>(i));
        if (!isNothing(cue))
            push(env, result, cue);
    }

    if (textOf(env, parserSlot(env, &Slots::fileType)) == u"LRC") {
        uint32_t count = lengthOf(env, result);
        // Starts at 1000, 4000 and 9000 give the ends 4000, 9000 and 9000; the last line has no
        // next one and keeps its own start as its end. An end is only ever moved later, so a line
        // out of order does not shorten the one before.
        for (uint32_t i = 1; i < count; ++i) {
            Atom previous = itemOf(env, result, i - 1);
            Atom start = kit::dynamicProperty(env, itemOf(env, result, i), "timeIn");
            if (kit::lessThan(kit::dynamicProperty(env, previous, "timeOut"), start))
                kit::setDynamicProperty(env, previous, "timeOut", start);
        }
        // Lines without words are dropped only now, after the ends are set. A time with no words
        // thus still ends the line before it, which leaves a pause on the screen.
        Atom spoken = newArray(env);
        Atom leading = pattern(env, u"\\s*", "");
        for (uint32_t i = 0; i < count; ++i) {
            Atom cue = itemOf(env, result, i);
            Atom shown = textAtom(env, textOf(env, kit::dynamicProperty(env, cue, "text")));
            if (!textOf(env, replaced(env, shown, leading, emptyText(env))).empty())
                push(env, spoken, cue);
        }
        result = spoken;
    }
    return objectOf<ArrayObject>(result);
}

// Calls the step with the running value, the item, its index and the list. An empty list gives
// back the initial value, and items added during the run are not visited because the length is
// read once.
Atom CaptionParser_static_reduceArray(
    ClassClosure*, ArrayObject* list, FunctionObject* step, Atom initial, MethodEnv* env)
{
    Atom accumulator = initial;
    Atom array = A(list);
    uint32_t count = lengthOf(env, array);
    for (uint32_t i = 0; i < count; ++i)
        accumulator = callFunction(
            env, A(step), { accumulator, itemOf(env, array, i), mvmplus::intAtom(env->core(), int32_t(i)), array });
    return accumulator;
}

// Reads a single block with the defaults, styles and file type now in the class slots, so its
// result depends on what was parsed before.
Atom CaptionParser_static_parseCaptionChunk(
    ClassClosure*, String* subtitleElement, int32_t objectCount, ArrayObject*, MethodEnv* env)
{
    return parseChunk(env, A(subtitleElement), objectCount);
}

} // namespace mvmplus::courseplayer::compiled
