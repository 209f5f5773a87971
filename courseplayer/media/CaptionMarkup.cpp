// Cue text markup: the cue text into its tree of text pieces and accepted tags (voice and class
// spans, b, i, u, ruby, rt, inline timestamps), and the tree rendered as the caption box's HTML.
// Text is always escaped; a cue without inline timestamps keeps its rendering once made.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/media/CaptionParser.h"
#include "generated/courseplayer/media/CaptionatorCueStructure.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "generated/courseplayer/media/Ids/CaptionatorCueStructure.h"
#include "generated/courseplayer/media/Slots/CaptionParser.h"
#include "generated/courseplayer/media/Slots/CaptionatorCueStructure.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;

namespace {

// Turns cue text into a tree of nested lists and the tree into HTML. processCaptionHTML splits the
// text at its tags, asks accepted which of them may stay, and has tagObject make a node with its
// own children list for each. The root is a CaptionatorCueStructure, itself an array, whose
// toString walks the tree through renderLayer. Text is escaped while the tree is built, so
// rendering adds it as it is. An inline timestamp marks the root as time dependent, and that mark
// keeps the rendering from being stored.
bool accepted(MethodEnv* env, Atom piece, const std::u16string& text)
{
    // The pattern is not tied to the start, so a clock time anywhere in the piece is enough, as in
    // <00:00:05.000>. Callers pass a piece that begins with "<", which is what substr(1) takes
    // off.
    if (matched(exec(
            env, parserSlot(env, &CaptionParserClassSlots::SRTChunkTimestampParser), textAtom(env, text.substr(1)))))
        return true;
    // A voice tag needs a space and a name, and a class tag at least one character after the c: <v
    // Anna> and <c.loud> pass, while <v> and <c> do not.
    return matched(exec(env, pattern(env, u"^<v\\s+[^>]+>", "i"), piece))
        || matched(exec(env, pattern(env, u"^<c[a-z0-9\\-\\_\\.]+>", ""), piece))
        || matched(exec(env, pattern(env, u"^<(b|i|u|ruby|rt)>", ""), piece));
}

Atom tagObject(MethodEnv* env, Atom structure, Atom piece)
{
    Atom tag = newPlainObject(env);
    // Brackets and slashes go first, then the text up to the first space or dot is the token: <v
    // Anna> gives v and <c.loud.red> gives c. Closing tags are matched against this token.
    Atom bare = replaced(env, piece, pattern(env, u"[<\\/>]+", "ig"), textAtom(env, u""));
    Atom token = itemOf(env, splitAt(env, bare, pattern(env, u"[\\s\\.]+", "")), 0);
    std::u16string name = isNothing(token) ? std::u16string() : textOf(env, token);
    kit::setDynamicProperty(env, tag, "token", token);
    kit::setDynamicProperty(env, tag, "rawToken", piece);
    kit::setDynamicProperty(env, tag, "children", newArray(env));
    if (name == u"v") {
        // A text piece that only starts like a tag (no closing ">") is taken as one when it holds a
        // clock time; its voice is then the rest of the piece.
        Atom voice = exec(env, pattern(env, u"^<v\\s*([^>]+)>", "i"), piece);
        if (!matched(voice))
            voice = exec(env, pattern(env, u"^<v\\s*([^>]*)", "i"), piece);
        kit::setDynamicProperty(env, tag, "voice", matched(voice) ? itemOf(env, voice, 1) : textAtom(env, u""));
    } else if (name == u"c") {
        // <c.loud.red> becomes c.loud.red and splits into c, loud and red; the loop starts at 1 to
        // leave out the c.
        Atom compact = replaced(env, piece, pattern(env, u"[<\\/>\\s]+", "ig"), textAtom(env, u""));
        Atom names = splitAt(env, compact, pattern(env, u"[\\.]+", "ig"));
        Atom classes = newArray(env);
        Atom other = pattern(env, u"[^a-z0-9]+", "ig");
        for (uint32_t i = 1; i < lengthOf(env, names); ++i) {
            Atom n = itemOf(env, names, i);
            // A name without a single letter or digit is dropped. The test works on a stripped
            // copy, and the name itself is kept as written.
            if (!textOf(env, replaced(env, n, other, textAtom(env, u""))).empty())
                push(env, classes, n);
        }
        kit::setDynamicProperty(env, tag, "classes", classes);
    } else if (Atom clock = exec(env, parserSlot(env, &CaptionParserClassSlots::SRTChunkTimestampParser), piece);
               matched(clock)) {
        // Set on the root and not on the tag, since one timestamp anywhere is enough to keep the
        // whole cue from being stored as rendered.
        kit::setFieldOf(env, structure, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, isTimeDependent), trueAtom);
        // In milliseconds, like the times of the cues: <00:00:05.000> gives 5000.
        kit::setDynamicProperty(env, tag, "timeIn", num(env, clockTime(env, clock, 1)));
    }
    return tag;
}

std::u16string escaped(MethodEnv* env, Atom text)
{
    // The order matters. The ampersand comes first, or the one in &lt; would be escaped again, and
    // line breaks come last, or the brackets of <br /> would be escaped. So a<b, two line breaks
    // and c give a&lt;b<br />c.
    static constexpr std::pair<const char16_t*, const char16_t*> kRules[]
        = { { u"&", u"&amp;" }, { u"<", u"&lt;" }, { u">", u"&gt;" }, { u"\\n+", u"<br />" } };
    for (auto [source, by] : kRules)
        text = replaced(env, text, pattern(env, source, "g"), textAtom(env, by));
    return textOf(env, text);
}

// Renders one list of the tree and calls itself for the children of each tag. The root goes along
// unchanged because the stored result and the time mark are kept there; depth is 0 only for the
// root's own list.
std::u16string renderLayer(MethodEnv* env, Atom root, Atom layer, int depth, Atom timestamp)
{
    Atom cached = kit::fieldOf(env, root, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, processedCue));
    if (!isNothing(cached))
        return textOf(env, cached);
    std::u16string result;
    uint32_t count = lengthOf(env, layer);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = itemOf(env, layer, i);
        // Already escaped by processCaptionHTML; escaping here again would show the entities as
        // text.
        if (mvmplus::atomIsString(item) || mvmplus::atomIsNumber(item)) {
            result += textOf(env, item);
            continue;
        }
        if (!mvmplus::atomIsObject(item))
            continue;
        Atom children = kit::dynamicPropertyIfAny(env, item, "children");
        if (!mvmplus::atomIsObject(children) || lengthOf(env, children) == 0)
            continue;
        std::u16string token = kit::textOrEmpty(env, kit::dynamicProperty(env, item, "token"));
        Atom timeIn = kit::dynamicPropertyIfAny(env, item, "timeIn");
        if (token == u"v") {
            Atom voice = kit::dynamicProperty(env, item, "voice");
            // The voice goes into attributes between double quotes, so a double quote inside it
            // would end them early.
            std::u16string v = textOf(env, replaced(env, voice, pattern(env, u"[\\\"]", "g"), textAtom(env, u"")));
            // The form of the name for the class attribute: each run of other characters becomes
            // one hyphen, so Mary Ann gives speaker-mary-ann.
            std::u16string s = textOf(env,
                kit::call(env, builtin::Member::String_toLowerCase,
                    replaced(env, voice, pattern(env, u"[^a-z0-9]+", "ig"), textAtom(env, u"-"))));
            result += u"<q data-voice=\"" + v + u"\" class='voice speaker-" + s + u" webvtt-span' title=\"" + v + u"\">"
                + renderLayer(env, root, children, depth + 1, timestamp) + u"</q>";
        } else if (token == u"c") {
            result += u"<span class='webvtt-span webvtt-class-span "
                + textOf(env,
                    kit::call(env, builtin::Member::Array_join, kit::dynamicProperty(env, item, "classes"),
                        textAtom(env, u" ")))
                + u"'>" + renderLayer(env, root, children, depth + 1, timestamp) + u"</span>";
        } else if (!isNothing(timeIn) && kit::lessThan(mvmplus::intAtom(env->core(), 0), timeIn)) {
            bool shown = isNothing(timestamp)
                || (kit::lessThan(mvmplus::intAtom(env->core(), 0), timestamp) && kit::lessOrEqual(timeIn, timestamp))
                || kit::lessThan(timestamp, timeIn);
            // A timestamp adds no markup of its own, only what its children render to.
            if (shown)
                result += renderLayer(env, root, children, depth + 1, timestamp);
        } else {
            // The opening tag is repeated as written and the closing one is made from the token.
            // It comes from the tree and not from the source, so an <i> that the cue never closed
            // is closed here.
            result += kit::textOrEmpty(env, kit::dynamicProperty(env, item, "rawToken"))
                + renderLayer(env, root, children, depth + 1, timestamp) + u"</" + token + u">";
        }
    }
    // Stored only at depth 0. An inner call holds just a part of the cue, and the check at the top
    // would then return that part for the whole.
    if (!mvmplus::atomToBoolean(
            kit::fieldOf(env, root, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, isTimeDependent)))
        && depth == 0)
        kit::setFieldOf(
            env, root, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, processedCue), textAtom(env, result));
    return result;
}

} // namespace

void CaptionatorCueStructure_classInit(ClassClosure*, MethodEnv*) { }

void CaptionatorCueStructure_constructor(ArrayObject* self, Atom cueSource, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The structure is its own root, so toString finds the time mark and the stored rendering on
    // the object that holds the pieces.
    kit::setFieldOf(env, me, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, cueStructureObject), me);
    kit::setFieldOf(env, me, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, isTimeDependent), falseAtom);
    kit::setFieldOf(env, me, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, cueSource), cueSource);
    // Null stands for not rendered yet. A cue that renders to empty text is stored as well and not
    // rendered again.
    kit::setFieldOf(env, me, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, processedCue), nullObjectAtom);
}

String* CaptionatorCueStructure_toString(ArrayObject* self, Atom currentTimestamp, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom root = kit::fieldOf(env, me, TAPESTRY_SLOT(CaptionatorCueStructureInstanceSlots, cueStructureObject));
    if (!mvmplus::atomIsObject(root))
        root = me;
    return newText(env, renderLayer(env, root, me, 0, currentTimestamp));
}

// Keeps the list now being filled in context and the lists around it on a stack. Opening a tag
// goes one list deeper, and closing one returns to the list that holds the tag.
ArrayObject* CaptionParser_static_processCaptionHTML(ClassClosure*, String* inputHTML, MethodEnv* env)
{
    Atom input = A(inputHTML);
    Atom structure = construct(env, ClassNumber::CaptionatorCueStructure, { input });
    Atom context = structure;
    // Each list on the stack is also part of the tree under structure, which keeps it reachable.
    std::vector<Atom> stack;
    // The group in the pattern makes the split keep the tags: a<b>x</b> gives a, <b>, x, </b> and
    // an empty piece.
    Atom pieces = splitAt(env, input, pattern(env, u"(<\\/?[^>]+>)", "ig"));
    uint32_t count = lengthOf(env, pieces);
    for (uint32_t i = 0; i < count; ++i) {
        Atom piece = itemOf(env, pieces, i);
        std::u16string text = isNothing(piece) ? std::u16string() : textOf(env, piece);
        if (text.size() >= 2 && text[0] == u'<' && text[1] == u'/') {
            Atom name = itemOf(env, splitAt(env, textAtom(env, text.substr(2)), pattern(env, u"[\\s>]+", "g")), 0);
            // A closing tag with nothing open is ignored.
            if (stack.empty())
                continue;
            size_t depth = stack.size() - 1;
            // Searches from the innermost open tag outward. In <b><i>x</b>y the closing tag passes
            // over i and finds b, so both are closed and y goes into the root list. If no open tag
            // has the name, the loop ends at level 0 and all are closed.
            for (size_t level = stack.size(); level-- > 0;) {
                depth = level;
                Atom list = stack[level];
                // The open tag is the last item of its list, because nothing is added to that list
                // until the tag is closed. The list is never empty, as the tag was pushed before
                // the list went on the stack.
                Atom parent = itemOf(env, list, lengthOf(env, list) - 1);
                if (kit::looseEquals(env, kit::dynamicPropertyIfAny(env, parent, "token"), name))
                    break;
            }
            context = stack[depth];
            stack.resize(depth);
        } else if (!text.empty() && text[0] == u'<') {
            // Only the tag is dropped; the text after it is a piece of its own and stays.
            if (!accepted(env, piece, text))
                continue;
            Atom tag = tagObject(env, structure, piece);
            push(env, context, tag);
            stack.push_back(context);
            context = kit::dynamicProperty(env, tag, "children");
        } else {
            push(env, context, textAtom(env, escaped(env, isNothing(piece) ? textAtom(env, u"") : piece)));
        }
    }
    return objectOf<ArrayObject>(structure);
}

} // namespace mvmplus::courseplayer::compiled
